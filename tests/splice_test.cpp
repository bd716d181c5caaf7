// Splicing of other demos with -h (at the start) and -a (before the disconnect), run end to end.
#include <gtest/gtest.h>

#include "tests/support/demo_builder.h"
#include "tests/support/run_vistrim.h"
#include "tests/support/timing_fixtures.h"

namespace vistrim::test {
namespace {

// The three cameras differ in every angle, so an expected block shows whose camera it ended up
// with.
const Camera FirstSpliced = {1.0f, 2.0f, 3.0f};
const Camera LastSpliced = {-4.0f, 185.5f, 6.25f};
const Camera InputCamera = {0.5f, 45.0f, 0.0f};

// The other demo's blocks: the header line is not copied, so it differs from the input's.
const std::vector<Block> Spliced = {block({print("spliced 1"), nop()}, FirstSpliced),
                                    block({time(50.0f), print("spliced 2")}, LastSpliced)};

// Takes the block by value, so the input used for building expectations stays as it was.
Block withCamera(Block base, Camera camera) {
    base.viewAngles = camera;
    return base;
}

TEST(Splice, HeaderDemoComesRightAfterTheHeaderLineBeforeTheNopBlock) {
    TempDir dir;
    // The skipped header line has no length limit.
    dir.writeFile("head.dem", demoFile(std::string(300, 'h'), Spliced));
    std::vector<Block> input = {block({time(1.0f), print("a")}, InputCamera), block({disconnect()})};
    // The option gives the name without its extension: -hhead reads head.dem. With -n the order
    // becomes visible: the input's header line, the spliced blocks, the added nop block, then the
    // input.
    RunResult run = rewriteInDir(dir, {"-hhead", "-n"}, demoFile("7", input));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.readFile("out.dem"), demoFile("7", joinedBlocks({Spliced, {block({nop()})}, input})));
}

TEST(Splice, HeaderDemoWithoutBlocksAddsNothing) {
    TempDir dir;
    dir.writeFile("head.dem", bytesOf("-1\n"));
    Bytes input = demoFile("3", {block({time(1.0f), print("a")}, InputCamera), block({disconnect()})});
    RunResult run = rewriteInDir(dir, {"-hhead"}, input);
    ASSERT_EQ(run.status, 0) << run.err;
    // Compares whole files, so the header line "-1" of the spliced demo must not show up in place
    // of the input's "3".
    EXPECT_EQ(dir.readFile("out.dem"), input);
}

TEST(Splice, HeaderDemoKeepsItsTimesAndIsNotInTheTimeIndex) {
    TempDir dir;
    dir.writeFile("head.dem", demoFile(Spliced));
    // Only the disconnect block has InputCamera; the timed blocks keep the default, which shows
    // where the black blocks take their camera from.
    std::vector<Block> input = {block({time(1.0f)}), block({time(2.0f)}), block({disconnect()}, InputCamera)};
    RunResult run = rewriteInDir(dir, {"-hhead", "-o"}, demoFile(input));
    ASSERT_EQ(run.status, 0) << run.err;
    // The fade ends at the input's own last time, 2.0, not at the spliced 50.0.
    Block faded = input[1];
    appendBytes(faded.payload, fadeText("255"));
    const float firstBlack = plusSeconds(2.0f, 0.1);
    // Each time is stepped from the one before, about 2.1, 2.2 and 2.3, rounding to float at every
    // step. Times are compared as bytes, so adding 0.2 to 2.0 at once might differ in the last
    // bit.
    const float secondBlack = plusSeconds(firstBlack, 0.1);
    EXPECT_EQ(readBlocks(dir.readFile("out.dem")),
              joinedBlocks({Spliced,
                            {input[0], faded, blackBlock(firstBlack, InputCamera), blackBlock(secondBlack, InputCamera),
                             blackBlock(plusSeconds(secondBlack, 0.1), InputCamera), input[2]}}));
}

TEST(Splice, FooterComesAfterTheBlackBlocksAndBeforeTheDisconnectBlock) {
    TempDir dir;
    dir.writeFile("foot.dem", demoFile("footer", Spliced));
    // The last block prints before it disconnects. The footer still goes in front of the whole
    // block, which is not split at the disconnect.
    std::vector<Block> input = {block({time(1.0f), print("a")}), block({time(2.0f), print("b")}),
                                block({print("bye"), disconnect()}, InputCamera)};
    RunResult run = rewriteInDir(dir, {"-afoot", "-o"}, demoFile(input));
    ASSERT_EQ(run.status, 0) << run.err;
    Block faded = input[1];
    appendBytes(faded.payload, fadeText("255"));
    const float firstBlack = plusSeconds(2.0f, 0.1);
    const float secondBlack = plusSeconds(firstBlack, 0.1);
    // The black blocks carry the camera of the disconnect's block; that block then carries the footer's last.
    EXPECT_EQ(readBlocks(dir.readFile("out.dem")),
              joinedBlocks({{input[0], faded, blackBlock(firstBlack, InputCamera), blackBlock(secondBlack, InputCamera),
                             blackBlock(plusSeconds(secondBlack, 0.1), InputCamera)},
                            Spliced,
                            {withCamera(input[2], LastSpliced)}}));
}

TEST(Splice, FooterOnceForEachBlockWithADisconnect) {
    TempDir dir;
    dir.writeFile("foot.dem", demoFile(Spliced));
    // The first block carries a time as well as a disconnect, and the block between the two
    // disconnects must keep InputCamera. Both copies of the footer hand their last camera to the
    // block that follows them.
    std::vector<Block> input = {block({time(1.0f), disconnect()}, InputCamera), block({time(2.0f), print("b")}, InputCamera),
                                block({disconnect()}, InputCamera)};
    RunResult run = rewriteInDir(dir, {"-afoot"}, demoFile(input));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readBlocks(dir.readFile("out.dem")),
              joinedBlocks({Spliced, {withCamera(input[0], LastSpliced), input[1]}, Spliced,
                            {withCamera(input[2], LastSpliced)}}));
}

