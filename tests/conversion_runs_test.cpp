// Runs of --protocol: what the target cannot hold ends the demo's conversion with its reason, the
// input as it was and nothing written, and the run goes on with the next demo; the switch's own
// errors; the other rewriting switches act on the converted demo; a sign-on too long for one
// block takes two.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/client_frames.h"
#include "tests/support/conversion_fixtures.h"
#include "tests/support/later_fixtures.h"
#include "tests/support/pext_fixtures.h"

namespace vistrim::test {
namespace {

// ---- refusals

struct RefusalCase {
    std::string name = "";
    Bytes demo = {};
    uint32_t target = 15;
    std::string why = "";  // after "vistrim: cannot convert in.dem to protocol N: "
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

Bytes oneFrame(const PextProtocol& p, const std::vector<DeltaUpdate>& entries, const std::vector<Bytes>& after = {},
               const std::vector<Bytes>& signon = {}) {
    return demoFile(pextLevelBlocks(p, {.signon = signon, .frames = {frameBlock(p, 1.5f, entries, {}, after)}}));
}

DeltaUpdate shownEntity(uint32_t number, Delta delta) {
    delta.reset = true;
    if (!delta.model) delta.model = 4;
    return {.entity = number, .delta = delta};
}

std::vector<RefusalCase> refusalCases() {
    std::vector<RefusalCase> cases = {
        {"model_number_in_15", oneFrame(PortA15, {removal(0), shownEntity(2, {.wideNumbers = true, .model = 300})}), 15,
         "block 4: model number 300: protocol 15 holds at most 255"},
        {"model_number_in_666", oneFrame(PortB666, {removal(0), shownEntity(2, {.wideNumbers = true, .model = 3000})}), 666,
         "block 4: model number 3000: protocol 666 holds at most 2047"},
        {"sound_number_in_15", oneFrame(PortA15, {removal(0)}, {pextSound(PortA15, {.soundnum = 300, .largeSound = true})}),
         15, "block 4: sound number 300: protocol 15 holds at most 255"},
        {"sound_entity_in_15",
         oneFrame(PortA15, {removal(0)}, {pextSound(PortA15, {.entity = 9000, .soundnum = 1, .largeEntity = true})}), 15,
         "block 4: sound of entity 9000 on channel 0: protocol 15 holds entities up to 8191 on channels 0 to 7"},
        {"coordinate_in_15", oneFrame(PortA999, {removal(0), shownEntity(2, {.originXY = {{5000 * 8, 0}}})}), 15,
         "block 4: coordinate 5000: protocol 15 holds -4096 to 4095.875"},
        {"coordinate_in_666", oneFrame(PortA999, {removal(0), shownEntity(2, {.originZ = -4097 * 8})}), 666,
         "block 4: coordinate -4097: protocol 666 holds -4096 to 4095.875"},
        {"maxclients", demoFile({block({serverinfo(15, 17, 1, "Level", levelModels(), levelSounds()), signonnum(1)})}), 666,
         "block 0: maxclients 17: protocol 666 holds 1 to 16"},
        {"no_layout", oneFrame(PortA999, {removal(0)}, {Bytes{58, 1, 2, 3}}), 999,
         "block 4: id 58 has no layout, so the rest of the block cannot be read"},
        {"delta_without_layout", oneFrame(PortA999, {removal(0), {.entity = 2, .delta = {.extraFlags = 0x40000000}}}), 666,
         "block 4: an entity delta without a layout, so the rest of the block cannot be read"},
    };
    for (uint32_t target : {15u, 666u, 999u}) {
        cases.push_back({"entity_number_in_" + std::to_string(target),
                         oneFrame(PortA999, {removal(0), shownEntity(40000, {})}), target,
                         "block 4: entity number 40000: protocol " + std::to_string(target) + " holds at most 32767"});
    }
    const std::vector<std::string> manyModels = numberedNames("progs/m", 256);
    cases.push_back({"model_names_in_15", demoFile(pextLevelBlocks(PortA15, {.models = manyModels})), 15,
                     "block 1: 256 model names: protocol 15 holds at most 255"});
    cases.push_back({"sound_names_in_666", demoFile(pextLevelBlocks(PortB666, {.sounds = numberedNames("s", 2048)})), 666,
                     "block 1: 2048 sound names: protocol 666 holds at most 2047"});
    std::vector<Bytes> statics(4097, spawnstatic3(PortB666, {.model = 4}));
    cases.push_back({"statics", demoFile(pextLevelBlocks(PortB666, {.signon = statics})), 666,
                     "block 2: static entity 4097: protocol 666 holds at most 4096"});
    // A frame longer than a block: its list is split over two blocks of the input. Its updates are
    // 16 bytes each (15 for the numbers below 256, 10 for entity 4000 at the origin), after the
    // time and the clientdata.
    std::vector<DeltaUpdate> first = {removal(0)};
    std::vector<DeltaUpdate> second;
    for (uint32_t number = 2; number < 5002; ++number) {
        const double at = number % 4000;
        (number < 2500 ? first : second)
            .push_back(shownEntity(number, {.frame = 1, .originXY = {{at, at}}, .originZ = at, .anglesXZ = {{45, 45}},
                                            .angleY = 90, .skin = 1}));
    }
    const PextProtocol& p = PortA15;
    cases.push_back({"frame_longer_than_a_block",
                     demoFile(pextLevelBlocks(p, {.frames = {frameBlock(p, 1.5f, first), frameBlock(p, 1.5f, second)}})),
                     15, "block 4: a frame of 79762 bytes: a block holds at most 64000"});
    return cases;
}

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

// The demo stays as it was, and neither an outfile nor a temporary file is left.
TEST_P(Refusals, EndTheDemosConversionWithItsReason) {
    const RefusalCase& c = GetParam();
    for (const std::vector<std::string>& switches : std::vector<std::vector<std::string>>{{}, {"-f20"}}) {
        const Conversion converted = convertDemo(c.demo, c.target, switches);
        EXPECT_EQ(converted.run.status, 1);
        EXPECT_EQ(converted.run.out, crlf({"processing in.dem"}));
        EXPECT_EQ(converted.run.err,
                  "vistrim: cannot convert in.dem to protocol " + std::to_string(c.target) + ": " + c.why + "\r\n");
        EXPECT_EQ(converted.files, (std::vector<std::string>{"in.dem", "tmp_err.$$$"}));
    }
}

INSTANTIATE_TEST_SUITE_P(WhatTheTargetCannotHold, Refusals, ::testing::ValuesIn(refusalCases()),
                         [](const auto& info) { return info.param.name; });

const Bytes& refusedDemo() {
    static const Bytes demo = oneFrame(PortA15, {removal(0), shownEntity(2, {.wideNumbers = true, .model = 300})});
    return demo;
}

const Bytes& convertibleDemo() {
    static const Bytes demo = oneFrame(PortA15, {removal(0), shownEntity(2, {.alpha = 50})});
    return demo;
}

// The run goes on with the next demo, replaces it, and ends with status 1; the input of the one
// refused stays as it was.
TEST(RefusedDemos, TheRunGoesOnWithTheNextDemo) {
    TempDir dir;
    dir.writeFile("a.dem", refusedDemo());
    dir.writeFile("b.dem", convertibleDemo());
    const RunResult run = runVistrim(dir, {"--protocol", "15", "*.dem"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, crlf({"processing a.dem", "processing b.dem", "writing to b.dem",
                             "dropped or rounded for protocol 15: alpha 1"}));
    EXPECT_EQ(run.err, "vistrim: cannot convert a.dem to protocol 15: block 4: model number 300: protocol 15 holds at "
                       "most 255\r\n");
    EXPECT_EQ(dir.readFile("a.dem"), refusedDemo());
    EXPECT_EQ(dir.readFile("b.dem"), convertDemo(convertibleDemo(), 15).output);
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"a.dem", "b.dem", "tmp_err.$$$"}));
}

// With --split the demo is refused before any part is written.
TEST(RefusedDemos, LeaveNoPartOfTheirLevels) {
    TempDir dir;
    std::vector<Block> blocks = pextLevelBlocks(PortA15, {.frames = {frameBlock(PortA15, 1.5f, {removal(0)})}});
    const std::vector<Block> refused = readBlocks(refusedDemo());
    blocks.insert(blocks.end(), refused.begin() + 1, refused.end());
    const Bytes demo = demoFile(blocks);
    dir.writeFile("run.dem", demo);
    const RunResult run = runVistrim(dir, {"--protocol", "15", "--split", "run.dem"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, crlf({"processing run.dem"}));
    EXPECT_EQ(run.err, "vistrim: cannot convert run.dem to protocol 15: block 8: model number 300: protocol 15 holds "
                       "at most 255\r\n");
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"run.dem", "tmp_err.$$$"}));
    EXPECT_EQ(dir.readFile("run.dem"), demo);
}

