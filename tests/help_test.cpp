// --help and --version: the two switches beyond the fixed set.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/driver_fixtures.h"
#include "tests/support/nobody_place.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {
namespace {

namespace fs = std::filesystem;

// The usage and the line after it, which names the manual as the system has it: the manual page,
// or on Windows, which has no man, the text that its build puts beside the program.
std::string helpText() {
    return usageText() + crlf({windowsProgram() ? "See the manual: vistrim.txt beside vistrim.exe, or README.md."
                                                : "See the manual: man vistrim, or README.md."});
}

TEST(HelpAndVersion, HelpWritesTheUsageAndAPointerToTheManual) {
    TempDir dir;
    RunResult run = runVistrim(dir, {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, helpText());
    EXPECT_EQ(run.err, "");
}

// "/?" asks a Windows program for its usage. Elsewhere it stays what it has always been there: a
// pattern, for the demos of one character in the root folder.
TEST(HelpAndVersion, ASlashAndAQuestionMarkAsksForTheUsageOnWindows) {
    const std::vector<std::vector<std::string>> runs = {{"/?"}, {"/?", "-k", "x.dem"}};
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args.size());
        TempDir dir;
        RunResult run = runVistrim(dir, args);
        if (windowsProgram()) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.out, helpText());
            EXPECT_EQ(run.err, "");
        } else if (args.size() == 1) {
            expectFatal(run, "vistrim: /?.dem not found");
        }
    }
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
        {{"--help", "-k", "nothing.dem"}, 0, helpText()},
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

struct AnswerCase {
    std::vector<std::string> args;
    std::string out;
};

const std::vector<AnswerCase> AnswerCases = {
    {{"--help"}, helpText()},
    {{"--version"}, crlf({"vistrim " VISTRIM_VERSION})},
    {{"-c", "--help", "-k"}, helpText()},
};

// They touch no file of the folder: no "tmp_err.$$$" is made and a "tmp_out.$$$" stays.
TEST(HelpAndVersion, LeaveTheFolderAsItIs) {
    for (const AnswerCase& c : AnswerCases) {
        SCOPED_TRACE(c.args.front());
        TempDir dir;
        dir.writeText("tmp_out.$$$", "left by an older version");
        RunResult run = runVistrim(dir, c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"tmp_out.$$$"}));
    }
}

// So they answer in a folder where the user may not write.
TEST(HelpAndVersion, AnswerInAFolderTheUserMayNotWrite) {
    NobodyPlace place;
    SKIP_UNLESS_NOBODY_CAN_RUN(place);
    fs::permissions(place.work, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    for (const AnswerCase& c : AnswerCases) {
        SCOPED_TRACE(c.args.front());
        RunResult run = place.run(c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(fileNamesIn(place.work), std::vector<std::string>{});
    }
    // An earlier switch error still goes the way of every fatal error, which needs the file.
    expectFileFailure(place.run({"-k", "--help"}), 5, "vistrim: cannot create tmp_err.$$$: Permission denied");
}

}  // namespace
}  // namespace vistrim::test
