// The messages that plain protocols share, written again for the target: their fields read in
// the input's protocol and written in the target's layout and forms, with what the target holds
// checked and what it lacks dropped or counted.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "convert/conversion_state.h"
#include "format/message_encoder.h"
#include "format/message_set.h"

namespace vistrim {

using OutputBytes = std::vector<uint8_t>;

// The fields of a message that the target's layout has, read for writing in the target: numbers
// as they stand, coordinates and angles as steps of the target's forms, texts and lists as their
// bytes. The flag fields are left to the encoder, which sets them from the fields given.
void readFields(ConversionState& state, const Message& message, const MessageLayout& target, FieldValues& values);
// Writes the message of the id from the values, in the target protocol, at the end of out.
void writeFields(ConversionState& state, uint8_t id, const FieldValues& values, uint32_t fieldlessFlags,
                 OutputBytes& out);
// The message written again with the same id: its fields in the target's forms, and the flag
// bits that bring no field.
void rewriteMessage(ConversionState& state, const Message& message, OutputBytes& out);

// The messages whose fields the target limits or lacks in places, in a level without deltas.
void convertEntityUpdate(ConversionState& state, const Message& message, OutputBytes& out);
void convertClientData(ConversionState& state, const Message& message, OutputBytes& out);
void convertBaseline(ConversionState& state, const Message& message, OutputBytes& out);
void convertStatic(ConversionState& state, const Message& message, OutputBytes& out);
void convertSound(ConversionState& state, const Message& message, OutputBytes& out);
void convertTempEntity(ConversionState& state, const Message& message, OutputBytes& out);
void convertLocalSound(ConversionState& state, const Message& message, OutputBytes& out);
void convertStaticSound(ConversionState& state, const Message& message, OutputBytes& out);

// A plain baseline or static, read into the target's forms.
PlainEntity plainEntityOf(ConversionState& state, const Message& message);

// Appends the bytes; inline, since a frame is made of many short pieces.
inline void appendBytes(OutputBytes& out, const uint8_t* bytes, size_t count) {
    if (count == 0) return;
    const size_t at = out.size();
    if (out.capacity() - at < count) out.reserve(std::max(2 * out.capacity(), at + count));
    out.resize(at + count);
    std::memcpy(out.data() + at, bytes, count);
}
void appendMessage(OutputBytes& out, const Message& message);

}  // namespace vistrim