// ---- the switch

TEST(ProtocolSwitch, TakesTheProtocolInTheParameterAfterIt) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--protocol"}, "vistrim: --protocol needs 15, 666 or 999"},
        {{"--protocol", "16"}, "vistrim: invalid protocol 16"},
        {{"--protocol", "0666"}, "vistrim: invalid protocol 0666"},
        {{"--protocol", "-c", "in.dem"}, "vistrim: invalid protocol -c"},
        {{"--protocol", "15", "-s", "in.dem"}, "vistrim: incompatible switches"},
        {{"--protocol", "15", "-w", "in.dem"}, "vistrim: incompatible switches"},
        {{"--protocol", "15", "--compile", "in.dem"}, "vistrim: --compile takes no other switches"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.writeFile("in.dem", convertibleDemo());
        const RunResult run = runVistrim(dir, c.args);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.err, c.message + "\r\n");
        EXPECT_EQ(run.out, "error: " + c.message + "\r\n");
        EXPECT_EQ(dir.readFile("in.dem"), convertibleDemo());
    }
    // Alone it is a rewriting switch, and the pattern follows its value.
    TempDir dir;
    dir.writeFile("in.dem", convertibleDemo());
    const RunResult run = runVistrim(dir, {"--protocol", "666", "in"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, crlf({"processing in.dem", "writing to in.dem"}));
    EXPECT_EQ(dir.readFile("in.dem"), convertDemo(convertibleDemo(), 666).output);
}

