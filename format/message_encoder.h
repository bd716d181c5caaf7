// Writes a message from the values of its fields by the message set's layouts: the fields in
// wire order, each in its encoding and the protocol's coordinate and angle forms, and the flag
// bits that a server sets for the fields present. The inverse of decodeMessage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/message_set.h"

namespace vistrim {

// The values of a message's fields by name. Integers as they stand; coordinates and angles as
// whole steps of the protocol's form (coordSteps, angleSteps), or the bits of the float in the
// float forms; floats as their bits. A string is its text without the zero byte, a name list
// its names each with its zero byte and the zero that ends the list, raw bytes and a zero run
// the bytes themselves. Only the fields marked given count; the rest is never read.
struct FieldValues {
    uint64_t given[2] = {};
    int64_t number[FieldNameCount];
    const uint8_t* bytes[FieldNameCount];
    uint32_t length[FieldNameCount];

    bool has(Field field) const {
        const unsigned index = static_cast<unsigned>(field);
        return ((given[index / 64] >> (index % 64)) & 1) != 0;
    }
    void setNumber(Field field, int64_t value) {
        mark(field);
        number[static_cast<unsigned>(field)] = value;
    }
    void setBytes(Field field, const uint8_t* data, uint32_t count) {
        mark(field);
        bytes[static_cast<unsigned>(field)] = data;
        length[static_cast<unsigned>(field)] = count;
    }
    int64_t numberOf(Field field) const { return number[static_cast<unsigned>(field)]; }
    void clear() { given[0] = given[1] = 0; }

private:
    void mark(Field field) {
        const unsigned index = static_cast<unsigned>(field);
        given[index / 64] |= uint64_t{1} << (index % 64);
    }
};
static_assert(FieldNameCount <= 128, "FieldValues marks the fields in two words");

enum class EncodeStatus : uint8_t {
    Ok,
    Missing,     // a field the layout always has, or that its flags call for, is not given
    NotInLayout, // a given field that the layout lacks, or that its flags rule out
    OutOfRange,  // a value that the field's encoding (and its wider form, where it has one) cannot hold
    NoLayout,    // an id without a layout, or a kind without one
    NoRoom,      // the message does not fit in the room given
};

struct EncodeResult {
    EncodeStatus status = EncodeStatus::Ok;
    Field field = Field::None;  // the field that the status is about
    uint32_t size = 0;          // of the message written, id byte included
};

// The least and the most value that a field of the encoding holds in the protocol (in steps,
// for coordinates and angles); false for the encodings without a range (floats, strings, lists,
// raw bytes, and the float forms of coordinates and angles).
bool encodingRange(Encoding encoding, const ProtocolState& protocol, int64_t& least, int64_t& most);
// The same over every form of the field in the layout (a byte, or a word with its flag; every
// kind of a layout that a kind byte chooses); false when none has a range.
bool fieldRange(const MessageLayout& layout, Field field, const ProtocolState& protocol, int64_t& least,
                int64_t& most);
// Whether the layout (or, for a layout that a kind byte chooses, any of its kinds) has the field.
bool layoutHas(const MessageLayout& layout, Field field);

// Writes the message of the id at out, which has room for `room` bytes. For an entity update the
// id byte is made from its flags (any id from 128 gives the same). extraFlags are flag bits that
// bring no field (the states that the listing shows). A field with two forms takes the one
// without its flag when the value fits it. Of a layout that a kind byte chooses, the kind's.
EncodeResult encodeMessage(uint8_t id, const ProtocolState& protocol, const FieldValues& values, uint32_t extraFlags,
                           uint8_t* out, size_t room);

}  // namespace vistrim
