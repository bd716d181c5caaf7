// Faults and bad input end to end: runs interrupted halfway through a rewrite, a full file
// system, a read-only one, demos that vanish before their turn, a demo given twice, and a
// directory named like a demo. Whatever happens, no input is lost or changed by a failed run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include <filesystem>
#include <string>
#include <vector>

#include "common/copy_beside.h"
#include "tests/support/demo_builder.h"
#include "tests/support/driver_fixtures.h"
#include "tests/support/faults_fixtures.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {
namespace {

namespace fs = std::filesystem;

// A rewrite of this demo takes a few tenths of a second, long enough to be caught halfway.
constexpr size_t SlowBlocks = 600;
// How much of "tmp.$$$" must be written before the test steps in.
constexpr long long Halfway = 1 << 20;

struct Interruption {
    const char* what;
    std::vector<std::string> args;
};

// A run interrupted (SIGINT) or killed (SIGKILL) halfway leaves only the partial temporary
// output behind: the demo and the outfile are as they were.
void expectInterruptedRewritesLeaveTheDemoAndTheOutfile(int signalNumber) {
    const Bytes demo = largeLevelDemo(SlowBlocks);
    const Bytes complete = withNop(demo);
    const Bytes oldResult = shortLevelDemo("e1m2");
    const std::vector<Interruption> cases = {
        {"in place", {"-n", "x.dem"}},
        {"to an outfile", {"-n", "x.dem", "out"}},
    };
    for (const Interruption& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.writeFile("x.dem", demo);
        const bool toOutfile = c.args.size() == 3;
        if (toOutfile) dir.writeFile("out.dem", oldResult);
        BackgroundRun run(dir, c.args);
        ASSERT_TRUE(run.waitForFile("tmp.$$$", Halfway)) << "the rewrite ended before it could be interrupted";
        run.signal(signalNumber);
        RunResult result = run.wait();
        EXPECT_EQ(result.status, 128 + signalNumber) << result.err;

        EXPECT_EQ(dir.readFile("x.dem"), demo);
        const Bytes partial = dir.readFile("tmp.$$$");
        EXPECT_GE(static_cast<long long>(partial.size()), Halfway);
        EXPECT_LT(partial.size(), complete.size());
        EXPECT_TRUE(isPrefixOf(partial, complete)) << "tmp.$$$ is not the start of the rewritten demo";
        if (toOutfile) {
            EXPECT_EQ(dir.readFile("out.dem"), oldResult);
            EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"out.dem", "tmp.$$$", "tmp_err.$$$", "x.dem"}));
        } else {
            EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"tmp.$$$", "tmp_err.$$$", "x.dem"}));
        }
    }
}

TEST(Faults, AKilledRewriteLeavesTheDemoAndTheOutfile) { expectInterruptedRewritesLeaveTheDemoAndTheOutfile(SIGKILL); }

TEST(Faults, AnInterruptedRewriteLeavesTheDemoAndTheOutfile) {
    VISTRIM_SKIP_UNDER_RUNNER("SIGINT may not stop the program there, as Wine passes it only to a console");
    expectInterruptedRewritesLeaveTheDemoAndTheOutfile(SIGINT);
}

struct FileSizeCase {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    std::vector<Block> complete;  // what "tmp.$$$" would have held
};

// A file system that takes no more (here a file size limit, both with the signal for it ignored
// by the caller and at its default, as a shell's `ulimit -f` leaves it) ends the run at the write
// that fails; "tmp.$$$" keeps what fitted and nothing is replaced.
TEST(Faults, AFullFileSystemForTheOutputEndsTheRunWithStatus101) {
    VISTRIM_SKIP_UNDER_RUNNER("a file size limit is a POSIX resource limit, which Wine reports as a general failure");
    constexpr long long Limit = 1000000;  // not a multiple of the program's buffer, so one write is cut short
    const Bytes large = largeLevelDemo(30);
    const Bytes small = shortLevelDemo("e1m2");
    const Bytes oldResult = shortLevelDemo("e1m3");
    const std::vector<FileSizeCase> cases = {
        {"in place", {"-n", "x.dem"}, crlf({"processing x.dem"}), readBlocks(withNop(large))},
        {"to an outfile", {"-n", "x.dem", "out"}, crlf({"processing x.dem"}), readBlocks(withNop(large))},
        {"a report", {"-i", "x.dem"}, crlf({"// processing x.dem"}), readBlocks(large)},
        // A small input outgrown by the large header demo spliced into it.
        {"a large header demo", {"-hx", "y.dem"}, crlf({"processing y.dem"}),
         joinedBlocks({readBlocks(large), readBlocks(small)})},
    };
    for (bool signalIgnored : {true, false}) {
        for (const FileSizeCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (signalIgnored ? ", the signal ignored" : ", the signal as it was"));
            TempDir dir;
            dir.writeFile("x.dem", large);
            dir.writeFile("y.dem", small);
            dir.writeFile("out.dem", oldResult);
            BackgroundRun run(dir, c.args, {.fileSizeLimit = Limit, .ignoreFileSizeSignal = signalIgnored});
            RunResult result = run.wait();
            expectFileFailure(result, 101, "vistrim: cannot write tmp.$$$: File too large", c.out);

            EXPECT_EQ(dir.readFile("x.dem"), large);
            EXPECT_EQ(dir.readFile("y.dem"), small);
            EXPECT_EQ(dir.readFile("out.dem"), oldResult);
            const Bytes complete = demoFile("-1", c.complete);
            ASSERT_GT(static_cast<long long>(complete.size()), Limit);
            EXPECT_EQ(dir.readFile("tmp.$$$"), cutTo(complete, Limit));
        }
    }
}

