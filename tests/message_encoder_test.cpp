// The encoder writes a message from its fields by the layouts: every message of a demo as a
// server writes it comes back byte for byte from its decoded fields, in every protocol form, and
// the flag bits, field forms and faults follow from the fields given.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "format/demo_file.h"
#include "format/message_encoder.h"
#include "format/message_set.h"
#include "tests/support/compile_fixtures.h"
#include "tests/support/demo_builder.h"
#include "tests/support/later_fixtures.h"
#include "tests/support/walk_check.h"

namespace vistrim {
namespace {

using namespace vistrim::test;

// The value of a field as it stands on the wire, as the encoder takes it, read here from the
// bytes themselves.
int64_t wireValue(const uint8_t* at, Encoding encoding, const ProtocolState& protocol) {
    // Every multi-byte case builds its number low byte first. The casts decide the sign: the bytes
    // FE FF give -2 as a Short and 65534 as a Word, so a wrong cast would pass small values and
    // fail on large or negative ones.
    switch (encoding) {
        case Encoding::Byte: return at[0];
        case Encoding::SignedByte: return static_cast<int8_t>(at[0]);
        case Encoding::Short: return static_cast<int16_t>(at[0] | at[1] << 8);
        case Encoding::Word: return at[0] | at[1] << 8;
        case Encoding::Long: return static_cast<int32_t>(loadLong(at));
        // A float stays as its 32-bit pattern inside the integer, so 1.0f is handed over as
        // 0x3F800000 and not as 1. That keeps the round trip exact, with no conversion that could
        // round.
        case Encoding::Float: return loadLong(at);
        case Encoding::Coord:
            switch (protocol.coord) {
                case CoordForm::Short: return static_cast<int16_t>(at[0] | at[1] << 8);
                // The 3-byte form becomes one count of 255ths: the bytes 3, 0, 51 give 3 * 255 +
                // 51 = 816. The third byte is unsigned and is added even when the whole part is
                // negative.
                case CoordForm::Short24: return static_cast<int16_t>(at[0] | at[1] << 8) * 255 + at[2];
                case CoordForm::Int32: return static_cast<int32_t>(loadLong(at));
                case CoordForm::Float: return loadLong(at);
            }
            break;
        case Encoding::Angle:
            switch (protocol.angle) {
                case AngleForm::Byte: return static_cast<int8_t>(at[0]);
                case AngleForm::Short: return static_cast<int16_t>(at[0] | at[1] << 8);
                case AngleForm::Float: return loadLong(at);
            }
            break;
        default: break;
    }
    // Reached for encodings that are not one number. The caller below sends strings, name lists,
    // zero runs and raw bytes through setBytes, so the zero returned here is not used for them.
    return 0;
}

// The fields of a decoded message as the encoder takes them, and the flag bits without a field.
FieldValues valuesOf(const Message& message, uint32_t& extraFlags) {
    // Walks the layout in its own order and copies the fields this message carries, so an optional
    // field whose flag is off stays unset. The encoder has to derive the same flags from which
    // fields are set.
    FieldValues values;
    const MessageLayout& layout = *message.layout;
    // One past the last byte of this message, which bounds fieldSize for the fields of variable
    // length below.
    const uint8_t* end = message.bytes + message.size;
    for (int i = 0; i < layout.fieldCount; ++i) {
        if (!message.carries(i)) continue;
        const FieldSpec& fieldSpec = layout.fields[i];
        const FlagRule rule = fieldSpec.rule;
        if (rule == FlagRule::SetsFlags || rule == FlagRule::ShiftIn8 || rule == FlagRule::ShiftIn16 ||
            rule == FlagRule::ShiftIn24) {
            continue;  // the encoder makes the flags
        }
        const uint8_t* at = message.bytes + message.offsetAt(i);
        switch (fieldSpec.encoding) {
            // The length leaves out the closing zero, which the encoder adds itself: "sky1" is
            // passed as 4 bytes. strlen needs that zero to be there, which holds because decoding
            // fails for a string without one.
            case Encoding::String: values.setBytes(fieldSpec.field, at, static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(at)))); break;
            case Encoding::NameList:
            case Encoding::ZeroRun:
            case Encoding::Raw:
                // Here the length is the whole size on the wire as fieldSize measures it. A zero
                // run therefore includes its final zero, and the encoder refuses one that lacks
                // it, as a case further down shows.
                values.setBytes(fieldSpec.field, at, static_cast<uint32_t>(fieldSize(fieldSpec, at, end, message.protocol)));
                break;
            default: values.setNumber(fieldSpec.field, wireValue(at, fieldSpec.encoding, message.protocol)); break;
        }
    }
    extraFlags = 0;
    // These two state bits add no bytes to the message, so no decoded field reveals them. Unless
    // they are passed on separately, the flag bytes written would differ from the server's.
    if (message.id == IdClientData) extraFlags = message.flags & (ClientDataStateB10 | ClientDataStateB11);
    if (isEntityUpdate(message.id)) extraFlags = message.flags & EntityUpdateNew;
    return values;
}

