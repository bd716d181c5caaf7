// The shortcuts of the decoder and the walker's sizer side by side with the field-by-field
// decoder, over random bytes behind every id in every protocol form.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "format/message_set.h"

namespace vistrim {
namespace {

using Bytes = std::vector<uint8_t>;

const ProtocolState Forms[] = {
    {15, 2, 1, CoordForm::Short, AngleForm::Byte},     {666, 2, 1, CoordForm::Short, AngleForm::Byte},
    {999, 3, 2, CoordForm::Short24, AngleForm::Short}, {999, 4, 1, CoordForm::Int32, AngleForm::Byte},
    {999, 4, 4, CoordForm::Float, AngleForm::Float},   {999, 2, 2, CoordForm::Short, AngleForm::Short},
    // With the extension prefix: the ports' defaults, deltas alone, and every bit of set 2 that changes the wire.
    {15, 2, 1, CoordForm::Short, AngleForm::Byte, 0x40000000, 0x2B},
    {666, 2, 1, CoordForm::Short, AngleForm::Byte, 0, 0x28},
    {999, 4, 2, CoordForm::Float, AngleForm::Short, 0, 0x2B},
    {999, 4, 4, CoordForm::Float, AngleForm::Float, 0, 0x08},
    {666, 2, 1, CoordForm::Short, AngleForm::Byte, 0, 0x6E},
};

std::string formName(const ProtocolState& form) {
    return std::to_string(form.protocol) + "/" + std::to_string(form.coordSize) + "/" + std::to_string(form.angleSize) +
           "/" + std::to_string(form.extensions2);
}

// Random bytes with many zeros, so that strings end and flag sets vary.
Bytes randomBytes(std::mt19937& random, size_t count) {
    Bytes bytes(count);
    for (uint8_t& byte : bytes) byte = random() % 4 == 0 ? 0 : static_cast<uint8_t>(random());
    return bytes;
}

TEST(MessageSizing, ShortcutsDecodeAsTheFieldByFieldDecoder) {
    std::mt19937 random(1);
    int ok = 0;
    for (const ProtocolState& form : Forms) {
        for (int id = 0; id < 256; ++id) {
            for (int round = 0; round < 60; ++round) {
                Bytes payload = randomBytes(random, 1 + random() % 48);
                payload[0] = static_cast<uint8_t>(id);
                Message fast;
                Message reference;
                DecodeStatus status = decodeMessage(payload.data(), payload.size(), 0, form, fast);
                ASSERT_EQ(status, decodeByFields(payload.data(), payload.size(), 0, form, reference))
                    << formName(form) << " id " << id;
                uint32_t size = 0;
                ASSERT_EQ(sizeMessage(payload.data(), payload.size(), 0, form, size), status)
                    << formName(form) << " id " << id;
                if (status != DecodeStatus::Ok) continue;
                ++ok;
                ASSERT_EQ(size, reference.size) << formName(form) << " id " << id;
                ASSERT_EQ(fast.size, reference.size) << formName(form) << " id " << id;
                ASSERT_EQ(fast.present, reference.present) << formName(form) << " id " << id;
                ASSERT_EQ(fast.flags, reference.flags) << formName(form) << " id " << id;
                ASSERT_EQ(fast.layout, reference.layout) << formName(form) << " id " << id;
                for (int index = 0; index < MaxMessageFields; ++index) {
                    if (!reference.carries(index)) continue;
                    ASSERT_EQ(fast.offsetAt(index), reference.offsetAt(index))
                        << formName(form) << " id " << id << " field " << index;
                }
            }
        }
    }
    EXPECT_GT(ok, 20000);  // most ids decode whole in most rounds
}

// Where a walk that decodes every message stops: at the first one that is marked or does not decode.
size_t stopOfDecodingWalk(const Bytes& payload, const ProtocolState& form, const bool stopAt[256]) {
    size_t position = 0;
    while (position < payload.size()) {
        Message message;
        if (stopAt[payload[position]] ||
            decodeMessage(payload.data(), payload.size(), position, form, message) != DecodeStatus::Ok) {
            break;
        }
        position += message.size;
    }
    return position;
}

TEST(MessageSizing, SkippingStopsWhereTheDecodingWalkStops) {
    std::mt19937 random(2);
    int longWalks = 0;
    SkipTable table;  // remade in place, as the walker does when a file changes its protocol
    for (int pass = 0; pass < 2; ++pass) {
      for (const ProtocolState& form : Forms) {
        for (int round = 0; round < 1500; ++round) {
            // Runs of entity updates, time messages and texts, with other ids now and then.
            Bytes payload;
            while (payload.size() < 200) {
                uint8_t kind = static_cast<uint8_t>(random() % 8);
                uint8_t id = kind < 5 ? static_cast<uint8_t>(128 + random() % 128)
                             : kind == 5 ? uint8_t{IdTime}
                             : kind == 6 ? uint8_t{IdPrint}
                                         : static_cast<uint8_t>(random());
                payload.push_back(id);
                Bytes rest = randomBytes(random, random() % 12);
                payload.insert(payload.end(), rest.begin(), rest.end());
            }
            bool stopAt[256] = {};
            if (round % 2 == 1) stopAt[random() % 256] = true;
            if (round % 3 == 1) stopAt[IdTime] = true;
            makeSkipTable(form, table);
            size_t expected = stopOfDecodingWalk(payload, form, stopAt);
            ASSERT_EQ(skipMessages(payload.data(), payload.size(), 0, table, stopAt), expected)
                << formName(form) << " round " << round;
            if (expected > 40) ++longWalks;
        }
      }
    }
    EXPECT_GT(longWalks, 1000);
}

}  // namespace
}  // namespace vistrim
