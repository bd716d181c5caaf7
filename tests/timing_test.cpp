// The time index "tmp.###" and the frame-rate merging of -f, run end to end on built demos.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/demo_builder.h"
#include "tests/support/run_vistrim.h"
#include "tests/support/timing_fixtures.h"
#include "tests/support/walk_check.h"

namespace vistrim::test {
namespace {

// Message ids as the tests write them.
constexpr uint8_t TimeId = 7;
constexpr uint8_t PrintId = 8;
constexpr uint8_t ClientDataId = 15;
constexpr uint8_t FirstEntityUpdateId = 128;

std::vector<float> indexEntries(const Bytes& file) {
    std::vector<float> entries(file.size() / 4);
    std::memcpy(entries.data(), file.data(), entries.size() * 4);
    return entries;
}

TEST(TimeIndex, HoldsOneEntryPerBlockEndingInMinusTwo) {
    // 2.46875 is stored as 00 00 1e 40, so the fourth payload byte of its block is 30.
    std::vector<Block> input = {
        block({time(1.25f), nop()}),
        block({nop(), nop()}),
        block({time(2.5f), intermission()}),
        block({time(2.46875f), nop()}),
        block({time(4.0f), print("x")}),
        block({disconnect()}),
        // A print without its closing zero ends the pass, after the index is complete.
        block({raw({PrintId, 'x'})}),
    };
    TempDir dir;
    RunResult run = rewriteInDir(dir, {"-f20"}, demoFile(input));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, crlf({"vistrim: in.dem: damaged block 6"}));
    Bytes index = dir.readFile("tmp.###");
    EXPECT_EQ(index.size(), 4 * (input.size() + 1));
    EXPECT_EQ(indexEntries(index), (std::vector<float>{1.25f, 0.0f, -1.0f, -1.0f, 4.0f, 0.0f, 0.0f, -2.0f}));
}

TEST(TimeIndex, TimeBlockTooShortIsDamagedBeforeAnyBlockIsWalked) {
    std::vector<Block> input = {block({time(1.0f)}), block({nop()}), block({raw({TimeId, 0, 0})})};
    TempDir dir;
    RunResult run = rewriteInDir(dir, {"-o"}, demoFile(input));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, crlf({"vistrim: in.dem: damaged block 2"}));
    EXPECT_EQ(dir.readFile("tmp.$$$"), bytesOf("-1\n"));
}

TEST(TimeIndex, UnreadableLengthEndsTheIndexAndThePassReportsTheBlock) {
    std::vector<Block> input = {block({time(1.0f), print("a")}, {1, 2, 3}), block({time(2.0f), print("b")}, {4, 5, 6}),
                                blockWithLength(70000, nop())};
    TempDir dir;
    RunResult run = rewriteInDir(dir, {"-f20"}, demoFile(input));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, crlf({"vistrim: in.dem: damaged block 2"}));
    EXPECT_EQ(indexEntries(dir.readFile("tmp.###")), (std::vector<float>{1.0f, 2.0f, -2.0f}));
    EXPECT_EQ(readBlocks(dir.readFile("tmp.$$$")), (std::vector<Block>{input[0], input[1]}));
}