// Standard output sent into a file under a file size limit, as `ulimit -f` leaves the signal for
// it: the write that passes the limit fails, the file keeps what fitted, and the demo is not
// touched.
TEST(Faults, AFileSizeLimitOnStandardOutputEndsTheRunWithStatus101) {
    VISTRIM_SKIP_UNDER_RUNNER("a file size limit is a POSIX resource limit, which Wine reports as a general failure");
    const Bytes demo = shortLevelDemo("e1m1");
    TempDir alone;
    alone.writeFile("x.dem", demo);
    const RunResult full = runVistrim(alone, {"-w", "x.dem"});
    ASSERT_EQ(full.status, 0) << full.err;
    // More than the demo, which "tmp.$$$" holds, and less than its listing.
    const long long limit = static_cast<long long>(demo.size() + full.out.size()) / 2;
    ASSERT_LT(static_cast<long long>(demo.size()), limit);

    TempDir dir;
    dir.writeFile("x.dem", demo);
    BackgroundRun run(dir, {"-w", "x.dem"}, {.fileSizeLimit = limit, .ignoreFileSizeSignal = false});
    RunResult result = run.wait();
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.err, crlf({"vistrim: cannot write standard output: File too large"}));
    EXPECT_EQ(result.out, full.out.substr(0, static_cast<size_t>(limit)));
    EXPECT_EQ(dir.readFile("x.dem"), demo);
}

// The result is complete in "tmp.$$$", but the file system of the demo has no room for the copy
// that would replace it: the copy goes, the demo and "tmp.$$$" stay.
TEST(Faults, AFullFileSystemBesideTheDemoLeavesIt) {
    TempDir dir;
    SmallFileSystem small(dir.file("small"), "64k");
    VISTRIM_SKIP_UNLESS_MOUNTED(small);
    std::vector<Block> blocks = shortLevel("e1m1");
    blocks.insert(blocks.end() - 1, block({time(2.0f), nops(40000)}));
    const Bytes demo = demoFile("-1", blocks);
    dir.writeFile("small/x.dem", demo);

    RunResult run = runVistrim(dir, {"-n", "small/x"});
    EXPECT_EQ(run.status, 101) << run.err;
    EXPECT_EQ(run.out, crlf({"processing small/x.dem", "writing to small/x.dem"}));
    EXPECT_TRUE(run.err.starts_with("vistrim: cannot write small/.vistrim-")) << run.err;
    EXPECT_TRUE(run.err.ends_with(": No space left on device\r\n")) << run.err;
    EXPECT_EQ(dir.readFile("small/x.dem"), demo);
    EXPECT_EQ(dir.readFile("tmp.$$$"), withNop(demo));
    EXPECT_EQ(fileNamesIn(small.mountPoint), (std::vector<std::string>{"x.dem"}));
}

