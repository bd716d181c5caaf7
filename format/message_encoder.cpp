#include "format/message_encoder.h"

#include <bit>
#include <climits>
#include <cstring>

#include "format/entity_delta.h"

namespace vistrim {

namespace {

using E = Encoding;

// The bytes of a field of the encoding, as the decoder sizes it; 0 for those sized by their value.
size_t fixedSizeOf(Encoding encoding, const ProtocolState& protocol) {
    switch (encoding) {
        case E::Byte:
        case E::SignedByte: return 1;
        case E::Short:
        case E::Word: return 2;
        case E::Long:
        case E::Float: return 4;
        case E::Coord: return protocol.coordSize;
        case E::Angle: return protocol.angleSize;
        default: return 0;
    }
}

bool fits(const FieldSpec& fieldSpec, int64_t value, const ProtocolState& protocol) {
    int64_t least = 0;
    int64_t most = 0;
    return !encodingRange(fieldSpec.encoding, protocol, least, most) || (value >= least && value <= most);
}

// The ranges of the integer encodings, and of coordinates and angles in one protocol, these
// worked out when a message first has one.
struct Ranges {
    const ProtocolState& protocol;
    StepForm coord;
    StepForm angle;
    bool formsMade = false;

    bool fits(Encoding encoding, int64_t value) {
        switch (encoding) {
            case E::Byte: return value >= 0 && value <= UINT8_MAX;
            case E::SignedByte: return value >= INT8_MIN && value <= INT8_MAX;
            case E::Short: return value >= INT16_MIN && value <= INT16_MAX;
            case E::Word: return value >= 0 && value <= UINT16_MAX;
            // -1 and 4294967295 both pass and are written as the same four bytes.
            case E::Long: return value >= INT32_MIN && value <= static_cast<int64_t>(UINT32_MAX);
            case E::Coord:
            case E::Angle: {
                if (!formsMade) {
                    coord = coordSteps(protocol);
                    angle = angleSteps(protocol);
                    formsMade = true;
                }
                const StepForm& form = encoding == E::Coord ? coord : angle;
                return form.isFloat || (value >= form.leastSteps && value <= form.mostSteps);
            }
            default: return true;
        }
    }
};

// A name list: names of at least one byte, each with its zero, and the zero that ends the list.
bool wellFormedNameList(const uint8_t* bytes, uint32_t length) {
    // For a, 0, b, 0, 0 the names end at 1 and 3, and the empty name at 4 is the last of 5 bytes.
    // A list that stops after a name's zero, bytes after the empty name, or a length of 0 fail.
    uint32_t at = 0;
    while (at < length) {
        const void* zero = std::memchr(bytes + at, 0, length - at);
        if (zero == nullptr) return false;
        const uint32_t end = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - bytes);
        if (end == at) return end + 1 == length;  // the empty name ends the list, and the list
        at = end + 1;
    }
    return false;
}

// The bytes a given field takes, or 0 when its value cannot be written in it.
size_t sizeOfValue(const FieldSpec& fieldSpec, const FieldValues& values, const ProtocolState& protocol) {
    const size_t fixed = fixedSizeOf(fieldSpec.encoding, protocol);
    if (fixed != 0) return fits(fieldSpec, values.numberOf(fieldSpec.field), protocol) ? fixed : 0;
    const unsigned index = static_cast<unsigned>(fieldSpec.field);
    const uint8_t* bytes = values.bytes[index];
    const uint32_t length = values.length[index];
    switch (fieldSpec.encoding) {
        case E::String: return length == 0 || std::memchr(bytes, 0, length) == nullptr ? length + 1 : 0;
        case E::ZeroRun: {
            const void* zero = length == 0 ? nullptr : std::memchr(bytes, 0, length);
            return zero == bytes + length - 1 ? length : 0;
        }
        case E::NameList: return wellFormedNameList(bytes, length) ? length : 0;
        case E::Raw: return length == fieldSpec.rawLength ? length : 0;
        case E::ExtEntity: {
            const int64_t entity = values.numberOf(fieldSpec.field);
            return entity < 0 || entity > MaxExtEntity ? 0 : (entity < 0x8000 ? 2 : 3);
        }
        case E::Angle16: {
            const StepForm form = angle16Steps(protocol);
            const int64_t steps = values.numberOf(fieldSpec.field);
            if (form.isFloat) return steps >= 0 && steps <= UINT32_MAX ? 4 : 0;
            return steps >= form.leastSteps && steps <= form.mostSteps ? 2 : 0;
        }
        case E::ExtensionPairs: {
            // Pairs of a marker and a bit set, at least one.
            if (length == 0 || length % 8 != 0) return 0;
            for (uint32_t at = 0; at < length; at += 8) {
                const uint32_t marker = loadLong(bytes + at);
                if (marker != ExtensionMarker1 && marker != ExtensionMarker2) return 0;
            }
            return length;
        }
        case E::CountedBytes: return length <= UINT16_MAX ? 2 + length : 0;
        case E::EntityDelta: {
            EntityDelta delta;
            const bool whole = length != 0 && decodeEntityDelta(bytes, bytes + length, protocol, delta) == DecodeStatus::Ok;
            return whole && delta.size == length ? length : 0;
        }
        case E::DeltaEntries: {
            size_t size = 0;
            const bool whole = length != 0 && sizeDeltaEntries(bytes, bytes + length, protocol, size) == DecodeStatus::Ok;
            return whole && size == length ? length : 0;
        }
        default: return 0;
    }
}

// Whether the serverinfo prefix of those bytes names prediction info: its game directory follows.
bool namesPredictionInfo(const uint8_t* bytes, uint32_t length) {
    uint32_t set2 = 0;
    uint32_t marker = 0;
    uint32_t set = 0;
    for (ExtensionPairCursor pairs{bytes, bytes + length}; pairs.advance(marker, set);) {
        if (marker == ExtensionMarker2) set2 = set;
    }
    return (set2 & ExtensionPredictionInfo) != 0;
}

void writeValue(const FieldSpec& fieldSpec, int64_t number, const FieldValues& values, const ProtocolState& protocol,
                uint8_t* at) {
    const unsigned index = static_cast<unsigned>(fieldSpec.field);
    switch (fieldSpec.encoding) {
        case E::Byte:
        case E::SignedByte: at[0] = static_cast<uint8_t>(number); return;
        case E::Short:
        case E::Word: storeWord(at, static_cast<uint16_t>(number)); return;
        case E::Long:
        case E::Float: storeLong(at, static_cast<uint32_t>(number)); return;
        case E::Coord: storeCoordSteps(number, protocol, at); return;
        case E::Angle: storeAngleSteps(number, protocol, at); return;
        case E::String:
            if (values.length[index] != 0) std::memcpy(at, values.bytes[index], values.length[index]);
            at[values.length[index]] = 0;
            return;
        case E::NameList:
        case E::ZeroRun:
        case E::Raw:
        case E::ExtensionPairs:
        case E::EntityDelta:
        case E::DeltaEntries:
            if (values.length[index] != 0) std::memcpy(at, values.bytes[index], values.length[index]);
            return;
        case E::CountedBytes:
            storeWord(at, static_cast<uint16_t>(values.length[index]));
            if (values.length[index] != 0) std::memcpy(at + 2, values.bytes[index], values.length[index]);
            return;
        case E::VarUint: storeVarUint(static_cast<uint64_t>(number), at); return;
        case E::ExtEntity: storeExtEntity(static_cast<uint32_t>(number), at); return;
        case E::Angle16: storeAngle16Steps(number, protocol, at); return;
    }
}

int shiftOf(FlagRule rule) {
    switch (rule) {
        case FlagRule::ShiftIn8: return 8;
        case FlagRule::ShiftIn16: return 16;
        case FlagRule::ShiftIn24: return 24;
        default: return -1;
    }
}

EncodeResult failure(EncodeStatus status, Field field) { return EncodeResult{status, field, 0}; }

// Of the forms of a field, those present when their flag is clear.
uint32_t clearForms(const PresenceIndex& index, uint32_t forms) {
    uint32_t clear = 0;
    for (uint32_t bits = index.clearBits; bits != 0; bits &= bits - 1) clear |= index.clearFields[std::countr_zero(bits)];
    return forms & clear;
}

}  // namespace

