// The demo file layout and the frame of the rewriting pass, end to end: header lines, block
// bounds, short and damaged files, the blocks the pass adds, the write rule and the walk.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/driver_fixtures.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {
namespace {

// The failing runs below expect this line alone, because they end before the "writing to" line
// that a finished rewrite adds.
const std::string Progress = crlf({"processing x.dem"});
const std::string ProgressToOutfile = crlf({"processing x.dem", "writing to outfile out.dem"});

// Rewrites x.dem into out.dem with the switches and gives out.dem; x.dem must stay as it was.
Bytes rewrite(const Bytes& input, const std::vector<std::string>& switches) {
    TempDir dir;
    dir.writeFile("x.dem", input);
    std::vector<std::string> args = switches;
    // Both names go in without an extension. The program resolves them to x.dem and out.dem, as
    // its progress lines and the files read back below show.
    args.push_back("x");
    args.push_back("out");
    RunResult run = runVistrim(dir, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ProgressToOutfile);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.readFile("x.dem"), input);
    // The output is built in tmp.$$$ first. A finished run must leave none behind, while the tests
    // of failing runs read it back to see how far the pass got.
    EXPECT_FALSE(dir.exists("tmp.$$$"));
    // EXPECT does not leave the function, so a run that wrote no out.dem still gets here. Empty
    // bytes then make the caller's comparison fail instead of reading a file that does not exist.
    return dir.exists("out.dem") ? dir.readFile("out.dem") : Bytes();
}

// Three small timed blocks.
std::vector<Block> threeBlocks() {
    // The second angle differs from block to block (10, 20, 30), so a test can tell from which
    // block an added disconnect took its angles.
    return {block({time(1.4f), print("first\n")}, {0.0f, 10.0f, 0.0f}),
            block({time(1.5f), print("second\n")}, {0.0f, 20.0f, 0.0f}),
            block({time(1.6f)}, {0.0f, 30.0f, 0.0f})};
}

// ---- The demo file layout.

TEST(DemoFile, HeaderLinesAreCopiedByteForByte) {
    // The line feed is not part of these strings, demoFile adds it. The odd cases are an empty
    // line, a lone carriage return and bytes that are not text; 254 bytes is the longest line
    // accepted, as 255 fails in the test further down.
    const std::vector<std::string> headers = {"-1", "2\r", "", "\r", "track 3 \x01\xff\t", std::string(254, 'h')};
    for (const std::string& header : headers) {
        SCOPED_TRACE(header.size());
        EXPECT_EQ(rewrite(demoFile(header, threeBlocks()), {"-n"}), demoFile(header, withNopFirst(threeBlocks())));
    }
}

TEST(DemoFile, AFileOfOnlyAHeaderLineHasNoBlocks) {
    const Bytes onlyHeader = demoFile("-1", {});
    // Pins what demoFile builds for no blocks, because the expectations below are made with the
    // same helper.
    ASSERT_EQ(onlyHeader, bytesOf("-1\n"));
    EXPECT_EQ(rewrite(onlyHeader, {"-0:"}), onlyHeader);
    EXPECT_EQ(rewrite(onlyHeader, {"-n"}), demoFile("-1", {nopBlock()}));
    // The block header record starts as zeros, so the added disconnect has no camera angles.
    EXPECT_EQ(rewrite(onlyHeader, {"-d"}), demoFile("-1", {disconnectBlock({0.0f, 0.0f, 0.0f})}));
    // Switch letters can share one dash. With no block in between, the nop still comes before the
    // disconnect.
    EXPECT_EQ(rewrite(onlyHeader, {"-nd"}), demoFile("-1", {nopBlock(), disconnectBlock()}));
}

