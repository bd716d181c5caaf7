// --protocol on built demos with deltas: every part of the delta that the ports write reaches
// the plain frame as a plain client reads it, in every target, from every form the ports record;
// baselines and statics take their plain forms; a frame whose list goes on in the next block is
// written whole in its first block.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/client_frames.h"
#include "tests/support/conversion_fixtures.h"
#include "tests/support/later_fixtures.h"
#include "tests/support/pext_fixtures.h"

namespace vistrim::test {
namespace {

constexpr uint32_t Ogre = 2;  // the entity each case changes
constexpr uint16_t OgreModel = 4;

const PextProtocol Sources[] = {PortA15, PortB666, PortA999, DeltasOnly999, EveryBit999};

// A field the converted update of the ogre carries, and its value: a coordinate or an angle as
// the reader decodes it, every other field as the wire holds it.
struct Expected {
    Field field;
    double value;
};

struct DeltaCase {
    std::string name = "";
    Delta delta = {};                   // the ogre's change in the second frame
    std::vector<Expected> later = {};   // what its update carries in 666 and 999
    std::vector<Expected> p15 = {};     // ... and in 15
    bool shown = true;                  // it has an update at all
    bool shownIn15 = true;
    std::string losses15 = "";          // the line after the demo, empty for none
    std::string lossesLater = "";
    uint32_t extraFlags = 0;            // flag bits of the update that bring no field
};

void PrintTo(const DeltaCase& c, std::ostream* out) { *out << c.name; }

const std::vector<DeltaCase>& deltaCases() {
    static const std::vector<DeltaCase> cases = {
        {.name = "frame", .delta = {.frame = 5}, .later = {{Field::Frame, 5}}, .p15 = {{Field::Frame, 5}}},
        {.name = "frame_above_255",
         .delta = {.wideNumbers = true, .frame = 300},
         .later = {{Field::Frame, 44}, {Field::Frame2, 1}},
         .p15 = {{Field::Frame, 44}},
         .losses15 = "dropped or rounded for protocol 15: frames 1"},
        {.name = "origin",
         .delta = {.originXY = {{1600, -400}}, .originZ = 16},
         .later = {{Field::OriginX, 200}, {Field::OriginY, -50}, {Field::OriginZ, 2}},
         .p15 = {{Field::OriginX, 200}, {Field::OriginY, -50}, {Field::OriginZ, 2}}},
        {.name = "angles",
         .delta = {.anglesXZ = {{45, -11.25}}, .angleY = 90},
         .later = {{Field::Angle1, 45}, {Field::Angle2, 90}, {Field::Angle3, -11.25}},
         .p15 = {{Field::Angle1, 45}, {Field::Angle2, 90}, {Field::Angle3, -11.25}}},
        {.name = "effects", .delta = {.effects = 8}, .later = {{Field::Effects, 8}}, .p15 = {{Field::Effects, 8}}},
        {.name = "effects_beyond_a_byte",
         .delta = {.effects = 0x1208, .effectsBytes = 2},
         .later = {{Field::Effects, 8}},
         .p15 = {{Field::Effects, 8}},
         .losses15 = "dropped or rounded for protocol 15: effects bits 1",
         .lossesLater = "dropped or rounded for protocol N: effects bits 1"},
        {.name = "model", .delta = {.model = 5}, .later = {{Field::ModelIndex, 5}}, .p15 = {{Field::ModelIndex, 5}}},
        {.name = "skin", .delta = {.skin = 2}, .later = {{Field::Skin, 2}}, .p15 = {{Field::Skin, 2}}},
        {.name = "colormap", .delta = {.colormap = 1}, .later = {{Field::Colormap, 1}}, .p15 = {{Field::Colormap, 1}}},
        {.name = "colormap_beyond_maxclients",
         .delta = {.colormap = 3},
         .losses15 = "dropped or rounded for protocol 15: colormaps 1",
         .lossesLater = "dropped or rounded for protocol N: colormaps 1"},
        {.name = "step", .delta = {.entityFlags = 0x01}, .extraFlags = EntityUpdateNew},
        {.name = "view_model",
         .delta = {.entityFlags = 0x04},
         .shown = false,
         .shownIn15 = false,
         .losses15 = "dropped or rounded for protocol 15: view models 1",
         .lossesLater = "dropped or rounded for protocol N: view models 1"},
        {.name = "exterior_model", .delta = {.entityFlags = 0x08}, .shown = false, .shownIn15 = false},
        {.name = "colour_pair",
         .delta = {.colormap = 0x2B, .entityFlags = 0x20},
         .losses15 = "dropped or rounded for protocol 15: colormaps 1",
         .lossesLater = "dropped or rounded for protocol N: colormaps 1"},
        // The wire holds the alpha less one.
        {.name = "alpha",
         .delta = {.alpha = 99},
         .later = {{Field::Alpha, 100}},
         .losses15 = "dropped or rounded for protocol 15: alpha 1"},
        {.name = "invisible", .delta = {.alpha = 0}, .later = {{Field::Alpha, 1}}, .shownIn15 = false},
        {.name = "scale",
         .delta = {.scale = 32},
         .later = {{Field::Scale, 32}},
         .losses15 = "dropped or rounded for protocol 15: scale 1"},
        {.name = "tag",
         .delta = {.tag = {{1, 0}}},
         .shown = false,
         .shownIn15 = false,
         .losses15 = "dropped or rounded for protocol 15: tagged entities 1",
         .lossesLater = "dropped or rounded for protocol N: tagged entities 1"},
        {.name = "trail",
         .delta = {.trail = 5},
         .losses15 = "dropped or rounded for protocol 15: trail effects 1",
         .lossesLater = "dropped or rounded for protocol N: trail effects 1"},
        {.name = "colour_tint",
         .delta = {.colorTint = {{64, 32, 32}}},
         .losses15 = "dropped or rounded for protocol 15: colour tint 1",
         .lossesLater = "dropped or rounded for protocol N: colour tint 1"},
    };
    return cases;
}

// The level: the player and the ogre come with the first "remove every entity", the ogre changes
// in the second frame, and the third changes nothing.
Bytes caseDemo(const PextProtocol& p, const Delta& change) {
    PextLevel level;
    level.signon = {spawnbaseline3(p, 1, {.model = 2, .colormap = 1}),
                    spawnbaseline3(p, Ogre, {.originXY = {{800, 1600}}, .originZ = 240, .model = OgreModel})};
    if (p.predictionInfo()) level.spawn = {updatestatbyte(0, 100), updatestatbyte(2, 3), updatestat(15, 4353)};
    level.frames = {
        frameBlock(p, 1.5f, {removal(0), {.entity = 1, .delta = {.reset = true, .originXY = {{80, 80}}}},
                             {.entity = Ogre, .delta = {.reset = true}}}),
        frameBlock(p, 1.6f, {{.entity = Ogre, .delta = change}}),
        frameBlock(p, 1.7f, {}),
    };
    return demoFile(pextLevelBlocks(p, level));
}

std::string withProtocol(std::string line, uint32_t target) {
    const size_t at = line.find("protocol N");
    if (at != std::string::npos) line.replace(at + 9, 1, std::to_string(target));
    return line;
}

class DeltaParts : public ::testing::TestWithParam<std::tuple<PextProtocol, uint32_t, DeltaCase>> {};

TEST_P(DeltaParts, ReachThePlainFrame) {
    const auto& [source, target, c] = GetParam();
    const Bytes input = caseDemo(source, c.delta);
    const Conversion converted = convertDemo(input, target);
    ASSERT_EQ(converted.run.status, 0) << converted.run.err;
    const std::string losses = withProtocol(target == 15 ? c.losses15 : c.lossesLater, target);
    std::vector<std::string> lines = {"processing in.dem", "writing to outfile out.dem"};
    if (!losses.empty()) lines.push_back(losses);
    std::string expectedOut;
    for (const std::string& line : lines) expectedOut += line + "\r\n";
    EXPECT_EQ(converted.run.out, expectedOut);
    EXPECT_EQ(firstFrameDifference(viewerFrames(input, target), plainFrames(converted.output)), "");

    // Block 5 holds the second frame; the third repeats it.
    const std::vector<WalkedMessage> second = messagesOfBlock(converted.output, 5);
    const std::optional<WalkedMessage> update = updateOf(second, Ogre);
    const bool shown = target == 15 ? c.shownIn15 : c.shown;
    ASSERT_EQ(update.has_value(), shown);
    if (!shown) return;
    const Message message = decoded(*update);
    const std::vector<Expected>& fields = target == 15 ? c.p15 : c.later;
    for (const Expected& expected : fields) {
        ASSERT_TRUE(message.has(expected.field)) << static_cast<int>(expected.field);
        const Encoding encoding = message.specOf(expected.field)->encoding;
        const double value = encoding == Encoding::Coord || encoding == Encoding::Angle
                                 ? message.real(expected.field)
                                 : static_cast<double>(message.integer(expected.field));
        EXPECT_EQ(value, expected.value) << static_cast<int>(expected.field);
    }
    // Nothing else differs from the ogre's baseline.
    const int fieldCount = std::popcount(message.present) - (message.flags > 0xFF ? 1 : 0) -
                           (message.flags > 0xFFFF ? 1 : 0) - 1;
    EXPECT_EQ(fieldCount, static_cast<int>(fields.size()));
    EXPECT_EQ(message.flags & EntityUpdateNew, c.extraFlags);
    EXPECT_EQ(messagesOfBlock(converted.output, 6).size(), second.size());
}

INSTANTIATE_TEST_SUITE_P(EveryPart, DeltaParts,
                         ::testing::Combine(::testing::ValuesIn(Sources), ::testing::Values(15u, 666u, 999u),
                                            ::testing::ValuesIn(deltaCases())),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_to_" + std::to_string(std::get<1>(info.param)) +
                                    "_" + std::get<2>(info.param).name;
                         });

}  // namespace
}  // namespace vistrim::test

