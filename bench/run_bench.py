#!/usr/bin/env python3
"""Measures vistrim's speed and memory against plain copying of the same file.

Makes a large demo (at least 200 MB) by repeating the blocks of a real recording
after its header line and sign-on (or of the example demo when the recordings are
missing), then times, with several repetitions and the median: a copy through
user space (dd bs=64K), reading it (cat to /dev/null), and vistrim -c, -v, -f20,
-s and -w (listing to /dev/null). The commands take turns, one run of each per
round, so that a change in the machine's load falls on all of them alike. Every run
starts with its output files deleted and the file system synced. Prints the throughput of input in MB/s, the ratio to
the copy in wall-clock and in processor time, and the peak resident memory of each,
and vistrim's peak memory on a 1 MB demo. Then, in turns as well, vistrim -w writing the
listing of the large demo into a file and vistrim --compile of that listing, with the
throughput of the listing's text, the ratio of the two times and the compile's peak memory.
Last, when the page is built (make web) and its test tools installed, the page's -s, -c and -w on
the large demo in headless Chromium (bench/page_bench.js), as a ratio to the times above. And
--protocol against -c: on the large demo, and on a demo of the same size made the same way from a
recording with the extension prefix, beside the copy, -c and -s of that demo.
"""
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

TARGET_BYTES = 200 * 1024 * 1024
REPETITIONS = 7


def blocks_of(data):
    end = data.index(b"\n") + 1
    header, pos, blocks = data[:end], end, []
    while pos < len(data):
        (length,) = struct.unpack_from("<i", data, pos)
        blocks.append(data[pos:pos + 16 + length])
        pos += 16 + length
    return header, blocks


def signon_end(blocks):
    """Index just after the block that holds sign-on stage 3 (a crude byte search is enough here)."""
    for i, block in enumerate(blocks):
        if b"\x19\x03" in block[16:]:
            return i + 1
    return min(len(blocks), 8)


def make_demo(source, size, path):
    data = open(source, "rb").read()
    header, blocks = blocks_of(data)
    start = signon_end(blocks)
    body = [b for b in blocks[start:] if b[16:] != b"\x02"]  # keep the disconnect for the end only
    with open(path, "wb") as out:
        out.write(header)
        written = len(header)
        for b in blocks[:start]:
            out.write(b)
            written += len(b)
        while written < size:
            for b in body:
                out.write(b)
                written += len(b)
                if written >= size:
                    break
        out.write(struct.pack("<ifff", 1, 0, 0, 0) + b"\x02")


MEASURE = None  # the small wrapper that reports a command's own peak memory


# What the measured commands leave behind. Each run starts without them, after a sync, so that
# no run waits for the system to write back or drop the file an earlier run wrote.
OUTPUTS = ("copy.dem", "out.dem", "tmp.$$$", "tmp.###", "tmp_err.$$$")
LISTING = "big.txt"
# Room for the copies of the large demo, and for its listing (some six times its size) and the
# demo compiled from it.
COMPILE_ROOM = 8 * TARGET_BYTES


