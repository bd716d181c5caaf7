// Failed file operations and the free-space check, end to end: files the user may not
// read, folders the program may not write, a full file system and a full standard output.
// Root ignores permission bits, so the access tests run the program as the user nobody.
#include <gtest/gtest.h>

#include <filesystem>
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

TEST(FileErrors, ADemoTheUserMayNotReadIsNotOpened) {
    NobodyPlace place;
    SKIP_UNLESS_NOBODY_CAN_RUN(place);
    const Bytes demo = shortLevelDemo("e1m1");
    place.write("x.dem", demo);
    // Mode 0600 on a file that root owns leaves nobody without read access, while the folder stays
    // open to everybody. The refusal can thus come from the demo alone.
    fs::permissions(place.work / "x.dem", fs::perms::owner_read | fs::perms::owner_write);
    // A rewrite and a report must fail alike; they differ in the "// " before the progress line.
    // The second also names the demo without its extension, yet the messages show x.dem.
    for (const auto& [args, progress] :
         {std::pair{std::vector<std::string>{"-n", "x.dem"}, std::string("processing x.dem")},
          std::pair{std::vector<std::string>{"-s", "x"}, std::string("// processing x.dem")}}) {
        SCOPED_TRACE(progress);
        RunResult run = place.run(args);
        expectFileFailure(run, 5, "vistrim: cannot open x.dem: Permission denied", crlf({progress}));
        EXPECT_EQ(place.read("x.dem"), demo);
        EXPECT_FALSE(place.exists("tmp.$$$"));
    }
}

struct ReadOnlyFolderCase {
    const char* what;
    std::vector<std::string> present;  // writable by everybody, made before the folder is closed
    std::string failure;
    std::string outBefore;
};

// Creating or deleting a file needs write access to its folder, but writing to one that exists
// needs only the file's own bits. The files made beforehand therefore let each case get one step
// further: first tmp_err.$$$ cannot be created, then tmp_out.$$$ cannot be deleted, then tmp.$$$
// cannot be created.
TEST(FileErrors, AFolderWithoutWriteAccessStopsTheRunBeforeTheDemoIsTouched) {
    const std::vector<ReadOnlyFolderCase> cases = {
        {"the error channel's file", {}, "vistrim: cannot create tmp_err.$$$: Permission denied", ""},
        {"the stale output", {"tmp_err.$$$", "tmp_out.$$$"}, "vistrim: cannot delete tmp_out.$$$: Permission denied",
         ""},
        {"the temporary demo", {"tmp_err.$$$"}, "vistrim: cannot create tmp.$$$: Permission denied",
         crlf({"processing x.dem"})},
    };
    const Bytes demo = shortLevelDemo("e1m1");
    for (const ReadOnlyFolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        NobodyPlace place;
        // A skip here leaves the whole test, not just this case.
        SKIP_UNLESS_NOBODY_CAN_RUN(place);
        place.write("x.dem", demo);
        for (const std::string& name : c.present) {
            place.write(name, {});
            // 0777 without the three execute bits is 0666, so nobody can open these files for
            // writing although root made them.
            fs::permissions(place.work / name, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                                                   fs::perms::others_exec));
        }
        // Mode 0755 on a folder of root closes it to nobody. It has to be set before the run, and
        // the probe in the constructor has to come before it.
        fs::permissions(place.work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        RunResult run = place.run({"-n", "x.dem"});
        expectFileFailure(run, 5, c.failure, c.outBefore);
        EXPECT_EQ(place.read("x.dem"), demo);
        EXPECT_FALSE(place.exists("tmp.$$$"));
    }
}

