// What vistrim.exe does where Windows differs from POSIX systems, end to end through the runner
// prefix (make test-windows): the DLLs it needs, the attributes of a replaced demo, a read-only
// demo, names that differ by case alone, what a console shows, drive-relative names, long paths,
// the manifest and the manual beside the program. The system's own attrib command sets and shows
// the attributes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/driver_fixtures.h"
#include "tests/support/run_vistrim.h"
#include "tests/support/windows_runs.h"

namespace vistrim::test {
namespace {

RunResult attrib(const TempDir& dir, const std::vector<std::string>& args) {
    return runProgram(dir.path, vistrimRunner(), "attrib", args);
}

void setAttributes(const TempDir& dir, const std::string& name, const std::vector<std::string>& changes) {
    for (const std::string& change : changes) {
        RunResult run = attrib(dir, {change, name});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
    }
}

// The attribute letters that attrib shows before the file's full path, such as "AH".
std::string attributesOf(const TempDir& dir, const std::string& name) {
    RunResult run = attrib(dir, {name});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const size_t path = run.out.find(":\\");
    if (path == std::string::npos || path == 0) {
        ADD_FAILURE() << "attrib showed no path: " << run.out;
        return "";
    }
    std::string letters;
    for (char c : run.out.substr(0, path - 1)) {
        if (c != ' ') letters += c;
    }
    return letters;
}

// vistrim.exe is linked statically: it names no DLL but the system's own, so that it runs alone.
TEST(Windows, NeedsNoDllBesideIt) {
    VISTRIM_SKIP_UNLESS_WINDOWS_PROGRAM();
    TempDir dir;
    const std::string objdump = "x86_64-w64-mingw32-objdump";
    RunResult run = runProgram(dir.path, {"sh", "-c", "command -v \"$0\" >/dev/null || exit 77; exec \"$0\" \"$@\""},
                               objdump, {"-p", vistrimBinary()});
    if (run.status == 77) GTEST_SKIP() << objdump << " is not on the search path";
    ASSERT_EQ(run.status, 0) << run.err;
    const std::set<std::string> systemDlls = {"KERNEL32.dll", "msvcrt.dll", "ADVAPI32.dll", "USER32.dll"};
    std::vector<std::string> named;
    std::istringstream listing(run.out);
    for (std::string line; std::getline(listing, line);) {
        const std::string label = "DLL Name: ";
        const size_t at = line.find(label);
        if (at != std::string::npos) named.push_back(line.substr(at + label.size()));
    }
    EXPECT_FALSE(named.empty()) << run.out;
    for (const std::string& dll : named) EXPECT_TRUE(systemDlls.contains(dll)) << dll << " is not a DLL of the system";
}

// There are no permission bits to keep: the new demo takes the hidden and system attributes of
// the one it replaces.
TEST(Windows, TheReplacedDemoKeepsItsAttributes) {
    VISTRIM_SKIP_UNLESS_WINDOWS_PROGRAM();
    TempDir dir;
    const Bytes demo = shortLevelDemo("e1m1");
    dir.writeFile("x.dem", demo);
    dir.writeFile("out.dem", demo);
    setAttributes(dir, "x.dem", {"+h", "+s"});
    setAttributes(dir, "out.dem", {"+h"});
    ASSERT_EQ(attributesOf(dir, "x.dem"), "ASH");
    ASSERT_EQ(attributesOf(dir, "out.dem"), "AH");

    RunResult toOutfile = runVistrim(dir, {"-n", "x.dem", "out.dem"});
    EXPECT_EQ(toOutfile.status, 0) << toOutfile.err;
    RunResult inPlace = runVistrim(dir, {"-n", "x.dem"});
    EXPECT_EQ(inPlace.status, 0) << inPlace.err;
    EXPECT_EQ(attributesOf(dir, "out.dem"), "AH");
    EXPECT_EQ(attributesOf(dir, "x.dem"), "ASH");
    EXPECT_EQ(dir.readFile("out.dem"), withNop(demo));
    EXPECT_EQ(dir.readFile("x.dem"), withNop(demo));
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"out.dem", "tmp_err.$$$", "x.dem"}));
}

// A demo with the read-only attribute is not replaced, in place or as the outfile; the rewritten
// demo stays in "tmp.$$$".
TEST(Windows, AReadOnlyDemoIsNotReplaced) {
    VISTRIM_SKIP_UNLESS_WINDOWS_PROGRAM();
    const Bytes demo = shortLevelDemo("e1m1");
    const Bytes oldResult = shortLevelDemo("e1m2");
    struct Case {
        std::vector<std::string> args;
        std::string readOnly;
        std::string out;
    };
    for (const Case& c : {Case{{"-n", "x.dem"}, "x.dem", crlf({"processing x.dem"})},
                          Case{{"-n", "x.dem", "out"}, "out.dem", crlf({"processing x.dem"})}}) {
        SCOPED_TRACE(c.readOnly);
        TempDir dir;
        dir.writeFile("x.dem", demo);
        dir.writeFile("out.dem", oldResult);
        setAttributes(dir, c.readOnly, {"+r"});
        RunResult run = runVistrim(dir, c.args);
        expectFileFailure(run, 5, "vistrim: cannot delete " + c.readOnly + ": Permission denied", c.out);
        EXPECT_EQ(dir.readFile("x.dem"), demo);
        EXPECT_EQ(dir.readFile("out.dem"), oldResult);
        EXPECT_EQ(dir.readFile("tmp.$$$"), withNop(demo));
        setAttributes(dir, c.readOnly, {"-r"});
    }
}