// Takes a whole demo per protocol form through decode, valuesOf and encodeMessage and compares the
// result with the original bytes. A layout error that decoding and encoding share can still pass
// here, so the hand-written sizes in the message set tests are a needed second check.
TEST(MessageEncoder, EveryMessageAsAServerWritesItComesBackFromItsFields) {
    for (const LaterProtocol& form : everyProtocolForm()) {
        SCOPED_TRACE(form.name);
        size_t checked = 0;
        for (const WalkedMessage& walked : walkMessages(canonicalDemo(form))) {
            Message message = decoded(walked);
            if (message.id == IdUnknown34) continue;  // the listing writes its bytes as they stand
            uint32_t extraFlags = 0;
            const FieldValues values = valuesOf(message, extraFlags);
            uint8_t out[MaxPayload];
            const EncodeResult result = encodeMessage(message.id, walked.protocol, values, extraFlags, out, sizeof out);
            // An ASSERT leaves the test at the first failure, so the bytes below are compared only
            // after a successful encode, and the remaining messages and forms are then not run.
            // The id is cast to int because a uint8_t would print as a character.
            ASSERT_EQ(result.status, EncodeStatus::Ok) << static_cast<int>(message.id);
            ASSERT_EQ(Bytes(out, out + result.size), walked.bytes) << "id " << static_cast<int>(message.id);
            ++checked;
        }
        // Guards against a walk that yields few or no messages, in which case the loop would pass
        // without having tested anything. The count starts again for each form and leaves out the
        // skipped id.
        EXPECT_GT(checked, 60u);
    }
}

// The fields of a message given by hand.
struct Given {
    Field field;
    int64_t number;
};
// Sets numbers only. Cases that need bytes start from this result and add them with setBytes.
FieldValues valuesOf(std::initializer_list<Given> given) {
    FieldValues values;
    for (const Given& field : given) values.setNumber(field.field, field.number);
    return values;
}

// A default ProtocolState stands for protocol 15, with coordinates of two bytes and angles of one.
const ProtocolState Protocol15State{};
const ProtocolState Protocol666State = protocolOf(Protocol666);

