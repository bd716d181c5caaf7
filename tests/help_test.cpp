// --help and --version: the two switches beyond the fixed set.
#include <gtest/gtest.h>

#include "tests/support/run_vistrim.h"

namespace vistrim::test {
namespace {

std::string usageText() {
    return crlf({"vistrim [-{bcdegimnqrstTvw}] [-[from]:[to]] [-a[demo]] [-f[fps]] [-h[demo]]",
                 "        [-o[sec]] [-p[demo]] [-u<color>] [-x<string>] [files [outfile]]",
                 "",
                 " -a: Insert demo.dem before disconnect  -b: Add bleeding to player model",
                 " -c: Remove centerprinted messages      -d: Add a disconnect at the end",
                 " -e: Remove entities during finale      -f: Set framerate to fps (default 20)",
                 " -g: Remove grenade counter messages    -h: Insert demo.dem at start of files",
                 " -i: Print impulses for RunTally        -m: Remove messages at top of screen",
                 " -n: Add a nop block at the start       -o: Fade-out, cut intermission to sec",
                 " -p: Add playdemo before disconnect     -q: Remove RunTally message",
                 " -r: Add runes to player's inventory    -s: Print statistics and time",
                 " -t: Centerprint time on every frame    -T: Centerprint blocknum and time",
                 " -u: Change player's uniform to color   -v: Remove entities outside fov",
                 " -w: Produce lmpc-style output          -x: Extract messages tagged by <string>",
                 " -@: Fix demos for Reel Mixer           -[from]:[to]: Restrict output to range",
                 "",
                 "Wildcards in files are ok. Default is *.dem. Specifying outfile will only",
                 "work if a single demo is given through `files'. If outfile is not given",
                 "the input files will be changed. Multiple switches can be combined."});
}

TEST(HelpAndVersion, HelpWritesTheUsageAndAPointerToTheManual) {
    TempDir dir;
    RunResult run = runVistrim(dir, {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, usageText() + crlf({"See the manual: man vistrim, or README.md."}));
    EXPECT_EQ(run.err, "");
}

TEST(HelpAndVersion, VersionNamesTheProgram) {
    TempDir dir;
    RunResult run = runVistrim(dir, {"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, crlf({"vistrim " VISTRIM_VERSION}));
}

TEST(HelpAndVersion, ActWhenTheParseReachesThem) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const Case cases[] = {
        // Later parameters are not read: neither an unknown switch nor a missing demo.
        {{"--help", "-k", "nothing.dem"}, 0, usageText() + crlf({"See the manual: man vistrim, or README.md."})},
        {{"-c", "--version", "-f0"}, 0, crlf({"vistrim " VISTRIM_VERSION})},
        // An earlier switch error wins.
        {{"-k", "--help"}, 1, crlf({"error: vistrim: unknown switch k"})},
        // Not combined with letters.
        {{"-s--help"}, 1, crlf({"error: vistrim: unknown switch -s--help"})},
    };
    for (const Case& c : cases) {
        TempDir dir;
        RunResult run = runVistrim(dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0];
        EXPECT_EQ(run.out, c.out) << c.args[0];
    }
}

}  // namespace
}  // namespace vistrim::test
