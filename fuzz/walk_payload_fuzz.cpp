// Threat: a demo is outside input, and every byte of a block's payload is the sender's to
// choose, in any of the protocols a file can be in. This harness takes the first input
// byte to choose the protocol state (15, 666, or 999 with each coordinate and angle form,
// and states of the extension prefix)
// and walks the remaining bytes as one payload with the message set, in the way the
// rewriting pass does: each serverinfo and version message sets the protocol (a refused
// protocol ends the walk as it ends the run), and an id without a layout is stepped over
// as one byte in protocol 15 and ends the walk in 666, 999 and with the prefix. It checks that
// no message is sized past the payload, that the fields a message carries lie one after the
// other and fill it exactly, that every field reads within the message (every part of an entity
// delta and every entry of updateentities included), that the walk always
// moves on, that a serverinfo or version leaves a protocol the walker can read, and that
// the decoder's shortcuts, the sizer and the walker's skip agree with decoding field by
// field. Plain mutation gets past every check here: sizes come only from ids, flags, kinds
// and zero bytes. The seeds in fuzz/corpus/walk_payload_fuzz are well-formed payloads of each
// protocol from the fixture builder, behind the byte that picks their protocol.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "format/demo_file.h"
#include "format/entity_delta.h"
#include "format/message_set.h"
#include "fuzz/protocol_choice.h"