TEST(Splice, NoFooterWithoutADisconnect) {
    TempDir dir;
    dir.writeFile("foot.dem", demoFile(Spliced));
    Bytes input = demoFile({block({time(1.0f), print("a")}, InputCamera), block({time(2.0f)})});
    RunResult run = rewriteInDir(dir, {"-afoot"}, input);
    ASSERT_EQ(run.status, 0) << run.err;
    // A footer with no place to go is not an error: the run succeeds and the output equals the
    // input byte for byte.
    EXPECT_EQ(dir.readFile("out.dem"), input);
}

TEST(Splice, SplicedDemoCutShortEndsTheRunAndLeavesTheInput) {
    TempDir dir;
    // Two bytes less cut into the payload of the last spliced block, after its header has been
    // read in full.
    dir.writeFile("foot.dem", cutBy(demoFile(Spliced), 2));
    Bytes input = demoFile({block({time(1.0f), disconnect()})});
    dir.writeFile("in.dem", input);
    RunResult run = runVistrim(dir, {"-afoot", "in.dem"});
    // Running out of data ends with 100, unlike the status 1 for a damaged block in the next test.
    EXPECT_EQ(run.status, 100);
    EXPECT_EQ(run.err, crlf({"vistrim: cannot read foot.dem: unexpected end of file"}));
    EXPECT_EQ(dir.readFile("in.dem"), input);
}

TEST(Splice, SplicedBlockTooLongIsDamagedBeforeItsHeaderIsWritten) {
    TempDir dir;
    // Only the length field changes, so the file is also far too short for 65536 bytes. The
    // message still says damaged and not end of file, so the length is judged before the payload
    // is read.
    dir.writeFile("head.dem", withBlockLength(demoFile(Spliced), 1, 65536));
    Bytes input = demoFile({block({time(1.0f), print("a")})});
    dir.writeFile("in.dem", input);
    RunResult run = runVistrim(dir, {"-hhead", "in.dem"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, crlf({"vistrim: head.dem: damaged block 1"}));
    // The working file stays behind with the header line and spliced block 0. Nothing of block 1
    // follows, not even its 16-byte header.
    EXPECT_EQ(dir.readFile("tmp.$$$"), demoFile({Spliced[0]}));
    // The input keeps its bytes because the failed run never gets as far as replacing it.
    EXPECT_EQ(dir.readFile("in.dem"), input);
}

}  // namespace
}  // namespace vistrim::test