// ---- the other rewriting switches act on the converted demo

// A demo with something for each switch to do: two levels, centerprints, an intermission.
Bytes busyDemo() {
    const PextProtocol& p = PortA999;
    auto level = [&](float start) {
        PextLevel l;
        l.signon = {spawnbaseline3(p, 1, {.model = 2}), spawnbaseline3(p, 2, {.originXY = {{80, 80}}, .model = 4})};
        l.spawn = {updatestatbyte(0, 100), updatestatbyte(2, 3)};
        for (int i = 0; i < 60; ++i) {
            const float time = start + 0.05f * static_cast<float>(i);
            std::vector<DeltaUpdate> entries;
            if (i == 0) entries = {removal(0), {.entity = 1, .delta = {.reset = true}}, {.entity = 2, .delta = {.reset = true}}};
            entries.push_back({.entity = 1, .delta = {.originXY = {{i * 8.0, i * 4.0}}}});
            if (i % 7 == 3) entries.push_back({.entity = 2, .delta = {.frame = static_cast<uint16_t>(i)}});
            std::vector<Bytes> after;
            if (i % 11 == 5) after.push_back(centerprint("hello"));
            if (i == 50) after.push_back(intermission());
            l.frames.push_back(frameBlock(p, time, entries, {updatestatbyte(6, static_cast<uint8_t>(i))}, after));
        }
        return pextLevelBlocks(p, l);
    };
    std::vector<Block> blocks = level(1.4f);
    const std::vector<Block> second = level(1.4f);
    blocks.insert(blocks.end(), second.begin() + 1, second.end());
    blocks.push_back(block({disconnect()}));
    return demoFile(blocks);
}

class CombinedSwitches : public ::testing::TestWithParam<std::string> {};

