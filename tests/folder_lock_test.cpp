// Runs that share a current directory, end to end: the temporary files have fixed names, so each
// run waits for the one before it and leaves what it would leave alone, also in a folder that the
// runs may write to but not read. A run killed by a signal holds back no later one, and --help and
// --version wait for none.
#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/driver_fixtures.h"
#include "tests/support/faults_fixtures.h"
#include "tests/support/nobody_place.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {
namespace {

namespace fs = std::filesystem;

const std::string WaitingLine = "vistrim: waiting for another run in this folder\r\n";

// A rewrite of this many blocks of about 60 KB takes long enough for the others to start meanwhile.
constexpr size_t SlowBlocks = 400;
constexpr long long Halfway = 1 << 20;

// The demos of one folder and the runs made on them, each on demos of its own.
struct Folder {
    std::map<std::string, Bytes> demos;
    std::vector<std::vector<std::string>> runs;
};

Folder mixedFolder() {
    Folder folder;
    folder.demos["a.dem"] = largeLevelDemo(SlowBlocks);
    folder.demos["b.dem"] = shortLevelDemo("e1m2");
    folder.demos["c.dem"] = largeLevelDemo(40);
    folder.demos["d.dem"] = shortLevelDemo("e1m3");
    // A listing, compiled through the same temporary output as the rewrites write.
    folder.demos["e.txt"] = bytesOf(crlf({"track \"-1\\n\";", "block {", " camera 0 90 0;", " nop;", "}"}));
    folder.runs = {{"-n", "a.dem"}, {"-c", "b.dem"}, {"-f20", "c.dem"}, {"-w", "d.dem", "d.txt"},
                   {"--compile", "e.txt", "e.dem"}};
    return folder;
}

void writeDemos(const TempDir& dir, const Folder& folder) {
    for (const auto& [name, bytes] : folder.demos) dir.writeFile(name, bytes);
}

std::map<std::string, Bytes> filesIn(const TempDir& dir) {
    std::map<std::string, Bytes> files;
    for (const std::string& name : dir.fileNames()) files[name] = dir.readFile(name);
    return files;
}

// What the folder holds after each run made alone, one after the other, and what each printed.
std::map<std::string, Bytes> aloneInTurn(const Folder& folder, std::vector<RunResult>& results) {
    TempDir dir;
    writeDemos(dir, folder);
    for (const std::vector<std::string>& args : folder.runs) results.push_back(runVistrim(dir, args));
    return filesIn(dir);
}

// Every run started at once, in one folder, gives what it gives alone, and says at most once that
// it waits; the folder ends as it would after the runs one after the other.
TEST(FolderLock, RunsStartedTogetherLeaveWhatEachLeavesAlone) {
    const Folder folder = mixedFolder();
    std::vector<RunResult> alone;
    const std::map<std::string, Bytes> expected = aloneInTurn(folder, alone);
    for (const RunResult& result : alone) ASSERT_EQ(result.status, 0) << result.err;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        writeDemos(dir, folder);
        std::vector<std::unique_ptr<BackgroundRun>> runs;
        for (const std::vector<std::string>& args : folder.runs) runs.push_back(std::make_unique<BackgroundRun>(dir, args));
        for (size_t i = 0; i < runs.size(); ++i) {
            RunResult result = runs[i]->wait(120);
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.out, alone[i].out);
            if (result.err != WaitingLine) {
                EXPECT_EQ(result.err, "");
            }
        }
        EXPECT_EQ(filesIn(dir), expected);
    }
}

bool logHolds(BackgroundRun& run, const std::string& text, double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (run.logs.exists("err") && run.logs.readText("err") == text) return true;
        const timespec pause{0, 1000000};  // 1 ms
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

// A second run waits, touching nothing, for as long as the first one holds the folder: here a
// run stopped halfway through its rewrite.
TEST(FolderLock, ASecondRunTouchesNothingWhileTheFirstHoldsTheFolder) {
    TempDir dir;
    const Bytes large = largeLevelDemo(SlowBlocks);
    const Bytes small = shortLevelDemo("e1m2");
    dir.writeFile("a.dem", large);
    dir.writeFile("b.dem", small);
    BackgroundRun first(dir, {"-n", "a.dem"});
    ASSERT_TRUE(first.waitForFile("tmp.$$$", Halfway)) << "the first run ended before it could be stopped";
    first.signal(SIGSTOP);
    const Bytes partial = dir.readFile("tmp.$$$");

    BackgroundRun second(dir, {"-n", "b.dem"});
    EXPECT_TRUE(logHolds(second, WaitingLine, 10.0)) << "the second run did not say that it waits";
    const timespec pause{0, 200000000};  // 0.2 s more, in which it must not go on
    ::nanosleep(&pause, nullptr);
    EXPECT_TRUE(second.running());
    EXPECT_EQ(dir.readFile("tmp.$$$"), partial);
    EXPECT_EQ(dir.readFile("b.dem"), small);
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"a.dem", "b.dem", "tmp.$$$", "tmp_err.$$$"}));

    first.signal(SIGCONT);
    RunResult firstResult = first.wait(60);
    RunResult secondResult = second.wait(60);
    EXPECT_EQ(firstResult.status, 0) << firstResult.err;
    EXPECT_EQ(firstResult.err, "");
    EXPECT_EQ(secondResult.status, 0) << secondResult.err;
    EXPECT_EQ(secondResult.out, crlf({"processing b.dem", "writing to b.dem"}));
    EXPECT_EQ(secondResult.err, WaitingLine);
    EXPECT_EQ(dir.readFile("a.dem"), withNop(large));
    EXPECT_EQ(dir.readFile("b.dem"), withNop(small));
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"a.dem", "b.dem", "tmp_err.$$$"}));
}

