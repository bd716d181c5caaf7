// Sizes of every message of the protocol-15 set, decoded from bytes written by hand.
#include <gtest/gtest.h>

#include <vector>

#include "common/errors.h"
#include "format/message_set.h"

namespace vistrim {
namespace {

using Bytes = std::vector<uint8_t>;

// One message written out by hand. The name becomes part of the test's name, so it has to be
// unique and may hold only letters, digits and underscores.
struct SizeCase {
    const char* name;
    Bytes bytes;      // the message, possibly followed by more bytes of the block
    uint32_t size;    // its size as the walker must find it
};

// Concatenates the parts in order, so that a case can mix plain bytes with strings from text().
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Appends the closing zero, so text("m") is two bytes and text("") is a single zero. An empty text
// is also what ends a name list.
Bytes text(const char* value) {
    Bytes bytes(value, value + std::strlen(value));
    bytes.push_back(0);
    return bytes;
}

class MessageSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Decodes at position 0 in the default protocol state. The ASSERT on the status comes first
// because the size means something only after a successful decode.
TEST_P(MessageSizeTest, DecodesToItsSize) {
    const SizeCase& c = GetParam();
    // One trailing byte shows that the size does not simply run to the end of the payload.
    Bytes payload = c.bytes;
    payload.push_back(IdNop);
    Message message;
    ASSERT_EQ(decodeMessage(payload.data(), payload.size(), 0, ProtocolState{}, message), DecodeStatus::Ok);
    EXPECT_EQ(message.size, c.size);
}

// The sizes are counted by hand and not taken from the layouts, so they check the tables
// independently. In serverinfo_names, 7 bytes of id, version and two single bytes are followed by
// an empty title (1), two names (14 and 3), the list's end (1), a sound name (14) and its end (1),
// 41 in total. In updateentity_largest, 2 flag bytes, a word entity, 5 single bytes, 3 coordinates
// of 2 and 3 angles of 1 make 18. The cases named "adds_nothing" set flag bits that must not
// change the size.
const SizeCase SizeCases[] = {
    {"bad", {0}, 1},
    {"nop", {1}, 1},
    {"disconnect", {2}, 1},
    {"updatestat", {3, 1, 0, 0, 0, 0}, 6},
    {"version", {4, 15, 0, 0, 0}, 5},
    {"setview", {5, 1, 0}, 3},
    {"sound_no_flags", {6, 0, 0x11, 0, 3, 0, 0, 0, 0, 0, 0}, 11},
    {"sound_volume", {6, 1, 200, 0x11, 0, 3, 0, 0, 0, 0, 0, 0}, 12},
    {"sound_attenuation", {6, 2, 64, 0x11, 0, 3, 0, 0, 0, 0, 0, 0}, 12},
    {"sound_both", {6, 3, 200, 64, 0x11, 0, 3, 0, 0, 0, 0, 0, 0}, 13},
    {"sound_other_bits_add_nothing", {6, 0xFC, 0x11, 0, 3, 0, 0, 0, 0, 0, 0}, 11},
    {"time", {7, 0, 0, 0xC0, 0x3F}, 5},
    {"print", join({{8}, text("hello")}), 7},
    {"print_empty", {8, 0}, 2},
    {"stufftext", join({{9}, text("bf\n")}), 5},
    {"setangle", {10, 0, 64, 0}, 4},
    {"serverinfo_empty_lists", join({{11, 15, 0, 0, 0, 1, 0}, text("Level"), {0, 0}}), 15},
    {"serverinfo_names",
     join({{11, 15, 0, 0, 0, 8, 1}, text(""), text("maps/e1m1.bsp"), text("*1"), {0}, text("misc/talk.wav"), {0}}),
     7 + 1 + 14 + 3 + 1 + 14 + 1},
    {"lightstyle", join({{12, 0}, text("m")}), 4},
    {"updatename", join({{13, 0}, text("player")}), 9},
    {"updatefrags", {14, 0, 0xFF, 0xFF}, 4},
    {"clientdata_no_flags", {15, 0, 0, 0, 0, 0, 0, 100, 0, 0, 25, 0, 0, 0, 1}, 15},
    {"clientdata_every_field",
     {15, 0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 11, 100, 0, 0, 25, 0, 0, 0, 1},
     26},
    {"clientdata_state_bits_add_nothing", {15, 0x00, 0x8F, 0, 0, 0, 0, 100, 0, 0, 25, 0, 0, 0, 1}, 15},
    {"stopsound", {16, 9, 0}, 3},
    {"updatecolors", {17, 0, 0x4D}, 3},
    {"particle", {18, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 73}, 12},
    {"damage", {19, 0, 10, 0, 0, 0, 0, 0, 0}, 9},
    {"spawnstatic", {20, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 14},
    {"spawnbinary", {21}, 1},
    {"spawnbaseline", {22, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 16},
    {"temp_entity_point", {23, 3, 0, 0, 0, 0, 0, 0}, 8},
    {"temp_entity_beam_5", {23, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 16},
    {"temp_entity_beam_6", {23, 6, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 16},
    {"temp_entity_beam_9", {23, 9, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 16},
    {"temp_entity_12", {23, 12, 1, 2, 3, 4, 5, 6, 7, 8}, 10},
    {"temp_entity_13", {23, 13, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 16},
    {"setpause", {24, 1}, 2},
    {"signonnum", {25, 3}, 2},
    {"centerprint", join({{26}, text("Grenade 3")}), 11},
    {"killedmonster", {27}, 1},
    {"foundsecret", {28}, 1},
    {"spawnstaticsound", {29, 0, 0, 0, 0, 0, 0, 2, 255, 64}, 10},
    {"intermission", {30}, 1},
    {"finale", join({{31}, text("The end")}), 9},
    {"cdtrack", {32, 2, 2}, 3},
    {"sellscreen", {33}, 1},
    {"id34_zero_at_once", {34, 0}, 2},
    {"id34_run", {34, 5, 6, 7, 0}, 5},
    {"updateentity_smallest", {128, 7}, 2},
    {"updateentity_origin_x", {128 | 0x02, 1, 0x10, 0}, 4},
    {"updateentity_low_flags", {128 | 0x7E, 1, 9, 0, 0, 0, 0, 0, 0, 0}, 10},
    {"updateentity_byte_entity_with_more_flags", {128 | 0x01, 0x04, 1, 5}, 4},
    {"updateentity_word_entity", {128 | 0x01, 0x40, 0x2C, 0x01}, 4},
    {"updateentity_largest",
     {128 | 0x7F, 0x7F, 0x2C, 0x01, 1, 2, 3, 4, 5, 0, 0, 6, 0, 0, 7, 0, 0, 8},
     18},
    {"updateentity_flag_8000_adds_nothing", {128 | 0x01, 0x80, 1}, 3},
};

// The last argument names each test after its case, so a failure shows the message by name and not
// by its index in the table.
INSTANTIATE_TEST_SUITE_P(ProtocolFifteen, MessageSizeTest, ::testing::ValuesIn(SizeCases),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// The ids from 35 to 127 that do have a layout, even in protocol 15. An id that gains a layout has
// to be added here, or IdsWithoutLayout fails.
bool hasLaterLayout(int id) { return id == 37 || (id >= 40 && id <= 44) || id == 52 || id == 56; }

// Drops just the last byte, the hardest cut to notice. For messages that end in a string or a list
// this removes the closing zero, for the others part of the last field. The vector still holds the
// byte, and only the length passed in hides it.
TEST(MessageSet, EveryMessageCutShortIsDamaged) {
    for (const SizeCase& c : SizeCases) {
        if (c.size < 2) continue;  // the id byte alone cannot be cut
        Message message;
        EXPECT_EQ(decodeMessage(c.bytes.data(), c.size - 1, 0, ProtocolState{}, message), DecodeStatus::Damaged)
            << c.name;
    }
}

TEST(MessageSet, IdsWithoutLayout) {
    // Starts after 34, which has a layout, and stops before 128, where the entity updates begin.
    for (int id = 35; id < 128; ++id) {
        if (hasLaterLayout(id)) continue;
        uint8_t payload[] = {static_cast<uint8_t>(id), 0, 0, 0};
        Message message;
        EXPECT_EQ(decodeMessage(payload, sizeof payload, 0, ProtocolState{}, message), DecodeStatus::NoLayout) << id;
    }
}

TEST(MessageSet, StringWithoutItsZeroIsDamaged) {
    uint8_t payload[] = {IdPrint, 'a', 'b'};
    Message message;
    EXPECT_EQ(decodeMessage(payload, sizeof payload, 0, ProtocolState{}, message), DecodeStatus::Damaged);
}

// The last name is complete, but the payload ends before the empty name that closes the list. The
// decoder must report that and not take the end of the payload for the end of the list.
TEST(MessageSet, NameListWithoutItsEndIsDamaged) {
    Bytes payload = join({{11, 15, 0, 0, 0, 1, 0}, text("Level"), text("maps/x.bsp")});
    Message message;
    EXPECT_EQ(decodeMessage(payload.data(), payload.size(), 0, ProtocolState{}, message), DecodeStatus::Damaged);
}

TEST(MessageSet, DecodesFieldValues) {
    // An entity update with a word entity number, a model and all three origins.
    uint8_t payload[] = {128 | 0x01 | 0x02 | 0x04 | 0x08, 0x40 | 0x04, 0x2C, 0x01, 7, 0x10, 0, 0xF0, 0xFF, 8, 0};
    Message message;
    ASSERT_EQ(decodeMessage(payload, sizeof payload, 0, ProtocolState{}, message), DecodeStatus::Ok);
    // The flag bytes 0x8F and 0x44 combine to 0x448F, and the result lacks the 0x80 that marks the
    // id byte as an entity update.
    EXPECT_EQ(message.flags, 0x440Fu);
    EXPECT_EQ(message.integer(Field::Entity), 300);
    EXPECT_EQ(message.integer(Field::ModelIndex), 7);
    // A two-byte coordinate counts eighths. rawCoord gives the count itself, 16 here, while real()
    // divides it: FFF0 is -16 and so -2.0, and 8 is 1.0.
    EXPECT_EQ(message.rawCoord(Field::OriginX), 16);
    EXPECT_EQ(message.real(Field::OriginY), -2.0f);
    EXPECT_EQ(message.real(Field::OriginZ), 1.0f);
    EXPECT_FALSE(message.has(Field::Frame));
}

// An angle byte is signed and counts 256ths of a turn: 0x80 is -128 and gives -180 degrees, 64
// gives 90, and 0xFF is -1 and gives -360 / 256 = -1.40625. Reading it as unsigned would turn the
// first into +180.
TEST(MessageSet, DecodesAnglesAndSignedValues) {
    uint8_t setangle[] = {IdSetAngle, 0x80, 64, 0xFF};
    Message message;
    ASSERT_EQ(decodeMessage(setangle, sizeof setangle, 0, ProtocolState{}, message), DecodeStatus::Ok);
    EXPECT_EQ(message.real(Field::AngleX), -180.0f);
    EXPECT_EQ(message.real(Field::AngleY), 90.0f);
    EXPECT_EQ(message.real(Field::AngleZ), -1.40625f);

    uint8_t frags[] = {IdUpdateFrags, 3, 0xFE, 0xFF};
    // Decodes into the Message already used above, so the new result must not depend on what the
    // earlier decode left there. FFFE read as a signed short is -2.
    ASSERT_EQ(decodeMessage(frags, sizeof frags, 0, ProtocolState{}, message), DecodeStatus::Ok);
    EXPECT_EQ(message.integer(Field::Frags), -2);
}

// The size counts from the start of the message and not of the block: 3 here, although the message
// ends at offset 4. The bytes on both sides are other messages and must not be read as part of it.
TEST(MessageSet, DecodesAtAPositionInsideTheBlock) {
    uint8_t payload[] = {IdNop, IdSetView, 1, 0, IdNop};
    Message message;
    ASSERT_EQ(decodeMessage(payload, sizeof payload, 1, ProtocolState{}, message), DecodeStatus::Ok);
    EXPECT_EQ(message.id, IdSetView);
    EXPECT_EQ(message.size, 3u);
    EXPECT_EQ(message.integer(Field::Entity), 1);
}

}  // namespace
}  // namespace vistrim

namespace vistrim {
namespace {

// Like SizeCase, but with the protocol state, since the same id and flag bits can give another
// size in another protocol.
struct LaterSizeCase {
    const char* name;
    ProtocolState protocol;
    Bytes bytes;
    uint32_t size;
};

constexpr ProtocolState Protocol15{};
// The second and third numbers are the bytes of one coordinate and one angle. They are given
// separately from the two forms, so the pairs have to agree: Short goes with 2, Short24 with 3,
// Int32 and Float with 4.
constexpr ProtocolState Protocol666{666, 2, 1, CoordForm::Short, AngleForm::Byte};
constexpr ProtocolState Protocol999Long{999, 4, 2, CoordForm::Int32, AngleForm::Short};
constexpr ProtocolState Protocol999Float{999, 4, 4, CoordForm::Float, AngleForm::Float};
constexpr ProtocolState Protocol999Short24{999, 3, 2, CoordForm::Short24, AngleForm::Short};

// Filler for fields whose value does not affect the size. Flags, kinds and strings do affect it
// and are written out in the cases.
Bytes zeros(size_t count) { return Bytes(count, 0); }

class LaterSizeTest : public ::testing::TestWithParam<LaterSizeCase> {};

// Checks two things per case: the exact size with a further byte behind the message, and a Damaged
// result when its last byte is missing.
TEST_P(LaterSizeTest, DecodesToItsSize) {
    const LaterSizeCase& c = GetParam();
    Bytes payload = c.bytes;
    payload.push_back(IdNop);
    Message message;
    ASSERT_EQ(decodeMessage(payload.data(), payload.size(), 0, c.protocol, message), DecodeStatus::Ok);
    EXPECT_EQ(message.size, c.size);
    // A message of one byte would leave nothing to decode, so it has no shortened check.
    if (c.size > 1) {
        Message cut;
        EXPECT_EQ(decodeMessage(c.bytes.data(), c.size - 1, 0, c.protocol, cut), DecodeStatus::Damaged);
    }
}

// The sums inside zeros() follow the fields on the wire. In sound_666_large_entity_and_sound, 0x1B
// announces volume, attenuation, a large entity and a large sound: 4 bytes written out, then
// entity 2, channel 1, sound 2 and origin 6 make 15. Protocol 15 must ignore the two large bits,
// so its case stays at 11. In the later protocols the top bit of one flag byte announces another
// one, which gives client data up to four flag bytes after its id. The largest entity update grows
// from 25 to 34 to 40 as coordinates and angles widen.
const LaterSizeCase LaterSizeCases[] = {
    {"sound_666_plain", Protocol666, join({{6, 0}, zeros(3 + 6)}), 11},
    {"sound_666_large_entity_and_sound", Protocol666, join({{6, 0x1B, 200, 64}, zeros(2 + 1 + 2 + 6)}), 15},
    {"sound_15_ignores_large_bits", Protocol15, join({{6, 0x18}, zeros(3 + 6)}), 11},
    {"sound_999_long_coords", Protocol999Long, join({{6, 0x03, 1, 2}, zeros(3 + 12)}), 19},
    {"setangle_999_short", Protocol999Long, join({{10}, zeros(6)}), 7},
    {"setangle_999_float", Protocol999Float, join({{10}, zeros(12)}), 13},
    {"particle_999", Protocol999Long, join({{18}, zeros(12 + 5)}), 18},
    {"damage_999_short24", Protocol999Short24, join({{19, 1, 2}, zeros(9)}), 12},
    {"spawnstatic_999", Protocol999Long, join({{20}, zeros(4 + 18)}), 23},
    {"spawnbaseline_999", Protocol999Long, join({{22}, zeros(6 + 18)}), 25},
    {"spawnstaticsound_999", Protocol999Long, join({{29}, zeros(12 + 3)}), 16},
    {"temp_entity_666_kind_12", Protocol666, join({{23, 12}, zeros(6 + 2)}), 10},
    {"temp_entity_666_kind_13", Protocol666, join({{23, 13}, zeros(2 + 12)}), 16},
    {"temp_entity_999_beam", Protocol999Long, join({{23, 5}, zeros(2 + 24)}), 28},
    {"temp_entity_999_point", Protocol999Long, join({{23, 3}, zeros(12)}), 14},
    {"temp_entity_999_kind_12", Protocol999Long, join({{23, 12}, zeros(12 + 2)}), 16},
    {"clientdata_666_third_byte", Protocol666, join({{15, 0x00, 0xC0, 0x01}, zeros(4), {9, 100, 0, 0, 25, 0, 0, 0, 1, 1}}), 18},
    {"clientdata_666_fourth_byte",
     Protocol666,
     join({{15, 0x00, 0x90, 0x80, 0x03}, zeros(4), {5}, {100, 0, 0, 25, 0, 0, 0, 1}, {1, 2}}),
     20},
    {"clientdata_15_8000_adds_nothing", Protocol15, join({{15, 0x00, 0x80}, zeros(4), {100, 0, 0, 25, 0, 0, 0, 1}}), 15},
    {"clientdata_666_largest",
     Protocol666,
     join({{15, 0xFF, 0xFF, 0xFF, 0x83}, zeros(8), zeros(4), zeros(3), zeros(8), zeros(9)}),
     37},
    {"updateentity_666_lerpfinish", Protocol666, {128 | 0x01, 0x80, 0x08, 5, 20}, 5},
    {"updateentity_666_largest",
     Protocol666,
     join({{0xFF, 0xFF, 0xFF, 0x00}, zeros(2 + 5 + 9 + 5)}),
     25},
    {"updateentity_999_largest",
     Protocol999Long,
     join({{0xFF, 0xFF, 0xFF, 0x00}, zeros(2 + 5 + 12 + 6 + 5)}),
     34},
    {"updateentity_999_float_largest",
     Protocol999Float,
     join({{0xFF, 0xFF, 0xFF, 0x00}, zeros(2 + 5 + 12 + 12 + 5)}),
     40},
    {"serverinfo_999_protocol_flags",
     Protocol15,
     join({{11, 0xE7, 0x03, 0, 0, 0x82, 0, 0, 0, 1, 0}, text("Level"), {0, 0}}),
     19},
    {"skybox_in_15", Protocol15, join({{37}, text("sky1")}), 6},
    {"bf_in_15", Protocol15, {40}, 1},
    {"fog_in_15", Protocol15, {41, 1, 2, 3, 4, 5, 0}, 7},
    {"spawnbaseline2_666", Protocol666, join({{42, 1, 0, 0x01, 0x40, 0x01}, zeros(1 + 2 + 9)}), 18},
    {"spawnbaseline2_666_all_flags", Protocol666, join({{42, 1, 0, 0x0F}, zeros(4 + 2 + 9 + 2)}), 21},
    {"spawnbaseline2_999", Protocol999Long, join({{42, 1, 0, 0x01}, zeros(2 + 1 + 2 + 18)}), 27},
    {"spawnstatic2_666", Protocol666, join({{43, 0x04}, zeros(1 + 1 + 2 + 9 + 1)}), 16},
    {"spawnstaticsound2_666", Protocol666, join({{44}, zeros(6 + 2 + 2)}), 11},
    {"spawnstaticsound2_999", Protocol999Long, join({{44}, zeros(12 + 2 + 2)}), 17},
    {"achievement_in_15", Protocol15, join({{52}, text("ACH_FRIENDLY_FIRE")}), 19},
    {"localsound_byte", Protocol15, {56, 0, 3}, 3},
    {"localsound_word", Protocol666, {56, 0x10, 3, 1}, 4},
};

// The prefix LaterProtocols is also the suite name of the plain tests below. The two do not clash,
// because gtest lists this one as LaterProtocols/LaterSizeTest.
INSTANTIATE_TEST_SUITE_P(LaterProtocols, LaterSizeTest, ::testing::ValuesIn(LaterSizeCases),
                         [](const ::testing::TestParamInfo<LaterSizeCase>& info) {
                             return std::string(info.param.name);
                         });

// The same bytes are decoded in both protocols to show that the set of known kinds depends on the
// protocol: kind 14 has a layout in 15 and none in 666.
TEST(LaterProtocols, TempEntityKindWithoutLayout) {
    uint8_t payload[] = {23, 14, 0, 0, 0, 0, 0, 0};
    Message message;
    EXPECT_EQ(decodeMessage(payload, sizeof payload, 0, Protocol666, message), DecodeStatus::NoLayout);
    EXPECT_EQ(decodeMessage(payload, sizeof payload, 0, Protocol15, message), DecodeStatus::Ok);
}

TEST(LaterProtocols, CoordinateAndAngleForms) {
    // int32 coordinate -24 / 16 = -1.5; short angle 16384 = 90 degrees
    uint8_t update[] = {128 | 0x01 | 0x02, 0x01, 1, 0xE8, 0xFF, 0xFF, 0xFF, 0x00, 0x40};
    Message message;
    ASSERT_EQ(decodeMessage(update, sizeof update, 0, Protocol999Long, message), DecodeStatus::Ok);
    EXPECT_EQ(message.real(Field::OriginX), -1.5f);
    // The wire holds -24 sixteenths, yet rawCoord answers -12. It gives eighths whatever the form,
    // so that callers can compare coordinates across protocols.
    EXPECT_EQ(message.rawCoord(Field::OriginX), -12);
    EXPECT_EQ(message.real(Field::Angle1), 90.0f);
    // 24-bit coordinate: 3 + 51/255 = 3.2
    uint8_t damage[] = {19, 0, 0, 3, 0, 51, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(decodeMessage(damage, sizeof damage, 0, Protocol999Short24, message), DecodeStatus::Ok);
    // The expected value is computed in double and rounded once to float, because the comparison
    // is exact.
    EXPECT_EQ(message.real(Field::OriginX), static_cast<float>(3.0 + 51.0 / 255.0));
}

// Decoding fills the message, and applyServerInfo then carries its version and flags into the
// state that later messages are decoded with. The version bytes E7 03 are 0x03E7 = 999.
TEST(LaterProtocols, ServerInfoSetsTheState) {
    ProtocolState state;
    Bytes info = join({{11, 0xE7, 0x03, 0, 0, 0x82, 0, 0, 0, 1, 0}, text("Level"), {0, 0}});
    Message message;
    ASSERT_EQ(decodeMessage(info.data(), info.size(), 0, state, message), DecodeStatus::Ok);
    applyServerInfo(state, message, "x.dem");
    EXPECT_EQ(state.protocol, 999u);
    EXPECT_EQ(state.coordSize, 4);
    EXPECT_EQ(state.angleSize, 2);
    // A second server info must replace the sizes that 999 left behind. It is decoded while the
    // state is still 999, but its own version is 15, so no protocol flags are read from it.
    Bytes back = join({{11, 15, 0, 0, 0, 1, 0}, text("Level"), {0, 0}});
    ASSERT_EQ(decodeMessage(back.data(), back.size(), 0, state, message), DecodeStatus::Ok);
    // If the sizes of 4 and 2 stayed, every later coordinate and angle would be read at the wrong
    // width and the fields after them would shift.
    applyServerInfo(state, message, "x.dem");
    EXPECT_EQ(state.protocol, 15u);
    EXPECT_EQ(state.coordSize, 2);
    EXPECT_EQ(state.angleSize, 1);
}

// The version is refused by applyServerInfo and not by the decoder, which is why each decode here
// is expected to be Ok. Versions are four bytes, low byte first: 9C 0D is 0x0D9C = 3484.
TEST(LaterProtocols, RefusedServerInfos) {
    struct Refusal {
        Bytes version;
        const char* message;
    };
    const Refusal refusals[] = {
        {{250, 0, 0, 0}, "vistrim: x.dem: protocol 250 not supported"},
        // The extension prefix is read; the version after it is refused as any other.
        {{0x46, 0x54, 0x45, 0x32, 0x28, 0, 0, 0, 250, 0, 0, 0}, "vistrim: x.dem: protocol 250 not supported"},
        {{0x9C, 0x0D, 0, 0}, "vistrim: x.dem: protocol 3484 not supported"},
    };
    for (const Refusal& refusal : refusals) {
        Bytes info = join({{11}, refusal.version, {1, 0}, text("Level"), {0, 0}});
        Message message;
        // A new state per case, so that one refusal cannot influence the next.
        ProtocolState state;
        ASSERT_EQ(decodeMessage(info.data(), info.size(), 0, state, message), DecodeStatus::Ok);
        try {
            applyServerInfo(state, message, "x.dem");
            // Reached only if nothing was thrown. Without this line an accepted version would pass
            // the test unnoticed. The loop goes on, so the other versions are still tried.
            ADD_FAILURE() << refusal.message;
        } catch (const FatalError& fatal) {
            // Compares the whole text, including the file name that was passed to applyServerInfo.
            EXPECT_EQ(fatal.message, refusal.message);
        }
    }
}

}  // namespace
}  // namespace vistrim

namespace vistrim {
namespace {

// Encodes and decodes each value in every coordinate form. The tolerance of 1/510 is half a step
// of 1/255, the most that rounding to the nearest step can lose; -1.5 lies midway between two
// steps, at -382.5, and uses it up.
TEST(LaterProtocols, CoordinatesEncodeInTheProtocolsForm) {
    const ProtocolState forms[] = {Protocol15, Protocol999Long, Protocol999Float, Protocol999Short24};
    // 4095.875 is the largest value the two-byte form can hold, since 4095.875 * 8 = 32767. The
    // negative values test the sign.
    const float values[] = {0.0f, 12.0f, -1.5f, 4095.875f, -20.0f};
    for (const ProtocolState& form : forms) {
        for (float value : values) {
            // Four bytes hold the widest form, and the shorter forms fill only the front of the
            // array.
            uint8_t bytes[4] = {};
            encodeCoord(value, form, bytes);
            // The 3-byte form keeps the fraction in 255ths.
            EXPECT_NEAR(decodeCoord(bytes, form), value, 1.0 / 510) << static_cast<int>(form.coord) << " " << value;
        }
    }
    // A round trip would also succeed if both directions swapped the bytes, so this fixes the
    // actual ones: -1.5 * 8 = -12, which is 0xFFF4, with F4 written first.
    uint8_t bytes[2];
    encodeCoord(-1.5f, Protocol15, bytes);
    EXPECT_EQ(bytes[0], 0xF4);
    EXPECT_EQ(bytes[1], 0xFF);
}

}  // namespace
}  // namespace vistrim