bool encodingRange(Encoding encoding, const ProtocolState& protocol, int64_t& least, int64_t& most) {
    switch (encoding) {
        case E::Byte: least = 0, most = UINT8_MAX; return true;
        case E::SignedByte: least = INT8_MIN, most = INT8_MAX; return true;
        case E::Short: least = INT16_MIN, most = INT16_MAX; return true;
        case E::Word: least = 0, most = UINT16_MAX; return true;
        // Signed or not: the listing shows some longs as bit sets.
        case E::Long: least = INT32_MIN, most = UINT32_MAX; return true;
        case E::Coord:
        case E::Angle:
        case E::Angle16: {
            const StepForm form = encoding == E::Coord ? coordSteps(protocol)
                                                       : (encoding == E::Angle ? angleSteps(protocol) : angle16Steps(protocol));
            least = form.leastSteps;
            most = form.mostSteps;
            return !form.isFloat;
        }
        case E::ExtEntity: least = 0, most = MaxExtEntity; return true;
        default: return false;
    }
}

namespace {

// Widens least and most to cover each form of the field that has a range. found tells whether they
// already hold one; without it their old contents would count as a bound. A byte form after a
// signed byte form gives -128 to 255.
bool widenRange(const MessageLayout& layout, Field field, const ProtocolState& protocol, bool found, int64_t& least,
                int64_t& most) {
    for (uint32_t forms = layout.presence.byName[static_cast<uint8_t>(field)]; forms != 0; forms &= forms - 1) {
        int64_t formLeast = 0;
        int64_t formMost = 0;
        if (!encodingRange(layout.fields[std::countr_zero(forms)].encoding, protocol, formLeast, formMost)) continue;
        least = found && least < formLeast ? least : formLeast;
        most = found && most > formMost ? most : formMost;
        found = true;
    }
    return found;
}

}  // namespace

