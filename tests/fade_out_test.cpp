// The fade-out and intermission cut of -o: the fade and black texts, the extension of a
// demo that ends before the cut, and whole runs on built demos.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/errors.h"
#include "common/text_output.h"
#include "demo/fade_out.h"
#include "demo/pass_state.h"
#include "demo/run_options.h"
#include "tests/support/demo_builder.h"
#include "tests/support/run_vistrim.h"
#include "tests/support/timing_fixtures.h"
#include "tests/support/walk_check.h"

namespace vistrim::test {
namespace {

Bytes textBytes(std::initializer_list<Bytes> parts) { return concat(std::vector<Bytes>(parts)); }

TEST(FadeOutTexts, FadeCommandIsAStufftextOfTheLevel) {
    FadeState fade;
    // 104.75 is halfway through the half second before 105, so the level is 255 * 0.5 = 127.5, cut
    // to 127.
    buildFadeCommand(fade, 104.75f, 105.0f);
    // Byte 9 is the stufftext id, followed by the 18 characters of the command, a line feed and
    // the closing zero: 21 bytes in all.
    Bytes expected = textBytes({{9}, bytesOf("v_cshift 0 0 0 127"), {10, 0}});
    EXPECT_EQ(Bytes(fade.fadeCommand, fade.fadeCommand + fade.fadeCommandLength), expected);
    EXPECT_EQ(fade.fadeCommandLength, 21u);
}

TEST(FadeOutTexts, BlackBlockHoldsItsTimeAndFullBlack) {
    uint8_t payload[BlackBlockSize];
    buildBlackBlock(11.5f, payload);
    // Byte 7 is the time id and the next four bytes are 11.5 as a little-endian float, 0x41380000.
    // The stufftext follows directly, which makes 26 bytes.
    Bytes expected = textBytes({{7, 0x00, 0x00, 0x38, 0x41, 9}, bytesOf("v_cshift 0 0 0 255"), {10, 0}});
    EXPECT_EQ(Bytes(payload, payload + BlackBlockSize), expected);
}

TEST(FadeOutTexts, LevelRisesOverTheHalfSecondBeforeTheCut) {
    struct Case {
        float time;
        float cutTime;
        const char* level;
    };
    // Within the window the level is 255 * (time - (cutTime - 0.5)) / 0.5, cut to a whole number.
    // At and after the cut it stays at 255, even for a time as far off as 1000000.
    const Case cases[] = {
        {104.5f, 105.0f, "0"},
        {104.6f, 105.0f, "50"},  // 104.6 is stored as 104.59999847: 50.999 is cut to 50
        {104.75f, 105.0f, "127"},
        {105.0f, 105.0f, "255"},
        {105.5f, 105.0f, "255"},
        {1000000.0f, 105.0f, "255"},
        {10.75f, 11.0f, "127"},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(fadeLevel(each.time, each.cutTime), each.level) << each.time << " with the cut at " << each.cutTime;
    }
}

// ---- The extension, on a pass set up by hand: the copies of the last time block.

struct Extension {
    // The order of these members matters, as C++ initializes them in the order of declaration:
    // `text` must exist before `out` takes its address, and the options, run and output before
    // `pass` is built from them.
    RunOptions options;
    RunState run;
    std::string text;
    TextOutput out{&text};
    TempDir dir;
    Pass pass{options, run, out, "in.dem"};

    Extension(const Bytes& block, float lastTime, float intermissionTime, uint16_t seconds) {
        options.fadeOut = true;
        options.fadeOutSeconds = seconds;
        pass.output.create(dir.file("out").string());
        // A buffer of the largest payload, not of the block's size, leaves room for the fade
        // command put behind the messages.
        pass.block.bytes.reset(new uint8_t[MaxPayload]);
        pass.block.path = pass.inputPath;
        // An empty vector may return a null pointer from data(), so an empty block is not appended
        // at all.
        if (!block.empty()) pass.block.append(block.data(), block.size());
        pass.header.viewAngles[0] = 7.0f;
        // The current time and the last demo time are set equal, which marks this block as the
        // last one with a time. Without that the extension writes nothing, as the last test of
        // this group shows.
        pass.state.currentTime = lastTime;
        pass.state.timing.lastDemoTime = lastTime;
        pass.state.intermissionTime = intermissionTime;
        pass.state.timing.cutTime = static_cast<float>(intermissionTime + seconds);
    }

