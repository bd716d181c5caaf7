// What vistrim.exe does where Windows differs from POSIX systems, end to end through the runner
// prefix (make test-windows): the DLLs it needs, the attributes of a replaced demo, a read-only
// demo, and names that differ by case alone. The system's own attrib command sets and shows the
// attributes.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/driver_fixtures.h"
#include "tests/support/run_vistrim.h"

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
// demo that -h names.
TEST(Windows, ASpliceDemoNamedInAnotherCaseIsFound) {
    VISTRIM_SKIP_UNLESS_WINDOWS_PROGRAM();
    TempDir dir;
    const std::vector<Block> header = shortLevel("e1m1");
    const std::vector<Block> demo = shortLevel("e1m2");
    dir.writeFile("head.dem", demoFile("-1", header));
    dir.writeFile("x.dem", demoFile("-1", demo));
    RunResult run = runVistrim(dir, {"-hHEAD.DEM", "x.dem", "out"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, crlf({"processing x.dem", "writing to outfile out.dem"}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readBlocks(dir.readFile("out.dem")), joinedBlocks({header, demo}));
}

}  // namespace
}  // namespace vistrim::test