// The range spans the forms of the outer layout and of its kinds together, so a value inside it
// may still not fit the form of one kind; encodeMessage checks against the form it writes.
bool fieldRange(const MessageLayout& layout, Field field, const ProtocolState& protocol, int64_t& least,
                int64_t& most) {
    bool found = widenRange(layout, field, protocol, false, least, most);
    if (layout.kinds == nullptr) return found;
    for (int kind = 0; kind < 256; ++kind) {
        if (layout.kinds[kind] != nullptr) found = widenRange(*layout.kinds[kind], field, protocol, found, least, most);
    }
    return found;
}

// True when at least one kind has the field, so encodeMessage may still answer NotInLayout for
// another kind.
bool layoutHas(const MessageLayout& layout, Field field) {
    if (layout.presence.byName[static_cast<uint8_t>(field)] != 0) return true;
    if (layout.kinds == nullptr) return false;
    for (int kind = 0; kind < 256; ++kind) {
        const MessageLayout* chosen = layout.kinds[kind];
        if (chosen != nullptr && chosen->presence.byName[static_cast<uint8_t>(field)] != 0) return true;
    }
    return false;
}

EncodeResult encodeMessage(uint8_t id, const ProtocolState& protocol, const FieldValues& values, uint32_t extraFlags,
                           uint8_t* out, size_t room) {
    const MessageLayout* layout = layoutFor(protocol, id);
    if (layout == nullptr) return failure(EncodeStatus::NoLayout, Field::None);
    if (layout->kinds != nullptr) {
        if (!values.has(Field::Kind)) return failure(EncodeStatus::Missing, Field::Kind);
        const int64_t kind = values.numberOf(Field::Kind);
        if (kind < 0 || kind > UINT8_MAX) return failure(EncodeStatus::OutOfRange, Field::Kind);
        if (layout->kinds[kind] == nullptr) return failure(EncodeStatus::NoLayout, Field::Kind);
        layout = layout->kinds[kind];
    }
    const PresenceIndex& index = layout->presence;
    const FieldSpec* const fields = layout->fields;
    const int prefix = index.prefixCount;
    const uint32_t prefixFields = static_cast<uint32_t>((uint64_t{1} << prefix) - 1);

    // Flags that a value decides rather than the presence of a field: a serverinfo of 999.
    uint32_t flags = extraFlags;
    uint32_t flagsOfValues = 0;
    if (id == IdClientData) flags |= ClientDataItemsFlag;
    for (int i = 0; i < prefix; ++i) {
        const Field field = fields[i].field;
        if (fields[i].rule == FlagRule::MarksVersion) {
            flagsOfValues |= VersionFlag999;
            if (values.has(field) && values.numberOf(field) == 999) flags |= VersionFlag999;
        } else if (fields[i].rule == FlagRule::MarksGameDir) {
            flagsOfValues |= GameDirFlag;
            const unsigned index = static_cast<unsigned>(field);
            if (values.has(field) && namesPredictionInfo(values.bytes[index], values.length[index])) flags |= GameDirFlag;
        }
    }

    // Every given field has a form in the layout: of two, the one without its flag when the value fits.
    uint32_t present = 0;
    for (unsigned word = 0; word < 2; ++word) {
        for (uint64_t given = values.given[word]; given != 0; given &= given - 1) {
            const unsigned field = 64 * word + static_cast<unsigned>(std::countr_zero(given));
            const uint32_t forms = index.byName[field] & ~prefixFields;
            if (index.byName[field] == 0) return failure(EncodeStatus::NotInLayout, static_cast<Field>(field));
            if ((forms & (forms - 1)) == 0) {
                present |= forms;
                continue;
            }
            const uint32_t withoutFlag = clearForms(index, forms);
            const FieldSpec& narrow = fields[std::countr_zero(withoutFlag | (1u << 31))];
            const bool narrowFits = withoutFlag != 0 && fits(narrow, values.number[field], protocol);
            present |= narrowFits ? (withoutFlag & (0u - withoutFlag)) : (forms & ~withoutFlag);
        }
    }
    for (uint32_t rest = present; rest != 0; rest &= rest - 1) {
        const FieldSpec& fieldSpec = fields[std::countr_zero(rest)];
        if (fieldSpec.presence != Presence::FlagSet) continue;
        if ((fieldSpec.flag & flagsOfValues) != 0) {
            if ((flags & fieldSpec.flag) == 0) return failure(EncodeStatus::NotInLayout, fieldSpec.field);
        } else {
            flags |= fieldSpec.flag;
        }
    }
    // The fields these flags call for, which must be exactly the fields present.
    uint32_t required = index.alwaysFields;
    for (uint32_t bits = flags; bits != 0; bits &= bits - 1) required |= index.setFields[std::countr_zero(bits)];
    for (uint32_t bits = index.clearBits & ~flags; bits != 0; bits &= bits - 1) {
        required |= index.clearFields[std::countr_zero(bits)];
    }
    if (present != required) [[unlikely]] {
        const uint32_t extra = present & ~required;
        if (extra != 0) return failure(EncodeStatus::NotInLayout, fields[std::countr_zero(extra)].field);
        return failure(EncodeStatus::Missing, fields[std::countr_zero(required & ~present)].field);
    }

    // The flag bytes from the last to the first, as each marks the one after it.
    for (int i = prefix - 1; i >= 0; --i) {
        const FieldSpec& fieldSpec = fields[i];
        const int shift = shiftOf(fieldSpec.rule);
        if (shift >= 0) {
            if ((flags >> shift) == 0) continue;
            flags |= fieldSpec.flag;
        } else if (fieldSpec.presence == Presence::IfMarked) {
            if (!values.has(fieldSpec.field)) continue;
        } else if (fieldSpec.presence != Presence::Always) {
            continue;
        } else if (fieldSpec.rule != FlagRule::SetsFlags && !values.has(fieldSpec.field)) {
            return failure(EncodeStatus::Missing, fieldSpec.field);
        }
        present |= 1u << i;
    }

    // The fields of a fixed size by their size classes, the others one by one.
    const uint32_t fixed = present & ~prefixFields &
                           (index.sizeClass[0] | index.sizeClass[1] | index.sizeClass[2] | index.sizeClass[3] |
                            index.sizeClass[4]);
    size_t size = 1 + static_cast<size_t>(std::popcount(present & index.sizeClass[0])) +
                  2u * std::popcount(present & index.sizeClass[1]) + 4u * std::popcount(present & index.sizeClass[2]) +
                  protocol.coordSize * static_cast<size_t>(std::popcount(present & index.sizeClass[3])) +
                  protocol.angleSize * static_cast<size_t>(std::popcount(present & index.sizeClass[4]));
    size_t fieldSize[MaxMessageFields];
    for (uint32_t rest = present & ~fixed; rest != 0; rest &= rest - 1) {
        const int i = std::countr_zero(rest);
        const FieldSpec& fieldSpec = fields[i];
        if (i < prefix && fieldSpec.encoding == E::VarUint && shiftOf(fieldSpec.rule) >= 0) {
            fieldSize[i] = varUintLength(flags >> shiftOf(fieldSpec.rule));
        } else if (i < prefix && (fieldSpec.rule == FlagRule::SetsFlags || shiftOf(fieldSpec.rule) >= 0)) {
            fieldSize[i] = fixedSizeOf(fieldSpec.encoding, protocol);
        } else {
            fieldSize[i] = sizeOfValue(fieldSpec, values, protocol);
            if (fieldSize[i] == 0) return failure(EncodeStatus::OutOfRange, fieldSpec.field);
        }
        size += fieldSize[i];
    }
    if (size > room) return failure(EncodeStatus::NoRoom, Field::None);

    // Every flag bit must have a place on the wire: the id byte's low bits, the flags field and
    // the flag bytes present.
    Ranges ranges{protocol, {}, {}, false};
    uint32_t written = layout->flagsFromId ? (flags & 0x7Fu) : 0u;
    uint8_t* at = out + 1;
    for (uint32_t rest = present; rest != 0; rest &= rest - 1) {
        const int i = std::countr_zero(rest);
        const FieldSpec& fieldSpec = fields[i];
        int64_t number = values.has(fieldSpec.field) ? values.numberOf(fieldSpec.field) : 0;
        const int shift = i < prefix ? shiftOf(fieldSpec.rule) : -1;
        if (i < prefix && fieldSpec.rule == FlagRule::SetsFlags) {
            number = fieldSpec.encoding == E::Word ? (flags & 0xFFFFu) : (flags & 0xFFu);
            written |= static_cast<uint32_t>(number);
        } else if (shift >= 0) {
            // A flags byte, or the flags beyond the first byte in a varuint.
            number = fieldSpec.encoding == E::VarUint ? (flags >> shift) : ((flags >> shift) & 0xFFu);
            written |= static_cast<uint32_t>(number) << shift;
        } else if (((fixed >> i) & 1) != 0 && !ranges.fits(fieldSpec.encoding, number)) {
            return failure(EncodeStatus::OutOfRange, fieldSpec.field);
        }
        writeValue(fieldSpec, number, values, protocol, at);
        at += ((fixed >> i) & 1) != 0 ? fixedSizeOf(fieldSpec.encoding, protocol) : fieldSize[i];
    }
    if ((written | flagsOfValues) != (flags | flagsOfValues)) return failure(EncodeStatus::NotInLayout, Field::Flags);
    out[0] = layout->flagsFromId ? static_cast<uint8_t>(IdUpdateEntityFirst | (flags & 0x7Fu)) : id;
    return EncodeResult{EncodeStatus::Ok, Field::None, static_cast<uint32_t>(size)};
}

}  // namespace vistrim
