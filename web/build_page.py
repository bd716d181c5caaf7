#!/usr/bin/env python3
"""Lays out the page in its folder: the page's own files, the compiled program (vistrim.wasm and
its loader vistrim.js), and program.js, which holds the loader, the worker and the program's
bytes for the page, so that the page starts its worker without fetching anything (a page opened
from disk may fetch nothing).

    build_page.py WEB_SOURCES PROGRAM_BUILD PAGE_FOLDER
"""
import base64
import json
import pathlib
import shutil
import sys

PAGE_FILES = ["index.html", "style.css", "page.js", "runner.js", "plots.js", "listing_view.js"]


def main():
    sources, build, page = (pathlib.Path(arg) for arg in sys.argv[1:4])
    page.mkdir(parents=True, exist_ok=True)
    for name in PAGE_FILES:
        shutil.copyfile(sources / name, page / name)
    for name in ["vistrim.js", "vistrim.wasm"]:
        shutil.copyfile(build / name, page / name)
    program = {
        "loader": (build / "vistrim.js").read_text(),
        "worker": (sources / "worker.js").read_text(),
        "wasm": base64.b64encode((build / "vistrim.wasm").read_bytes()).decode("ascii"),
    }
    text = "// Made by web/build_page.py: the program and the page's worker, for the page.\n"
    text += "'use strict';\nconst VistrimProgram = " + json.dumps(program) + ";\n"
    (page / "program.js").write_text(text)


if __name__ == "__main__":
    main()
