#include "format/delta_encoder.h"

#include <bit>
#include <climits>
#include <cstring>

namespace vistrim {

namespace {

using D = DeltaPart;
using P = PredictionPart;

// What one number of a part is on the wire.
enum class Item : uint8_t {
    Number,     // a byte, or a word with DeltaWideNumbers
    Byte,
    Word,
    Short,
    Coord,
    Angle,      // an angle of the protocol, or an angle16 beside a prediction block
    Effects,    // a byte, a word or a long, by its value
    ExtEntity,
    Trail,      // a word below 0x8000, whose bit 15 says that an emit effect follows
    Solid,      // a word, or an encoding byte with the extension that encodes it
    SolidSize,  // after an encoding byte of 16 a word, of 32 a long
    DrawFlags,  // a byte; with its low three bits set an absolute light follows
    Raw,        // the bone data
};

// The numbers of each part in wire order; `required` of them always, the others as another says.
struct PartForm {
    uint8_t count;
    uint8_t required;
    Item items[6];
};
constexpr PartForm formOf(DeltaPart part) {
    switch (part) {
        case D::Frame:
        case D::Model:
        case D::Skin:
        case D::Model2: return {1, 1, {Item::Number}};
        case D::OriginXY: return {2, 2, {Item::Coord, Item::Coord}};
        case D::OriginZ: return {1, 1, {Item::Coord}};
        case D::AnglesXZ: return {2, 2, {Item::Angle, Item::Angle}};
        case D::AngleY: return {1, 1, {Item::Angle}};
        case D::Effects: return {1, 1, {Item::Effects}};
        case D::Prediction: return {0, 0, {}};
        case D::Colormap:
        case D::EntityFlags:
        case D::Alpha:
        case D::Scale:
        case D::Fatness: return {1, 1, {Item::Byte}};
        case D::Solid: return {2, 1, {Item::Solid, Item::SolidSize}};
        case D::Bones: return {1, 1, {Item::Raw}};
        case D::DrawFlags: return {2, 1, {Item::DrawFlags, Item::Byte}};
        case D::Tag: return {2, 2, {Item::ExtEntity, Item::Byte}};
        case D::Light: return {6, 6, {Item::Word, Item::Word, Item::Word, Item::Word, Item::Byte, Item::Byte}};
        case D::Trail: return {2, 1, {Item::Trail, Item::Word}};
        case D::ColorTint: return {3, 3, {Item::Byte, Item::Byte, Item::Byte}};
        case D::Glow: return {5, 5, {Item::Byte, Item::Byte, Item::Byte, Item::Byte, Item::Byte}};
        case D::GravityDir: return {2, 2, {Item::Byte, Item::Byte}};
    }
    return {0, 0, {}};
}

// The prediction fields: the numbers of each, shorts but for the movement type and the age.
constexpr uint8_t predictionCount(PredictionPart part) {
    return part == P::VelocityXY || part == P::ViewAnglesXZ ? 2 : 1;
}
constexpr bool predictionIsByte(PredictionPart part) { return part == P::MoveType || part == P::Age; }
constexpr int64_t MaxWeaponFrame = 0x7FFF;  // seven bits in the first byte, eight in the second

DeltaEncodeResult failure(DeltaEncodeStatus status, bool inPrediction, int part, int number) {
    return DeltaEncodeResult{status, inPrediction, static_cast<uint8_t>(part), static_cast<uint8_t>(number), 0};
}

bool inRange(int64_t value, int64_t least, int64_t most) { return value >= least && value <= most; }

bool formFits(const StepForm& form, int64_t value) {
    return form.isFloat ? inRange(value, 0, UINT32_MAX) : inRange(value, form.leastSteps, form.mostSteps);
}

// The bytes written so far and the room left; writing past the room only counts.
struct Writer {
    uint8_t* out;
    size_t room;
    size_t size = 0;
    uint8_t spare[16] = {};
    uint8_t* at(size_t count) {
        uint8_t* place = size + count <= room ? out + size : spare;
        size += count;
        return place;
    }
    void byte(int64_t value) { *at(1) = static_cast<uint8_t>(value); }
    void word(int64_t value) { storeWord(at(2), static_cast<uint16_t>(value)); }
    void longValue(int64_t value) { storeLong(at(4), static_cast<uint32_t>(value)); }
};

}  // namespace

bool DeltaValues::hasPrediction() const {
    if (emptyPrediction) return true;
    for (uint8_t part : predictionGiven) {
        if (part != 0) return true;
    }
    return false;
}

bool deltaValuesAngles16(const DeltaValues& values, const ProtocolState& protocol) {
    return deltaAnglesAre16(values.hasPrediction() ? DeltaPredictionBit : 0u, protocol);
}

DeltaEncodeResult encodeEntityDelta(const DeltaValues& values, const ProtocolState& protocol, uint8_t* out,
                                    size_t room) {
    // The flags of the parts given, as a server sets them.
    uint32_t flags = values.reset ? DeltaReset : 0u;
    bool wide = false;
    for (int index = 0; index < DeltaPartCount; ++index) {
        const DeltaPart part = static_cast<DeltaPart>(index);
        if (part == D::Prediction || !values.has(part)) continue;
        flags |= deltaPartBit(part);
        const PartForm form = formOf(part);
        const uint8_t all = static_cast<uint8_t>((1u << form.count) - 1);
        const uint8_t required = static_cast<uint8_t>((1u << form.required) - 1);
        if ((values.given[index] & ~all) != 0) {
            return failure(DeltaEncodeStatus::NotInForm, false, index, std::countr_zero(static_cast<unsigned>(values.given[index] & ~all)));
        }
        if ((values.given[index] & required) != required) {
            return failure(DeltaEncodeStatus::Missing, false, index, std::countr_zero(static_cast<unsigned>(~values.given[index] & required)));
        }
        if (form.items[0] == Item::Number && values.numbers[index][0] > UINT8_MAX) wide = true;
        if (part == D::Effects) {
            const int64_t effects = values.numbers[index][0];
            if (!inRange(effects, 0, UINT32_MAX)) return failure(DeltaEncodeStatus::OutOfRange, false, index, 0);
            // A byte, a word, or both bits for a long.
            flags &= ~0x20u;
            if (effects <= UINT8_MAX || effects > UINT16_MAX) flags |= 0x20;
            if (effects > UINT8_MAX) flags |= DeltaEffectsWide;
        }
    }
    if (wide) flags |= DeltaWideNumbers;
    const bool predictionInfo = protocol.predictionInfo();
    uint8_t prediction = 0;
    for (int index = 0; index < PredictionPartCount; ++index) {
        const PredictionPart part = static_cast<PredictionPart>(index);
        if (!values.has(part)) continue;
        const uint8_t all = static_cast<uint8_t>((1u << predictionCount(part)) - 1);
        if ((values.predictionGiven[index] & ~all) != 0) return failure(DeltaEncodeStatus::NotInForm, true, index, 1);
        if (values.predictionGiven[index] != all) return failure(DeltaEncodeStatus::Missing, true, index, 1);
        const bool viewAngles = part == P::ViewAnglesXZ || part == P::ViewAngleY;
        // The view angles come with prediction info, and only beside the delta's own angles; the
        // weapon frame without it.
        if (viewAngles != predictionInfo && (viewAngles || part == P::WeaponFrame)) {
            return failure(DeltaEncodeStatus::NotInForm, true, index, 0);
        }
        if (viewAngles && !values.has(part == P::ViewAnglesXZ ? D::AnglesXZ : D::AngleY)) {
            return failure(DeltaEncodeStatus::NotInForm, true, index, 0);
        }
        prediction |= predictionPartBit(part);
    }
    if (prediction != 0 || values.emptyPrediction) {
        flags |= DeltaPredictionBit;
        // Beside the angles of the delta, every view angle that they bring.
        if (predictionInfo && (prediction & 0x80) != 0 && values.has(D::AngleY) && !values.has(P::ViewAngleY)) {
            return failure(DeltaEncodeStatus::Missing, true, static_cast<int>(P::ViewAngleY), 0);
        }
        if (predictionInfo && (prediction & 0x80) != 0 && values.has(D::AnglesXZ) && !values.has(P::ViewAnglesXZ)) {
            return failure(DeltaEncodeStatus::Missing, true, static_cast<int>(P::ViewAnglesXZ), 0);
        }
    }
    if (flags > 0xFF) flags |= DeltaMoreFlags1;
    if (flags > 0xFFFF) flags |= DeltaMoreFlags2;
    if (flags > 0xFFFFFF) flags |= DeltaMoreFlags3;

    Writer writer{out, room};
    writer.byte(flags & 0xFF);
    for (int byte = 1; byte < 4 && (flags & (0x80u << (8 * (byte - 1)))) != 0; ++byte) writer.byte(flags >> (8 * byte));
    const StepForm coord = coordSteps(protocol);
    const bool angles16 = deltaAnglesAre16(flags, protocol);
    const StepForm angle = angles16 ? angle16Steps(protocol) : angleSteps(protocol);
    const bool solidEncoded = (protocol.extensions2 & ExtensionSolidEncoding) != 0;
    for (int index = 0; index < DeltaPartCount; ++index) {
        const DeltaPart part = static_cast<DeltaPart>(index);
        if (part == D::Prediction) {
            if ((flags & DeltaPredictionBit) == 0) continue;
            writer.byte(prediction);
            for (int field = 0; field < PredictionPartCount; ++field) {
                const PredictionPart each = static_cast<PredictionPart>(field);
                if (!values.has(each)) continue;
                for (int number = 0; number < predictionCount(each); ++number) {
                    const int64_t value = values.prediction[field][number];
                    if (each == P::WeaponFrame) {
                        if (!inRange(value, 0, MaxWeaponFrame)) return failure(DeltaEncodeStatus::OutOfRange, true, field, 0);
                        // Bit 7 of the first byte says that a second one follows, with the bits from 7 on.
                        if (value <= 0x7F) {
                            writer.byte(value);
                        } else {
                            writer.byte((value & 0x7F) | 0x80);
                            writer.byte(value >> 7);
                        }
                    } else if (predictionIsByte(each)) {
                        if (!inRange(value, 0, UINT8_MAX)) return failure(DeltaEncodeStatus::OutOfRange, true, field, number);
                        writer.byte(value);
                    } else {
                        if (!inRange(value, INT16_MIN, INT16_MAX)) {
                            return failure(DeltaEncodeStatus::OutOfRange, true, field, number);
                        }
                        writer.word(value);
                    }
                }
            }
            continue;
        }
        if (!values.has(part)) continue;
        const PartForm form = formOf(part);
        const int64_t* numbers = values.numbers[index];
        for (int number = 0; number < form.count; ++number) {
            const bool given = ((values.given[index] >> number) & 1) != 0;
            const int64_t value = numbers[number];
            auto outOfRange = [&] { return failure(DeltaEncodeStatus::OutOfRange, false, index, number); };
            auto notInForm = [&] { return failure(DeltaEncodeStatus::NotInForm, false, index, number); };
            auto missing = [&] { return failure(DeltaEncodeStatus::Missing, false, index, number); };
            switch (form.items[number]) {
                case Item::Number:
                    if (!inRange(value, 0, UINT16_MAX)) return outOfRange();
                    if (wide) {
                        writer.word(value);
                    } else {
                        writer.byte(value);
                    }
                    break;
                case Item::Byte:
                    if (part == D::DrawFlags) {
                        // The absolute light comes with draw flags whose low three bits are set.
                        const bool called = (numbers[0] & 7) == 7;
                        if (given != called) return given ? notInForm() : missing();
                        if (!given) break;
                    }
                    if (!inRange(value, 0, UINT8_MAX)) return outOfRange();
                    writer.byte(value);
                    break;
                case Item::DrawFlags:
                    if (!inRange(value, 0, UINT8_MAX)) return outOfRange();
                    writer.byte(value);
                    break;
                case Item::Word:
                    if (part == D::Trail && !given) break;  // no emit effect
                    if (!inRange(value, 0, UINT16_MAX)) return outOfRange();
                    writer.word(value);
                    break;
                case Item::Short:
                    if (!inRange(value, INT16_MIN, INT16_MAX)) return outOfRange();
                    writer.word(value);
                    break;
                case Item::Coord:
                    if (!formFits(coord, value)) return outOfRange();
                    storeCoordSteps(value, protocol, writer.at(protocol.coordSize));
                    break;
                case Item::Angle:
                    if (!formFits(angle, value)) return outOfRange();
                    if (angles16) {
                        storeAngle16Steps(value, protocol, writer.at(protocol.angle == AngleForm::Float ? 4 : 2));
                    } else {
                        storeAngleSteps(value, protocol, writer.at(protocol.angleSize));
                    }
                    break;
                case Item::Effects:
                    if ((flags & DeltaEffectsWide) == 0) {
                        writer.byte(value);
                    } else if ((flags & 0x20) == 0) {
                        writer.word(value);
                    } else {
                        writer.longValue(value);
                    }
                    break;
                case Item::ExtEntity:
                    if (!inRange(value, 0, MaxExtEntity)) return outOfRange();
                    writer.size += storeExtEntity(static_cast<uint32_t>(value), writer.at(3)) - 3;
                    break;
                case Item::Trail: {
                    if (!inRange(value, 0, 0x7FFF)) return outOfRange();
                    const bool emit = (values.given[index] & 2) != 0;
                    writer.word(value | (emit ? 0x8000 : 0));
                    break;
                }
                case Item::Solid:
                    if (!solidEncoded) {
                        if (!inRange(value, 0, UINT16_MAX)) return outOfRange();
                        writer.word(value);
                    } else {
                        // An encoding of 0 to 3 has no size after it; 16 a word, 32 a long.
                        if (!(inRange(value, 0, 3) || value == 16 || value == 32)) return outOfRange();
                        writer.byte(value);
                    }
                    break;
                case Item::SolidSize: {
                    const bool called = solidEncoded && (numbers[0] == 16 || numbers[0] == 32);
                    if (given != called) return given ? notInForm() : missing();
                    if (!given) break;
                    if (numbers[0] == 16) {
                        if (!inRange(value, 0, UINT16_MAX)) return outOfRange();
                        writer.word(value);
                    } else {
                        if (!inRange(value, 0, UINT32_MAX)) return outOfRange();
                        writer.longValue(value);
                    }
                    break;
                }
                case Item::Raw:
                    if (values.boneLength != 0 && writer.size + values.boneLength <= room) {
                        std::memcpy(out + writer.size, values.bones, values.boneLength);
                    }
                    writer.size += values.boneLength;
                    break;
            }
        }
    }
    if (writer.size > room) return failure(DeltaEncodeStatus::NoRoom, false, 0, 0);
    // The bone data is the one part whose bytes are given: it must be one that a reader sizes.
    EntityDelta written;
    if (decodeEntityDelta(out, out + writer.size, protocol, written) != DecodeStatus::Ok || written.size != writer.size) {
        return failure(DeltaEncodeStatus::OutOfRange, false, static_cast<int>(D::Bones), 0);
    }
    return DeltaEncodeResult{DeltaEncodeStatus::Ok, false, 0, 0, static_cast<uint32_t>(writer.size)};
}

size_t storeEntryNumber(uint32_t entity, bool removal, uint8_t* out) {
    const bool withByte = entity > 0x3FFF || (entity == 0 && !removal);
    uint16_t word = static_cast<uint16_t>(entity & 0x3FFF);
    if (withByte) word |= 0x4000;
    if (removal) word |= 0x8000;
    storeWord(out, word);
    if (!withByte) return 2;
    out[2] = static_cast<uint8_t>(entity >> 14);
    return 3;
}

}  // namespace vistrim