namespace {

// Every part of a delta read as the listing reads it; each must lie inside the delta.
void readDelta(const vistrim::EntityDelta& delta) {
    volatile int64_t numbers = 0;
    volatile float reals = 0.0f;
    for (int part = 0; part < vistrim::DeltaPartCount; ++part) {
        if (!delta.has(static_cast<vistrim::DeltaPart>(part))) continue;
        if (delta.offsets[part] + delta.lengths[part] > delta.size) std::abort();
        numbers = numbers + delta.number(static_cast<vistrim::DeltaPart>(part));
    }
    if (delta.has(vistrim::DeltaPart::OriginXY)) reals = reals + delta.origin(0) + delta.origin(1);
    if (delta.has(vistrim::DeltaPart::OriginZ)) reals = reals + delta.origin(2);
    if (delta.has(vistrim::DeltaPart::AnglesXZ)) reals = reals + delta.angle(0) + delta.angle(2);
    if (delta.has(vistrim::DeltaPart::AngleY)) reals = reals + delta.angle(1);
    for (int part = 0; part < vistrim::PredictionPartCount; ++part) {
        const auto which = static_cast<vistrim::PredictionPart>(part);
        if (!delta.has(which)) continue;
        if (delta.predictionOffsets[part] + delta.predictionLengths[part] > delta.size) std::abort();
        numbers = numbers + delta.predictionNumber(which, 0);
    }
    (void)numbers;
    (void)reals;
}

// A delta field decodes to its size, and the entries of updateentities step exactly to its end word.
void readDeltas(const vistrim::FieldSpec& fieldSpec, const uint8_t* at, size_t size,
                const vistrim::ProtocolState& protocol) {
    if (fieldSpec.encoding == vistrim::Encoding::EntityDelta) {
        vistrim::EntityDelta delta;
        if (vistrim::decodeEntityDelta(at, at + size, protocol, delta) != vistrim::DecodeStatus::Ok) std::abort();
        if (delta.size != size) std::abort();
        readDelta(delta);
    }
    if (fieldSpec.encoding == vistrim::Encoding::DeltaEntries) {
        vistrim::DeltaEntryCursor entries{at, at + size, protocol};
        vistrim::DeltaEntry entry;
        while (entries.advance(entry)) {
            if (entry.kind == vistrim::DeltaEntry::Kind::Update) readDelta(entry.delta);
        }
        if (entries.next != at + size) std::abort();
    }
}

// Finds each field the message carries where the one before it ends, and reads it by name
// as the listing and the edits do.
void readEveryField(const vistrim::Message& message) {
    const uint8_t* end = message.bytes + message.size;
    size_t next = 1;  // right after the id byte
    for (int i = 0; i < message.layout->fieldCount; ++i) {
        if (!message.carries(i)) continue;
        const vistrim::FieldSpec& fieldSpec = message.layout->fields[i];
        if (message.indexOf(fieldSpec.field) != i) std::abort();
        const size_t offset = static_cast<size_t>(message.offsetOf(fieldSpec.field));
        if (offset != next) std::abort();
        const size_t size = vistrim::fieldSize(fieldSpec, message.bytes + offset, end, message.protocol);
        if (size == 0) std::abort();
        next = offset + size;
        readDeltas(fieldSpec, message.bytes + offset, size, message.protocol);

        volatile int64_t integer = message.integer(fieldSpec.field);
        volatile float real = message.real(fieldSpec.field);
        (void)integer;
        (void)real;
        volatile size_t length = 0;
        switch (fieldSpec.encoding) {
            case vistrim::Encoding::String: length = message.text(fieldSpec.field).size(); break;
            case vistrim::Encoding::NameList: {
                vistrim::NameListCursor cursor = vistrim::names(message, fieldSpec.field);
                std::string_view name;
                while (cursor.advance(name)) length = length + name.size();
                break;
            }
            default:
                for (size_t at = offset; at < next; ++at) length = length + message.bytes[at];
                break;
        }
        (void)length;
    }
    if (next != message.size) std::abort();
}

// The decoder's shortcuts and the sizer must find what the field-by-field decoder finds.
void checkShortcuts(const std::vector<uint8_t>& payload, size_t position, const vistrim::ProtocolState& protocol,
                    vistrim::DecodeStatus status, const vistrim::Message& message) {
    vistrim::Message reference;
    if (vistrim::decodeByFields(payload.data(), payload.size(), position, protocol, reference) != status) std::abort();
    uint32_t size = 0;
    if (vistrim::sizeMessage(payload.data(), payload.size(), position, protocol, size) != status) std::abort();
    if (status != vistrim::DecodeStatus::Ok) return;
    if (size != reference.size || message.size != reference.size || message.present != reference.present ||
        message.flags != reference.flags || message.layout != reference.layout) {
        std::abort();
    }
    for (int i = 0; i < vistrim::MaxMessageFields; ++i) {
        if (reference.carries(i) && message.offsetAt(i) != reference.offsetAt(i)) std::abort();
    }
}

// From position on, the walker's skip must stop where decoding one message after the
// other stops: at a serverinfo or version (which may change the protocol) or at the first
// message that does not decode.
void checkSkip(const std::vector<uint8_t>& payload, size_t position, const vistrim::ProtocolState& protocol) {
    bool stopAt[256] = {};
    stopAt[vistrim::IdServerInfo] = stopAt[vistrim::IdVersion] = true;
    size_t expected = position;
    vistrim::Message message;
    while (expected < payload.size() && !stopAt[payload[expected]] &&
           vistrim::decodeMessage(payload.data(), payload.size(), expected, protocol, message) ==
               vistrim::DecodeStatus::Ok) {
        expected += message.size;
    }
    vistrim::SkipTable table;
    vistrim::makeSkipTable(protocol, table);
    if (vistrim::skipMessages(payload.data(), payload.size(), position, table, stopAt) != expected) std::abort();
}

bool readable(const vistrim::ProtocolState& protocol) {
    bool known = protocol.protocol == 15 || protocol.protocol == 666 || protocol.protocol == 999;
    bool coord = protocol.coordSize == 2 || protocol.coordSize == 3 || protocol.coordSize == 4;
    bool angle = protocol.angleSize == 1 || protocol.angleSize == 2 || protocol.angleSize == 4;
    return known && coord && angle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size - 1 > static_cast<size_t>(vistrim::MaxPayload)) return 0;
    vistrim::ProtocolState protocol = vistrim::fuzz::chosenState(data[0]);
    // A copy of exactly the payload's size, so that AddressSanitizer sees any read past it.
    std::vector<uint8_t> payload(data + 1, data + size);
    vistrim::Message message;
    size_t position = 0;
    checkSkip(payload, position, protocol);
    while (position < payload.size()) {
        vistrim::DecodeStatus status =
            vistrim::decodeMessage(payload.data(), payload.size(), position, protocol, message);
        checkShortcuts(payload, position, protocol, status, message);
        if (status == vistrim::DecodeStatus::Damaged) break;
        if (status == vistrim::DecodeStatus::NoLayout) {
            // The end of a message without a layout cannot be found in the later protocols.
            if (protocol.later()) break;
            position += 1;
            continue;
        }
        if (message.size == 0 || position + message.size > payload.size()) std::abort();
        readEveryField(message);
        try {
            if (message.id == vistrim::IdServerInfo) vistrim::applyServerInfo(protocol, message, "fuzz.dem");
            if (message.id == vistrim::IdVersion) vistrim::applyVersion(protocol, message, "fuzz.dem");
        } catch (const vistrim::FatalError&) {
            break;
        }
        if (!readable(protocol)) std::abort();
        position += message.size;
        if (message.id == vistrim::IdServerInfo || message.id == vistrim::IdVersion) checkSkip(payload, position, protocol);
    }
    return 0;
}