namespace vistrim::test {
namespace {

// ---- baselines and statics

struct SignonCase {
    std::string name = "";
    Bytes message = {};                    // spawnbaseline3 or spawnstatic3 of entity 2 (or a static)
    uint8_t id15 = 0;                      // the plain message in 15 (0: none)
    uint8_t idLater = 0;                   // ... in 666 and 999
    std::vector<Expected> fields15 = {};   // what it carries
    std::vector<Expected> fieldsLater = {};
    std::string losses15 = "";
    std::string lossesLater = "";
};

void PrintTo(const SignonCase& c, std::ostream* out) { *out << c.name; }

const PextProtocol& signonSource() { return PortA999; }

std::vector<SignonCase> signonCases() {
    const PextProtocol& p = signonSource();
    const Delta plain = {.frame = 2, .originXY = {{800, -1600}}, .originZ = 64, .anglesXZ = {{0, 0}}, .angleY = 90,
                         .model = 4, .skin = 1, .colormap = 1};
    Delta portA = plain;
    portA.scale = 0;
    portA.colorTint = {{0, 0, 0}};
    const std::vector<Expected> plainFields = {{Field::ModelIndex, 4}, {Field::Frame, 2},   {Field::Colormap, 1},
                                               {Field::Skin, 1},       {Field::OriginX, 100}, {Field::OriginY, -200},
                                               {Field::OriginZ, 8},    {Field::AngleY, 90}};
    auto with = [&](std::vector<Expected> fields, std::vector<Expected> more) {
        for (const Expected& changed : more) {
            std::erase_if(fields, [&](const Expected& field) { return field.field == changed.field; });
            fields.push_back(changed);
        }
        return fields;
    };
    Delta wideFrame = plain;
    wideFrame.wideNumbers = true;
    wideFrame.frame = 300;
    Delta alpha = plain;
    alpha.alpha = 99;
    Delta scale = plain;
    scale.scale = 32;
    Delta wideModel = plain;
    wideModel.wideNumbers = true;
    wideModel.model = 300;
    Delta invisible = plain;
    invisible.alpha = 0;
    Delta effects = plain;
    effects.effects = 8;
    return {
        {"baseline", spawnbaseline3(p, Ogre, plain), IdSpawnBaseline, IdSpawnBaseline, plainFields, plainFields},
        // Port A's record gives every baseline scale 0 and tint 0 0 0: the defaults.
        {"baseline_of_port_a", spawnbaseline3(p, Ogre, portA), IdSpawnBaseline, IdSpawnBaseline, plainFields,
         plainFields},
        // Each plain form that cannot hold it counts: the baseline, and the updates that carry it on.
        {"baseline_frame_above_255", spawnbaseline3(p, Ogre, wideFrame), IdSpawnBaseline, IdSpawnBaseline2,
         with(plainFields, {{Field::Frame, 0}}), with(plainFields, {{Field::Frame, 300}}),
         "dropped or rounded for protocol 15: frames 2", ""},
        {"baseline_alpha", spawnbaseline3(p, Ogre, alpha), IdSpawnBaseline, IdSpawnBaseline2, plainFields,
         with(plainFields, {{Field::Alpha, 100}}), "dropped or rounded for protocol 15: alpha 3", ""},
        {"baseline_scale", spawnbaseline3(p, Ogre, scale), IdSpawnBaseline, IdSpawnBaseline2, plainFields,
         with(plainFields, {{Field::Scale, 32}}), "dropped or rounded for protocol 15: scale 3", ""},
        {"baseline_model_above_255", spawnbaseline3(p, Ogre, wideModel), 0, IdSpawnBaseline2, {},
         with(plainFields, {{Field::ModelIndex, 300}})},
        {"baseline_of_nothing", spawnbaseline3(p, Ogre, {.scale = 0, .colorTint = {{0, 0, 0}}}), 0, 0},
        {"static", spawnstatic3(p, plain), IdSpawnStatic, IdSpawnStatic, plainFields, plainFields},
        {"static_without_model", spawnstatic3(p, {.frame = 2}), 0, 0},
        {"static_invisible", spawnstatic3(p, invisible), 0, 0},
        {"static_frame_above_255", spawnstatic3(p, wideFrame), 0, IdSpawnStatic2, {},
         with(plainFields, {{Field::Frame, 300}}),
         "dropped or rounded for protocol 15: statics 1", ""},
        {"static_effects", spawnstatic3(p, effects), IdSpawnStatic, IdSpawnStatic, plainFields, plainFields,
         "dropped or rounded for protocol 15: effects bits 1", "dropped or rounded for protocol N: effects bits 1"},
    };
}

class SignonForms : public ::testing::TestWithParam<std::tuple<uint32_t, SignonCase>> {};

TEST_P(SignonForms, TakeTheirPlainForms) {
    const auto& [target, c] = GetParam();
    const PextProtocol& p = signonSource();
    PextLevel level;
    std::vector<std::string> models = levelModels();
    for (int i = static_cast<int>(models.size()); i < 300; ++i) models.push_back("progs/m" + std::to_string(i) + ".mdl");
    level.models = models;
    level.signon = {spawnbaseline3(p, 1, {.model = 2}), c.message};
    level.frames = {frameBlock(p, 1.5f, {removal(0), {.entity = 1, .delta = {.reset = true}},
                                         {.entity = Ogre, .delta = {.reset = true}}}),
                    frameBlock(p, 1.6f, {{.entity = Ogre, .delta = {.frame = 7}}})};
    const Bytes input = demoFile(pextLevelBlocks(p, level));
    Conversion converted = convertDemo(input, target);
    // 300 names are more than protocol 15 holds: the case of the large model needs them.
    if (target == 15) {
        ASSERT_EQ(converted.run.status, 1);
        EXPECT_EQ(converted.run.err, "vistrim: cannot convert in.dem to protocol 15: block 1: 300 model names: "
                                     "protocol 15 holds at most 255\r\n");
        level.models.resize(levelModels().size());
        Conversion fewer = convertDemo(demoFile(pextLevelBlocks(p, level)), 15);
        if (c.name == "baseline_model_above_255") {
            EXPECT_EQ(fewer.run.status, 1);
            EXPECT_EQ(fewer.run.err, "vistrim: cannot convert in.dem to protocol 15: block 2: model number 300: "
                                     "protocol 15 holds at most 255\r\n");
            return;
        }
        ASSERT_EQ(fewer.run.status, 0) << fewer.run.err;
        converted = std::move(fewer);
    }
    ASSERT_EQ(converted.run.status, 0) << converted.run.err;
    const std::string losses = withProtocol(target == 15 ? c.losses15 : c.lossesLater, target);
    EXPECT_EQ(converted.run.out, crlf({"processing in.dem", "writing to outfile out.dem"}) +
                                     (losses.empty() ? "" : losses + "\r\n"));
    EXPECT_EQ(firstFrameDifference(viewerFrames(input, target), plainFrames(converted.output)), "");

    // The signon block: the player's baseline, then the one of the case, then signonnum.
    const std::vector<WalkedMessage> signon = messagesOfBlock(converted.output, 2);
    const uint8_t id = target == 15 ? c.id15 : c.idLater;
    ASSERT_EQ(signon.size(), id == 0 ? 2u : 3u);
    if (id == 0) return;
    ASSERT_EQ(signon[1].id, id);
    const Message message = decoded(signon[1]);
    for (const Expected& expected : target == 15 ? c.fields15 : c.fieldsLater) {
        ASSERT_TRUE(message.has(expected.field)) << static_cast<int>(expected.field);
        const Encoding encoding = message.specOf(expected.field)->encoding;
        const double value = encoding == Encoding::Coord || encoding == Encoding::Angle
                                 ? message.real(expected.field)
                                 : static_cast<double>(message.integer(expected.field));
        EXPECT_EQ(value, expected.value) << static_cast<int>(expected.field);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryForm, SignonForms,
                         ::testing::Combine(::testing::Values(15u, 666u, 999u), ::testing::ValuesIn(signonCases())),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// ---- frames and the player

// A long list is split over several updateentities of the same time, in following blocks: the
// frame is written whole where it begins, and the blocks it went on in keep their other messages.
TEST(ConvertedFrames, AListSplitOverBlocksIsWrittenWholeInItsFirstBlock) {
    const PextProtocol& p = PortA999;
    PextLevel level;
    level.signon = {spawnbaseline3(p, 1, {.model = 2})};
    std::vector<DeltaUpdate> first = {removal(0), {.entity = 1, .delta = {.reset = true}}};
    std::vector<DeltaUpdate> rest;
    for (uint32_t number = 10; number < 20; ++number) {
        (number < 15 ? first : rest).push_back({.entity = number, .delta = {.reset = true, .originXY = {{number * 80.0, 0}}, .model = 4}});
    }
    level.frames = {frameBlock(p, 1.5f, first), frameBlock(p, 1.5f, rest, {}, {print("after\n")}),
                    frameBlock(p, 1.5f, {{.entity = 21, .delta = {.reset = true, .model = 5}}}),
                    frameBlock(p, 1.6f, {{.entity = 10, .delta = {.frame = 3}}})};
    const Bytes input = demoFile(pextLevelBlocks(p, level));
    for (uint32_t target : {15u, 666u, 999u}) {
        const Conversion converted = convertDemo(input, target);
        ASSERT_EQ(converted.run.status, 0) << converted.run.err;
        const std::vector<Block> blocks = readBlocks(converted.output);
        ASSERT_EQ(blocks.size(), 8u);
        std::vector<uint32_t> updated;
        for (const WalkedMessage& message : messagesOfBlock(converted.output, 4)) {
            if (isEntityUpdate(message.id)) updated.push_back(static_cast<uint32_t>(decoded(message).integer(Field::Entity)));
        }
        EXPECT_EQ(updated, (std::vector<uint32_t>{1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21})) << target;
        EXPECT_EQ(blocks[5].payload, print("after\n")) << target;
        EXPECT_EQ(blocks[6].payload, nop()) << target;
        EXPECT_EQ(firstFrameDifference(viewerFrames(input, target), plainFrames(converted.output)), "") << target;
    }
}

// Removals, "remove every entity" and resets change what the plain frames show; an entity that is
// updated without a reset while it is not known starts from its baseline.
TEST(ConvertedFrames, EntitiesComeAndGoAsTheDeltasSay) {
    for (const PextProtocol& p : Sources) {
        PextLevel level;
        level.signon = {spawnbaseline3(p, 1, {.model = 2}), spawnbaseline3(p, 3, {.frame = 1, .model = 4})};
        level.frames = {
            frameBlock(p, 1.5f, {{.entity = 3, .delta = {.reset = true}}}),  // before "remove every entity": nothing
            frameBlock(p, 1.6f, {removal(0), {.entity = 1, .delta = {.reset = true}}, {.entity = 3, .delta = {.reset = true}}}),
            frameBlock(p, 1.7f, {{.entity = 3, .delta = {.frame = 5}}, {.entity = 4, .delta = {.model = 4}}}),
            frameBlock(p, 1.8f, {removal(3)}),
            frameBlock(p, 1.9f, {{.entity = 3, .delta = {.skin = 1}}}),
            frameBlock(p, 2.0f, {{.entity = 3, .delta = {.reset = true, .frame = 7}}}),
            frameBlock(p, 2.1f, {removal(0), {.entity = 1, .delta = {.reset = true}}}),
            frameBlock(p, 2.2f, {}),
        };
        const Bytes input = demoFile(pextLevelBlocks(p, level));
        for (uint32_t target : {15u, 666u, 999u}) {
            const Conversion converted = convertDemo(input, target);
            ASSERT_EQ(converted.run.status, 0) << converted.run.err;
            const std::vector<ShownFrame> expected = viewerFrames(input, target);
            ASSERT_EQ(expected.size(), 7u);
            EXPECT_EQ(expected[2].entities.size(), 2u);  // entity 3 removed: the player and entity 4
            EXPECT_EQ(expected[3].entities.at(3).frame, 1u);  // back from its baseline
            EXPECT_EQ(expected[5].entities.size(), 1u);  // the player alone again
            EXPECT_EQ(firstFrameDifference(expected, plainFrames(converted.output)), "") << p.name << " " << target;
            // The frame before "remove every entity" has no entity in it, and the sign-on ends after it.
            EXPECT_FALSE(updateOf(messagesOfBlock(converted.output, 4), 3));
            EXPECT_TRUE(updateOf(messagesOfBlock(converted.output, 5), 3));
        }
    }
}

// Under prediction info the player's clientdata moves with entity 1's velocity and flags.
TEST(ConvertedFrames, ThePlayersVelocityAndFooting) {
    const PextProtocol& p = PortA15;
    PextLevel level;
    level.signon = {spawnbaseline3(p, 1, {.model = 2})};
    level.spawn = {updatestatbyte(0, 100), updatestatbyte(16, 22), updatestatfloat(26, -2.5f)};
    level.frames = {
        frameBlock(p, 1.5f, {removal(0), {.entity = 1, .delta = {.reset = true, .entityFlags = 0x80}}}),
        frameBlock(p, 1.6f, {{.entity = 1, .delta = {.prediction = Prediction{.velocityXY = {{3200, -1280}}, .velocityZ = 30000}, .entityFlags = 0}}}),
        frameBlock(p, 1.7f, {}),
    };
    const Conversion converted = convertDemo(demoFile(pextLevelBlocks(p, level)), 15);
    ASSERT_EQ(converted.run.status, 0) << converted.run.err;
    EXPECT_EQ(converted.run.out, crlf({"processing in.dem", "writing to outfile out.dem",
                                       "dropped or rounded for protocol 15: clamped values 1"}));
    const std::vector<WalkedMessage> standing = messagesOfBlock(converted.output, 4);
    const Message first = firstOf(standing, IdClientData);
    EXPECT_EQ(first.flags & (ClientDataStateB10 | 0xE0), ClientDataStateB10);
    EXPECT_EQ(first.integer(Field::Angle1), -2);  // the punch angle, cut toward zero
    const std::vector<WalkedMessage> moving = messagesOfBlock(converted.output, 5);
    const Message second = firstOf(moving, IdClientData);
    EXPECT_EQ(second.flags & ClientDataStateB10, 0u);
    // Eighths of a unit per second in sixteenths, cut toward zero; beyond a signed byte, its most.
    EXPECT_EQ(second.integer(Field::VelocityX), 25);
    EXPECT_EQ(second.integer(Field::VelocityY), -10);
    EXPECT_EQ(second.integer(Field::VelocityZ), 127);
    // The velocity stays that of the last delta, as the viewer keeps it.
    const std::vector<WalkedMessage> still = messagesOfBlock(converted.output, 6);
    EXPECT_EQ(firstOf(still, IdClientData).integer(Field::VelocityX), 25);
}

}  // namespace
}  // namespace vistrim::test