    std::vector<Block> written() {
        // Closed before reading, so that buffered bytes have reached the file.
        pass.output.close();
        // The pass writes only blocks here, so the line that opens a demo file is put in front for
        // readBlocks.
        return readBlocks(concat({bytesOf("-1\n"), dir.readFile("out")}));
    }
};

TEST(FadeOutExtension, NewTimeGoesIntoTheFirstTimeMessageOfTheBlock) {
    // Each time is built from the one before, not from 104.75 plus a multiple, so that the float
    // rounding adds up as in the repeated steps.
    const float t1 = plusSeconds(104.75f, 0.1);
    const float t2 = plusSeconds(t1, 0.1);
    const float t3 = plusSeconds(t2, 0.1);
    const Camera camera = {7.0f, 0.0f, 0.0f};
    struct Case {
        std::string name;
        Bytes block;
        bool merging;
        std::vector<Block> expected;
    };
    // With the cut at 105 the copies lie at about 104.85, 104.95 and 105.05. The first two get 255
    // * 0.7 = 178 and 255 * 0.9 = 229; the third is past the cut, ends the extension and has no
    // fade. A block without a time message is repeated unchanged, while the clock still advances.
    const std::vector<Case> cases = {
        {"time after another message",
         concat({print("x"), time(104.75f), nop()}),
         false,
         {block({print("x"), time(t1), nop(), fadeText("178")}, camera),
          block({print("x"), time(t2), nop(), fadeText("229")}, camera),
          block({print("x"), time(t3), nop()}, camera)}},
        {"no time message",
         concat({print("x"), nop()}),
         false,
         {block({print("x"), nop(), fadeText("178")}, camera), block({print("x"), nop(), fadeText("229")}, camera),
          block({print("x"), nop()}, camera)}},
        {"empty block while merging",
         {},
         true,
         {block({fadeText("178")}, camera), block({fadeText("229")}, camera), block({}, camera)}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Extension extension(each.block, 104.75f, 100.0f, 5);
        extension.pass.state.mergeBlocks = each.merging;
        fadeOutAfterWrite(extension.pass);
        EXPECT_EQ(extension.pass.state.currentTime, t3);
        EXPECT_EQ(extension.pass.state.timing.lastDemoTime, plusSeconds(t3, 1.0));
        // The fade command is only borrowed space behind the messages. If it stayed, the next copy
        // would carry two of them.
        EXPECT_EQ(extension.pass.block.length, each.block.size()) << "a fade command was left in the block";
        EXPECT_EQ(extension.written(), each.expected);
    }
}

TEST(FadeOutExtension, StopsWhereATenthNoLongerChangesTheTime) {
    // From 2 to the power 22 on a float time moves in steps of 0.5.
    Extension extension(concat({time(4194304.0f)}), 4194304.0f, 4194300.0f, 5);
    // A full device turns an endless extension into a failed write instead of a full disk.
    extension.pass.output.create("/dev/full");
    // Adding 0.1 rounds back to the same float, so the time would never pass the cut at 4194305.
    // The close is inside the try because buffered writes may fail only there.
    try {
        fadeOutAfterWrite(extension.pass);
        extension.pass.output.close();
    } catch (const FileError& error) {
        FAIL() << "the extension wrote blocks: " << error.message;
    }
    EXPECT_EQ(extension.pass.state.currentTime, 4194304.0f);
}

TEST(FadeOutExtension, NotAfterABlockThatIsNotTheLastTime) {
    Extension extension(concat({time(101.0f)}), 101.0f, 100.0f, 5);
    // A later time is still to come, so the block at 101 is not the end of the demo and must not
    // be repeated.
    extension.pass.state.timing.lastDemoTime = 102.0f;
    fadeOutAfterWrite(extension.pass);
    EXPECT_EQ(extension.pass.state.currentTime, 101.0f);
    EXPECT_TRUE(extension.written().empty());
}

// ---- Whole runs.

// The three black blocks of a disconnect, from `first` on, 0.1 s apart.
std::vector<Block> blackBlocks(float first, Camera camera) {
    // The third time is added to the second, so both carry the same rounding as the steps of the
    // program.
    const float second = plusSeconds(first, 0.1);
    return {blackBlock(first, camera), blackBlock(second, camera), blackBlock(plusSeconds(second, 0.1), camera)};
}

Block withMessage(Block base, const Bytes& message) {
    appendBytes(base.payload, message);
    return base;
}

// Its values differ from the default camera, so the runs show that the black blocks take their
// view from the block of the disconnect.
const Camera EndCamera = {1.5f, 90.0f, -2.0f};

TEST(FadeOutRun, WithoutSecondsFadesTheLastHalfSecondAndHoldsNothingBack) {
    // The intermission does not cut anything without a number of seconds.
    std::vector<Block> input = {
        block({time(10.0f), print("a")}),
        block({time(10.25f), intermission(), print("b")}),
        block({time(10.5f), print("c")}),
        block({time(10.75f), print("d")}),
        block({time(11.0f), print("e")}),
        block({print("bye"), disconnect()}, EndCamera),
    };
    // The last time is 11, so the fade starts after 10.5: 10.75 gets 127 and 11 gets 255. The
    // black blocks come at about 11.1, 11.2 and 11.3, before the block with the disconnect.
    std::vector<Block> expected = joinedBlocks({
        {input[0], input[1], input[2], withMessage(input[3], fadeText("127")), withMessage(input[4], fadeText("255"))},
        blackBlocks(plusSeconds(11.0f, 0.1), EndCamera),
        {input[5]},
    });
    EXPECT_EQ(rewriteBlocks({"-o"}, input), expected);
}

TEST(FadeOutRun, IntermissionCutAfterItsSeconds) {
    std::vector<Block> input = {
        block({time(99.0f), print("a")}),
        block({time(100.0f), intermission()}),
        block({time(104.0f)}),
        block({time(104.6f)}),
        block({time(104.75f)}),
        block({time(105.0f)}),
        block({time(105.25f), print("cut")}),
        block({time(106.0f), print("cut")}),
        block({print("no time, kept")}),
        block({disconnect()}, EndCamera),
    };
    // The cut is at 100 + 5 = 105. The blocks at 105.25 and 106 go, but the one without a time
    // stays. The black blocks count from 106, a time that was itself cut, and so start at about
    // 105.1.
    std::vector<Block> expected = joinedBlocks({
        {input[0], input[1], input[2], withMessage(input[3], fadeText("50")), withMessage(input[4], fadeText("127")),
         withMessage(input[5], fadeText("255")), input[8]},
        // 0.9 s before the last time
        blackBlocks(plusSeconds(106.0f, -0.9), EndCamera),
        {input[9]},
    });
    EXPECT_EQ(rewriteBlocks({"-o5"}, input), expected);
}

TEST(FadeOutRun, DemoEndingBeforeTheCutIsStretchedToIt) {
    const Camera lastCamera = {3.0f, 4.0f, 5.0f};
    std::vector<Block> input = {
        block({time(99.0f)}),
        block({time(100.0f), intermission()}),
        block({time(101.0f), print("a")}),
        block({time(102.0f), print("last"), updateentity({.entity = 1, .origin_x = 64})}, lastCamera),
        block({print("bye"), disconnect()}, EndCamera),
    };
    std::vector<Block> expected = {input[0], input[1], input[2], input[3]};
    // Copies 0.1 s apart up to the first time past 105, fading over its last half second.
    const std::vector<std::string> levels = {"50", "101", "152", "203", "254"};
    float repeatTime = 102.0f;
    int copies = 0;
    // Thirty steps of 0.1 from 102 end slightly below 105 in float, which is why the thirtieth
    // copy has level 254 and a thirty-first follows.
    while (repeatTime <= 105.0f) {
        repeatTime = plusSeconds(repeatTime, 0.1);
        copies += 1;
        Block copy = block({time(repeatTime), print("last"), updateentity({.entity = 1, .origin_x = 64})},
                           lastCamera);
        // Copy 26 is at about 104.6, the first inside the last half second. Copy 31 lies past the
        // cut and gets no fade.
        if (copies >= 26 && copies <= 30) appendBytes(copy.payload, fadeText(levels[copies - 26]));
        expected.push_back(copy);
    }
    EXPECT_EQ(copies, 31);
    // The extension moves the last time to one second after the final copy. Less 0.9, the first
    // black block comes 0.1 s after that copy.
    for (const Block& black : blackBlocks(plusSeconds(plusSeconds(repeatTime, 1.0), -0.9), EndCamera)) {
        expected.push_back(black);
    }
    expected.push_back(input[4]);
    EXPECT_EQ(rewriteBlocks({"-o5"}, input), expected);
}

TEST(FadeOutRun, SecondsWithoutIntermission) {
    // The demo ends before 5 s: it is stretched to just past 5 s, with no fade in the copies.
    std::vector<Block> shortDemo = {block({time(2.0f)}), block({time(2.75f)}), block({time(3.0f), print("end")}),
                                    block({disconnect()}, EndCamera)};
    // Without an intermission the fade is set by the demo's own end at 3, so it is complete before
    // the copies begin.
    std::vector<Block> expected = {shortDemo[0], withMessage(shortDemo[1], fadeText("127")),
                                   withMessage(shortDemo[2], fadeText("255"))};
    float repeatTime = 3.0f;
    while (repeatTime <= 5.0f) {
        repeatTime = plusSeconds(repeatTime, 0.1);
        expected.push_back(block({time(repeatTime), print("end")}));
    }
    // Twenty steps lead from 3 to about 5, and one more is needed to pass it.
    EXPECT_EQ(expected.size(), 3u + 21u);
    for (const Block& black : blackBlocks(plusSeconds(plusSeconds(repeatTime, 1.0), -0.9), EndCamera)) {
        expected.push_back(black);
    }
    expected.push_back(shortDemo[3]);
    EXPECT_EQ(rewriteBlocks({"-o5"}, shortDemo), expected);

    // A longer demo is neither cut nor stretched; the black blocks start 0.9 s before its end.
    std::vector<Block> longDemo = {block({time(9.0f)}), block({time(10.0f)}), block({disconnect()}, EndCamera)};
    EXPECT_EQ(rewriteBlocks({"-o5"}, longDemo),
              joinedBlocks({{longDemo[0], withMessage(longDemo[1], fadeText("255"))},
                            blackBlocks(plusSeconds(10.0f, -0.9), EndCamera),
                            {longDemo[2]}}));
}

// ---- Real recordings.

bool isBlackBlock(const Block& candidate) {
    Bytes text = stufftext("v_cshift 0 0 0 255\n");
    // The 5 bytes are the time id and its float. The size is checked first, so the reads after it
    // stay within the payload.
    return candidate.payload.size() == 5 + text.size() && candidate.payload[0] == 7 &&
           Bytes(candidate.payload.begin() + 5, candidate.payload.end()) == text;
}

// The block is the input block, or the input block with a fade command after its messages.
bool isInputBlockWithFade(const Block& output, const Block& input, bool& faded) {
    faded = false;
    if (output.viewAngles != input.viewAngles) return false;
    if (output.payload == input.payload) return true;
    // std::equal with three iterators trusts the second range to be long enough, so a shorter
    // output block has to be refused first.
    if (output.payload.size() < input.payload.size() ||
        !std::equal(input.payload.begin(), input.payload.end(), output.payload.begin())) {
        return false;
    }
    Bytes added(output.payload.begin() + static_cast<std::ptrdiff_t>(input.payload.size()), output.payload.end());
    // The level depends on the recording, so the added bytes are compared with the fade text of
    // every level from 0 to 255. Any other addition leaves `faded` false and the block is refused.
    for (int level = 0; level <= 255; ++level) {
        if (added == fadeText(std::to_string(level))) faded = true;
    }
    return faded;
}

TEST(FadeOutOnRealRecordings, AddsTheFadeAndTheBlackBlocksAndHoldsNothingBack) {
    VISTRIM_SKIP_WITHOUT_REAL_DEMOS();
    for (const std::string& name : SampleRecordings) {
        SCOPED_TRACE(name);
        Bytes inputFile = readWholeFile(realDemoPath(name));
        Bytes outputFile = rewriteDemoAt({"-o"}, realDemoPath(name));
        WalkReport report = walkDemo(outputFile);
        EXPECT_TRUE(report.clean) << report.problem;

        std::vector<Block> input = readBlocks(inputFile);
        // Empty blocks are not expected in the output, so leaving them in the list would stop the
        // matching at the first one.
        std::erase_if(input, [](const Block& each) { return each.payload.empty(); });
        std::vector<Block> output = readBlocks(outputFile);
        std::vector<Block> black;
        size_t next = 0;
        size_t fades = 0;
        for (const Block& each : output) {
            bool faded = false;
            // The next input block is tried before the black block test, so a recording that
            // already holds such a block is still matched as input.
            if (next < input.size() && isInputBlockWithFade(each, input[next], faded)) {
                ++next;
                fades += faded ? 1 : 0;
            } else if (isBlackBlock(each)) {
                black.push_back(each);
            } else {
                ADD_FAILURE() << "output block of " << each.payload.size() << " bytes is neither an input block nor black";
                // After one block that fits neither, the position in the input is unknown and
                // further matches would mean nothing.
                break;
            }
        }
        EXPECT_EQ(next, input.size()) << "input blocks were held back";
        EXPECT_GT(fades, 0u);

        // The three black blocks follow the last time, 0.1 s apart, so the times never go back
        // where the input's do not.
        std::vector<float> inputTimes = timesOf(input);
        std::vector<float> outputTimes = timesOf(output);
        bool hasDisconnect = false;
        walkDemo(inputFile, [&](size_t, const Message& message) { hasDisconnect |= message.id == IdDisconnect; });
        // Black blocks are written only where the recording has a disconnect, and then exactly
        // three.
        ASSERT_EQ(black.size(), hasDisconnect ? 3u : 0u);
        ASSERT_EQ(outputTimes.size(), inputTimes.size() + black.size());
        // A recording may itself have times that go back, so the steps back are counted on both
        // sides and compared, not required to be zero.
        size_t backInput = 0;
        size_t backOutput = 0;
        for (size_t i = 1; i < inputTimes.size(); ++i) backInput += inputTimes[i] < inputTimes[i - 1] ? 1 : 0;
        for (size_t i = 1; i < outputTimes.size(); ++i) backOutput += outputTimes[i] < outputTimes[i - 1] ? 1 : 0;
        EXPECT_EQ(backOutput, backInput);
    }
}

}  // namespace
}  // namespace vistrim::test