// Names that differ by case alone name the same file, also where a name is taken exactly: the
// demo that -h names, in any script.
TEST(Windows, ASpliceDemoNamedInAnotherCaseIsFound) {
    VISTRIM_SKIP_UNLESS_WINDOWS_PROGRAM();
    const std::pair<std::string, std::string> names[] = {
        {"head.dem", "HEAD.DEM"}, {"café.dem", "CAFÉ.DEM"}, {"заставка.dem", "ЗАСТАВКА.DEM"}};
    for (const auto& [file, typed] : names) {
        SCOPED_TRACE(typed);
        TempDir dir;
        const std::vector<Block> header = shortLevel("e1m1");
        const std::vector<Block> demo = shortLevel("e1m2");
        dir.writeFile(file, demoFile("-1", header));
        dir.writeFile("x.dem", demoFile("-1", demo));
        RunResult run = runVistrim(dir, {"-h" + typed, "x.dem", "out"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, crlf({"processing x.dem", "writing to outfile out.dem"}));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(readBlocks(dir.readFile("out.dem")), joinedBlocks({header, demo}));
    }
}

std::string shellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The lines that a console shows of a run: script gives the program a terminal, for which Wine
// makes a console that writes to it in UTF-8 what the program wrote, its characters as they are
// and its bytes read in the console's code page. The terminal's controls are dropped, a move to
// the right kept as the blanks it stands for; the status is 77 where script is missing.
RunResult runInConsole(const TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> words = vistrimRunner();
    words.push_back(vistrimBinary());
    words.insert(words.end(), args.begin(), args.end());
    std::string command = "exec";
    for (const std::string& word : words) {
        command += ' ';
        command += shellQuoted(word);
    }
    RunResult run = runProgram(dir.path, {"sh", "-c", "command -v \"$0\" >/dev/null || exit 77; exec \"$0\" \"$@\""},
                               "script", {"-qec", command, "/dev/null"});
    std::string shown;
    for (size_t at = 0; at < run.out.size(); ++at) {
        const char c = run.out[at];
        if (c == '\r') continue;
        if (c != '\x1b' || at + 1 >= run.out.size() || run.out[at + 1] != '[') {
            shown += c;
            continue;
        }
        size_t end = at + 2;
        while (end < run.out.size() && !std::isalpha(static_cast<unsigned char>(run.out[end]))) ++end;
        if (end < run.out.size() && run.out[end] == 'C') {
            shown += std::string(static_cast<size_t>(std::max(1, std::atoi(run.out.substr(at + 2).c_str()))), ' ');
        }
        at = end;
    }
    run.out = shown;
    return run;
}

// A console shows every name, and the program's messages that hold one, as typed: the program
// gives it the characters, not bytes in a code page. The text of a demo goes as its bytes, which
// the console reads in its own code page (437, of Wine's English locale: 0xE9 is a theta).
TEST(Windows, AConsoleShowsNamesAsTypedAndTheTextOfADemoAsItsBytes) {
    VISTRIM_SKIP_UNLESS_WINDOWS_PROGRAM();
    TempDir dir;
    dir.writeFile("Привет/café.dem", shortLevelDemo("m\xE9p"));
    RunResult report = runInConsole(dir, {"-s", "Привет\\café.dem"});
    if (report.status == 77) GTEST_SKIP() << "script is not on the search path";
    EXPECT_EQ(report.status, 0) << report.out;
    std::vector<std::string> lines;
    std::istringstream screen(report.out);
    for (std::string line; std::getline(screen, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 2u) << report.out;
    EXPECT_EQ(lines[0], "// processing Привет\\café.dem");
    EXPECT_EQ(lines[1], "< m\u0398p >");

    RunResult missing = runInConsole(dir, {"-n", "日本語.dem"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "vistrim: 日本語.dem not found\nerror: vistrim: 日本語.dem not found\n");
}

// A drive without a folder after it stands for the current folder of that drive, when a demo is
// written and when it is read.
TEST(Windows, ADriveRelativeNameIsOneFileForReadingAndWriting) {
    VISTRIM_SKIP_UNLESS_WINDOWS_PROGRAM();
    TempDir dir;
    const Bytes demo = shortLevelDemo("e1m1");
    dir.writeFile("sub/a.dem", demo);
    const std::filesystem::path sub = dir.file("sub");
    const std::string drive = windowsFolderOf(sub).substr(0, 2);

    RunResult written = runVistrimIn(sub, {"-n", "a.dem", drive + "out.dem"});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, crlf({"processing a.dem", "writing to outfile " + drive + "out.dem"}));
    EXPECT_EQ(dir.readFile("sub/out.dem"), withNop(demo));

    RunResult read = runVistrimIn(sub, {"-n", drive + "out"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, crlf({"processing " + drive + "out.dem", "writing to " + drive + "out.dem"}));
    EXPECT_EQ(dir.readFile("sub/out.dem"), withNop(withNop(demo)));

    RunResult found = runVistrimIn(sub, {"-n", drive + "a*"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, crlf({"processing " + drive + "a.dem", "writing to " + drive + "a.dem"}));
    EXPECT_EQ(dir.readFile("sub/a.dem"), withNop(demo));
    EXPECT_EQ(fileNamesIn(sub), (std::vector<std::string>{"a.dem", "out.dem", "tmp_err.$$$"}));
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"sub"}));
}

// Wine has no limit on the length of a path, so this shows that long paths, absolute and
// relative, reach their files in the form the program gives them, not that Windows would take
// them; that form is tested on its own (long_paths_test.cpp), and the manifest below.
TEST(Windows, PathsOfMoreThan260CharactersReachTheirFiles) {
    VISTRIM_SKIP_UNLESS_WINDOWS_PROGRAM();
    TempDir dir;
    std::string deep;
    for (int i = 1; i <= 8; ++i) deep += "folder_" + std::to_string(i) + "_on_a_long_way_to_a_demo/";
    const Bytes demo = shortLevelDemo("e1m1");
    dir.writeFile(deep + "in.dem", demo);
    std::string absolute = windowsFolderOf(dir.path) + "\\" + deep;
    for (char& c : absolute) c = c == '/' ? '\\' : c;
    ASSERT_GT(absolute.size(), 260u);

    // Up and down again, as the system resolves it.
    const std::string outfile = absolute + "..\\folder_8_on_a_long_way_to_a_demo\\.\\out.dem";
    RunResult rewrite = runVistrim(dir, {"-n", absolute + "in.dem", outfile});
    EXPECT_EQ(rewrite.status, 0) << rewrite.err;
    EXPECT_EQ(rewrite.out, crlf({"processing " + absolute + "in.dem", "writing to outfile " + outfile}));
    EXPECT_EQ(dir.readFile(deep + "out.dem"), withNop(demo));

    RunResult relative = runVistrim(dir, {"-n", deep + "*"});
    EXPECT_EQ(relative.status, 0) << relative.err;
    EXPECT_EQ(relative.out, crlf({"processing " + deep + "in.dem", "writing to " + deep + "in.dem", "processing " +
                                  deep + "out.dem", "writing to " + deep + "out.dem"}));
    EXPECT_EQ(dir.readFile(deep + "in.dem"), withNop(demo));
    EXPECT_EQ(dir.readFile(deep + "out.dem"), withNop(withNop(demo)));
}

// The manifest that lets the program take paths past the old limit, where the system allows them,
// is in the program as its resource.
TEST(Windows, TheProgramCarriesItsManifestForLongPaths) {
    VISTRIM_SKIP_UNLESS_WINDOWS_PROGRAM();
    const std::string manifest = textOf(readWholeFile(sourceDir() + "/cmake/vistrim.manifest"));
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"
                            "</longPathAware>"),
              std::string::npos);
    const std::string program = textOf(readWholeFile(vistrimBinary()));
    EXPECT_NE(program.find(manifest), std::string::npos) << "the manifest is not in " << vistrimBinary();
}

