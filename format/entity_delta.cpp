#include "format/entity_delta.h"

#include <bit>
#include <cstring>

namespace vistrim {

namespace {

// How a part's size is found.
enum class PartForm : uint8_t {
    Bytes,       // `count` bytes
    Number,      // a byte, or a word with DeltaWideNumbers
    Coords,      // `count` coordinates of the protocol
    Angles,      // `count` angles: angle16s beside a prediction block without prediction info
    Effects,     // a byte, a word or a long, by the bits present
    Prediction,  // a flags byte and the fields it brings
    Solid,       // a word, or an encoding byte and what it calls for
    Bones,       // a flags byte; 7n shorts after a count n; a byte and a word
    DrawFlags,   // a byte, and an absolute light when its low three bits are all set
    Tag,         // an entity number and a tag index byte
    Trail,       // a word, and an emit effect word when its bit 15 is set
};

struct PartLayout {
    DeltaPart part;
    uint32_t bits;  // any of them brings the part
    PartForm form;
    uint8_t count = 0;
};

// The rows stand in wire order, as a part's place follows from the sizes of the parts before it.
// No two rows share a bit.
constexpr PartLayout PartLayouts[DeltaPartCount] = {
    {DeltaPart::Frame, 0x00000001, PartForm::Number},
    {DeltaPart::OriginXY, 0x00000002, PartForm::Coords, 2},
    {DeltaPart::OriginZ, 0x00000004, PartForm::Coords, 1},
    {DeltaPart::AnglesXZ, 0x00000008, PartForm::Angles, 2},
    {DeltaPart::AngleY, 0x00000010, PartForm::Angles, 1},
    {DeltaPart::Effects, 0x00000020 | DeltaEffectsWide, PartForm::Effects},
    {DeltaPart::Prediction, 0x00000040, PartForm::Prediction},
    {DeltaPart::Model, 0x00000400, PartForm::Number},
    {DeltaPart::Skin, 0x00000800, PartForm::Number},
    {DeltaPart::Colormap, 0x00001000, PartForm::Bytes, 1},
    {DeltaPart::Solid, 0x00002000, PartForm::Solid},
    {DeltaPart::EntityFlags, 0x00004000, PartForm::Bytes, 1},
    {DeltaPart::Alpha, 0x00010000, PartForm::Bytes, 1},
    {DeltaPart::Scale, 0x00020000, PartForm::Bytes, 1},
    {DeltaPart::Bones, 0x00040000, PartForm::Bones},
    {DeltaPart::DrawFlags, 0x00080000, PartForm::DrawFlags},
    {DeltaPart::Tag, 0x00100000, PartForm::Tag},
    {DeltaPart::Light, 0x00200000, PartForm::Bytes, 10},
    {DeltaPart::Trail, 0x00400000, PartForm::Trail},
    {DeltaPart::ColorTint, 0x01000000, PartForm::Bytes, 3},
    {DeltaPart::Glow, 0x02000000, PartForm::Bytes, 5},
    {DeltaPart::Fatness, 0x04000000, PartForm::Bytes, 1},
    {DeltaPart::Model2, 0x08000000, PartForm::Number},
    {DeltaPart::GravityDir, 0x10000000, PartForm::Bytes, 2},
};
// Offsets, lengths and the bits of parts are indexed by DeltaPart, and writeDeltaWithModel takes a
// lower number for an earlier place on the wire, so a row out of place must stop the build.
constexpr bool inWireOrder() {
    for (int i = 0; i < DeltaPartCount; ++i) {
        if (static_cast<int>(PartLayouts[i].part) != i) return false;
    }
    return true;
}
static_assert(inWireOrder(), "one part layout per part, in the order of DeltaPart");

constexpr uint32_t DeltaPrediction = 0x40;
constexpr uint32_t DeltaAnglesXZ = 0x08;
constexpr uint32_t DeltaAngleY = 0x10;

// The prediction block's fields: the bit of its flags that brings each, and its size.
struct PredictionField {
    PredictionPart part;
    uint8_t bit;
    uint8_t size;
};
constexpr PredictionField PredictionFields[] = {
    {PredictionPart::MoveForward, 0x01, 2}, {PredictionPart::MoveSide, 0x02, 2},
    {PredictionPart::MoveUp, 0x04, 2},      {PredictionPart::MoveType, 0x08, 1},
    {PredictionPart::VelocityXY, 0x10, 4},  {PredictionPart::VelocityZ, 0x20, 2},
    {PredictionPart::Age, 0x40, 1},
};
constexpr uint8_t PredictionLast = 0x80;  // view angles with prediction info, else the weapon frame

// Angles of a delta with a prediction block but without prediction info are angle16s.
bool anglesAre16(uint32_t flags, const ProtocolState& protocol) {
    // The prediction block follows the angles on the wire, yet its flag changes their size, so the
    // whole set of flags must be known before the first angle is sized.
    return (flags & DeltaPrediction) != 0 && !protocol.predictionInfo();
}
size_t angleSizeOf(uint32_t flags, const ProtocolState& protocol) {
    if (!anglesAre16(flags, protocol)) return protocol.angleSize;
    return protocol.angle == AngleForm::Float ? 4 : 2;
}

// Unsigned, so at must not lie beyond end, or the count would wrap to a huge one. The decoders
// hold to this by stepping over a part only after its size was checked.
size_t left(const uint8_t* at, const uint8_t* end) { return static_cast<size_t>(end - at); }

// The prediction block at `at` of a delta with these flags; where each field lies is recorded in
// `delta` when one is given.
DecodeStatus predictionSize(const uint8_t* at, const uint8_t* end, const ProtocolState& protocol,
                            uint32_t deltaFlags, EntityDelta* delta, size_t& size) {
    if (at >= end) return DecodeStatus::Damaged;
    const uint8_t flags = at[0];
    if (delta != nullptr) delta->prediction = flags;
    size_t place = 1;
    auto take = [&](PredictionPart part, size_t bytes) {
        if (delta != nullptr) {
            const int index = static_cast<int>(part);
            delta->predictionParts = static_cast<uint16_t>(delta->predictionParts | (1u << index));
            delta->predictionOffsets[index] = static_cast<uint16_t>((at - delta->bytes) + place);
            delta->predictionLengths[index] = static_cast<uint8_t>(bytes);
        }
        place += bytes;
    };
    for (const PredictionField& layout : PredictionFields) {
        if ((flags & layout.bit) != 0) take(layout.part, layout.size);
    }
    if ((flags & PredictionLast) != 0) {
        if (protocol.predictionInfo()) {
            if ((deltaFlags & DeltaAnglesXZ) != 0) take(PredictionPart::ViewAnglesXZ, 4);
            if ((deltaFlags & DeltaAngleY) != 0) take(PredictionPart::ViewAngleY, 2);
        } else {
            if (left(at, end) <= place) return DecodeStatus::Damaged;
            take(PredictionPart::WeaponFrame, (at[place] & 0x80) != 0 ? 2 : 1);
        }
    }
    if (left(at, end) < place) return DecodeStatus::Damaged;
    size = place;
    return DecodeStatus::Ok;
}

DecodeStatus partSize(const PartLayout& layout, const uint8_t* at, const uint8_t* end, const ProtocolState& protocol,
                      uint32_t flags, EntityDelta* delta, size_t& size) {
    switch (layout.form) {
        case PartForm::Bytes: size = layout.count; break;
        case PartForm::Number: size = (flags & DeltaWideNumbers) != 0 ? 2 : 1; break;
        case PartForm::Coords: size = layout.count * static_cast<size_t>(protocol.coordSize); break;
        case PartForm::Angles: size = layout.count * angleSizeOf(flags, protocol); break;
        case PartForm::Effects:
            size = (flags & 0x20) == 0 ? 2 : ((flags & DeltaEffectsWide) != 0 ? 4 : 1);
            break;
        case PartForm::Prediction: return predictionSize(at, end, protocol, flags, delta, size);
        case PartForm::Solid: {
            if ((protocol.extensions2 & ExtensionSolidEncoding) == 0) {
                size = 2;
                break;
            }
            if (at >= end) return DecodeStatus::Damaged;
            const uint8_t encoding = at[0];
            if (encoding <= 3) {
                size = 1;
            } else if (encoding == 16) {
                size = 3;
            } else if (encoding == 32) {
                size = 5;
            } else {
                return DecodeStatus::NoLayout;
            }
            break;
        }
        case PartForm::Bones: {
            if (at >= end) return DecodeStatus::Damaged;
            const uint8_t bones = at[0];
            if ((bones & 0x3F) != 0) return DecodeStatus::NoLayout;
            size = 1;
            if ((bones & 0x80) != 0) {
                if (left(at, end) <= size) return DecodeStatus::Damaged;
                size += 1 + 14 * static_cast<size_t>(at[1]);
            }
            if ((bones & 0x40) != 0) size += 3;
            break;
        }
        case PartForm::DrawFlags:
            if (at >= end) return DecodeStatus::Damaged;
            size = (at[0] & 7) == 7 ? 2 : 1;
            break;
        case PartForm::Tag:
            if (left(at, end) < 2) return DecodeStatus::Damaged;
            size = extEntitySize(at) + 1;
            break;
        case PartForm::Trail:
            if (left(at, end) < 2) return DecodeStatus::Damaged;
            size = (at[1] & 0x80) != 0 ? 4 : 2;
            break;
    }
    return left(at, end) < size ? DecodeStatus::Damaged : DecodeStatus::Ok;
}

}  // namespace

uint32_t deltaPartBit(DeltaPart part) {
    const uint32_t bits = PartLayouts[static_cast<int>(part)].bits;
    return bits & (0u - bits);
}

uint8_t predictionPartBit(PredictionPart part) {
    for (const PredictionField& field : PredictionFields) {
        if (field.part == part) return field.bit;
    }
    return PredictionLast;
}

bool deltaAnglesAre16(uint32_t flags, const ProtocolState& protocol) { return anglesAre16(flags, protocol); }

namespace {

// The one to four flag bytes at `next`, which it moves past them.
DecodeStatus readDeltaFlags(const uint8_t*& next, const uint8_t* end, uint32_t& flags) {
    if (next >= end) return DecodeStatus::Damaged;
    flags = *next++;
    constexpr uint32_t MoreFlags[3] = {DeltaMoreFlags1, DeltaMoreFlags2, DeltaMoreFlags3};
    for (int i = 0; i < 3; ++i) {
        if ((flags & MoreFlags[i]) == 0) break;
        if (next >= end) return DecodeStatus::Damaged;
        flags |= static_cast<uint32_t>(*next++) << (8 * (i + 1));
    }
    return (flags & DeltaWithoutLayout) != 0 ? DecodeStatus::NoLayout : DecodeStatus::Ok;
}

// The part that each flag bit brings, by the bit's number; the bits of the parts stand in wire
// order, but for the effects' second bit, which is read with the first.
struct PartOfBit {
    int8_t layout[32];
};
constexpr PartOfBit partsOfBits() {
    PartOfBit table{};
    for (int8_t& entry : table.layout) entry = -1;
    for (int index = 0; index < DeltaPartCount; ++index) {
        for (int bit = 0; bit < 32; ++bit) {
            if ((PartLayouts[index].bits & (1u << bit)) != 0 && (1u << bit) != DeltaEffectsWide) {
                table.layout[bit] = static_cast<int8_t>(index);
            }
        }
    }
    return table;
}
constexpr PartOfBit PartsOfBits = partsOfBits();
constexpr uint32_t partBitsAscending() {
    uint32_t last = 0;
    for (int bit = 0; bit < 32; ++bit) {
        const int8_t index = PartsOfBits.layout[bit];
        if (index < 0) continue;
        if (static_cast<uint32_t>(index) < last) return 0;
        last = static_cast<uint32_t>(index);
    }
    return 1;
}
static_assert(partBitsAscending() == 1, "the parts' bits stand in wire order");

}  // namespace

DecodeStatus decodeEntityDelta(const uint8_t* at, const uint8_t* end, const ProtocolState& protocol,
                               EntityDelta& delta) {
    // Where each part lies is set for the parts there only, which is all that is read.
    delta.bytes = at;
    delta.size = 0;
    delta.flags = 0;
    delta.protocol = protocol;
    delta.parts = 0;
    delta.prediction = 0;
    delta.predictionParts = 0;
    const uint8_t* next = at;
    uint32_t flags = 0;
    if (const DecodeStatus status = readDeltaFlags(next, end, flags); status != DecodeStatus::Ok) return status;
    delta.flags = flags;
    // The effects' second bit alone brings the effects as well.
    uint32_t bits = flags & ~DeltaEffectsWide;
    if ((flags & DeltaEffectsWide) != 0) bits |= 0x20;
    for (; bits != 0; bits &= bits - 1) {
        const int8_t part = PartsOfBits.layout[std::countr_zero(bits)];
        if (part < 0) continue;
        const PartLayout& layout = PartLayouts[part];
        size_t size = 0;
        const DecodeStatus status = partSize(layout, next, end, protocol, flags, &delta, size);
        if (status != DecodeStatus::Ok) return status;
        const int index = static_cast<int>(layout.part);
        delta.parts |= 1u << index;
        delta.offsets[index] = static_cast<uint16_t>(next - at);
        delta.lengths[index] = static_cast<uint16_t>(size);
        next += size;
    }
    delta.size = static_cast<uint32_t>(next - at);
    return DecodeStatus::Ok;
}

namespace {

// The parts whose size the flags alone give, without the solid size, which is one of them only
// where the extension that encodes it is off.
constexpr uint32_t FixedPartBits = 0x0000001F | 0x00000020 | DeltaEffectsWide | 0x00000400 | 0x00000800 |
                                   0x00001000 | 0x00004000 | 0x00010000 | 0x00020000 | 0x00200000 | 0x01000000 |
                                   0x02000000 | 0x04000000 | 0x08000000 | 0x10000000;
constexpr uint32_t SolidBit = 0x2000;

// The size of the parts of a delta whose flags bring only parts of a size that they give.
size_t fixedPartsSize(uint32_t flags, const ProtocolState& protocol) {
    const size_t number = (flags & DeltaWideNumbers) != 0 ? 2 : 1;
    const size_t coord = protocol.coordSize;
    const size_t angle = angleSizeOf(flags, protocol);
    size_t size = 0;
    if (flags & 0x01) size += number;
    if (flags & 0x02) size += 2 * coord;
    if (flags & 0x04) size += coord;
    if (flags & 0x08) size += 2 * angle;
    if (flags & 0x10) size += angle;
    if (flags & (0x20 | DeltaEffectsWide)) size += (flags & 0x20) == 0 ? 2 : ((flags & DeltaEffectsWide) != 0 ? 4 : 1);
    if (flags & 0x400) size += number;
    if (flags & 0x800) size += number;
    if (flags & 0x1000) size += 1;
    if (flags & SolidBit) size += 2;
    if (flags & 0x4000) size += 1;
    if (flags > 0xFFFF) {
        if (flags & 0x10000) size += 1;
        if (flags & 0x20000) size += 1;
        if (flags & 0x200000) size += 10;
        if (flags & 0x1000000) size += 3;
        if (flags & 0x2000000) size += 5;
        if (flags & 0x4000000) size += 1;
        if (flags & 0x8000000) size += number;
        if (flags & 0x10000000) size += 2;
    }
    return size;
}

}  // namespace

DecodeStatus sizeEntityDelta(const uint8_t* at, const uint8_t* end, const ProtocolState& protocol, size_t& size) {
    const uint8_t* next = at;
    uint32_t flags = 0;
    if (const DecodeStatus status = readDeltaFlags(next, end, flags); status != DecodeStatus::Ok) return status;
    uint32_t fixed = FixedPartBits | DeltaReset | DeltaWideNumbers | DeltaMoreFlags1 | DeltaMoreFlags2 | DeltaMoreFlags3;
    if ((protocol.extensions2 & ExtensionSolidEncoding) == 0) fixed |= SolidBit;
    if ((flags & ~fixed) == 0) {
        // Most deltas: every part of a size that the flags give.
        const size_t parts = fixedPartsSize(flags, protocol);
        if (left(next, end) < parts) return DecodeStatus::Damaged;
        size = static_cast<size_t>(next - at) + parts;
        return DecodeStatus::Ok;
    }
    for (const PartLayout& layout : PartLayouts) {
        if ((flags & layout.bits) == 0) continue;
        size_t partBytes = 0;
        const DecodeStatus status = partSize(layout, next, end, protocol, flags, nullptr, partBytes);
        if (status != DecodeStatus::Ok) return status;
        next += partBytes;
    }
    size = static_cast<size_t>(next - at);
    return DecodeStatus::Ok;
}

uint32_t EntityDelta::number(DeltaPart part) const {
    if (!has(part)) return 0;
    const uint8_t* at = partBytes(part);
    switch (partLength(part)) {
        case 1: return at[0];
        case 2: return loadWord(at);
        case 4: return loadLong(at);
        default: return 0;
    }
}

float EntityDelta::origin(int axis) const {
    if (axis == 2) return decodeCoord(partBytes(DeltaPart::OriginZ), protocol);
    return decodeCoord(partBytes(DeltaPart::OriginXY) + axis * protocol.coordSize, protocol);
}

float EntityDelta::angle(int axis) const {
    // Angles x and z share a part, z second. The step and the decoding must follow the same test
    // that sized the part, or z would be read from the wrong place.
    const uint8_t* at = axis == 1 ? partBytes(DeltaPart::AngleY) : partBytes(DeltaPart::AnglesXZ);
    const size_t size = angleSizeOf(flags, protocol);
    if (axis == 2) at += size;
    return anglesAre16(flags, protocol) ? decodeAngle16(at, protocol) : decodeAngle(at, protocol);
}

int32_t EntityDelta::predictionNumber(PredictionPart part, int axis) const {
    const uint8_t* at = predictionBytes(part);
    switch (predictionLength(part)) {
        case 1: return at[0];
        // Bit 7 of the weapon frame's first byte says that a second one follows, with the bits
        // from 7 on.
        case 2: return part == PredictionPart::WeaponFrame ? (at[0] & 0x7F) | (at[1] << 7) : loadShort(at);
        case 4: return loadShort(at + 2 * axis);
        default: return 0;
    }
}

// A delta of the bytes 01 05 with model 9 becomes 81 04 05 09: its Frame moves on by one byte as
// the second flags byte comes in. out must not overlap the delta's bytes, as they are copied by
// memcpy.
size_t writeDeltaWithModel(const EntityDelta& delta, uint16_t model, uint8_t* out) {
    constexpr uint32_t ModelBit = 0x400;
    const uint32_t flags = delta.flags | ModelBit | DeltaMoreFlags1;
    // The flag bytes, then the parts before the model, the model, and the parts after it.
    size_t oldFlagBytes = 1;
    for (uint32_t marker : {DeltaMoreFlags1, DeltaMoreFlags2, DeltaMoreFlags3}) {
        if ((delta.flags & marker) == 0) break;
        ++oldFlagBytes;
    }
    size_t written = 0;
    out[written++] = static_cast<uint8_t>(flags);
    for (int byte = 1; byte < 4 && (flags & (0x80u << (8 * (byte - 1)))) != 0; ++byte) {
        out[written++] = static_cast<uint8_t>(flags >> (8 * byte));
    }
    const int modelIndex = static_cast<int>(DeltaPart::Model);
    size_t modelAt = oldFlagBytes;
    for (int part = 0; part < modelIndex; ++part) {
        if ((delta.parts >> part) & 1u) modelAt = delta.offsets[part] + delta.lengths[part];
    }
    std::memcpy(out + written, delta.bytes + oldFlagBytes, modelAt - oldFlagBytes);
    written += modelAt - oldFlagBytes;
    // The width follows the delta's own bit. Setting DeltaWideNumbers here would make the Frame,
    // Skin and Model2 copied as they stand read as words, so a model above 255 needs a delta that
    // has the bit already.
    if ((flags & DeltaWideNumbers) != 0) {
        storeWord(out + written, model);
        written += 2;
    } else {
        out[written++] = static_cast<uint8_t>(model);
    }
    // Steps over an old model, so that it is replaced and not doubled.
    const size_t restAt = modelAt + (delta.has(DeltaPart::Model) ? delta.lengths[modelIndex] : 0);
    std::memcpy(out + written, delta.bytes + restAt, delta.size - restAt);
    return written + (delta.size - restAt);
}

bool DeltaEntryCursor::advance(DeltaEntry& entry) {
    if (left(next, end) < 2) return false;
    const uint32_t word = loadWord(next);
    next += 2;
    if (word == 0) return false;
    uint32_t number = word & 0x3FFF;
    if ((word & 0x4000) != 0) {
        if (next >= end) return false;
        number |= static_cast<uint32_t>(*next++) << 14;
    }
    entry.entity = number;
    if ((word & 0x8000) != 0) {
        // The removal of entity 0, in either form, removes every entity.
        entry.kind = number == 0 ? DeltaEntry::Kind::RemoveAll : DeltaEntry::Kind::Remove;
        return true;
    }
    entry.kind = DeltaEntry::Kind::Update;
    if (decodeEntityDelta(next, end, protocol, entry.delta) != DecodeStatus::Ok) return false;
    next += entry.delta.size;
    return true;
}

DeltaEntryCursor deltaEntries(const Message& message) {
    return DeltaEntryCursor{message.bytes + message.offsetOf(Field::Entries), message.bytes + message.size,
                            message.protocol};
}

EntityDelta deltaOf(const Message& message) {
    // The delta returned points into the message's bytes and holds only as long as they do.
    EntityDelta delta;
    decodeEntityDelta(message.bytes + message.offsetOf(Field::Delta), message.bytes + message.size, message.protocol,
                      delta);
    return delta;
}

DecodeStatus sizeDeltaEntries(const uint8_t* at, const uint8_t* end, const ProtocolState& protocol, size_t& size) {
    const uint8_t* next = at;
    for (;;) {
        if (left(next, end) < 2) return DecodeStatus::Damaged;
        const uint32_t word = loadWord(next);
        next += 2;
        if (word == 0) break;
        if ((word & 0x4000) != 0) {
            if (next >= end) return DecodeStatus::Damaged;
            ++next;
        }
        if ((word & 0x8000) != 0) continue;
        size_t deltaSize = 0;
        const DecodeStatus status = sizeEntityDelta(next, end, protocol, deltaSize);
        if (status != DecodeStatus::Ok) return status;
        next += deltaSize;
    }
    size = static_cast<size_t>(next - at);
    return DecodeStatus::Ok;
}

}  // namespace vistrim