// While one run holds the folder, every run started meanwhile waits for it, and they all go on in
// turn when it ends, each leaving what it leaves alone.
TEST(FolderLock, RunsStartedWhileTheFolderIsHeldAllWaitAndGoOnInTurn) {
    const Folder folder = mixedFolder();
    std::vector<RunResult> alone;
    const std::map<std::string, Bytes> expected = aloneInTurn(folder, alone);
    TempDir dir;
    writeDemos(dir, folder);
    std::vector<std::unique_ptr<BackgroundRun>> runs;
    runs.push_back(std::make_unique<BackgroundRun>(dir, folder.runs[0]));
    ASSERT_TRUE(runs[0]->waitForFile("tmp.$$$", Halfway)) << "the first run ended before it could be stopped";
    runs[0]->signal(SIGSTOP);
    for (size_t i = 1; i < folder.runs.size(); ++i) runs.push_back(std::make_unique<BackgroundRun>(dir, folder.runs[i]));
    for (size_t i = 1; i < runs.size(); ++i) {
        EXPECT_TRUE(logHolds(*runs[i], WaitingLine, 30.0)) << "run " << i << " did not say that it waits";
    }
    runs[0]->signal(SIGCONT);
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        RunResult result = runs[i]->wait(120);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, alone[i].out);
        EXPECT_EQ(result.err, i == 0 ? "" : WaitingLine);
    }
    EXPECT_EQ(filesIn(dir), expected);
}