TEST(FileErrors, ADemoInAFolderWithoutWriteAccessIsNotReplaced) {
    NobodyPlace place;
    SKIP_UNLESS_NOBODY_CAN_RUN(place);
    const Bytes demo = shortLevelDemo("e1m1");
    place.write("demos/x.dem", demo);
    // The demo itself is writable by everybody, which leaves its folder as the one obstacle: a
    // rename changes the folder's entries, not the file.
    fs::permissions(place.work / "demos" / "x.dem", fs::perms::all);
    fs::permissions(place.work / "demos", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
    RunResult run = place.run({"-n", "demos\\x"});
    expectFileFailure(run, 5, "vistrim: cannot rename tmp.$$$ to demos\\x.dem: Permission denied",
                      crlf({"processing demos\\x.dem", "writing to demos\\x.dem"}));
    EXPECT_EQ(place.read("demos/x.dem"), demo);
    // The working folder is still open, so the rewrite was finished there, and the result stays
    // available under its temporary name.
    EXPECT_EQ(place.read("tmp.$$$"), withNop(demo));
}

// About 200 KB: more than the small file system holds.
Bytes largeDemo() {
    // Four blocks of 50000 nops come to 200000 bytes, against the 65536 bytes of a 64k file
    // system.
    std::vector<Block> blocks = shortLevel("e1m1");
    for (int i = 0; i < 4; ++i) blocks.push_back(block({time(2.0f + static_cast<float>(i)), nops(50000)}));
    return demoFile("-1", blocks);
}

TEST(FileErrors, TooLittleFreeSpaceLeavesTheDemoAndGoesOn) {
    TempDir dir;
    SmallFileSystem small(dir.file("small"), "64k");
    VISTRIM_SKIP_UNLESS_MOUNTED(small);
    const Bytes large = largeDemo();
    const Bytes modest = shortLevelDemo("e1m2");
    dir.writeFile("a_large.dem", large);
    dir.writeFile("b_modest.dem", modest);

    // A report needs room too, as it also makes a temporary demo in the working folder. It is
    // refused although a_large.dem itself lies on a roomier file system.
    RunResult report = runVistrimIn(small.mountPoint, {"-s", "../a_large"});
    EXPECT_EQ(report.status, 101) << report.err;
    EXPECT_EQ(report.out, crlf({"// processing ../a_large.dem"}));
    EXPECT_EQ(report.err, crlf({"vistrim: no space left on device"}));

    // The modest demo's result is made on the small file system and copied over beside its input.
    RunResult run = runVistrimIn(small.mountPoint, {"-n", "../*.dem"});
    // Giving up a_large.dem does not stop the wildcard run, but the status remembers it:
    // b_modest.dem is rewritten and the run still ends with 101.
    EXPECT_EQ(run.status, 101) << run.err;
    EXPECT_EQ(run.out, crlf({"processing ../a_large.dem", "processing ../b_modest.dem", "writing to ../b_modest.dem"}));
    EXPECT_EQ(run.err, crlf({"vistrim: no space left on device"}));
    EXPECT_EQ(dir.readFile("a_large.dem"), large);
    EXPECT_EQ(dir.readFile("b_modest.dem"), withNop(modest));
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"a_large.dem", "b_modest.dem", "small"}));
    EXPECT_EQ(fileNamesIn(small.mountPoint), (std::vector<std::string>{"tmp_err.$$$"}));
}

