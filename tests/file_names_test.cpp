// Names beyond ASCII, end to end: every run touches exactly the files that the names it is given
// and the names the system lists stand for, and prints them as they were typed or listed, on
// every system alike. On Windows, letters of every script also match in either case.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/driver_fixtures.h"
#include "tests/support/run_vistrim.h"
#include "tests/support/sample_demo.h"
#include "tests/support/windows_runs.h"

namespace vistrim::test {
namespace {

namespace fs = std::filesystem;

// The demos in the folder before the run, each a demo of its own; the run; and the files it
// writes, each with the demo that it holds rewritten by -n. Every other file stays as it was.
struct NamesCase {
    const char* what;
    std::vector<std::string> demos;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> written;
    std::vector<std::string> out;
};

std::string textOfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Every file under the folder, by its path from there with "/" between folders.
std::vector<std::string> filesUnder(const TempDir& dir) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path)) {
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir.path).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void expectTouchesExactly(const NamesCase& c, bool fromCmd) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::map<std::string, Bytes> expected;
    for (const std::string& demo : c.demos) {
        std::string map = "m";
        map += std::to_string(expected.size() + 1);
        expected[demo] = shortLevelDemo(map);
        dir.writeFile(demo, expected[demo]);
    }
    const std::map<std::string, Bytes> before = expected;
    for (const auto& [file, from] : c.written) expected[file] = withNop(before.at(from));

    RunResult run = fromCmd ? runVistrimInCmd(dir, c.args) : runVistrim(dir, c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, textOfLines(c.out));
    std::vector<std::string> files = {"tmp_err.$$$"};
    for (const auto& entry : expected) files.push_back(entry.first);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(filesUnder(dir), files);
    for (const auto& [file, bytes] : expected) {
        if (dir.exists(file)) {
            EXPECT_TRUE(dir.readFile(file) == bytes) << file << " holds another demo";
        }
    }
}

// On Windows the case runs as any program runs vistrim.exe, and from cmd, which reads the
// command line anew.
void expectTouchesExactly(const NamesCase& c) {
    for (bool fromCmd : {false, true}) {
        if (fromCmd && !windowsProgram()) continue;
        SCOPED_TRACE(fromCmd ? "from cmd" : "");
        expectTouchesExactly(c, fromCmd);
    }
}

TEST(FileNames, EachRunTouchesTheFilesItsNamesStandFor) {
    const NamesCase cases[] = {
        {"a letter of another script is no wildcard",
         {"run_1.dem", "run_2.dem", "run_д.dem"},
         {"-n", "run_д.dem"},
         {{"run_д.dem", "run_д.dem"}},
         {"processing run_д.dem", "writing to run_д.dem"}},
        {"an outfile that differs from a demo by one letter beyond ASCII",
         {"x.dem", "Okami.dem"},
         {"-n", "x.dem", "Ōkami.dem"},
         {{"Ōkami.dem", "x.dem"}},
         {"processing x.dem", "writing to outfile Ōkami.dem"}},
        {"full-width letters are letters of their own",
         {"abc.dem", "ａｂｃ.dem"},
         {"-n", "*.dem"},
         {{"abc.dem", "abc.dem"}, {"ａｂｃ.dem", "ａｂｃ.dem"}},
         {"processing abc.dem", "writing to abc.dem", "processing ａｂｃ.dem", "writing to ａｂｃ.dem"}},
        {"Cyrillic and Japanese, as listed",
         {"Привет.dem", "日本語.dem"},
         {"-n", "*"},
         {{"Привет.dem", "Привет.dem"}, {"日本語.dem", "日本語.dem"}},
         {"processing Привет.dem", "writing to Привет.dem", "processing 日本語.dem", "writing to 日本語.dem"}},
        {"names that differ by letters beyond ASCII alone",
         {"Łódź.dem", "Lodz.dem", "Łodz.dem", "café.dem", "cafe.dem"},
         {"-n", "Łódź.dem"},
         {{"Łódź.dem", "Łódź.dem"}},
         {"processing Łódź.dem", "writing to Łódź.dem"}},
        {"a wildcard among letters beyond ASCII",
         {"дом.dem", "дым.dem", "дом.txt", "дама.dem"},
         {"-n", "д*м"},
         {{"дом.dem", "дом.dem"}, {"дым.dem", "дым.dem"}},
         {"processing дом.dem", "writing to дом.dem", "processing дым.dem", "writing to дым.dem"}},
        {"a Greek folder, and a backslash between folders",
         {"Ελλάδα/σοφία.dem", "σοφία.dem"},
         {"-n", "Ελλάδα\\σοφία.dem"},
         {{"Ελλάδα/σοφία.dem", "Ελλάδα/σοφία.dem"}},
         {"processing Ελλάδα\\σοφία.dem", "writing to Ελλάδα\\σοφία.dem"}},
        {"from a folder of one script into a folder of another",
         {"демо/запись.dem", "日本/keep.dem", "запись.dem"},
         {"-n", "демо/з*", "日本/out"},
         {{"日本/out.dem", "демо/запись.dem"}},
         {"processing демо/запись.dem", "writing to outfile 日本/out.dem"}},
    };
    for (const NamesCase& c : cases) expectTouchesExactly(c);
}