// The system drops the lock of a run killed halfway, so the next one goes on at once.
TEST(FolderLock, AKilledRunHoldsBackNoOther) {
    TempDir dir;
    const Bytes large = largeLevelDemo(SlowBlocks);
    const Bytes small = shortLevelDemo("e1m2");
    dir.writeFile("a.dem", large);
    dir.writeFile("b.dem", small);
    BackgroundRun first(dir, {"-n", "a.dem"});
    ASSERT_TRUE(first.waitForFile("tmp.$$$", Halfway)) << "the first run ended before it could be killed";
    first.signal(SIGKILL);
    EXPECT_EQ(first.wait().status, 128 + SIGKILL);

    RunResult next = runVistrim(dir, {"-n", "b.dem"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, crlf({"processing b.dem", "writing to b.dem"}));
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(dir.readFile("a.dem"), large);
    EXPECT_EQ(dir.readFile("b.dem"), withNop(small));
}

// Runs in different folders do not wait for each other.
TEST(FolderLock, RunsInOtherFoldersDoNotWait) {
    TempDir first;
    TempDir second;
    first.writeFile("a.dem", largeLevelDemo(SlowBlocks));
    const Bytes small = shortLevelDemo("e1m2");
    second.writeFile("b.dem", small);
    BackgroundRun slow(first, {"-n", "a.dem"});
    ASSERT_TRUE(slow.waitForFile("tmp.$$$", Halfway)) << "the first run ended too soon";
    slow.signal(SIGSTOP);
    RunResult other = runVistrim(second, {"-n", "b.dem"});
    slow.signal(SIGCONT);
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(other.err, "");
    EXPECT_EQ(second.readFile("b.dem"), withNop(small));
    EXPECT_EQ(slow.wait(60).status, 0);
}

// A folder that its users may write to but not read (mode 0333) cannot be opened to lock it: the
// runs there lock the file that every run keeps, and so also wait for a run of root, which may open
// any folder. The demos lie in a folder beside it, as a pattern cannot be searched in it.
struct UnreadableFolderCase {
    const char* what;
    bool firstAsRoot;
};

TEST(FolderLock, RunsInAFolderTheyMayNotReadWaitForEachOther) {
    const Bytes large = largeLevelDemo(SlowBlocks);
    const Bytes small = shortLevelDemo("e1m2");
    for (const UnreadableFolderCase& c : {UnreadableFolderCase{"every run as nobody", false},
                                          UnreadableFolderCase{"the first run as root", true}}) {
        SCOPED_TRACE(c.what);
        NobodyPlace place;
        SKIP_UNLESS_NOBODY_CAN_RUN(place);
        const fs::path demos = place.dir.file("demos");
        place.dir.writeFile("demos/a.dem", large);
        place.dir.writeFile("demos/b.dem", small);
        for (const fs::path& path : {demos, demos / "a.dem", demos / "b.dem"}) fs::permissions(path, fs::perms::all);
        // Where root runs first, the kept file is one that everybody may write, as in a shared folder.
        if (c.firstAsRoot) {
            place.write("tmp_err.$$$", {});
            const fs::perms execute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
            fs::permissions(place.work / "tmp_err.$$$", fs::perms::all & ~execute);
        }
        fs::permissions(place.work, fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                                        fs::perms::group_exec | fs::perms::others_write | fs::perms::others_exec);
        const std::vector<std::string> firstArgs = {"-n", "../demos/a.dem"};
        std::vector<std::string> asRoot = {place.binary};
        asRoot.insert(asRoot.end(), firstArgs.begin(), firstArgs.end());
        BackgroundRun first(place.work, c.firstAsRoot ? asRoot : place.command(firstArgs));
        ASSERT_TRUE(first.waitForFile("tmp.$$$", Halfway)) << "the first run ended before it could be stopped";
        first.signal(SIGSTOP);
        const Bytes partial = place.read("tmp.$$$");

        BackgroundRun second(place.work, place.command({"-n", "../demos/b.dem"}));
        EXPECT_TRUE(logHolds(second, WaitingLine, 10.0)) << "the second run did not say that it waits";
        const timespec pause{0, 200000000};  // 0.2 s more, in which it must not go on
        ::nanosleep(&pause, nullptr);
        EXPECT_TRUE(second.running());
        EXPECT_EQ(place.read("tmp.$$$"), partial);
        EXPECT_EQ(place.dir.readFile("demos/b.dem"), small);

        first.signal(SIGCONT);
        RunResult firstResult = first.wait(60);
        RunResult secondResult = second.wait(60);
        EXPECT_EQ(firstResult.status, 0) << firstResult.err;
        EXPECT_EQ(firstResult.out, crlf({"processing ../demos/a.dem", "writing to ../demos/a.dem"}));
        EXPECT_EQ(firstResult.err, "");
        EXPECT_EQ(secondResult.status, 0) << secondResult.err;
        EXPECT_EQ(secondResult.out, crlf({"processing ../demos/b.dem", "writing to ../demos/b.dem"}));
        EXPECT_EQ(secondResult.err, WaitingLine);
        EXPECT_EQ(place.dir.readFile("demos/a.dem"), withNop(large));
        EXPECT_EQ(place.dir.readFile("demos/b.dem"), withNop(small));
        EXPECT_EQ(fileNamesIn(place.work), (std::vector<std::string>{"tmp_err.$$$"}));
    }
}

// In a folder that the user may neither read nor write, no lock can be had: the run says so once,
// before it fails where every run there fails, at the file of its error channel.
TEST(FolderLock, ARunWithoutAnyLockSaysSo) {
    NobodyPlace place;
    SKIP_UNLESS_NOBODY_CAN_RUN(place);
    fs::permissions(place.work, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    RunResult run = place.run({"-s", "../x.dem"});
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, crlf({"vistrim: cannot lock this folder; another run here would share its temporary files",
                             "vistrim: cannot create tmp_err.$$$: Permission denied"}));
}

// --help and --version touch no file, so they answer at once while another run holds the folder.
TEST(FolderLock, HelpAndVersionDoNotWait) {
    TempDir dir;
    const Bytes large = largeLevelDemo(SlowBlocks);
    dir.writeFile("a.dem", large);
    BackgroundRun first(dir, {"-n", "a.dem"});
    ASSERT_TRUE(first.waitForFile("tmp.$$$", Halfway)) << "the first run ended before it could be stopped";
    first.signal(SIGSTOP);
    for (const char* answer : {"--help", "--version"}) {
        SCOPED_TRACE(answer);
        RunResult run = runProgram(dir.path, vistrimRunner(), vistrimBinary(), {answer}, "", 30);
        EXPECT_EQ(run.status, 0);
        EXPECT_FALSE(run.out.empty());
        EXPECT_EQ(run.err, "");
    }
    first.signal(SIGCONT);
    EXPECT_EQ(first.wait(60).status, 0);
    EXPECT_EQ(dir.readFile("a.dem"), withNop(large));
}

}  // namespace
}  // namespace vistrim::test