// A run killed while it copies a demo onto another file system leaves the copy beside the demo,
// named as the program names its copies. The next copy into that folder removes such a copy, and
// nothing else: not a copy that a running program holds, not a file named like one but not quite.
TEST(Faults, TheNextCopyIntoAFolderRemovesTheCopiesThatKilledRunsLeft) {
    TempDir dir;
    SmallFileSystem small(dir.file("small"), "1m");
    VISTRIM_SKIP_UNLESS_MOUNTED(small);
    const Bytes demo = shortLevelDemo("e1m1");
    const Bytes partial = cutTo(demo, 20);
    dir.writeFile("small/x.dem", demo);
    dir.writeFile("small/.vistrim-copy-k1ll3d.$$$", partial);
    dir.writeFile("small/" + copyName(uint64_t{4242} << 12), partial);
    const std::vector<std::string> lookAlikes = {
        ".vistrim-abc123",           ".vistrim-copy-ABC123.$$$", ".vistrim-copy-abc12.$$$",
        ".vistrim-copy-abc1234.$$$", ".vistrim-copy-abc123.dem", "vistrim-copy-abc123.$$$",
    };
    for (const std::string& name : lookAlikes) dir.writeFile("small/" + name, partial);
    std::vector<std::string> kept = lookAlikes;
    kept.push_back("x.dem");
    // A copy that a running program writes is locked by it.
    const std::string held = copyName(7);
    int heldCopy = -1;
    if (!underRunner()) {
        dir.writeFile("small/" + held, partial);
        heldCopy = ::open(dir.file("small/" + held).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(heldCopy, 0);
        ASSERT_EQ(::flock(heldCopy, LOCK_EX), 0);
        kept.push_back(held);
    }
    std::sort(kept.begin(), kept.end());

    RunResult run = runVistrim(dir, {"-n", "small/x.dem"});
    if (heldCopy >= 0) ::close(heldCopy);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.readFile("small/x.dem"), withNop(demo));
    EXPECT_EQ(fileNamesIn(small.mountPoint), kept);
    for (const std::string& name : lookAlikes) EXPECT_EQ(dir.readFile("small/" + name), partial) << name;
}

// The same with a run killed for real halfway through its copy.
TEST(Faults, ACopyLeftByARunKilledDuringItIsRemovedByTheNextRun) {
    VISTRIM_SKIP_UNDER_RUNNER("the name of the copy follows the number of the Windows process");
    TempDir dir;
    SmallFileSystem small(dir.file("small"), "100m");
    VISTRIM_SKIP_UNLESS_MOUNTED(small);
    const Bytes demo = largeLevelDemo(SlowBlocks);
    dir.writeFile("small/x.dem", demo);
    {
        BackgroundRun run(dir, {"-n", "small/x.dem"});
        const std::string copy = "small/" + copyName(static_cast<uint64_t>(run.pid) << 12);
        ASSERT_TRUE(run.waitForFile(copy, Halfway)) << "the copy ended before it could be interrupted";
        run.signal(SIGKILL);
        EXPECT_EQ(run.wait().status, 128 + SIGKILL);
        EXPECT_EQ(fileNamesIn(small.mountPoint), (std::vector<std::string>{copy.substr(6), "x.dem"}));
    }
    EXPECT_EQ(dir.readFile("small/x.dem"), demo);
    // The next copy into the folder removes what the killed one left.
    RunResult run = runVistrim(dir, {"-n", "small/x.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fileNamesIn(small.mountPoint), (std::vector<std::string>{"x.dem"}));
    EXPECT_EQ(dir.readFile("small/x.dem"), withNop(demo));
}

// Root may write anywhere but on a read-only file system, so this needs no change of user.
TEST(Faults, ADemoOnAReadOnlyFileSystemIsNotReplaced) {
    VISTRIM_SKIP_UNDER_RUNNER("Wine reports a read-only file system as access denied");
    TempDir dir;
    SmallFileSystem small(dir.file("ro"), "1m");
    VISTRIM_SKIP_UNLESS_MOUNTED(small);
    const Bytes demo = shortLevelDemo("e1m1");
    dir.writeFile("ro/x.dem", demo);
    ASSERT_TRUE(small.makeReadOnly()) << "cannot make the tmpfs read-only: " << small.failure;

    RunResult run = runVistrim(dir, {"-n", "ro\\x.dem"});
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_EQ(run.out, crlf({"processing ro\\x.dem", "writing to ro\\x.dem"}));
    EXPECT_TRUE(run.err.starts_with("vistrim: cannot create ro/.vistrim-")) << run.err;
    EXPECT_TRUE(run.err.ends_with(": Read-only file system\r\n")) << run.err;
    EXPECT_EQ(dir.readFile("ro/x.dem"), demo);
    EXPECT_EQ(dir.readFile("tmp.$$$"), withNop(demo));
}

// Standard output that takes nothing stops the run at the first progress line it flushes,
// before any demo or outfile is replaced.
TEST(Faults, AFullStandardOutputReplacesNothing) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "there is no /dev/full";
    const Bytes first = shortLevelDemo("e1m1");
    const Bytes second = shortLevelDemo("e1m2");
    const Bytes oldResult = shortLevelDemo("e1m3");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-n", "a.dem", "out"}, std::vector<std::string>{"-n", "*.dem"}}) {
        SCOPED_TRACE(args.back());
        TempDir dir;
        dir.writeFile("a.dem", first);
        dir.writeFile("b.dem", second);
        dir.writeFile("out.dem", oldResult);
        RunResult run = runWithStandardOutputTo(dir, "/dev/full", args);
        expectFileFailure(run, 101, "vistrim: cannot write standard output: No space left on device");
        EXPECT_EQ(dir.readFile("a.dem"), first);
        EXPECT_EQ(dir.readFile("b.dem"), second);
        EXPECT_EQ(dir.readFile("out.dem"), oldResult);
        EXPECT_EQ(dir.readFile("tmp.$$$"), withNop(first));
    }
}