// The manual beside the program, as text with the line ends of Windows, holds every section and
// subsection of the manual page.
TEST(Windows, TheManualLiesBesideTheProgramAsText) {
    VISTRIM_SKIP_UNLESS_WINDOWS_PROGRAM();
    const std::filesystem::path text = std::filesystem::path(vistrimBinary()).parent_path() / "vistrim.txt";
    ASSERT_TRUE(std::filesystem::is_regular_file(text)) << text;
    const std::string manual = textOf(readWholeFile(text));
    size_t lineEnds = 0;
    for (size_t at = 0; (at = manual.find("\r\n", at)) != std::string::npos; at += 2) ++lineEnds;
    EXPECT_GT(lineEnds, 500u);
    EXPECT_EQ(static_cast<size_t>(std::count(manual.begin(), manual.end(), '\n')), lineEnds)
        << "a line feed without a carriage return";
    EXPECT_EQ(static_cast<size_t>(std::count(manual.begin(), manual.end(), '\r')), lineEnds)
        << "a carriage return without a line feed";
    std::set<std::string> shown;
    for (const std::string& line : linesOf(manual)) {
        shown.insert(line.substr(std::min(line.find_first_not_of(' '), line.size())));
    }
    std::istringstream page(textOf(readWholeFile(sourceDir() + "/docs/vistrim.1")));
    size_t headings = 0;
    for (std::string line; std::getline(page, line);) {
        if (!line.starts_with(".SH ") && !line.starts_with(".SS ")) continue;
        ++headings;
        EXPECT_TRUE(shown.contains(line.substr(4))) << line.substr(4) << " is not in " << text;
    }
    EXPECT_GT(headings, 10u);
}

}  // namespace
}  // namespace vistrim::test