// The copy that replaces a demo on another file system takes the permission bits of the demo.
TEST(FileErrors, ADemoReplacedFromAnotherFileSystemKeepsItsPermissionBits) {
    VISTRIM_SKIP_UNDER_RUNNER("the system there may have no permission bits, as Windows has none");
    TempDir dir;
    SmallFileSystem small(dir.file("small"), "64k");
    VISTRIM_SKIP_UNLESS_MOUNTED(small);
    const Bytes modest = shortLevelDemo("e1m2");
    dir.writeFile("b_modest.dem", modest);
    // Mode 0640 is chosen to differ from the 0644 that a new file gets under the common umask 022,
    // so a copy with default bits would show.
    fs::permissions(dir.file("b_modest.dem"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    RunResult run = runVistrimIn(small.mountPoint, {"-n", "../b_modest.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.readFile("b_modest.dem"), withNop(modest));
    EXPECT_EQ(permissionBits(dir.file("b_modest.dem")), 0640);
}

// A demo given up after one that fitted: the first is done, and the run still ends with 101.
TEST(FileErrors, ADemoGivenUpForRoomIsNoSuccess) {
    const Bytes modest = shortLevelDemo("e1m2");
    const Bytes large = largeDemo();
    for (const char* mode : {"-n", "-s"}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        SmallFileSystem small(dir.file("small"), "64k");
        VISTRIM_SKIP_UNLESS_MOUNTED(small);
        dir.writeFile("a.dem", modest);
        dir.writeFile("b.dem", large);
        RunResult run = runVistrimIn(small.mountPoint, {mode, "../*.dem"});
        EXPECT_EQ(run.status, 101) << run.err;
        EXPECT_EQ(run.err, crlf({"vistrim: no space left on device"}));
        if (std::string(mode) == "-n") {
            EXPECT_EQ(run.out, crlf({"processing ../a.dem", "writing to ../a.dem", "processing ../b.dem"}));
            EXPECT_EQ(dir.readFile("a.dem"), withNop(modest));
        } else {
            // Only the start and the end of the output are compared. They prove that the first
            // report was printed in full order before the second demo was begun, without fixing
            // the figures in between.
            EXPECT_TRUE(run.out.starts_with("// processing ../a.dem\r\n< e1m2 >\r\n")) << run.out;
            EXPECT_TRUE(run.out.ends_with("\r\n\r\n// processing ../b.dem\r\n")) << run.out;
            EXPECT_EQ(dir.readFile("a.dem"), modest);
        }
        EXPECT_EQ(dir.readFile("b.dem"), large);
        EXPECT_EQ(fileNamesIn(small.mountPoint), (std::vector<std::string>{"tmp_err.$$$"}));
    }
}

// A damaged demo after one given up ends the run with its own status, as it always does.
TEST(FileErrors, AFatalErrorAfterADemoGivenUpKeepsItsStatus) {
    TempDir dir;
    SmallFileSystem small(dir.file("small"), "64k");
    VISTRIM_SKIP_UNLESS_MOUNTED(small);
    const Bytes large = largeDemo();
    // Block 1 gets the length -5, which no block can have. This fatal error comes second, so its
    // status 1 must win over the 101 already due, and both messages must appear in the order they
    // arose.
    const Bytes damaged = withBlockLength(shortLevelDemo("e1m2"), 1, -5);
    dir.writeFile("a.dem", large);
    dir.writeFile("b.dem", damaged);
    RunResult run = runVistrimIn(small.mountPoint, {"-n", "../*.dem"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, crlf({"processing ../a.dem", "processing ../b.dem", "error: vistrim: ../b.dem: damaged block 1"}));
    EXPECT_EQ(run.err, crlf({"vistrim: no space left on device", "vistrim: ../b.dem: damaged block 1"}));
    EXPECT_EQ(dir.readFile("a.dem"), large);
    EXPECT_EQ(dir.readFile("b.dem"), damaged);
}

// Standard output on a device that takes nothing: every run that writes to it ends with 101.
TEST(FileErrors, AFullStandardOutputEndsTheRunWithStatus101) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "there is no /dev/full";
    if (!onSearchPath("sh")) GTEST_SKIP() << "there is no sh to send standard output to /dev/full";
    const std::string failure = "vistrim: cannot write standard output: No space left on device";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The runs cover no parameters, a bad switch, a report and a rewrite. For "-I" the complaint
    // about the switches comes first and the output failure follows, yet the status is 101.
    const std::vector<Case> cases = {
        {{}, crlf({failure})},
        {{"-I"}, crlf({"vistrim: no switches", failure})},
        {{"-s", "x"}, crlf({failure})},
        {{"-n", "x"}, crlf({failure})},
    };
    const Bytes demo = shortLevelDemo("e1m1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no parameters" : c.args.front());
        TempDir dir;
        dir.writeFile("x.dem", demo);
        RunResult run = runWithStandardOutputTo(dir, "/dev/full", c.args);
        EXPECT_EQ(run.status, 101);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(dir.readFile("x.dem"), demo);
    }
}

// The rewrite is complete in "tmp.$$$" when the progress line cannot be written, and the
// demo is not replaced.
TEST(FileErrors, AFullStandardOutputLeavesTheDemoInPlace) {
    if (!fs::exists("/dev/full") || !onSearchPath("sh")) GTEST_SKIP() << "there is no /dev/full or no sh";
    TempDir dir;
    const Bytes demo = shortLevelDemo("e1m1");
    dir.writeFile("x.dem", demo);
    RunResult run = runWithStandardOutputTo(dir, "/dev/full", {"-n", "x"});
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(dir.readFile("x.dem"), demo);
    // A whole tmp.$$$ places the failure after the rewriting and before the replacement. Had the
    // run stopped at the earlier "processing" line, there would be no complete result to find.
    EXPECT_EQ(dir.readFile("tmp.$$$"), withNop(demo));
}

}  // namespace
}  // namespace vistrim::test
