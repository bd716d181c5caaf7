// Runs the built vistrim as a user would, in a fresh temporary directory, and captures what it
// prints; also finds the real recordings that some tests read.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/demo_builder.h"

namespace vistrim::test {

// A fresh directory under the system's temporary directory, removed with all it holds.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The full path of `name` inside the directory (which may name a subdirectory, "demos/a.dem").
    std::filesystem::path file(const std::string& name) const;
    // Writing creates the missing directories on the way.
    void writeFile(const std::string& name, const Bytes& bytes) const;
    void writeText(const std::string& name, std::string_view text) const;
    // Reading a missing file fails the test and gives nothing.
    Bytes readFile(const std::string& name) const;
    std::string readText(const std::string& name) const;
    // The names of the entries directly in the directory, in byte order.
    std::vector<std::string> fileNames() const;
    bool exists(const std::string& name) const;

    std::filesystem::path path;
};

// A fixture whose tests run in a fresh temporary directory made the current one; the one
// before is current again after the test.
class InFreshDirectory : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A file of one byte, for a test that needs only its name.
    static void makeFile(const std::string& name);

    TempDir dir;
    std::filesystem::path previous;
};

struct RunResult {
    int status;       // the exit status, or 128 + the signal that ended the program
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error, byte for byte
};

// Runs the program under test with these parameters in `dir`, with `input` as standard input.
RunResult runVistrim(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = "");
// The same in any folder.
RunResult runVistrimIn(const std::filesystem::path& workingDir, const std::vector<std::string>& args,
                       const std::string& input = "");

// Runs the built vistrim in `dir` with its standard output sent to `target` (a path the shell
// opens, such as a file in `dir` or /dev/full) instead of a pipe.
RunResult runWithStandardOutputTo(const TempDir& dir, const std::string& target, const std::vector<std::string>& args);

// Runs vistrim in `dir` with the switches on "in.dem" holding `input`, written to "out.dem".
RunResult rewriteInDir(const TempDir& dir, const std::vector<std::string>& switches, const Bytes& input);
// The same in a fresh directory on a demo of these blocks, expecting a clean run (the two
// progress lines, no time index left behind); gives the outfile's blocks, none after a failed run.
std::vector<Block> rewriteBlocks(const std::vector<std::string>& switches, const std::vector<Block>& input);
// Runs vistrim with the switches on the demo at `path`, written to an outfile in a fresh
// directory, and gives the outfile's bytes; a failed run fails the test and gives none.
Bytes rewriteDemoAt(const std::vector<std::string>& switches, const std::string& path);

// Runs `binary` with `args` in `workingDir`, through `prefix` when it is not empty: the prefix's
// first word is looked up on the search path and gets the rest of the prefix, the binary and the
// parameters (for example {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}).
// A program that cannot be started fails the test and gives status 127. A program still running
// after `timeoutSeconds` is killed and fails the test.
RunResult runProgram(const std::filesystem::path& workingDir, const std::vector<std::string>& prefix,
                     const std::string& binary, const std::vector<std::string>& args,
                     const std::string& input = "", int timeoutSeconds = 300);

// The program that the end-to-end tests run: the built vistrim, or the program that the
// environment variable VISTRIM_TEST_PROGRAM names (such as vistrim.exe).
std::string vistrimBinary();
// The runner prefix that every run of that program goes through, from the environment variable
// VISTRIM_TEST_RUNNER, its words separated by blanks (such as "env WINEDEBUG=-all wine64");
// empty when the program runs directly.
std::vector<std::string> vistrimRunner();
bool underRunner();
// True when the program under test is a Windows program (vistrim.exe) run through a runner, which
// then runs the system's own commands too.
bool windowsProgram();

// Skips a test of what only the Windows build does, unless it is the program under test.
#define VISTRIM_SKIP_UNLESS_WINDOWS_PROGRAM()                                                        \
    do {                                                                                            \
        if (!::vistrim::test::windowsProgram())                                                     \
            GTEST_SKIP() << "for vistrim.exe alone, through a runner prefix (make test-windows)";   \
    } while (false)

// Skips the current test when the program runs through a runner prefix, saying why the test
// cannot work there.
#define VISTRIM_SKIP_UNDER_RUNNER(why)                                                               \
    do {                                                                                            \
        if (::vistrim::test::underRunner())                                                         \
            GTEST_SKIP() << "not through the runner prefix of VISTRIM_TEST_RUNNER: " << (why);    \
    } while (false)
// The project's root folder.
std::string sourceDir();
// The folder of files shared beside the project.
std::string sharedDir();
// A folder of recordings beside the project, by its name under demos/ ("real", "later", "pext").
std::string sharedDemosDir(const std::string& folder);
// Whether the path names a folder (false when it is missing).
bool isFolder(const std::string& path);
// The folder of the real recordings.
std::string realDemosDir();
bool haveRealDemos();
// The *.dem files directly in that folder, by name.
std::vector<std::string> realDemoNames();
std::string realDemoPath(const std::string& name);
// The *.dem files directly in a folder, by name; empty when the folder is missing.
std::vector<std::string> demoNamesIn(const std::string& folder);

// Skips the current test when the real recordings are not there.
#define VISTRIM_SKIP_WITHOUT_REAL_DEMOS()                                                            \
    do {                                                                                            \
        if (!::vistrim::test::haveRealDemos())                                                      \
            GTEST_SKIP() << "the real recordings are missing: no folder "                           \
                         << ::vistrim::test::realDemosDir();                                        \
    } while (false)

// The bytes of a file; a file that cannot be read fails the test and gives nothing.
Bytes readWholeFile(const std::filesystem::path& path);
// The names of the entries directly in a folder, in byte order.
std::vector<std::string> fileNamesIn(const std::filesystem::path& folder);

// The lines, each followed by a carriage return and a line feed.
std::string crlf(std::initializer_list<std::string_view> lines);

// The lines of a text, each without its CR LF; a last line without one counts too.
std::vector<std::string> linesOf(const std::string& text);
// Compares two texts of CR LF lines; where they differ, the failure names the first line that
// differs, so that a long text shows where it goes wrong.
void expectSameLines(const std::string& actual, const std::string& expected);

// Text and bytes are the same single-byte characters.
Bytes bytesOf(std::string_view text);
std::string textOf(const Bytes& bytes);

}  // namespace vistrim::test