// --protocol with another switch gives what the switch gives on the demo converted first.
TEST_P(CombinedSwitches, ActOnTheConvertedDemo) {
    const std::string& other = GetParam();
    for (uint32_t target : {15u, 999u}) {
        TempDir dir;
        dir.writeFile("in.dem", busyDemo());
        const RunResult converted = runVistrim(dir, {"--protocol", std::to_string(target), "in.dem", "converted.dem"});
        ASSERT_EQ(converted.status, 0) << converted.err;
        const RunResult then = runVistrim(dir, {other, "converted.dem", "then.dem"});
        ASSERT_EQ(then.status, 0) << then.err;
        const RunResult together = runVistrim(dir, {"--protocol", std::to_string(target), other, "in.dem", "together.dem"});
        ASSERT_EQ(together.status, 0) << together.err;
        EXPECT_EQ(dir.readFile("together.dem"), dir.readFile("then.dem")) << other << " " << target;
        EXPECT_EQ(dir.readFile("in.dem"), busyDemo());
    }
}

INSTANTIATE_TEST_SUITE_P(RewritingSwitches, CombinedSwitches,
                         ::testing::Values("-c", "-f10", "-o1", "-2:3", "-t", "-v", "-e", "-b", "-n", "-d", "-u3",
                                           "--sounds", "-V0.5"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// Each level's part is the part that --split makes of the converted demo.
TEST(CombinedSwitchesSplit, ThePartsAreThoseOfTheConvertedDemo) {
    TempDir dir;
    dir.writeFile("in.dem", busyDemo());
    ASSERT_EQ(runVistrim(dir, {"--protocol", "666", "in.dem", "mid.dem"}).status, 0);
    ASSERT_EQ(runVistrim(dir, {"--split", "mid.dem"}).status, 0);
    const RunResult run = runVistrim(dir, {"--protocol", "666", "--split", "in.dem"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, crlf({"processing in.dem", "writing to in-01-e1m1.dem", "writing to in-02-e1m1.dem"}));
    EXPECT_EQ(dir.readFile("in-01-e1m1.dem"), dir.readFile("mid-01-e1m1.dem"));
    EXPECT_EQ(dir.readFile("in-02-e1m1.dem"), dir.readFile("mid-02-e1m1.dem"));
    EXPECT_EQ(dir.readFile("in.dem"), busyDemo());
}

// ---- a long sign-on

// A sign-on block whose plain form is longer than a reader reads is cut into two at a message
// boundary, with the same camera; the blocks after the sign-on stay one for one.
TEST(ConvertedSignOn, ALongOneTakesTwoBlocks) {
    const PextProtocol& p = PortA999;
    std::vector<Bytes> baselines;
    for (uint32_t number = 2; number < 3002; ++number) {
        baselines.push_back(spawnbaseline3(p, number, {.originXY = {{number * 8.5, 4.0}}, .originZ = 8, .model = 4}));
    }
    const Bytes input = demoFile(pextLevelBlocks(p, {.signon = baselines,
                                                      .frames = {frameBlock(p, 1.5f, {removal(0), shownEntity(2, {})}),
                                                                 frameBlock(p, 1.6f, {})}}));
    const Conversion converted = convertDemo(input, 999);
    ASSERT_EQ(converted.run.status, 0) << converted.run.err;
    const std::vector<Block> in = readBlocks(input);
    const std::vector<Block> out = readBlocks(converted.output);
    ASSERT_EQ(out.size(), in.size() + 1);
    EXPECT_GT(out[2].payload.size(), 60000u);
    EXPECT_LE(out[2].payload.size(), 64000u);
    EXPECT_EQ(out[2].payload.size() + out[3].payload.size(), 3000u * 25 + 2);
    size_t baselineCount = 0;
    for (size_t block : {2u, 3u}) {
        for (const WalkedMessage& message : messagesOfBlock(converted.output, block)) baselineCount += message.id == IdSpawnBaseline;
    }
    EXPECT_EQ(baselineCount, 3000u);
    EXPECT_EQ(firstFrameDifference(viewerFrames(input, 999), plainFrames(converted.output)), "");
}

}  // namespace
}  // namespace vistrim::test