TEST(TimeIndex, IsDeletedAtTheEndOfEachFile) {
    TempDir dir;
    std::vector<Block> blocks = {block({signonnum(3)}), block({time(1.0f)}), block({time(1.02f)})};
    dir.writeFile("a.dem", demoFile(blocks));
    // The second file ends the run before its index is built.
    dir.writeFile("b.dem", demoFile(std::string(300, 'h'), blocks));
    RunResult run = runVistrim(dir, {"-f20", "*.dem"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, crlf({"vistrim: b.dem: header line too long"}));
    EXPECT_FALSE(dir.exists("tmp.###"));
    EXPECT_EQ(readBlocks(dir.readFile("a.dem")).size(), 2u);
}

// ---- Frame rate.

struct InputBlock {
    std::vector<Bytes> messages;
    Camera camera;
};

// A block of demo time `seconds` with the three kinds of message that merging drops
// and one it keeps; each block has a camera of its own.
InputBlock timed(float seconds, int number) {
    float angle = static_cast<float>(number);
    return {{time(seconds), clientdata({}), updateentity({.entity = 1, .origin_x = static_cast<int16_t>(number)}),
             print("block " + std::to_string(number))},
            {angle, angle + 0.5f, -angle}};
}

InputBlock untimed(int number) {
    float angle = static_cast<float>(number);
    return {{clientdata({}), updateentity({.entity = 1}), print("untimed " + std::to_string(number))},
            {angle, 0.0f, 0.0f}};
}

InputBlock signon(uint8_t stage) { return {{signonnum(stage)}, {0.0f, 0.0f, 0.0f}}; }

bool droppedFromLaterBlocks(const Bytes& message) {
    return message[0] == TimeId || message[0] == ClientDataId || message[0] >= FirstEntityUpdateId;
}

std::vector<Block> asBlocks(const std::vector<InputBlock>& input) {
    std::vector<Block> blocks;
    for (const InputBlock& each : input) blocks.push_back(block(each.messages, each.camera));
    return blocks;
}

// The output of groups of the given sizes: the first block whole, the later ones without
// their time, clientdata and updateentity, under the camera of the group's last block.
std::vector<Block> merged(const std::vector<InputBlock>& input, const std::vector<size_t>& groups) {
    std::vector<Block> blocks;
    size_t next = 0;
    for (size_t size : groups) {
        Block out = block(input[next].messages, input[next].camera);
        for (size_t i = 1; i < size; ++i) {
            for (const Bytes& message : input[next + i].messages) {
                if (!droppedFromLaterBlocks(message)) appendBytes(out.payload, message);
            }
        }
        out.viewAngles = input[next + size - 1].camera;
        blocks.push_back(out);
        next += size;
    }
    EXPECT_EQ(next, input.size()) << "the groups do not cover the input";
    return blocks;
}

struct FrameRateCase {
    std::string name;
    std::vector<InputBlock> input;
    std::vector<size_t> groups;
};

// After a sign-on block, `count` blocks `step` seconds apart from 1.0 on.
std::vector<InputBlock> evenlySpaced(int count, double step) {
    std::vector<InputBlock> input = {signon(3)};
    for (int k = 0; k < count; ++k) input.push_back(timed(static_cast<float>(1.0 + k * step), k + 1));
    return input;
}

std::vector<size_t> repeated(size_t count, size_t size) { return std::vector<size_t>(count, size); }

std::vector<size_t> joined(std::vector<std::vector<size_t>> parts) {
    std::vector<size_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<FrameRateCase> frameRateCases() {
    InputBlock intermissionBlock = timed(1.03f, 4);
    intermissionBlock.messages.push_back(intermission());
    return {
        // Each block has one follower within 0.05 s; only the last two, followed by the end, merge.
        {"thirtieths", evenlySpaced(10, 1.0 / 30), joined({{1}, repeated(8, 1), {2}})},
        {"fiftieths", evenlySpaced(10, 0.02), joined({{1}, repeated(5, 2)})},
        // One second of blocks 1/72 s apart becomes 24 blocks.
        {"seventy-seconds", evenlySpaced(72, 1.0 / 72), joined({{1}, repeated(24, 3)})},
        {"intermission ends a group",
         {signon(3), timed(1.0f, 1), timed(1.01f, 2), timed(1.02f, 3), intermissionBlock, timed(1.04f, 5),
          timed(1.05f, 6)},
         {1, 2, 1, 1, 2}},
        {"nothing merged before sign-on stage 3",
         {{{time(1.0f), signonnum(1)}, {1, 0, 0}},
          timed(1.01f, 2),
          {{time(1.02f), signonnum(2)}, {3, 0, 0}},
          timed(1.03f, 4),
          {{time(1.04f), signonnum(3)}, {5, 0, 0}},
          timed(1.05f, 6),
          timed(1.06f, 7)},
         {1, 1, 1, 1, 1, 2}},
        {"no time messages", {signon(3), untimed(1), untimed(2), untimed(3), untimed(4)}, {1, 1, 1, 1, 1}},
        // A block without a time inside the run: the run is taken whole when the next time is near.
        {"untimed block after a run",
         {signon(3), timed(1.0f, 1), timed(1.02f, 2), untimed(3), timed(1.03f, 4), timed(1.2f, 5)},
         {1, 2, 1, 1, 1}},
    };
}

TEST(FrameRate, MergesTheGroupsOfTheIndex) {
    for (const FrameRateCase& each : frameRateCases()) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(rewriteBlocks({"-f20"}, asBlocks(each.input)), merged(each.input, each.groups));
    }
}

TEST(FrameRate, DefaultIsTwentyAndOtherRatesGroupByTheirOwnStep) {
    std::vector<InputBlock> input = evenlySpaced(12, 0.02);
    EXPECT_EQ(rewriteBlocks({"-f"}, asBlocks(input)), merged(input, joined({{1}, repeated(6, 2)})));
    // At 10 per second a group reaches 0.1 s on: three blocks 0.03 s apart, and the fourth starts the next.
    std::vector<InputBlock> slower = evenlySpaced(12, 0.03);
    EXPECT_EQ(rewriteBlocks({"-f10"}, asBlocks(slower)), merged(slower, joined({{1}, repeated(4, 3)})));
}

// ---- Real recordings.

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

TEST(FrameRateOnRealRecordings, MergesWithoutInventingOrReorderingTimes) {
    VISTRIM_SKIP_WITHOUT_REAL_DEMOS();
    for (const std::string& name : SampleRecordings) {
        SCOPED_TRACE(name);
        std::vector<Block> input = readBlocks(readWholeFile(realDemoPath(name)));
        Bytes output = rewriteDemoAt({"-f20"}, realDemoPath(name));
        // Times of the timed output blocks after the sign-on, one per block.
        bool signedOn = false;
        std::vector<float> signedOnTimes;
        size_t lastTimedBlock = SIZE_MAX;
        WalkReport report = walkDemo(output, [&](size_t blockIndex, const Message& message) {
            if (message.id == IdSignonNum && message.integer(Field::Value) == 3) signedOn = true;
            if (signedOn && message.id == IdTime && blockIndex != lastTimedBlock) {
                signedOnTimes.push_back(message.real(Field::Time));
                lastTimedBlock = blockIndex;
            }
        });
        EXPECT_TRUE(report.clean) << report.problem;
        // Recordings whose blocks lie more than 1/20 s apart keep every block.
        std::vector<Block> merged = readBlocks(output);
        EXPECT_LE(merged.size(), input.size());

        // Every output time is the time of the first block of its group: the output's times are
        // the input's, some left out, none moved; so they go back only where the input's do.
        std::vector<float> inputTimes = timesOf(input);
        std::vector<float> outputTimes = timesOf(merged);
        size_t next = 0;
        for (float time : outputTimes) {
            while (next < inputTimes.size() && bitsOf(inputTimes[next]) != bitsOf(time)) ++next;
            ASSERT_LT(next, inputTimes.size()) << "the output time " << time << " is not the input's next";
            ++next;
        }

        // A group reaches 1/20 s on, so two groups in a row span more than that, unless
        // blocks without a time stand between them: at most about 40 timed blocks a second.
        double seconds = 0.0;
        for (size_t i = 1; i < signedOnTimes.size(); ++i) {
            if (signedOnTimes[i] > signedOnTimes[i - 1]) seconds += signedOnTimes[i] - signedOnTimes[i - 1];
        }
        ASSERT_GT(seconds, 10.0);
        EXPECT_LE(static_cast<double>(signedOnTimes.size()) / seconds, 40.0);
    }
}

TEST(FrameRateOnRealRecordings, SeventyTwoBlocksASecondBecomeAboutTwentyFour) {
    VISTRIM_SKIP_WITHOUT_REAL_DEMOS();
    // Recorded at 72 blocks a second, all but a few of them timed.
    for (const std::string name : {"fbxdm4.dem", "lqe1m3.dem"}) {
        SCOPED_TRACE(name);
        std::vector<float> inputTimes = timesOf(readBlocks(readWholeFile(realDemoPath(name))));
        std::vector<float> outputTimes = timesOf(readBlocks(rewriteDemoAt({"-f20"}, realDemoPath(name))));
        ASSERT_FALSE(inputTimes.empty());
        const double seconds = inputTimes.back() - inputTimes.front();
        EXPECT_GT(inputTimes.size() / seconds, 55.0);
        EXPECT_GT(outputTimes.size() / seconds, 22.0);
        EXPECT_LT(outputTimes.size() / seconds, 27.0);
    }
}

}  // namespace
}  // namespace vistrim::test