TEST(DemoFile, AHeaderLineOf255BytesWithoutItsLineFeedIsTooLong) {
    const std::string longest(255, 'h');
    // The second input ends right after its 255 bytes, with no line feed at all. It must still
    // count as too long and not as an unexpected end of file, so the length limit is tested before
    // the next read.
    const std::vector<Bytes> inputs = {
        demoFile(longest, threeBlocks()),
        bytesOf(longest),
        demoFile(std::string(400, 'h'), threeBlocks()),
    };
    for (const Bytes& input : inputs) {
        SCOPED_TRACE(input.size());
        TempDir dir;
        dir.writeFile("x.dem", input);
        // Without a second name the demo is rewritten in place, so a failure must leave x.dem as
        // it was.
        RunResult run = runVistrim(dir, {"-n", "x"});
        expectFatal(run, "vistrim: x.dem: header line too long", Progress);
        EXPECT_EQ(dir.readFile("x.dem"), input);
    }
}

// One input that ends too early; the trace shows what to name the case that failed.
struct ShortFile {
    const char* what;
    Bytes input;
    Bytes leftInTemporary;  // what was written before the read came up short
};

TEST(DemoFile, AShortFileEndsTheRunAfterTheCompleteBlocks) {
    const std::vector<Block> blocks = threeBlocks();
    const Bytes demo = demoFile("-1", blocks);
    const Bytes nopOnly = demoFile("-1", {nopBlock()});
    const Bytes nopAndFirst = demoFile("-1", {nopBlock(), blocks[0]});
    // A block header is a 4-byte length and three 4-byte angles, 16 bytes together. These 15 bytes
    // announce a payload of one byte but stop one short of a whole header, so they are an error
    // and not a clean end of the file.
    Bytes fragment = demo;
    fragment.insert(fragment.end(), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The temporary file shows the order of writing. The header line goes out only once its line
    // feed was read, so the first case leaves nothing; the nop follows before the first block is
    // read; a block is written only when its payload is complete. The cut 3 bytes before block 2
    // falls into the payload of block 1, which leaves the nop and block 0.
    const std::vector<ShortFile> cases = {
        {"inside the header line", bytesOf("-1"), {}},
        {"inside the first block header", cutTo(demo, blockOffset(demo, 0) + 7), nopOnly},
        {"inside a later block header", cutTo(demo, blockOffset(demo, 1) + 8), nopAndFirst},
        {"inside a payload", cutTo(demo, blockOffset(demo, 2) - 3), nopAndFirst},
        {"a length past the end", withBlockLength(demo, 2, 100), demoFile("-1", {nopBlock(), blocks[0], blocks[1]})},
        {"a fragment of 15 bytes after the last block", fragment, demoFile("-1", withNopFirst(blocks))},
    };
    for (const ShortFile& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.writeFile("x.dem", c.input);
        RunResult run = runVistrim(dir, {"-n", "x"});
        expectFileFailure(run, 100, "vistrim: cannot read x.dem: unexpected end of file", Progress);
        EXPECT_EQ(dir.readFile("x.dem"), c.input);
        EXPECT_EQ(dir.readFile("tmp.$$$"), c.leftInTemporary);
    }
}

struct DamagedFile {
    const char* what;
    Bytes input;
    // Counts from 0 over the blocks of the input, without the added nop. It is also the number of
    // input blocks that were written before the damage.
    int blockIndex;
};

TEST(DemoFile, ADamagedBlockIsNamedByItsIndex) {
    const std::vector<Block> blocks = threeBlocks();
    const Bytes demo = demoFile("-1", blocks);
    const Bytes level = serverinfo(15, 1, 0, "Hall", {"maps/e1m1.bsp"}, {"misc/talk.wav"});
    // The first three cases break the length, the others a message inside a block of valid length.
    // A length of 65536 is refused before the payload is read: it reports damage, while a length
    // of 100 past the end, in the test above, reports an unexpected end of file. In the time case
    // a good time precedes the damaged one, yet nothing of that block may reach the output.
    const std::vector<DamagedFile> cases = {
        {"a negative length", withBlockLength(demo, 1, -1), 1},
        {"the lowest length", withBlockLength(demo, 0, INT32_MIN), 0},
        {"a length above 65535", withBlockLength(demo, 2, 65536), 2},
        {"a text without its zero byte", demoFile("-1", {blocks[0], block({raw({8, 'a', 'b'})}), blocks[2]}), 1},
        {"a time cut short", demoFile("-1", {block({time(1.4f), raw({7, 0, 0})}), blocks[1]}), 0},
        {"a serverinfo cut short",
         demoFile("-1", {blocks[0], blocks[1], block({print("x\n"), cutBy(level, 1)}), blocks[2]}), 2},
    };
    for (const DamagedFile& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.writeFile("x.dem", c.input);
        RunResult run = runVistrim(dir, {"-n", "x"});
        expectFatal(run, "vistrim: x.dem: damaged block " + std::to_string(c.blockIndex), Progress);
        EXPECT_EQ(dir.readFile("x.dem"), c.input);
        // For index 0 this is empty, and the temporary file holds just the header line and the
        // nop.
        std::vector<Block> before(blocks.begin(), blocks.begin() + c.blockIndex);
        EXPECT_EQ(dir.readFile("tmp.$$$"), demoFile("-1", withNopFirst(before)));
    }
}

TEST(DemoFile, BlocksUpTo65535BytesAreCopied) {
    // 65535 is the limit itself and must pass; 65536 is the damaged case above.
    for (size_t length : {50000u, 65535u}) {
        SCOPED_TRACE(length);
        Bytes payload = concat({time(1.4f), print("large block\n")});
        // A nop is a single byte, so the count of nops equals the bytes still needed.
        const Bytes filler = nops(length - payload.size());
        payload.insert(payload.end(), filler.begin(), filler.end());
        ASSERT_EQ(payload.size(), length);
        const std::vector<Block> blocks = {block({payload}, {1.0f, 2.0f, 3.0f}), block({time(1.5f)})};
        EXPECT_EQ(rewrite(demoFile("-1", blocks), {"-n"}), demoFile("-1", withNopFirst(blocks)));
    }
}

// -t adds a centerprint before each time: a block that is full already cannot take it.
TEST(DemoFile, AnOutputBlockPast65535BytesEndsTheRun) {
    // A time takes 5 bytes, so 65530 nops fill the block to exactly 65535. The input is valid and
    // only the added centerprint pushes it over. The full block stands in the middle, so the index
    // 1 in the message shows that block 0 went through.
    Bytes full = time(2.0f);
    const Bytes filler = nops(65535 - full.size());
    full.insert(full.end(), filler.begin(), filler.end());
    const Bytes input = demoFile("-1", {block({time(1.4f)}), block({full}), block({time(2.1f)})});
    TempDir dir;
    dir.writeFile("x.dem", input);
    RunResult run = runVistrim(dir, {"-t", "x"});
    expectFatal(run, "vistrim: x.dem: output block too long at block 1", Progress);
    EXPECT_EQ(dir.readFile("x.dem"), input);
}

TEST(DemoFile, ALargeBlockTakesAnAddedCenterprint) {
    // 65000 bytes leave 535 for the added centerprint, enough for it to fit under the limit.
    Bytes large = time(1.4f);
    const Bytes filler = nops(65000 - large.size());
    large.insert(large.end(), filler.begin(), filler.end());
    std::vector<Block> blocks = readBlocks(rewrite(demoFile("-1", {block({large})}), {"-t"}));
    ASSERT_EQ(blocks.size(), 1u);
    const Bytes& payload = blocks[0].payload;
    ASSERT_GT(payload.size(), large.size());
    EXPECT_LE(payload.size(), 65535u);
    // Only the id byte of the added message is compared, so the wording of the centerprint may
    // change without breaking this test.
    EXPECT_EQ(payload.front(), centerprint("").front());
    // The tail of the new payload must be the old payload unchanged: the addition goes in front of
    // it.
    EXPECT_EQ(Bytes(payload.end() - static_cast<long>(large.size()), payload.end()), large);
}

// ---- The blocks that the pass adds.

TEST(Pass, ANopBlockComesFirst) {
    const std::vector<Block> blocks = threeBlocks();
    const Bytes demo = demoFile("-1", blocks);
    EXPECT_EQ(rewrite(demo, {"-n"}), demoFile("-1", withNopFirst(blocks)));
    std::vector<Block> withBoth = withNopFirst(blocks);
    withBoth.push_back(disconnectBlock(blocks.back().viewAngles));
    EXPECT_EQ(rewrite(demo, {"-n", "-d"}), demoFile("-1", withBoth));
    // The nop block is not subject to the time range.
    EXPECT_EQ(rewrite(demo, {"-n10:20"}), demoFile("-1", {nopBlock(), blocks[0]}));
}

TEST(Pass, ADisconnectBlockComesLastWithTheLastAngles) {
    std::vector<Block> level = shortLevel("e1m1");
    // The level already ends with a disconnect of its own. The switch adds another block all the
    // same, and this assertion keeps the fixture from losing that case.
    ASSERT_EQ(level.back().payload.back(), disconnect().front());
    std::vector<Block> expected = level;
    expected.push_back(disconnectBlock(level.back().viewAngles));
    EXPECT_EQ(rewrite(demoFile("-1", level), {"-d"}), demoFile("-1", expected));

    // The angles of the last block read, even when the range leaves that block out.
    const std::vector<Block> blocks = threeBlocks();
    // The range ends at 1, so the blocks at 1.5 and 1.6 are dropped. The one at 1.4 stays by the
    // rule for the start of a demo, and the added block has the angle 30 of the dropped last
    // block.
    EXPECT_EQ(rewrite(demoFile("-1", blocks), {"-d", "-:1"}),
              demoFile("-1", {blocks[0], disconnectBlock(blocks[2].viewAngles)}));
}

// ---- The write rule.

TEST(Pass, ATimeRangeKeepsTheStartAndTheBlocksWhoseLastTimeIsInIt) {
    // 1.4f is about 1.39999998 as a double and the next float about 1.40000010, so the two sit on
    // either side of the 1.4 that the rule compares with.
    const float justAbove = std::nextafter(1.4f, 2.0f);
    // The time carries over from block to block, so a block without one is judged by the last time
    // read before it. Both ends of the range belong to it, and the time may run backwards, as in
    // the last block.
    const std::vector<Block> blocks = {
        block({time(1.4f), print("start\n")}),                   // kept: below 1.4 as a double
        block({time(justAbove)}),                                // left out
        block({time(5.0f)}),                                     // left out
        block({time(9.0f), print("a\n"), time(10.0f)}),           // kept: the last time is 10
        block({print("no time of its own\n")}),                  // kept: still at 10
        block({time(20.0f)}),                                    // kept
        block({time(19.0f), time(20.5f)}),                       // left out: the last time is 20.5
        block({print("after the range\n")}),                     // left out
        block({}),                                               // never written
        block({time(1.0f)}),                                     // kept: below 1.4 again
    };
    const std::vector<Block> kept = {blocks[0], blocks[3], blocks[4], blocks[5], blocks[9]};
    EXPECT_EQ(rewrite(demoFile("-1", blocks), {"-10:20"}), demoFile("-1", kept));
}

TEST(Pass, AnOpenRangeDropsOnlyEmptyBlocks) {
    // The final nop block has no time and is judged at 1000, which a range without an end accepts.
    // Only the block of length zero goes.
    const std::vector<Block> blocks = {block({time(1.4f)}), block({}), block({time(1000.0f)}), block({nop()})};
    EXPECT_EQ(rewrite(demoFile("-1", blocks), {"-0:"}), demoFile("-1", {blocks[0], blocks[2], blocks[3]}));
}

TEST(Pass, FaqproxyLeavesOutTheBlocksBeforeTheFirstServerinfo) {
    std::vector<Block> level = shortLevel("e1m1");
    std::vector<Block> blocks = {block({time(0.5f), print("connecting\n")}), block({nop()})};
    blocks.insert(blocks.end(), level.begin(), level.end());
    EXPECT_EQ(rewrite(demoFile("-1", blocks), {"--faqproxy"}), demoFile("-1", level));
    // The nop is added although it stands before the serverinfo: leaving out blocks applies to
    // those read from the input.
    EXPECT_EQ(rewrite(demoFile("-1", blocks), {"--faqproxy", "-n"}), demoFile("-1", withNopFirst(level)));
}

TEST(Pass, ABlockWhoseMessagesAreAllDroppedIsNotWritten) {
    // The first and third blocks become empty without their centerprints and go; the second keeps
    // its time and its angles.
    const std::vector<Block> blocks = {
        block({centerprint("one"), centerprint("two")}),
        block({time(1.4f), centerprint("three")}, {0.0f, 5.0f, 0.0f}),
        block({centerprint("four")}),
    };
    EXPECT_EQ(rewrite(demoFile("-1", blocks), {"-c"}), demoFile("-1", {block({time(1.4f)}, {0.0f, 5.0f, 0.0f})}));
    // Nothing is left but the blocks the pass adds.
    const std::vector<Block> onlyCenterprints = {blocks[0], blocks[2]};
    EXPECT_EQ(rewrite(demoFile("-1", onlyCenterprints), {"-cnd"}), demoFile("-1", {nopBlock(), disconnectBlock()}));
}

// ---- The walk.

TEST(Pass, AnIdWithoutALayoutIsCopiedAndTheWalkGoesOn) {
    // The first two blocks differ in the time behind the unknown byte, 15 against 25. Only a walk
    // that steps over that single byte and reads on can keep one and drop the other.
    const std::vector<Block> blocks = {
        block({raw({50}), time(15.0f), raw({50})}),           // kept: the time after the byte counts
        block({raw({50}), time(25.0f)}),                      // left out
        block({raw({35}), raw({127}), time(12.0f), raw({50, 50})}),  // kept
    };
    EXPECT_EQ(rewrite(demoFile("-1", blocks), {"-10:20"}), demoFile("-1", {blocks[0], blocks[2]}));
    EXPECT_EQ(rewrite(demoFile("-1", blocks), {"-n"}), demoFile("-1", withNopFirst(blocks)));
}

// The playdemo name found in the first demo's map holds for the rest of the run.
TEST(Pass, APlaydemoNameFromTheFirstMapServesEveryDemo) {
    TempDir dir;
    dir.writeFile("a.dem", shortLevelDemo("e1m1"));
    dir.writeFile("b.dem", shortLevelDemo("e2m5", 3.0f));
    // With no file named, the run takes the demos of the directory, a.dem before b.dem, and
    // rewrites them in place.
    RunResult run = runVistrim(dir, {"-p"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, crlf({"processing a.dem", "writing to a.dem", "processing b.dem", "writing to b.dem"}));
    for (const auto& [name, map, start] : {std::tuple{"a.dem", "e1m1", 1.4f}, std::tuple{"b.dem", "e2m5", 3.0f}}) {
        SCOPED_TRACE(name);
        std::vector<Block> expected = shortLevel(map, start);
        Block& last = expected.back();
        // Both demos get e1m2, the map after e1m1, even b.dem, which was recorded on e2m5. The
        // command goes in just before the disconnect.
        last = block({time(start + 0.3f), stufftext("playdemo e1m2\n"), disconnect()}, last.viewAngles);
        EXPECT_EQ(dir.readFile(name), demoFile("-1", expected));
    }
}

}  // namespace
}  // namespace vistrim::test