def run(command, cwd, stdout=subprocess.DEVNULL, outputs=OUTPUTS):
    """Runs the command, giving (seconds, processor seconds, peak resident kilobytes)."""
    for name in outputs:
        path = os.path.join(cwd, name)
        if os.path.exists(path):
            os.unlink(path)
    os.sync()
    start = time.perf_counter()
    process = subprocess.run([MEASURE] + command, cwd=cwd, stdout=stdout, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if process.returncode != 0:
        sys.exit(f"bench: {' '.join(command)} failed with status {process.returncode}")
    lines = process.stderr.decode().splitlines()
    rss = [line for line in lines if line.startswith("peak-rss-kb ")]
    cpu = [line for line in lines if line.startswith("cpu-seconds ")]
    return elapsed, float(cpu[-1].split()[1]), int(rss[-1].split()[1])


def summary(results):
    return (statistics.median(r[0] for r in results), statistics.median(r[1] for r in results),
            max(r[2] for r in results))


def measure_in_turns(commands, cwd):
    """Runs the commands in rounds, each once a round; a summary of each, in their order."""
    results = [[] for _ in commands]
    for _ in range(REPETITIONS):
        for index, command in enumerate(commands):
            results[index].append(run(command, cwd))
    return [summary(r) for r in results]


def measure(command, cwd, stdout=subprocess.DEVNULL):
    return summary([run(command, cwd, stdout) for _ in range(REPETITIONS)])


def measure_compile(binary, work):
    """-w writing the listing of the large demo into a file, then --compile of that listing, in
    turns: the listing is made anew each round, and the compile reads it."""
    if shutil.disk_usage(work).free < COMPILE_ROOM:
        print(f"bench: compile skipped, {shutil.disk_usage(work).free // (1024 * 1024)} MB free, about"
              f" {COMPILE_ROOM // (1024 * 1024)} MB needed for the listing")
        return
    listings, compiles = [], []
    for _ in range(REPETITIONS):
        listings.append(run([binary, "-w", "big.dem", LISTING], work, outputs=OUTPUTS + (LISTING,)))
        compiles.append(run([binary, "--compile", LISTING, "out.dem"], work))
    text = os.path.getsize(os.path.join(work, LISTING)) / 1e6
    listing_time, listing_cpu, listing_rss = summary(listings)
    compile_time, compile_cpu, compile_rss = summary(compiles)
    ratio = compile_time / listing_time
    print(f"listing of the large demo: {text:.0f} MB of text")
    print(f"{'mode':<18} {'MB/s':>8} {'x -w':>8} {'target':>8} {'':>6} {'cpu s':>8} {'peak RSS':>10}")
    print(f"{'vistrim -w (file)':<18} {text / listing_time:8.0f} {1.0:8.2f} {'':>8} {'':>6} {listing_cpu:8.3f}"
          f" {listing_rss / 1024:8.1f} MB")
    verdict = "met" if ratio <= 1.0 else "missed"
    print(f"{'vistrim --compile':<18} {text / compile_time:8.0f} {ratio:8.2f} {1.0:8.1f} {verdict:>6} {compile_cpu:8.3f}"
          f" {compile_rss / 1024:8.1f} MB")
    memory = "met" if compile_rss < 8 * 1024 else "missed"
    print(f"MB/s: of listing text; x -w: wall-clock time over that of -w writing the listing into a file;"
          f" --compile under 8 MB: {memory}")
    os.unlink(os.path.join(work, LISTING))


# The conversion's targets: at most this many times -c on the same demo, and under 8 MB.
CONVERSION_TARGET = 3.0
# A recording with the extension prefix, of the protocol with the most to convert.
PEXT_SOURCE = ("pext", "a999pext.dem")
# Room for the demo made from it and the conversion's output, about twice its size.
CONVERSION_ROOM = 4 * TARGET_BYTES


def print_conversion_rows(label, megabytes, rows):
    """rows: (name, (seconds, cpu, rss)); the copy first, then -c, then the others."""
    copy_time = rows[0][1][0]
    c_time = rows[1][1][0]
    print(label)
    print(f"{'mode':<26} {'MB/s':>8} {'x copy':>8} {'x -c':>8} {'target':>8} {'':>6} {'cpu s':>8} {'peak RSS':>10}")
    for name, (seconds, cpu, rss) in rows:
        converting = "--protocol" in name
        ratio = seconds / c_time
        verdict = ("met" if ratio <= CONVERSION_TARGET and rss < 8 * 1024 else "missed") if converting else ""
        target = f"{CONVERSION_TARGET:.1f}" if converting else ""
        print(f"{name:<26} {megabytes / seconds:8.0f} {seconds / copy_time:8.2f} {ratio:8.2f} {target:>8} {verdict:>6}"
              f" {cpu:8.3f} {rss / 1024:8.1f} MB")


def measure_conversion(binary, work, root):
    """--protocol against -c, in turns, on the large demo and on one made from a prefix recording."""
    if shutil.disk_usage(work).free < CONVERSION_ROOM:
        print(f"bench: conversion skipped, {shutil.disk_usage(work).free // (1024 * 1024)} MB free, about"
              f" {CONVERSION_ROOM // (1024 * 1024)} MB needed")
        return
    copy = ["dd", "if=big.dem", "of=copy.dem", "bs=64K"]
    plain = measure_in_turns([copy, [binary, "-c", "big.dem", "out.dem"],
                              [binary, "--protocol", "666", "big.dem", "out.dem"]], work)
    megabytes = os.path.getsize(os.path.join(work, "big.dem")) / 1e6
    print_conversion_rows(f"conversion of the large demo ({megabytes:.0f} MB):", megabytes,
                          list(zip(["copy (dd bs=64K)", "vistrim -c", "vistrim --protocol 666"], plain)))
    source = os.path.join(root, "..", "shared", "demos", *PEXT_SOURCE)
    if not os.path.exists(source):
        print(f"bench: conversion of a prefix demo skipped, {source} is missing")
        return
    pext = os.path.join(work, "pext.dem")
    make_demo(source, TARGET_BYTES, pext)
    megabytes = os.path.getsize(pext) / 1e6
    names = ["copy (dd bs=64K)", "vistrim -c", "vistrim -s", "vistrim --protocol 999", "vistrim --protocol 15"]
    commands = [["dd", "if=pext.dem", "of=copy.dem", "bs=64K"], [binary, "-c", "pext.dem", "out.dem"],
                [binary, "-s", "pext.dem"], [binary, "--protocol", "999", "pext.dem", "out.dem"],
                [binary, "--protocol", "15", "pext.dem", "out.dem"]]
    print_conversion_rows(f"demo of {megabytes:.0f} MB made from {PEXT_SOURCE[1]}:", megabytes,
                          list(zip(names, measure_in_turns(commands, work))))
    print("x -c: wall-clock time over that of -c on the same demo; target: --protocol at most 3 times -c and"
          " under 8 MB")
    os.unlink(pext)


PAGE_ROUNDS = 3
PAGE_TARGET = 2.0


def measure_page(root, big, linux_seconds):
    """The page's -s, -c and -w on the large demo, against the Linux build's times."""
    page = os.path.join(root, "build-web")
    tools = os.path.join(root, "web", "test", "node_modules", "playwright-core")
    if not os.path.exists(os.path.join(page, "index.html")) or not os.path.exists(tools):
        print("bench: the page's figures skipped: make web, and npm ci in web/test, first")
        return
    process = subprocess.run(["node", os.path.join(root, "bench", "page_bench.js"), big, page, str(PAGE_ROUNDS)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if process.returncode != 0:
        sys.exit(f"bench: the page's run failed: {process.stderr.strip()}")
    figures = json.loads(process.stdout)
    megabytes = os.path.getsize(big) / 1e6
    print(f"the page in headless Chromium, median of {PAGE_ROUNDS} runs, until the result is in the page:")
    print(f"{'mode':<18} {'MB/s':>8} {'x Linux':>8} {'target':>8}")
    for switch in ("-s", "-c", "-w"):
        ratio = figures[switch] / linux_seconds[switch]
        verdict = "met" if ratio <= PAGE_TARGET else "missed"
        print(f"{'page ' + switch:<18} {megabytes / figures[switch]:8.0f} {ratio:8.2f} {PAGE_TARGET:8.1f} {verdict:>6}")
    print("x Linux: the page's time over that of the Linux build above on the same demo")


def main():
    global MEASURE
    if len(sys.argv) != 4:
        sys.exit("usage: run_bench.py VISTRIM_BINARY MEASURE_BINARY PROJECT_ROOT")
    binary, MEASURE, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    real = os.path.join(root, "..", "shared", "demos", "real", "ted1.dem")
    source = real if os.path.exists(real) else os.path.join(root, "examples", "sample.dem")
    work = tempfile.mkdtemp(prefix="vistrim-bench-", dir=os.path.join(root, "build-bench"))
    try:
        free = shutil.disk_usage(work).free
        if free < 1024 * 1024 * 1024:
            print(f"bench: skipped, {free // (1024 * 1024)} MB free in {work}, about 1 GB needed")
            return
        big = os.path.join(work, "big.dem")
        small = os.path.join(work, "small.dem")
        make_demo(source, TARGET_BYTES, big)
        make_demo(source, 1024 * 1024, small)
        megabytes = os.path.getsize(big) / 1e6
        print(f"input: {megabytes:.0f} MB made from {os.path.basename(source)}; median of {REPETITIONS} runs")

        modes = [("-c", 1.5), ("-v", 1.5), ("-f20", 1.5), ("-s", 1.5), ("-w", 8.0)]
        names = ["copy (dd bs=64K)", "read (cat)"] + [f"vistrim {switch}" for switch, _ in modes]
        commands = [["dd", "if=big.dem", "of=copy.dem", "bs=64K"], ["cat", "big.dem"]]
        for switch, _ in modes:
            commands.append([binary, switch, "big.dem", "out.dem"] if switch != "-w" and switch != "-s" else
                            [binary, switch, "big.dem"])
        rows = [(name,) + figures for name, figures in zip(names, measure_in_turns(commands, work))]
        targets = {f"vistrim {switch}": target for switch, target in modes}
        _, copy_time, copy_cpu, _ = rows[0]
        print(f"{'mode':<18} {'MB/s':>8} {'x copy':>8} {'target':>8} {'':>6} {'cpu s':>8} {'x copy':>8}"
              f" {'peak RSS':>10}")
        large_rss = {}
        for name, seconds, cpu, rss in rows:
            ratio = seconds / copy_time
            target = f"{targets[name]:.1f}" if name in targets else ""
            verdict = ("met" if ratio <= targets[name] else "missed") if name in targets else ""
            print(f"{name:<18} {megabytes / seconds:8.0f} {ratio:8.2f} {target:>8} {verdict:>6} {cpu:8.3f}"
                  f" {cpu / copy_cpu:8.2f} {rss / 1024:8.1f} MB")
            large_rss[name] = rss
        print("x copy: wall-clock time over the copy's; cpu s: user and system time, and over the copy's")
        for switch in ("-c", "-w"):
            command = [binary, switch, "small.dem", "out.dem"] if switch == "-c" else [binary, switch, "small.dem"]
            _, _, rss = measure(command, work)
            large = large_rss[f"vistrim {switch}"]
            verdict = "met" if max(rss, large) < 8 * 1024 and abs(large - rss) <= 1024 else "missed"
            print(f"vistrim {switch} on a 1 MB demo: peak RSS {rss / 1024:.1f} MB, {large / 1024:.1f} MB on the large"
                  f" one (target: under 8 MB and within 1 MB of each other: {verdict})")
        measure_page(root, big, {switch: dict((row[0], row[1]) for row in rows)[f"vistrim {switch}"]
                                 for switch in ("-s", "-c", "-w")})
        measure_compile(binary, work)
        measure_conversion(binary, work, root)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
