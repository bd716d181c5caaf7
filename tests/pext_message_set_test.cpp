// The message set of the extension prefix: the state a prefixed serverinfo sets, the size of
// every message and delta part in the forms of each state, the messages without a layout, and
// the values the deltas and their entries decode to.
#include <gtest/gtest.h>

#include <random>

#include <string>
#include <vector>

#include "common/errors.h"
#include "format/entity_delta.h"
#include "format/message_set.h"
#include "tests/support/pext_fixtures.h"

namespace vistrim::test {
namespace {

// Protocols beside the ports' own: float angles and coordinates with deltas only, setangledelta
// alone, and the encoded solid size.
const PextProtocol DeltasFloat999{"deltas_float_999", LaterProtocol{"p999_flags_14", 999, 0x14}, 0, PextDeltas};
// This set leaves out the deltas as well as prediction info, so the same protocol also serves
// below as the one in which updatestatbyte has no layout.
const PextProtocol SetAngle666{"setangle_666", Protocol666, 0, PextSetAngleDelta};
// With this bit the first byte of the solid part decides its length: 2 stands alone, 16 has two
// more bytes after it and 32 has four, where PortB666 sends a plain word.
const PextProtocol Solid666{"solid_666", Protocol666, 0, PextDeltas | PextSolidEncoding};

Bytes join(std::initializer_list<Bytes> parts) { return concat(parts); }
Bytes zeros(size_t count) { return Bytes(count, 0); }

// A prefix serverinfo decodes in any state; the other messages in their protocol's.
struct PextSizeCase {
    // It becomes the last part of the test's name, so it must be unique in the table and hold just
    // letters, digits and underscores, as gtest demands of parameter names.
    const char* name;
    PextProtocol protocol;
    Bytes bytes;
    // The expected size counts the id byte. It must be at least 1, because the test cuts the bytes
    // at size - 1.
    uint32_t size;
};

// The status comes back through the parameter, so that a caller expecting a failure can ignore the
// returned message.
Message decodeIn(const PextProtocol& protocol, const Bytes& payload, DecodeStatus& status) {
    Message message;
    // stateOf supplies the protocol together with its extension sets, so no serverinfo has to be
    // decoded ahead of the message under test.
    status = decodeMessage(payload.data(), payload.size(), 0, stateOf(protocol), message);
    return message;
}

class PextSizeTest : public ::testing::TestWithParam<PextSizeCase> {};

TEST_P(PextSizeTest, DecodesToItsSize) {
    const PextSizeCase& c = GetParam();
    Bytes payload = c.bytes;
    payload.push_back(IdNop);  // the size does not run to the end of the payload
    // Starting from a failure means the check for Ok cannot pass unless decodeMessage really wrote
    // the status.
    DecodeStatus status = DecodeStatus::Damaged;
    const Message message = decodeIn(c.protocol, payload, status);
    ASSERT_EQ(status, DecodeStatus::Ok);
    EXPECT_EQ(message.size, c.size);
    uint32_t sized = 0;
    // sizeMessage is a second way to the same number and must agree with decodeMessage, here too
    // with the nop behind the message.
    EXPECT_EQ(sizeMessage(payload.data(), payload.size(), 0, stateOf(c.protocol), sized), DecodeStatus::Ok);
    EXPECT_EQ(sized, c.size);
    // Without its last byte, and with nothing behind it, the message must be reported as Damaged:
    // its layout is known but the bytes run out. The three bytes of frame_byte, for example, are
    // cut to two.
    const Bytes cut(c.bytes.begin(), c.bytes.begin() + (c.size - 1));
    decodeIn(c.protocol, cut, status);
    EXPECT_EQ(status, DecodeStatus::Damaged);
}

// A spawnstatic3 carries no entity number, so what follows its id is the delta alone and a part's
// size can be read off the total.
Bytes staticOf(const PextProtocol& protocol, const Delta& fields) { return spawnstatic3(protocol, fields); }

// Sizes of the delta rows add up as the id, one to four flags bytes and the part: frame_byte is 1
// + 1 + 1, frame_word 1 + 2 + 2, bones_of_a_count 1 + 3 + 30 and fatness 1 + 4 + 1.
// prediction_view_angles is 1 + 1 flags, 3 byte angles, 1 prediction flags and 6 for three short
// view angles, 12 in all. Without angles in the delta the view angles take no bytes, which leaves
// 3. In updateentities, removal(5) takes a word and removal(20000) three bytes.
const PextSizeCase PextSizeCases[] = {
    // Messages.
    {"serverinfo_both_pairs_and_gamedir", PortA15, pextServerinfo(PortA15, "L", {}, {}), 31},
    {"serverinfo_set_2_without_gamedir", DeltasOnly999, pextServerinfo(DeltasOnly999, "L", {}, {}), 23},
    {"time_with_ack", PortA15, timeWithAck(1.5f, 3), 7},
    {"time_without_prediction_info", DeltasOnly999, time(1.5f), 5},
    {"sound_plain", PortB666, pextSound(PortB666, {}), 11},
    {"sound_one_byte_more_flags", PortB666, pextSound(PortB666, {.extraFlags = 0x200}), 12},
    {"sound_two_bytes_more_flags", PortB666, pextSound(PortB666, {.extraFlags = 0x8000}), 13},
    {"sound_every_field", PortA999,
     pextSound(PortA999, {.vol = 200, .attenuation = 64, .speed = 90, .timeOffset = -5, .velocity = {{1, 2, 3}},
                          .pitch = 100, .largeEntity = true, .largeSound = true}),
     33},
    {"sound_in_15", PortA15, pextSound(PortA15, {.vol = 1, .largeSound = true}), 13},
    {"temp_entity_beam", PortA15, tempEntityBeam(PortA15, 5, 7, {}, {}), 16},
    {"temp_entity_beam_long_entity", PortA15, tempEntityBeam(PortA15, 9, 40000, {}, {}), 17},
    {"temp_entity_13_long_entity", PortA15, tempEntityBeam(PortA15, 13, 40000, {}, {}), 17},
    {"temp_entity_12_in_15", PortA15, join({{23, 12}, zeros(6 + 2)}), 10},
    {"temp_entity_rain", PortA999, tempEntityPrecipitation(PortA999, 55, {}, {}, {}, 10, 4), 41},
    {"temp_entity_snow", PortB666, tempEntityPrecipitation(PortB666, 56, {}, {}, {}, 10, 4), 23},
    {"updatestatbyte", PortB666, updatestatbyte(6, 25), 3},
    {"updatestatfloat", PortB666, updatestatfloat(0, 99.5f), 6},
    {"updatestatstring", PortB666, updatestatstring(40, "abc"), 6},
    {"precache", PortB666, precache(2, 300, "x"), 5},
    {"trailparticles", PortA999, trailparticles(PortA999, 1, 2, {}, {}), 29},
    {"pointparticles", PortA999, pointparticles(PortA999, 1, {}, {}, 3), 29},
    {"pointparticles1", PortA999, pointparticles1(PortA999, 1, {}), 15},
    {"voicechat", PortA15, voicechat(1, 2, 3, {9, 8, 7}), 9},
    {"setangledelta_short", SetAngle666, setangledelta(SetAngle666, 90, 0, -45), 7},
    {"setangledelta_float", EveryBit999, setangledelta(EveryBit999, 90, 0, -45), 13},
    {"spawnstatic3", PortB666, spawnstatic3(PortB666, {.model = 5}), 4},
    {"spawnbaseline3", PortA999, spawnbaseline3(PortA999, 3, {.originXY = {{8, 16}}, .originZ = 24}), 16},
    {"spawnbaseline3_long_entity", PortA999, spawnbaseline3(PortA999, 40000, {.originZ = 24}), 9},
    {"updateentities", PortA999,
     updateentities(PortA999, 2.0f, {removal(5), removal(20000), {.entity = 1, .delta = {.frame = 3}}}), 18},
    {"updateentities_without_ack", DeltasOnly999, updateentities(DeltasOnly999, 2.0f, {}), 7},
    {"updateentities_remove_all", PortB666, updateentities(PortB666, 2.0f, {removal(0)}), 11},
    // Delta parts, each alone in a spawnstatic3 (the id and the delta's flag bytes included).
    {"frame_byte", PortB666, staticOf(PortB666, {.frame = 3}), 3},
    {"frame_word", PortB666, staticOf(PortB666, {.wideNumbers = true, .frame = 300}), 5},
    {"origin_xy_float", PortA999, staticOf(PortA999, {.originXY = {{8, 16}}}), 10},
    {"origin_xy_short", PortB666, staticOf(PortB666, {.originXY = {{8, 16}}}), 6},
    {"angles_short", PortA999, staticOf(PortA999, {.anglesXZ = {{10, 20}}, .angleY = 30}), 8},
    {"angles16_short_beside_prediction", DeltasOnly999,
     staticOf(DeltasOnly999, {.anglesXZ = {{10, 20}}, .angleY = 30, .prediction = Prediction{}}), 9},
    {"angles16_float_beside_prediction", DeltasFloat999,
     staticOf(DeltasFloat999, {.anglesXZ = {{10, 20}}, .angleY = 30, .prediction = Prediction{}}), 15},
    {"angles_of_the_protocol_with_prediction_info", PortB666,
     staticOf(PortB666, {.anglesXZ = {{10, 20}}, .angleY = 30, .prediction = Prediction{}}), 6},
    {"effects_byte", PortB666, staticOf(PortB666, {.effects = 8}), 3},
    {"effects_word", PortB666, staticOf(PortB666, {.effects = 300, .effectsBytes = 2}), 7},
    {"effects_long", PortB666, staticOf(PortB666, {.effects = 70000, .effectsBytes = 4}), 9},
    {"prediction_every_field_and_weapon_frame", DeltasOnly999,
     staticOf(DeltasOnly999, {.prediction = Prediction{.forward = 1, .side = 2, .up = 3, .moveType = 4,
                                                        .velocityXY = {{5, 6}}, .velocityZ = 7, .age = 8,
                                                        .weaponFrame = Bytes{9}}}),
     18},
    {"prediction_weapon_frame_of_two_bytes", DeltasOnly999,
     staticOf(DeltasOnly999, {.prediction = Prediction{.weaponFrame = Bytes{0x85, 1}}}), 5},
    {"prediction_view_angles", PortB666,
     staticOf(PortB666, {.anglesXZ = {{10, 20}}, .angleY = 30,
                         .prediction = Prediction{.viewAnglesXZ = {{1, 2}}, .viewAngleY = 3}}),
     12},
    {"prediction_view_angles_without_the_delta_angles", PortB666, {21, 0x40, 0x80}, 3},
    {"model_skin_colormap", PortB666, staticOf(PortB666, {.model = 1, .skin = 2, .colormap = 3}), 6},
    {"model_skin_words", PortB666, staticOf(PortB666, {.wideNumbers = true, .model = 300, .skin = 2}), 7},
    {"solid_word", PortB666, staticOf(PortB666, {.solid = Bytes{1, 2}}), 5},
    {"solid_encoded_small", Solid666, staticOf(Solid666, {.solid = Bytes{2}}), 4},
    {"solid_encoded_word", Solid666, staticOf(Solid666, {.solid = Bytes{16, 1, 2}}), 6},
    {"solid_encoded_long", Solid666, staticOf(Solid666, {.solid = Bytes{32, 1, 2, 3, 4}}), 8},
    {"entity_flags", PortB666, staticOf(PortB666, {.entityFlags = 1}), 4},
    {"alpha_and_scale", PortB666, staticOf(PortB666, {.alpha = 1, .scale = 16}), 6},
    {"bones_of_a_count", PortB666, staticOf(PortB666, {.bones = join({{0x80, 2}, zeros(28)})}), 34},
    {"bones_byte_and_word", PortB666, staticOf(PortB666, {.bones = Bytes{0x40, 1, 2, 3}}), 8},
    {"bones_both", PortB666, staticOf(PortB666, {.bones = join({{0xC0, 1}, zeros(14), {1, 2, 3}})}), 23},
    {"draw_flags", PortB666, staticOf(PortB666, {.drawFlags = Bytes{3}}), 5},
    {"draw_flags_with_absolute_light", PortB666, staticOf(PortB666, {.drawFlags = Bytes{7, 200}}), 6},
    {"tag", PortB666, staticOf(PortB666, {.tag = {{5, 2}}}), 7},
    {"tag_long_entity", PortB666, staticOf(PortB666, {.tag = {{40000, 2}}}), 8},
    {"light", PortB666, staticOf(PortB666, {.light = zeros(10)}), 14},
    {"trail", PortB666, staticOf(PortB666, {.trail = 7}), 6},
    {"trail_and_emit", PortB666, staticOf(PortB666, {.trail = 7, .emit = 9}), 8},
    {"color_tint", PortB666, staticOf(PortB666, {.colorTint = {{1, 2, 3}}}), 8},
    {"glow", PortB666, staticOf(PortB666, {.glow = {{1, 2, 3, 4, 5}}}), 10},
    {"fatness", PortB666, staticOf(PortB666, {.fatness = 4}), 6},
    {"second_model_byte", PortB666, staticOf(PortB666, {.model2 = 4}), 6},
    {"second_model_word", PortB666, staticOf(PortB666, {.wideNumbers = true, .model2 = 400}), 7},
    {"gravity_direction", PortB666, staticOf(PortB666, {.gravityDir = {{1, 2}}}), 7},
};

INSTANTIATE_TEST_SUITE_P(Pext, PextSizeTest, ::testing::ValuesIn(PextSizeCases),
                         [](const ::testing::TestParamInfo<PextSizeCase>& info) {
                             return std::string(info.param.name);
                         });

// Messages, delta bits and encodings without a layout: where they end cannot be found.
TEST(PextMessageSet, WithoutALayout) {
    struct Case {
        const char* name;
        PextProtocol protocol;
        Bytes bytes;
    };
    // Three reasons lead to NoLayout here: an id that is not laid out even with the prefix, a flag
    // or encoding inside a known message whose length is unknown, and a message whose extension
    // bit the protocol lacks. In the last group the bytes may be built with another protocol, as
    // for updateentities, since the decoder has to refuse the message whatever its form.
    const Case cases[] = {
        {"client-side entities", PortA15, {58, 1, 2, 3}},
        {"a client-side script event", PortA15, {83, 1, 2, 3}},
        {"delta bit 0x40000000", PortB666, staticOf(PortB666, {.extraFlags = 0x40000000})},
        {"delta bit 0x80000000", PortB666, staticOf(PortB666, {.extraFlags = 0x80000000})},
        {"a bone flag of bits 0 to 5", PortB666, staticOf(PortB666, {.bones = Bytes{0x01}})},
        {"a solid encoding of 5", Solid666, staticOf(Solid666, {.solid = Bytes{5}})},
        {"a delta without a layout in updateentities", PortA999,
         updateentities(PortA999, 1.0f, {{.entity = 2, .delta = {.extraFlags = 0x40000000}}})},
        {"a sound flag without a known field", PortB666, pextSound(PortB666, {.extraFlags = 0x1000})},
        {"a sound flag past bit 31", PortB666, Bytes{6, 0x04, 0xF8, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a temp_entity kind past 13 in 15", PortA15, Bytes{23, 14, 0, 0, 0, 0, 0, 0}},
        {"voicechat without its bit", PortB666, voicechat(1, 2, 3, {})},
        {"setangledelta without its bit", PortB666, setangledelta(PortB666, 0, 0, 0)},
        {"updateentities without deltas", PextProtocol{"set_1_only", Protocol15, 0x40000000, 0},
         updateentities(DeltasOnly999, 1.0f, {})},
        {"updatestatbyte without deltas", SetAngle666, updatestatbyte(1, 2)},
        {"precache without a bit of set 2", PextProtocol{"set_1_only", Protocol15, 0x40000000, 0},
         precache(0, 1, "x")},
    };
    for (const Case& c : cases) {
        // Starting from Ok keeps a call that leaves the status alone from passing.
        DecodeStatus status = DecodeStatus::Ok;
        decodeIn(c.protocol, c.bytes, status);
        // NoLayout must be told apart from Damaged, which stands for a known layout whose bytes
        // run out. The expectation does not stop the loop, so one failing case does not hide those
        // after it.
        EXPECT_EQ(status, DecodeStatus::NoLayout) << c.name;
    }
}

// Without the prefix the ids of the prefix have no layout, as before.
TEST(PextMessageSet, TheIdsOfThePrefixHaveNoLayoutWithoutIt) {
    // None of these three states has an extension set, and they cover the default protocol, 666
    // and 999 with its flags.
    for (const ProtocolState& state : {ProtocolState{}, protocolOf(Protocol666), protocolOf(Protocol999Flags82)}) {
        for (uint8_t id : {51, 54, 58, 60, 61, 62, 66, 78, 79, 83, 84, 85, 86}) {
            // Forty bytes after the id keep a short payload from being the reason for the failure,
            // so the status speaks of the id itself.
            const Bytes payload = join({{id}, zeros(40)});
            Message message;
            EXPECT_EQ(decodeMessage(payload.data(), payload.size(), 0, state, message), DecodeStatus::NoLayout)
                << int(id) << " in " << state.protocol;
        }
        // And id 21 is the byte of spawnbinary.
        const Bytes spawnbinary = {21, 0x01, 0x02};
        Message message;
        ASSERT_EQ(decodeMessage(spawnbinary.data(), spawnbinary.size(), 0, state, message), DecodeStatus::Ok);
        // The two bytes behind the id are not consumed. With the deltas of the prefix the same id
        // 21 starts a spawnstatic3, so the state decides how it is read.
        EXPECT_EQ(message.size, 1u);
    }
}

TEST(PextMessageSet, DamagedPrefixes) {
    // The marker is whole, but just two of the four bytes of its value follow.
    const Bytes cutSet = {11, 0x46, 0x54, 0x45, 0x32, 0x28, 0x00};
    // The high bit of the flags byte announces another flags byte, which is not there.
    const Bytes cutDeltaFlags = {21, 0x80};
    // In a protocol without prediction info the time follows the id directly. Then come the word
    // for entity 1, its flags byte 0x01 and the frame 3, and the payload ends where the next entry
    // or the closing zero word should begin.
    const Bytes noEndWord = join({{86}, zeros(4), {0x01, 0x00, 0x01, 3}});
    for (const Bytes& bytes : {cutSet, cutDeltaFlags, noEndWord}) {
        Message message;
        EXPECT_EQ(decodeMessage(bytes.data(), bytes.size(), 0, stateOf(DeltasOnly999), message), DecodeStatus::Damaged);
    }
}

// The state passed in serves both to decode the serverinfo and as the one it is applied to, so a
// caller can show what a serverinfo replaces. The default stands for a demo's start.
ProtocolState afterServerinfo(const Bytes& serverinfo, ProtocolState state = {}) {
    Message message;
    // This has to be an EXPECT: gtest's ASSERT macros return without a value and do not compile in
    // a function that returns one.
    EXPECT_EQ(decodeMessage(serverinfo.data(), serverinfo.size(), 0, state, message), DecodeStatus::Ok);
    applyServerInfo(state, message, "x.dem");
    return state;
}

TEST(PextMessageSet, ServerinfoSetsTheExtensionSets) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        uint32_t set1;
        uint32_t set2;
    };
    // A pair replaces the value of its marker and is not merged with it: 0x08 followed by 0x02
    // gives 0x02 and not 0x0A. A set whose marker is not sent ends up as 0.
    const Case cases[] = {
        {"both", {{wire::Marker1, 0x40000000}, {wire::Marker2, 0x2B}}, 0x40000000, 0x2B},
        {"set 2 only", {{wire::Marker2, 0x28}}, 0, 0x28},
        {"set 2 first", {{wire::Marker2, 0x08}, {wire::Marker1, 1}}, 1, 0x08},
        {"the last pair of a marker holds", {{wire::Marker2, 0x08}, {wire::Marker2, 0x02}}, 0, 0x02},
        {"none", {}, 0, 0},
    };
    for (const Case& c : cases) {
        // The game directory follows when the set 2 that holds names prediction info.
        const std::optional<std::string> gamedir =
            (c.set2 & PextPredictionInfo) != 0 ? std::optional<std::string>("id1") : std::nullopt;
        // Each case starts from a fresh state, so no set can be left over from the case before it.
        const ProtocolState state =
            afterServerinfo(prefixedServerinfo(c.pairs, Protocol999Flags82, gamedir, "", {}, {}));
        EXPECT_EQ(state.extensions1, c.set1) << c.name;
        EXPECT_EQ(state.extensions2, c.set2) << c.name;
        // The protocol and its flags, which give the coordinate size, come after the pairs. They
        // are right only if exactly the pairs that were sent have been read.
        EXPECT_EQ(state.protocol, 999u) << c.name;
        EXPECT_EQ(state.coordSize, 4) << c.name;
    }
    // A serverinfo without the prefix clears them; a version keeps them.
    ProtocolState state = stateOf(PortA999);
    // The id is followed by the protocol as a little-endian long: 0x9A + 2 * 256 = 666.
    const Bytes version = {4, 0x9A, 0x02, 0, 0};
    Message message;
    ASSERT_EQ(decodeMessage(version.data(), version.size(), 0, state, message), DecodeStatus::Ok);
    applyVersion(state, message, "x.dem");
    EXPECT_EQ(state.protocol, 666u);
    EXPECT_EQ(state.extensions2, 0x2Bu);
    // The version replaces the protocol number alone. The coordinates stay at the four bytes of
    // 999, although a serverinfo of 666 would set two.
    EXPECT_EQ(state.coordSize, 4);
    // The old state goes in with its extension sets and must come out equal to the default one in
    // each of its fields, not just in the sets.
    state = afterServerinfo(laterServerinfo(Protocol15, "", {}, {}), state);
    EXPECT_EQ(state, ProtocolState{});
}

TEST(PextMessageSet, GameDirectoryComesWithPredictionInfo) {
    const Bytes with = pextServerinfo(PortB666, "Level", {"maps/e1m2.bsp"}, {});
    Message message;
    // The state decoded in has no extensions, so the bit that announces the game directory must
    // come from the pairs of this very serverinfo.
    ASSERT_EQ(decodeMessage(with.data(), with.size(), 0, ProtocolState{}, message), DecodeStatus::Ok);
    EXPECT_EQ(message.text(Field::GameDir), "id1");
    EXPECT_EQ(message.text(Field::Text), "Level");
    const Bytes without = pextServerinfo(DeltasOnly999, "Level", {}, {});
    ASSERT_EQ(decodeMessage(without.data(), without.size(), 0, ProtocolState{}, message), DecodeStatus::Ok);
    // The message object is the one used above, so this also shows that decoding again drops a
    // field of the earlier message. The level name must not be taken for the directory either.
    EXPECT_FALSE(message.has(Field::GameDir));
    EXPECT_EQ(message.text(Field::Text), "Level");
}

// The delta points into the bytes, which must stay alive.
EntityDelta decodedDelta(const PextProtocol& protocol, const Bytes& bytes) {
    EntityDelta delta;
    EXPECT_EQ(decodeEntityDelta(bytes.data(), bytes.data() + bytes.size(), stateOf(protocol), delta),
              DecodeStatus::Ok);
    // The end passed in is the end of the bytes, and the delta must reach it. A part read in a
    // form too short would leave bytes over even if its value came out right.
    EXPECT_EQ(delta.size, bytes.size());
    return delta;
}

TEST(PextMessageSet, DeltaValues) {
    const Bytes floats = delta(PortA999, {.frame = 7, .originXY = {{84, -16}}, .originZ = 1.0, .anglesXZ = {{90, -45}},
                                          .angleY = 180, .effects = 300, .effectsBytes = 2, .model = 76});
    EntityDelta d = decodedDelta(PortA999, floats);
    EXPECT_EQ(d.number(DeltaPart::Frame), 7u);
    EXPECT_EQ(d.origin(0), 10.5f);
    EXPECT_EQ(d.origin(1), -2.0f);
    EXPECT_EQ(d.origin(2), 0.125f);
    EXPECT_EQ(d.angle(0), 90.0f);
    EXPECT_EQ(d.angle(2), -45.0f);
    EXPECT_EQ(d.angle(1), -180.0f);  // a short of half a turn
    EXPECT_EQ(d.number(DeltaPart::Effects), 300u);
    EXPECT_EQ(d.number(DeltaPart::Model), 76u);
    EXPECT_FALSE(d.has(DeltaPart::Skin));

    // Beside a prediction block without prediction info the angles are angle16s, in float
    // angles floats of degrees.
    const Bytes angles16 = delta(DeltasFloat999, {.anglesXZ = {{12.5, 0}}, .angleY = -30,
                                                  .prediction = Prediction{.velocityXY = {{-80, 16}},
                                                                           .weaponFrame = Bytes{0x85, 2}}});
    d = decodedDelta(DeltasFloat999, angles16);
    EXPECT_EQ(d.angle(0), 12.5f);
    EXPECT_EQ(d.angle(1), -30.0f);
    EXPECT_EQ(d.predictionNumber(PredictionPart::VelocityXY, 0), -80);
    EXPECT_EQ(d.predictionNumber(PredictionPart::VelocityXY, 1), 16);
    // Bit 7 of the first byte says that the second follows: 5 and 2 shifted left by 7.
    EXPECT_EQ(d.predictionNumber(PredictionPart::WeaponFrame), 261);
    const Bytes shortAngles16 = delta(DeltasOnly999, {.anglesXZ = {{90, 0}}, .prediction = Prediction{}});
    d = decodedDelta(DeltasOnly999, shortAngles16);
    EXPECT_EQ(d.angle(0), 90.0f);
}

TEST(PextMessageSet, UpdateEntitiesEntries) {
    // The entries are picked for their encodings: 0 with the removal mark, 20000 and 70000, which
    // no longer fit the plain entity word, and 1, which does. The ack of 42 is sent because this
    // protocol has prediction info.
    const Bytes bytes = updateentities(PortB666, 3.5f,
                                       {removal(0), removal(20000), {.entity = 1, .delta = {.frame = 3}},
                                        {.entity = 70000, .delta = {.reset = true, .originZ = 16}}},
                                       42);
    Message message;
    ASSERT_EQ(decodeMessage(bytes.data(), bytes.size(), 0, stateOf(PortB666), message), DecodeStatus::Ok);
    EXPECT_EQ(message.integer(Field::Ack), 42);
    EXPECT_EQ(message.real(Field::Time), 3.5f);
    DeltaEntryCursor entries = deltaEntries(message);
    DeltaEntry entry;
    ASSERT_TRUE(entries.advance(entry));
    // A removal of entity 0 removes all entities. It must not be mistaken for the end of the list,
    // which is also a word with entity 0 but without the removal mark.
    EXPECT_EQ(entry.kind, DeltaEntry::Kind::RemoveAll);
    ASSERT_TRUE(entries.advance(entry));
    EXPECT_EQ(entry.kind, DeltaEntry::Kind::Remove);
    EXPECT_EQ(entry.entity, 20000u);
    ASSERT_TRUE(entries.advance(entry));
    EXPECT_EQ(entry.kind, DeltaEntry::Kind::Update);
    EXPECT_EQ(entry.entity, 1u);
    EXPECT_EQ(entry.delta.number(DeltaPart::Frame), 3u);
    ASSERT_TRUE(entries.advance(entry));
    // The number is above 65535, so it comes out right only if the bits beyond the first word are
    // added.
    EXPECT_EQ(entry.entity, 70000u);
    EXPECT_NE(entry.delta.flags & DeltaReset, 0u);
    EXPECT_EQ(entry.delta.origin(2), 2.0f);
    // The closing zero word ends the walk and is not handed out as an entry.
    EXPECT_FALSE(entries.advance(entry));
}

// --weird's rewrite: the model set where the delta has one, else added with the flags byte it needs.
// The walker steps over deltas without recording where their parts lie; it must find the same
// size and status as the decoder for any bytes, in every form of the prefix.
TEST(PextMessageSet, TheSizeOfADeltaIsTheOneItsDecodeFinds) {
    std::mt19937 random(7);
    const PextProtocol* protocols[] = {&PortA15, &PortB666, &PortA999, &DeltasOnly999, &EveryBit999};
    size_t ok = 0;
    for (const PextProtocol* protocol : protocols) {
        const ProtocolState state = stateOf(*protocol);
        for (int round = 0; round < 40000; ++round) {
            uint8_t bytes[48];
            for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
            // Flag bytes of every kind, with the high bits that have no layout mostly clear.
            if (round % 4 != 0) bytes[3] &= 0x3F;
            const size_t length = 1 + random() % sizeof bytes;
            EntityDelta delta;
            const DecodeStatus decoded = decodeEntityDelta(bytes, bytes + length, state, delta);
            size_t size = 0;
            const DecodeStatus sized = sizeEntityDelta(bytes, bytes + length, state, size);
            ASSERT_EQ(sized, decoded) << protocol->name << " round " << round;
            if (decoded != DecodeStatus::Ok) continue;
            ASSERT_EQ(size, delta.size) << protocol->name << " round " << round;
            ++ok;
        }
    }
    EXPECT_GT(ok, 10000u);
}

// --weird's rewrite: the model set where the delta has one, else added with the flags byte it needs.
TEST(PextMessageSet, DeltaWithTheWorldModel) {
    struct Case {
        const char* name;
        PextProtocol protocol;
        Delta before;
        Delta after;
    };
    // A model already there keeps its width, so the word 300 becomes the word 1. A missing one
    // must land in the order of the parts: in the last case after the prediction block and before
    // the skin.
    const Case cases[] = {
        {"a model byte", PortB666, {.frame = 3, .model = 76, .skin = 1}, {.frame = 3, .model = 1, .skin = 1}},
        {"a model word", PortB666, {.wideNumbers = true, .model = 300}, {.wideNumbers = true, .model = 1}},
        {"no model and one flags byte", PortB666, {.frame = 3, .originZ = 16}, {.frame = 3, .originZ = 16, .model = 1}},
        {"no model among later parts", PortA999,
         {.originXY = {{8, 8}}, .prediction = Prediction{.moveType = 1}, .skin = 2, .scale = 16},
         {.originXY = {{8, 8}}, .prediction = Prediction{.moveType = 1}, .model = 1, .skin = 2, .scale = 16}},
    };
    for (const Case& c : cases) {
        const Bytes before = delta(c.protocol, c.before);
        // The decoded delta points into the bytes it came from, so those have to outlive the
        // rewrite below.
        const EntityDelta decoded = decodedDelta(c.protocol, before);
        // These rewrites grow by two bytes at most, a second flags byte and the model byte, so
        // three more are room enough.
        Bytes written(before.size() + 3);
        // The function writes into the full buffer first and returns the count of bytes written,
        // to which the buffer is then cut.
        written.resize(writeDeltaWithModel(decoded, 1, written.data()));
        // Comparing with a freshly built delta checks the flags, the order and the untouched parts
        // byte for byte.
        EXPECT_EQ(written, delta(c.protocol, c.after)) << c.name;
    }
}

}  // namespace
}  // namespace vistrim::test
