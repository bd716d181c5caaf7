// --help and --version: the two switches beyond the fixed set.
#include <gtest/gtest.h>

#include "tests/support/driver_fixtures.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {
namespace {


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