TEST(MessageEncoder, AFieldWithTwoFormsTakesTheOneWithoutItsFlagWhenTheValueFits) {
    struct Case {
        std::string name;
        uint8_t id;
        ProtocolState protocol;
        FieldValues values;
        Bytes expected;
    };
    // The pairs sit on either side of the one-byte limit: 255 must take the short form and 256 the
    // word form with its flag bit, which is 0x10 for the local sound. Entity 9000 cannot share a
    // 16-bit word with a 3-bit channel, since 9000 * 8 = 72000 is above 65535, so entity and
    // channel are written apart.
    const Case cases[] = {
        {"a byte entity", 128, Protocol15State, valuesOf({{Field::Entity, 255}}), updateentity({.entity = 255})},
        {"a word entity", 128, Protocol15State, valuesOf({{Field::Entity, 256}}), updateentity({.entity = 256})},
        {"a byte sound number", IdLocalSound, Protocol666State, valuesOf({{Field::SoundNumber, 255}}), localsound(0, 255)},
        {"a word sound number", IdLocalSound, Protocol666State, valuesOf({{Field::SoundNumber, 256}}),
         localsound(0x10, 256)},
        {"an entity and its channel apart", IdSound, Protocol666State,
         valuesOf({{Field::Entity, 9000}, {Field::Channel, 3}, {Field::SoundNumber, 1}, {Field::OriginX, 0},
                   {Field::OriginY, 0}, {Field::OriginZ, 0}}),
         laterSound(Protocol666, {.channel = 3, .entity = 9000, .soundnum = 1, .largeEntity = true})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[64];
        // No extra flags are passed, so every flag bit in the expected bytes has to come from the
        // values themselves.
        const EncodeResult result = encodeMessage(c.id, c.protocol, c.values, 0, out, sizeof out);
        ASSERT_EQ(result.status, EncodeStatus::Ok);
        EXPECT_EQ(Bytes(out, out + result.size), c.expected);
    }
}

TEST(MessageEncoder, WhatTheFieldsCannotMakeIsRefusedWithTheField) {
    // One array serves three faults: its three bytes are a string with a zero inside, then raw
    // data of the wrong length, and its first byte alone is a run that does not end in zero.
    const uint8_t zero[] = {'a', 0, 'b'};
    FieldValues stringWithZero = valuesOf({});
    stringWithZero.setBytes(Field::Text, zero, 3);
    // Kind 12 in protocol 15 has eight bytes after the kind, so three are too few.
    FieldValues shortRaw = valuesOf({{Field::Kind, 12}});
    shortRaw.setBytes(Field::Data, zero, 3);
    FieldValues runWithoutZero = valuesOf({});
    runWithoutZero.setBytes(Field::Data, zero, 1);
    struct Case {
        std::string name;
        uint8_t id;
        ProtocolState protocol;
        FieldValues values;
        EncodeStatus status;
        Field field;
        // The space the encoder is told it has. It must stay within the 64 bytes of the buffer in
        // the loop below.
        size_t room = 64;
    };
    // The result names the field at fault, or None when the fault belongs to the message as a
    // whole. For 999 the version among the values decides that protocol flags are required,
    // although the state passed in is still protocol 15. The coordinate 40000 exceeds the 32767 of
    // a signed short, and the stat update needs 6 bytes but gets room for 5.
    const Case cases[] = {
        {"a field the layout always has", IdUpdateStat, Protocol15State, valuesOf({{Field::Index, 1}}),
         EncodeStatus::Missing, Field::Value},
        {"a field the layout lacks", 128, Protocol15State, valuesOf({{Field::Entity, 1}, {Field::Alpha, 1}}),
         EncodeStatus::NotInLayout, Field::Alpha},
        {"protocol flags of a version that has none", IdServerInfo, Protocol15State,
         valuesOf({{Field::ServerVersion, 15}, {Field::ProtocolFlags, 2}}), EncodeStatus::NotInLayout,
         Field::ProtocolFlags},
        {"no protocol flags for 999", IdServerInfo, Protocol15State, valuesOf({{Field::ServerVersion, 999}}),
         EncodeStatus::Missing, Field::ProtocolFlags},
        {"a byte of 256", IdSetPause, Protocol15State, valuesOf({{Field::Value, 256}}), EncodeStatus::OutOfRange,
         Field::Value},
        {"a coordinate its form cannot hold", IdDamage, Protocol15State,
         valuesOf({{Field::Save, 0}, {Field::Take, 0}, {Field::OriginX, 40000}, {Field::OriginY, 0}, {Field::OriginZ, 0}}),
         EncodeStatus::OutOfRange, Field::OriginX},
        {"a string with a zero byte", IdPrint, Protocol15State, stringWithZero, EncodeStatus::OutOfRange, Field::Text},
        {"raw bytes of another length", IdTempEntity, Protocol15State, shortRaw, EncodeStatus::OutOfRange, Field::Data},
        {"a zero run without its zero", IdUnknown34, Protocol15State, runWithoutZero, EncodeStatus::OutOfRange,
         Field::Data},
        {"an id without a layout", 50, Protocol15State, valuesOf({}), EncodeStatus::NoLayout, Field::None},
        {"a kind without a layout", IdTempEntity, Protocol666State, valuesOf({{Field::Kind, 20}}), EncodeStatus::NoLayout,
         Field::Kind},
        {"a kind of a field it lacks", IdTempEntity, Protocol15State,
         valuesOf({{Field::Kind, 3}, {Field::Entity, 1}, {Field::OriginX, 0}, {Field::OriginY, 0}, {Field::OriginZ, 0}}),
         EncodeStatus::NotInLayout, Field::Entity},
        {"no room", IdUpdateStat, Protocol15State, valuesOf({{Field::Index, 1}, {Field::Value, 2}}),
         EncodeStatus::NoRoom, Field::None, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[64];
        const EncodeResult result = encodeMessage(c.id, c.protocol, c.values, 0, out, c.room);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.field, c.field);
    }
}

}  // namespace
}  // namespace vistrim
