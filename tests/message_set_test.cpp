// Sizes of every message of the protocol-15 set, decoded from bytes written by hand.
#include <gtest/gtest.h>

#include <vector>

#include "listing/message_set.h"

namespace vistrim {
namespace {

using Bytes = std::vector<uint8_t>;

struct SizeCase {
    const char* name;
    Bytes bytes;      // the message, possibly followed by more bytes of the block
    uint32_t size;    // its size as the walker must find it
};

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes text(const char* value) {
    Bytes bytes(value, value + std::strlen(value));
    bytes.push_back(0);
    return bytes;
}

class MessageSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MessageSizeTest, DecodesToItsSize) {
    const SizeCase& c = GetParam();
    // One trailing byte shows that the size does not simply run to the end of the payload.
    Bytes payload = c.bytes;
    payload.push_back(IdNop);
    Message message;
    ASSERT_EQ(decodeMessage(payload.data(), payload.size(), 0, ProtocolState{}, message), DecodeStatus::Ok);
    EXPECT_EQ(message.size, c.size);
}

TEST_P(MessageSizeTest, CutShortIsDamaged) {
    const SizeCase& c = GetParam();
    if (c.size < 2) GTEST_SKIP() << "a one-byte message cannot be cut";
    Message message;
    EXPECT_EQ(decodeMessage(c.bytes.data(), c.size - 1, 0, ProtocolState{}, message), DecodeStatus::Damaged);
}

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

INSTANTIATE_TEST_SUITE_P(ProtocolFifteen, MessageSizeTest, ::testing::ValuesIn(SizeCases),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST(MessageSet, IdsWithoutLayout) {
    for (int id = 35; id < 128; ++id) {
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
    EXPECT_EQ(message.flags, 0x440Fu);
    EXPECT_EQ(message.integer(Field::Entity), 300);
    EXPECT_EQ(message.integer(Field::ModelIndex), 7);
    EXPECT_EQ(message.rawCoord(Field::OriginX), 16);
    EXPECT_EQ(message.real(Field::OriginY), -2.0f);
    EXPECT_EQ(message.real(Field::OriginZ), 1.0f);
    EXPECT_FALSE(message.has(Field::Frame));
}

TEST(MessageSet, DecodesAnglesAndSignedValues) {
    uint8_t setangle[] = {IdSetAngle, 0x80, 64, 0xFF};
    Message message;
    ASSERT_EQ(decodeMessage(setangle, sizeof setangle, 0, ProtocolState{}, message), DecodeStatus::Ok);
    EXPECT_EQ(message.real(Field::AngleX), -180.0f);
    EXPECT_EQ(message.real(Field::AngleY), 90.0f);
    EXPECT_EQ(message.real(Field::AngleZ), -1.40625f);

    uint8_t frags[] = {IdUpdateFrags, 3, 0xFE, 0xFF};
    ASSERT_EQ(decodeMessage(frags, sizeof frags, 0, ProtocolState{}, message), DecodeStatus::Ok);
    EXPECT_EQ(message.integer(Field::Frags), -2);
}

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