struct VanishCase {
    const char* what;
    std::vector<std::string> args;
    void (*vanish)(const TempDir& dir);
    int status;
    std::string out;
    std::string failure;
};

// A demo found by the search, or named by -a, that is gone (or is no longer a file) when its
// turn comes ends the run there: what was done stays done, nothing else is touched.
TEST(Faults, ADemoThatVanishesBeforeItsTurnEndsTheRunThere) {
    const Bytes large = largeLevelDemo(SlowBlocks);
    const Bytes largeDone = withNop(large);
    std::vector<Block> upToFooter = readBlocks(largeDone);
    upToFooter.pop_back();
    const Bytes largeUpToFooter = demoFile("-1", upToFooter);
    const Bytes small = shortLevelDemo("e1m2");
    const std::vector<VanishCase> cases = {
        {"deleted", {"-n", "*.dem"}, [](const TempDir& dir) { fs::remove(dir.file("b.dem")); }, 2,
         crlf({"processing a.dem", "writing to a.dem", "processing b.dem"}),
         "vistrim: cannot open b.dem: No such file or directory"},
        {"replaced by a directory", {"-n", "*.dem"},
         [](const TempDir& dir) {
             fs::remove(dir.file("b.dem"));
             fs::create_directory(dir.file("b.dem"));
         },
         5, crlf({"processing a.dem", "writing to a.dem", "processing b.dem"}),
         "vistrim: cannot open b.dem: Is a directory"},
        {"the footer deleted", {"-afoot", "-n", "a.dem"}, [](const TempDir& dir) { fs::remove(dir.file("foot.dem")); },
         2, crlf({"processing a.dem"}), "vistrim: cannot open foot.dem: No such file or directory"},
    };
    for (const VanishCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.writeFile("a.dem", large);
        dir.writeFile("b.dem", small);
        dir.writeFile("c.dem", small);
        dir.writeFile("foot.dem", small);
        BackgroundRun run(dir, c.args);
        ASSERT_TRUE(run.waitForFile("tmp.$$$", Halfway)) << "a.dem was done before the demo could vanish";
        c.vanish(dir);
        RunResult result = run.wait();
        expectFileFailure(result, c.status, c.failure, c.out);
        EXPECT_EQ(dir.readFile("c.dem"), small);
        if (c.args.size() == 2) {
            EXPECT_EQ(dir.readFile("a.dem"), largeDone);
            EXPECT_FALSE(dir.exists("tmp.$$$"));
        } else {
            // Everything up to the block with the disconnect, before which the footer was due.
            EXPECT_EQ(dir.readFile("a.dem"), large);
            EXPECT_EQ(dir.readFile("tmp.$$$"), largeUpToFooter);
        }
    }
}

// A demo spliced into itself is read as it was before the run, never as the half-written result:
// -a puts all of it before each block with a disconnect, -h before its first block. The large
// blocks make the pass resume past what its buffer held.
TEST(Faults, ADemoSplicedIntoItselfIsReadAsItWas) {
    std::vector<Block> blocks = readBlocks(largeLevelDemo(4));
    const size_t middle = 7;  // among the large blocks
    blocks.insert(blocks.begin() + middle, block({print("first part over"), disconnect()}, {2.0f, 3.0f, 4.0f}));
    const Bytes demo = demoFile("-1", blocks);
    // All of the demo comes before each block with a disconnect, the middle one and the last,
    // and that block then carries the camera of the spliced demo's last block.
    std::vector<Block> withFooter;
    for (size_t i = 0; i < blocks.size(); ++i) {
        Block original = blocks[i];
        if (i == middle || i + 1 == blocks.size()) {
            withFooter.insert(withFooter.end(), blocks.begin(), blocks.end());
            original.viewAngles = blocks.back().viewAngles;
        }
        withFooter.push_back(original);
    }
    struct Case {
        std::string splice;
        std::vector<Block> expected;
    };
    for (const Case& c : {Case{"-ad.dem", withFooter}, Case{"-hd.dem", joinedBlocks({blocks, blocks})}}) {
        SCOPED_TRACE(c.splice);
        TempDir dir;
        dir.writeFile("d.dem", demo);
        RunResult run = runVistrim(dir, {c.splice, "d.dem"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, crlf({"processing d.dem", "writing to d.dem"}));
        EXPECT_EQ(dir.readFile("d.dem"), demoFile("-1", c.expected));
        EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"d.dem", "tmp_err.$$$"}));
    }
}