// A name that the system cannot find is not found: no letter of it stands for another.
TEST(FileNames, AMissingNameBeyondASCIIFindsNothing) {
    const std::vector<std::string> present = {"x.dem", "Okami.dem", "_.dem"};
    for (const std::string name : {"Ж.dem", "ｘ.dem", "Ōkami.dem"}) {
        TempDir dir;
        const Bytes demo = shortLevelDemo("e1m1");
        for (const std::string& file : present) dir.writeFile(file, demo);
        RunResult run = runVistrim(dir, {"-n", name});
        expectFatal(run, "vistrim: " + name + " not found");
        for (const std::string& file : present) {
            EXPECT_TRUE(dir.readFile(file) == demo) << file;
        }
    }
}

// A report's outfile, and the demo compiled from it, in folders of other scripts.
TEST(FileNames, AListingAndTheDemoCompiledFromItTakeNamesBeyondASCII) {
    TempDir dir;
    const Bytes demo = sampleDemo();
    dir.writeFile("Ελλάδα/café.dem", demo);
    fs::create_directories(dir.file("日本"));
    RunResult listing = runVistrim(dir, {"-w", "Ελλάδα/café.dem", "日本/отчёт.txt"});
    EXPECT_EQ(listing.status, 0) << listing.err;
    EXPECT_EQ(listing.out, "");
    EXPECT_TRUE(dir.readText("日本/отчёт.txt").starts_with("// processing Ελλάδα/café.dem\r\n"));
    RunResult compile = runVistrim(dir, {"--compile", "日本/отчёт.txt", "日本/демо"});
    EXPECT_EQ(compile.status, 0) << compile.err;
    EXPECT_EQ(compile.out, crlf({"processing 日本/отчёт.txt", "writing to 日本/демо.dem"}));
    EXPECT_TRUE(dir.readFile("日本/демо.dem") == demo);
}

// Windows compares names without regard to case in every script, as the system's own table of
// capitals pairs the letters; a "?" stands for one character of any script.
TEST(FileNames, OnWindowsLettersOfEveryScriptMatchInEitherCase) {
    VISTRIM_SKIP_UNLESS_WINDOWS_PROGRAM();
    const NamesCase cases[] = {
        {"accented Latin",
         {"café.dem", "cafe.dem"},
         {"-n", "CAFÉ.DEM"},
         {{"café.dem", "café.dem"}},
         {"processing café.dem", "writing to café.dem"}},
        {"Cyrillic, in a wildcard",
         {"привет.dem", "Привет2.dem", "пока.dem"},
         {"-n", "ПРИВЕТ*"},
         {{"Привет2.dem", "Привет2.dem"}, {"привет.dem", "привет.dem"}},
         {"processing Привет2.dem", "writing to Привет2.dem", "processing привет.dem", "writing to привет.dem"}},
        {"Greek, with an accent",
         {"σοφία.dem"},
         {"-n", "ΣΟΦΊΑ.dem"},
         {{"σοφία.dem", "σοφία.dem"}},
         {"processing σοφία.dem", "writing to σοφία.dem"}},
        {"full-width letters",
         {"ａｂｃ.dem", "abc.dem"},
         {"-n", "ＡＢＣ.dem"},
         {{"ａｂｃ.dem", "ａｂｃ.dem"}},
         {"processing ａｂｃ.dem", "writing to ａｂｃ.dem"}},
        {"a folder in another case",
         {"Демо/x.dem"},
         {"-n", "дЕМО\\X.DEM"},
         {{"Демо/x.dem", "Демо/x.dem"}},
         {"processing дЕМО\\x.dem", "writing to дЕМО\\x.dem"}},
        {"a ? is one character of any script",
         {"run_1.dem", "run_д.dem", "run_дд.dem", "run_😀.dem", "run_ab.dem"},
         {"-n", "run_?.dem"},
         {{"run_1.dem", "run_1.dem"}, {"run_д.dem", "run_д.dem"}, {"run_😀.dem", "run_😀.dem"}},
         {"processing run_1.dem", "writing to run_1.dem", "processing run_д.dem", "writing to run_д.dem",
          "processing run_😀.dem", "writing to run_😀.dem"}},
    };
    for (const NamesCase& c : cases) expectTouchesExactly(c);
}

}  // namespace
}  // namespace vistrim::test