struct TemporaryNameCase {
    const char* what;
    std::vector<std::string> args;
    std::string file;  // holds the demo before the run
    int status;
    std::string out;
    std::string failure;
};

// The program creates "tmp.$$$" (and, for -f and -o, "tmp.###") from scratch, so a demo under
// one of those names, such as the result that a failed run left behind, is refused as input
// instead of being emptied.
TEST(Faults, ADemoUnderATemporaryNameIsNotEmptied) {
    const Bytes demo = shortLevelDemo("e1m1");
    const Bytes other = shortLevelDemo("e1m2");
    const std::string outputTaken = "vistrim: cannot create tmp.$$$: File exists";
    const std::string indexTaken = "vistrim: cannot create tmp.###: File exists";
    const std::vector<TemporaryNameCase> cases = {
        {"a report on it", {"-s", "tmp.$$$"}, "tmp.$$$", 5, crlf({"// processing tmp.$$$"}), outputTaken},
        {"found by a wildcard", {"-n", "*.*"}, "tmp.$$$", 5, crlf({"processing tmp.$$$"}), outputTaken},
        {"under another name", {"-n", "link.dem"}, "tmp.$$$", 5, crlf({"processing link.dem"}), outputTaken},
        {"spliced", {"-atmp.$$$", "x.dem"}, "tmp.$$$", 5, "", outputTaken},
        {"with the time index of -f", {"-f20", "tmp.###"}, "tmp.###", 5, crlf({"processing tmp.###"}), indexTaken},
        {"with the time index of -o", {"-o", "tmp.###"}, "tmp.###", 5, crlf({"processing tmp.###"}), indexTaken},
        {"spliced with -o", {"-o", "-htmp.###", "x.dem"}, "tmp.###", 5, "", indexTaken},
        // Without -f and -o there is no time index to collide with.
        {"tmp.### rewritten", {"-n", "tmp.###"}, "tmp.###", 0, crlf({"processing tmp.###", "writing to tmp.###"}), ""},
    };
    for (const TemporaryNameCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.writeFile(c.file, demo);
        dir.writeFile("x.dem", other);
        if (c.args.back() == "link.dem") fs::create_symlink(c.file, dir.file("link.dem"));
        RunResult run = runVistrim(dir, c.args);
        if (c.status == 0) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, c.out);
            EXPECT_EQ(dir.readFile(c.file), withNop(demo));
            continue;
        }
        expectFileFailure(run, c.status, c.failure, c.out);
        EXPECT_EQ(dir.readFile(c.file), demo);
        EXPECT_EQ(dir.readFile("x.dem"), other);
    }
}

// The search takes ordinary files only: a directory named like a demo is neither processed
// nor entered.
TEST(Faults, ADirectoryNamedLikeADemoIsNoDemo) {
    const Bytes demo = shortLevelDemo("e1m1");
    const Bytes inside = shortLevelDemo("e1m2");
    {
        TempDir dir;
        dir.writeFile("x.dem/inner.dem", inside);
        dir.writeFile("y.dem", demo);
        RunResult rewrite = runVistrim(dir, {"-n", "*.dem"});
        EXPECT_EQ(rewrite.status, 0) << rewrite.err;
        EXPECT_EQ(rewrite.out, crlf({"processing y.dem", "writing to y.dem"}));
        EXPECT_EQ(dir.readFile("y.dem"), withNop(demo));
        EXPECT_EQ(dir.readFile("x.dem/inner.dem"), inside);
        EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"tmp_err.$$$", "x.dem", "y.dem"}));
    }
    TempDir dir;
    dir.writeFile("x.dem/inner.dem", inside);
    for (const auto& [pattern, shown] : {std::pair<std::string, std::string>{"*.dem", "*.dem"},
                                         std::pair<std::string, std::string>{"x", "x.dem"},
                                         std::pair<std::string, std::string>{"x.dem", "x.dem"}}) {
        SCOPED_TRACE(pattern);
        RunResult run = runVistrim(dir, {"-n", pattern});
        expectFatal(run, "vistrim: " + shown + " not found");
        EXPECT_EQ(dir.readFile("x.dem/inner.dem"), inside);
    }
}

}  // namespace
}  // namespace vistrim::test
