#include "listing/listing_writer.h"

#include <bit>
#include <cstring>
#include <iterator>

#include "common/errors.h"
#include "common/floats.h"
#include "common/text_output.h"
#include "format/entity_delta.h"
#include "listing/listing_lines.h"
#include "listing/name_table.h"
#include "listing/value_formats.h"

namespace vistrim {

namespace {

// Every line that is not a text or a name list is built in one piece straight in the
// output buffer: a label of at most 40 characters, three numbers, a name comment.
constexpr size_t LineRoom = 48 + 3 * (FormatRoom + 1) + NameTable::NameLength + 8;
// A message without texts or raw bytes is written whole into one reserved piece of the
// buffer; clientdata, the longest, has 33 lines.
constexpr size_t MessageRoom = 40 * LineRoom;


template <size_t N>
char* putLiteral(char* at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

char* putText(char* at, std::string_view text) {
    if (text.empty()) return at;  // an empty view may have no data at all
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

char* putDecimal(char* at, int64_t value) { return putNumber(at, value); }

// A value's text, from the texts of values met lately when it is one of them.
template <size_t (*Format)(float, char*)>
char* putRemembered(ValueTexts& texts, char* at, float value) {
    const uint32_t bits = floatBits(value);
    ValueTexts::Entry& entry = texts.entries[(bits * 0x9E3779B1u) >> (32 - ValueTexts::IndexBits)];
    if (entry.key == ~bits) {
        std::memcpy(at, entry.text, sizeof entry.text);
        return at + entry.length;
    }
    const size_t length = Format(value, at);
    if (length <= sizeof entry.text) {
        entry.key = ~bits;
        entry.length = static_cast<uint8_t>(length);
        std::memcpy(entry.text, at, sizeof entry.text);  // what follows the text is never used
    }
    return at + length;
}

char* putValue(ValueTexts& texts, char* at, float value) { return putRemembered<formatValue>(texts, at, value); }

// The value text of numerator / 2^fractionBits, for a value that the message sends as a whole
// number; from the integers while the float would be exact, which is always so for bytes and shorts.
char* putScaledFloat(ValueTexts& texts, char* at, int64_t numerator, unsigned fractionBits) {
    return putValue(texts, at, static_cast<float>(numerator) * (1.0f / static_cast<float>(1u << fractionBits)));
}
inline char* putScaled(ValueTexts& texts, char* at, int64_t numerator, unsigned fractionBits) {
    if (numerator > -(int64_t{1} << 24) && numerator < (int64_t{1} << 24)) [[likely]] {
        return at + formatBinaryFraction(static_cast<int32_t>(numerator), fractionBits, at);
    }
    return putScaledFloat(texts, at, numerator, fractionBits);
}

char* putHex(char* at, uint8_t value) {
    hexByte(value, at);
    return at + 2;
}

char* endLine(char* at) { return putLiteral(at, ";\r\n"); }

void commitLine(TextOutput& out, const char* start, const char* end) {
    out.commit(static_cast<size_t>(end - start));
}

// ---------------------------------------------------------------- fields

// The decoded value of a coordinate, an angle or a float at `at`.
float decodedReal(const uint8_t* at, Encoding encoding, const ProtocolState& protocol) {
    switch (encoding) {
        case Encoding::Float: return loadFloat(at);
        case Encoding::Coord: return decodeCoord(at, protocol);
        case Encoding::Angle: return decodeAngle(at, protocol);
        case Encoding::Angle16: return decodeAngle16(at, protocol);
        default: return static_cast<float>(vistrim::integerAt(at, encoding, protocol));
    }
}

// Apart from notesFor, which is inline and does little but find the notes made already.
[[gnu::noinline]] void makeNotes(LayoutNotes& notes, const Message& message) {
    const ProtocolState& protocol = message.protocol;
    const MessageLayout& layout = *message.layout;
    notes = LayoutNotes{};
    notes.layout = &layout;
    notes.protocol = protocol;
    const std::string_view keyword = layout.keyword;
    if (keyword.size() < sizeof notes.keyword) {
        notes.keywordLength = static_cast<uint8_t>(keyword.size());
        keyword.copy(notes.keyword, keyword.size());
    }
    const uint32_t* classes = layout.presence.sizeClass;
    const uint8_t classSize[5] = {1, 2, 4, protocol.coordSize, protocol.angleSize};
    for (int index = 0; index < layout.fieldCount && index < MaxMessageFields; ++index) {
        for (int c = 0; c < 5; ++c) {
            if (((classes[c] >> index) & 1) != 0) notes.fieldSize[index] = classSize[c];
        }
        const Encoding encoding = layout.fields[index].encoding;
        notes.encoding[index] = encoding;
        if (encoding == Encoding::Coord && protocol.coord == CoordForm::Short) notes.valueForm[index] = ValueForm::Eighths;
        if (encoding == Encoding::Angle && protocol.angle == AngleForm::Byte) {
            notes.valueForm[index] = ValueForm::AngleSteps;
        }
    }
}

const LayoutNotes& notesFor(ListingWriter& writer, const Message& message) {
    LayoutNotes& notes = writer.notes[message.id];
    if (notes.layout != message.layout || notes.protocol != message.protocol) [[unlikely]] {
        makeNotes(notes, message);
    }
    return notes;
}

// The fields a message carries, found by name: small enough to be held apart from the
// message, whose memory the lines being written could otherwise change for the compiler.
struct Carried {
    const uint32_t* byName;  // the layout's fields of each name, by index
    uint32_t present;

    explicit Carried(const Message& message) : byName(message.layout->presence.byName), present(message.present) {}
    bool has(Field field) const { return (byName[static_cast<uint8_t>(field)] & present) != 0; }
    int indexOf(Field field) const { return std::countr_zero(byName[static_cast<uint8_t>(field)] & present); }
};

// A decoded message with the place of every field it carries found in one pass, in the
// order of the wire: the fields the decoder read one by one stand in the message, the
// others follow each other from where those end.
struct Fields {
    const Message& message;
    const LayoutNotes& notes;
    Carried carried;
    uint16_t offset[MaxMessageFields];  // for the indexes the message carries

    Fields(const Message& decoded, const LayoutNotes& layoutNotes)
        : message(decoded), notes(layoutNotes), carried(decoded) {
        const uint16_t* decodedOffset = message.fieldOffset;
        const uint8_t* size = notes.fieldSize;
        const uint32_t read =
            message.layout->presence.eager ? ~0u : static_cast<uint32_t>((uint64_t{1} << message.decoded) - 1);
        for (uint32_t rest = message.present & read; rest != 0; rest &= rest - 1) {
            const int index = std::countr_zero(rest);
            offset[index] = decodedOffset[index];
        }
        unsigned place = message.restStart;
        for (uint32_t rest = message.present & ~read; rest != 0; rest &= rest - 1) {
            const int index = std::countr_zero(rest);
            offset[index] = static_cast<uint16_t>(place);
            place += size[index];
        }
    }

    bool has(Field field) const { return carried.has(field); }

    // The value of the field at that index of the layout, which the message carries.
    int64_t integerAt(int index) const {
        return vistrim::integerAt(message.bytes + offset[index], notes.encoding[index],
                                  message.protocol);
    }
    // The value text of a coordinate, an angle or a float at that index. Coordinates of two
    // bytes are whole eighths and angles of one byte whole steps of 45/32 degree: their texts
    // are written from the integers.
    char* putRealAt(ValueTexts& texts, char* at, int index) const {
        const uint8_t* bytes = message.bytes + offset[index];
        switch (notes.valueForm[index]) {
            case ValueForm::Eighths: return at + formatBinaryFraction(loadShort(bytes), 3, at);
            case ValueForm::AngleSteps: return at + formatBinaryFraction(static_cast<int8_t>(bytes[0]) * 45, 5, at);
            case ValueForm::Decoded: break;
        }
        return putValue(texts, at, realAt(index));
    }
    // As real(): 0 for a field the message lacks.
    char* putReal(ValueTexts& texts, char* at, Field field) const {
        return has(field) ? putRealAt(texts, at, carried.indexOf(field)) : putValue(texts, at, 0.0f);
    }

    float realAt(int index) const {
        return decodedReal(message.bytes + offset[index], notes.encoding[index], message.protocol);
    }

    // As the message's own accessors: 0 for a field it lacks.
    int64_t integer(Field field) const { return has(field) ? integerAt(carried.indexOf(field)) : 0; }
    unsigned unsignedOf(Field field) const { return static_cast<unsigned>(integer(field)); }
    float real(Field field) const { return has(field) ? realAt(carried.indexOf(field)) : 0.0f; }
    // A value split into a low byte and an optional high byte of its own (0 when absent).
    uint32_t combined(Field low, Field high) const {
        uint32_t value = has(low) ? static_cast<uint32_t>(integerAt(carried.indexOf(low)) & 0xFFFF) : 0;
        if (has(high)) value += 256u * static_cast<uint32_t>(integerAt(carried.indexOf(high)) & 0xFF);
        return value;
    }
};

// ---------------------------------------------------------------- line forms

// " keyword" of the message; the rest of its first line follows.
char* putKeyword(char* at, const Fields& fields) {
    *at++ = ' ';
    const LayoutNotes& notes = fields.notes;
    if (notes.keywordLength == 0) return putText(at, fields.message.layout->keyword);
    std::memcpy(at, notes.keyword, sizeof notes.keyword);
    return at + notes.keywordLength;
}

// A message with no fields: " keyword;".
char* bareLine(char* at, const Fields& fields) { return endLine(putKeyword(at, fields)); }

char* openGroup(char* at, const Fields& fields) { return putLiteral(putKeyword(at, fields), " {\r\n"); }

char* closeGroup(char* at) { return putLiteral(at, " }\r\n"); }

// label holds the leading spaces and the space before the value.
template <size_t N>
char* integerLine(char* at, const char (&label)[N], int64_t value) {
    return putNumberLineEnd(putLiteral(at, label), value);
}

template <size_t N>
char* valueLine(char* at, ValueTexts& texts, const char (&label)[N], float value) {
    return endLine(putValue(texts, putLiteral(at, label), value));
}

char* putVector(char* at, ValueTexts& texts, float x, float y, float z) {
    at = putValue(texts, at, x);
    *at++ = ' ';
    at = putValue(texts, at, y);
    *at++ = ' ';
    return putValue(texts, at, z);
}

template <size_t N>
char* vectorLine(char* at, ValueTexts& texts, const char (&label)[N], float x, float y, float z) {
    return endLine(putVector(putLiteral(at, label), texts, x, y, z));
}

// A line of three coordinates, angles or floats of the message.
template <size_t N>
char* realsLine(char* at, ValueTexts& texts, const char (&label)[N], const Fields& fields, Field x, Field y, Field z) {
    at = fields.putReal(texts, putLiteral(at, label), x);
    *at++ = ' ';
    at = fields.putReal(texts, at, y);
    *at++ = ' ';
    return endLine(fields.putReal(texts, at, z));
}

// A line of one coordinate, angle or float that the message carries.
template <size_t N>
char* realLine(char* at, ValueTexts& texts, const char (&label)[N], const Fields& fields, Field field) {
    return endLine(fields.putRealAt(texts, putLiteral(at, label), fields.carried.indexOf(field)));
}

template <size_t N>
char* flagLine(char* at, const char (&label)[N]) {
    return endLine(putLiteral(at, label));
}

template <size_t N>
char* optionalInteger(char* at, const char (&label)[N], const Fields& fields, Field field) {
    return fields.has(field) ? integerLine(at, label, fields.integer(field)) : at;
}

// A byte field shown as a value.
template <size_t N>
char* signedByteLine(char* at, ValueTexts& texts, const char (&label)[N], const Fields& fields, Field field) {
    return fields.has(field) ? endLine(putScaled(texts, putLiteral(at, label), fields.integer(field), 0)) : at;
}

// As formatBitList, with the label copied as a literal.
template <size_t N>
char* bitListLine(char* at, const char (&label)[N], uint32_t set, int count) {
    if (set == 0) return at;
    return endLine(putBitNumbers(putLiteral(at, label), set, count));
}

// A string between quotes and the end of its line.
void quotedText(TextOutput& out, std::string_view text) {
    out.put('"');
    escapeText(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    out.put("\";\r\n");
}

void textLine(TextOutput& out, std::string_view label, std::string_view text) {
    out.put(label);
    quotedText(out, text);
}

char* soundLine(char* at, const NameTable& sounds, unsigned number) {
    at = putDecimal(putLiteral(at, "  soundnum "), number);
    at = putText(putLiteral(at, "; // "), sounds.get(number));
    return putLiteral(at, "\r\n");
}

template <size_t N>
char* modelLine(char* at, const NameTable& models, const char (&label)[N], unsigned number) {
    at = putDecimal(putLiteral(at, label), number);
    return at + formatModelComment(models, number, at);
}

// The label and " 0x" with two hexadecimal digits for each byte; a run of id 34 may be long.
void byteLine(TextOutput& out, std::string_view label, const uint8_t* bytes, size_t count) {
    constexpr size_t BytesPerPiece = 64;
    out.put(label);
    while (count > 0) {
        size_t piece = count < BytesPerPiece ? count : BytesPerPiece;
        char* start = out.reserve(5 * BytesPerPiece);
        char* at = start;
        for (size_t i = 0; i < piece; ++i) at = putHex(putLiteral(at, " 0x"), bytes[i]);
        commitLine(out, start, at);
        bytes += piece;
        count -= piece;
    }
    out.put(";\r\n");
}

void dataLine(TextOutput& out, const uint8_t* bytes, size_t count) { byteLine(out, "  data", bytes, count); }

// " unknown {", the id in hexadecimal, the bytes that follow it, " }".
void unknownGroup(TextOutput& out, uint8_t id, const uint8_t* data, size_t count) {
    out.put(" unknown {\r\n");
    char* start = out.reserve(LineRoom);
    commitLine(out, start, endLine(putHex(putLiteral(start, "  id 0x"), id)));
    dataLine(out, data, count);
    out.put(" }\r\n");
}

// ---------------------------------------------------------------- message texts

template <size_t N>
char* originLine(char* at, ValueTexts& texts, const char (&label)[N], const Fields& fields) {
    return realsLine(at, texts, label, fields, Field::OriginX, Field::OriginY, Field::OriginZ);
}

// A volume byte is the volume times 255, an attenuation byte the attenuation times 64.
float volumeOf(const Fields& fields) { return static_cast<float>(fields.integer(Field::Volume)) / VolumeSteps; }
float attenuationOf(const Fields& fields) {
    return static_cast<float>(fields.integer(Field::Attenuation)) * (1.0f / AttenuationSteps);
}

// The fields and the flags without fields that the sound of the extension prefix adds.
[[gnu::noinline]] char* soundDeltaLines(char* at, const Fields& fields) {
    at = optionalInteger(at, "  speed ", fields, Field::Speed);
    at = optionalInteger(at, "  timeoffset ", fields, Field::TimeOffset);
    if (fields.has(Field::VelocityX)) {
        at = putDecimal(putLiteral(at, "  velocity "), fields.integer(Field::VelocityX));
        *at++ = ' ';
        at = putDecimal(at, fields.integer(Field::VelocityY));
        *at++ = ' ';
        at = endLine(putDecimal(at, fields.integer(Field::VelocityZ)));
    }
    at = optionalInteger(at, "  pitch ", fields, Field::Pitch);
    struct FlagLabel {
        uint32_t flag;
        std::string_view label;
    };
    static constexpr FlagLabel FlagLabels[] = {
        {0x0200, "  loop;\r\n"},   {0x0400, "  nospatialise;\r\n"}, {0x2000, "  noreverb;\r\n"},
        {0x4000, "  follow;\r\n"}, {0x8000, "  noreplace;\r\n"},
    };
    for (const FlagLabel& each : FlagLabels) {
        if ((fields.message.flags & each.flag) != 0) at = putText(at, each.label);
    }
    return at;
}

char* listSound(ListingWriter& writer, char* at, const Fields& fields) {
    at = openGroup(at, fields);
    if (fields.has(Field::Volume)) at = valueLine(at, writer.values, "  vol ", volumeOf(fields));
    if (fields.has(Field::Attenuation)) at = valueLine(at, writer.values, "  attenuation ", attenuationOf(fields));
    if (fields.message.protocol.deltas()) at = soundDeltaLines(at, fields);
    if (fields.has(Field::ChannelEntity)) {
        // The word holds the channel in its low three bits and the entity above them.
        uint32_t channelEntity = fields.unsignedOf(Field::ChannelEntity);
        at = integerLine(at, "  channel ", channelEntity & 7);
        at = integerLine(at, "  entity ", channelEntity >> 3);
    } else {
        at = integerLine(at, "  channel ", fields.integer(Field::Channel));
        at = integerLine(at, "  entity ", fields.integer(Field::Entity));
    }
    at = soundLine(at, writer.sounds, fields.unsignedOf(Field::SoundNumber));
    at = originLine(at, writer.values, "  origin ", fields);
    return closeGroup(at);
}

// The later protocols number models and sounds up to 65535: a table grows to hold every
// name of the list when the serverinfo is listed, never per block, and never shrinks.
void growToHold(NameTable& table, const Message& message, Field list) {
    unsigned count = 1;  // entry 0 and one per name
    NameListCursor cursor = names(message, list);
    std::string_view name;
    while (cursor.advance(name)) ++count;
    if (count > table.size()) table.resize(count);
}

void listServerInfo(ListingWriter& writer, const Fields& fields) {
    const Message& message = fields.message;
    TextOutput& out = writer.out;
    char* start = out.reserve(MessageRoom);
    char* at = openGroup(start, fields);
    // A prefix is at most the message long: its pairs are written a reserved piece at a time.
    uint32_t marker = 0;
    uint32_t set = 0;
    for (ExtensionPairCursor pairs = extensionPairs(message); pairs.advance(marker, set);) {
        at = integerLine(at, marker == ExtensionMarker1 ? "  extensions1 " : "  extensions2 ", set);
        commitLine(out, start, at);
        start = at = out.reserve(MessageRoom);
    }
    at = integerLine(at, "  serverversion ", fields.integer(Field::ServerVersion));
    if (fields.has(Field::ProtocolFlags)) {
        at = integerLine(at, "  protocolflags ", static_cast<uint32_t>(fields.integer(Field::ProtocolFlags)));
    }
    if (fields.has(Field::GameDir)) {
        commitLine(out, start, at);
        textLine(out, "  gamedir ", message.text(Field::GameDir));
        start = at = out.reserve(MessageRoom);
    }
    at = integerLine(at, "  maxclients ", fields.integer(Field::MaxClients));
    at = integerLine(at, "  multi ", fields.integer(Field::Multi));
    commitLine(out, start, at);
    textLine(out, "  mapname ", message.text(Field::Text));
    // The listing has already taken the protocol of this serverinfo.
    if (writer.protocol.later()) {
        growToHold(writer.models, message, Field::Models);
        growToHold(writer.sounds, message, Field::Sounds);
    }
    // Protocol 15 stores names 1 to 255 only, even after a later file of the run grew the tables.
    unsigned storedBelow = writer.protocol.later() ? NameTable::MaxCount : NameTable::DefaultCount;
    writeNameList(out, "  models", message.bytes + message.offsetOf(Field::Models), writer.models, storedBelow);
    writeNameList(out, "  sounds", message.bytes + message.offsetOf(Field::Sounds), writer.sounds, storedBelow);
    out.put(" }\r\n");
}

// The lines of spawnstatic, which spawnbaseline repeats after its entity number.
char* staticFields(ListingWriter& writer, char* at, const Fields& fields) {
    at = modelLine(at, writer.models, "  default_modelindex ", fields.unsignedOf(Field::ModelIndex));
    at = integerLine(at, "  default_frame ", fields.integer(Field::Frame));
    at = integerLine(at, "  default_colormap ", fields.integer(Field::Colormap));
    at = integerLine(at, "  default_skin ", fields.integer(Field::Skin));
    at = originLine(at, writer.values, "  default_origin ", fields);
    at = realsLine(at, writer.values, "  default_angles ", fields, Field::AngleX, Field::AngleY, Field::AngleZ);
    // Only spawnbaseline2 and spawnstatic2 carry these.
    at = optionalInteger(at, "  default_alpha ", fields, Field::Alpha);
    return optionalInteger(at, "  default_scale ", fields, Field::Scale);
}

void listTempEntity(ListingWriter& writer, const Fields& fields) {
    TextOutput& out = writer.out;
    const Message& message = fields.message;
    char* start = out.reserve(MessageRoom);
    char* at = openGroup(start, fields);
    at = integerLine(at, "  entitytype ", fields.integer(Field::Kind));
    if (fields.has(Field::Count)) {
        // Rain and snow of the extension prefix: a box, the direction of fall, a count and a colour.
        at = originLine(at, writer.values, "  min ", fields);
        at = realsLine(at, writer.values, "  max ", fields, Field::EndX, Field::EndY, Field::EndZ);
        at = realsLine(at, writer.values, "  dir ", fields, Field::VelocityX, Field::VelocityY, Field::VelocityZ);
        at = integerLine(at, "  count ", fields.integer(Field::Count));
        at = integerLine(at, "  color ", fields.integer(Field::Color));
        commitLine(out, start, closeGroup(at));
        return;
    }
    at = optionalInteger(at, "  entity ", fields, Field::Entity);
    if (fields.has(Field::OriginX)) at = originLine(at, writer.values, "  origin ", fields);
    if (fields.has(Field::ColorStart)) {
        at = integerLine(at, "  colorstart ", fields.integer(Field::ColorStart));
        at = integerLine(at, "  colorlength ", fields.integer(Field::ColorLength));
    }
    if (fields.has(Field::EndX)) {
        at = realsLine(at, writer.values, "  trace_endpos ", fields, Field::EndX, Field::EndY, Field::EndZ);
    }
    commitLine(out, start, closeGroup(at));
    if (!fields.has(Field::Data)) return;
    // The raw kinds of protocol 15: their first raw byte reads as an id of its own.
    const uint8_t* data = message.bytes + message.offsetOf(Field::Data);
    const uint8_t* end = message.bytes + message.size;
    unknownGroup(out, data[0], data + 1, static_cast<size_t>(end - data - 1));
}

void listId34(TextOutput& out, const Message& message) {
    const int offset = message.offsetOf(Field::Data);
    unknownGroup(out, message.id, message.bytes + offset, message.size - static_cast<uint32_t>(offset));
}

char* listClientData(ListingWriter& writer, char* at, const Fields& fields) {
    at = openGroup(at, fields);
    at = signedByteLine(at, writer.values, "  view_ofs_z ", fields, Field::ViewHeight);
    at = signedByteLine(at, writer.values, "  punchangle_x ", fields, Field::PunchAngle);
    at = signedByteLine(at, writer.values, "  angles_1 ", fields, Field::Angle1);
    at = signedByteLine(at, writer.values, "  angles_2 ", fields, Field::Angle2);
    at = signedByteLine(at, writer.values, "  angles_3 ", fields, Field::Angle3);
    at = signedByteLine(at, writer.values, "  vel_x ", fields, Field::VelocityX);
    at = signedByteLine(at, writer.values, "  vel_y ", fields, Field::VelocityY);
    at = signedByteLine(at, writer.values, "  vel_z ", fields, Field::VelocityZ);

    const uint32_t items = static_cast<uint32_t>(fields.integer(Field::Items));
    // Weapon 1 is the item bit 12, weapons 2 to 9 the bits 0 to 7.
    at = bitListLine(at, "  weapons", ((items << 1) & 0x1FE) | ((items >> 12) & 1), 9);
    at = bitListLine(at, "  ammotype", (items >> 8) & 15, 4);
    at = bitListLine(at, "  armortype", (items >> 13) & 7, 3);
    if ((items & ItemMegaHealth) != 0) at = flagLine(at, "  megahealth");
    at = bitListLine(at, "  keys", (items >> 17) & 3, 2);
    at = bitListLine(at, "  power_ups", (items >> 19) & 15, 4);
    for (size_t i = 0; i < std::size(SingleItemLabels); ++i) {
        if (((items >> (FirstSingleItemBit + i)) & 1) != 0) at = flagLine(at, SingleItemLabels[i]);
    }
    at = bitListLine(at, "  runes", (items >> 28) & 15, 4);
    const uint32_t flags = fields.message.flags;
    if ((flags & ClientDataStateB10) != 0) at = flagLine(at, "  uk_bit_b10");
    if ((flags & ClientDataStateB11) != 0) at = flagLine(at, "  uk_bit_b11");

    // The later protocols send the high byte of a value apart from its low byte; either may come
    // alone, and an absent one counts as 0.
    const Carried carried = fields.carried;
    if (carried.has(Field::WeaponFrame) || carried.has(Field::WeaponFrame2)) {
        at = integerLine(at, "  weaponframe ", fields.combined(Field::WeaponFrame, Field::WeaponFrame2));
    }
    at = optionalInteger(at, "  weaponalpha ", fields, Field::WeaponAlpha);
    if (carried.has(Field::ArmorValue) || carried.has(Field::ArmorValue2)) {
        at = integerLine(at, "  armorvalue ", fields.combined(Field::ArmorValue, Field::ArmorValue2));
    }
    if (carried.has(Field::WeaponModel) || carried.has(Field::WeaponModel2)) {
        at = modelLine(at, writer.models, "  weaponmodel ", fields.combined(Field::WeaponModel, Field::WeaponModel2));
    }
    at = integerLine(at, "  health ", fields.integer(Field::Health));
    at = integerLine(at, "  currentammo ", fields.combined(Field::CurrentAmmo, Field::CurrentAmmo2));
    at = integerLine(at, "  ammo_shells ", fields.combined(Field::AmmoShells, Field::AmmoShells2));
    at = integerLine(at, "  ammo_nails ", fields.combined(Field::AmmoNails, Field::AmmoNails2));
    at = integerLine(at, "  ammo_rockets ", fields.combined(Field::AmmoRockets, Field::AmmoRockets2));
    at = integerLine(at, "  ammo_cells ", fields.combined(Field::AmmoCells, Field::AmmoCells2));
    // The weapon byte is the active weapon's item bit, 0 for the weapon of bit 12.
    const uint32_t weapon = fields.unsignedOf(Field::Weapon);
    at = bitListLine(at, "  weapon", weapon == 0 ? 1 : weapon * 2, 9);
    return closeGroup(at);
}

char* listEntityUpdate(ListingWriter& writer, char* at, const Fields& fields) {
    const Carried carried = fields.carried;
    at = openGroup(at, fields);
    at = integerLine(at, "  entity ", fields.integer(Field::Entity));
    if (carried.has(Field::ModelIndex) || carried.has(Field::ModelIndex2)) {
        at = modelLine(at, writer.models, "  modelindex ", fields.combined(Field::ModelIndex, Field::ModelIndex2));
    }
    if (carried.has(Field::Frame) || carried.has(Field::Frame2)) {
        at = integerLine(at, "  frame ", fields.combined(Field::Frame, Field::Frame2));
    }
    if (carried.has(Field::Colormap)) at = integerLine(at, "  colormap ", fields.integer(Field::Colormap));
    if (carried.has(Field::Skin)) at = integerLine(at, "  skin ", fields.integer(Field::Skin));
    if (carried.has(Field::Effects)) at = integerLine(at, "  effects ", fields.integer(Field::Effects));
    // All origins before all angles, although they alternate on the wire.
    if (carried.has(Field::OriginX)) at = realLine(at, writer.values, "  origin_x ", fields, Field::OriginX);
    if (carried.has(Field::OriginY)) at = realLine(at, writer.values, "  origin_y ", fields, Field::OriginY);
    if (carried.has(Field::OriginZ)) at = realLine(at, writer.values, "  origin_z ", fields, Field::OriginZ);
    if (carried.has(Field::Angle1)) at = realLine(at, writer.values, "  angles_1 ", fields, Field::Angle1);
    if (carried.has(Field::Angle2)) at = realLine(at, writer.values, "  angles_2 ", fields, Field::Angle2);
    if (carried.has(Field::Angle3)) at = realLine(at, writer.values, "  angles_3 ", fields, Field::Angle3);
    if ((fields.message.flags & EntityUpdateNew) != 0) at = flagLine(at, "  new");
    if (carried.has(Field::Alpha)) at = integerLine(at, "  alpha ", fields.integer(Field::Alpha));
    if (carried.has(Field::Scale)) at = integerLine(at, "  scale ", fields.integer(Field::Scale));
    if (carried.has(Field::LerpFinish)) at = integerLine(at, "  lerpfinish ", fields.integer(Field::LerpFinish));
    return closeGroup(at);
}

// ---------------------------------------------------------------- entity updates by plan

// The form of a field's line; None for a field the plan cannot list.
EntityLineForm entityLineForm(Field field, Encoding encoding, ValueForm valueForm) {
    const bool isValue = field == Field::OriginX || field == Field::OriginY || field == Field::OriginZ ||
                         field == Field::Angle1 || field == Field::Angle2 || field == Field::Angle3;
    if (isValue) {
        if (encoding != Encoding::Coord && encoding != Encoding::Angle && encoding != Encoding::Float) {
            return EntityLineForm::None;
        }
        switch (valueForm) {
            case ValueForm::Eighths: return EntityLineForm::Eighths;
            case ValueForm::AngleSteps: return EntityLineForm::AngleSteps;
            case ValueForm::Decoded: return EntityLineForm::Decoded;
        }
        return EntityLineForm::None;
    }
    if (field == Field::ModelIndex) return encoding == Encoding::Byte ? EntityLineForm::Model : EntityLineForm::None;
    if (encoding == Encoding::Byte) return EntityLineForm::Byte;
    if (encoding == Encoding::Word) return EntityLineForm::Word;
    return EntityLineForm::None;
}

[[gnu::noinline]] void makeEntityPlan(ListingWriter& writer, const Message& message) {
    EntityPlan& plan = writer.entityPlan;
    ++writer.entityTexts.plan;  // the texts kept are those of the plan before
    const LayoutNotes& notes = notesFor(writer, message);
    const MessageLayout& layout = *message.layout;
    plan = EntityPlan{};
    plan.layout = &layout;
    plan.protocol = message.protocol;
    plan.usable = !layout.presence.eager;
    const std::string_view keyword = layout.keyword;
    if (keyword.size() + 5 <= sizeof plan.open) {
        plan.open[0] = ' ';
        keyword.copy(plan.open + 1, keyword.size());
        std::memcpy(plan.open + 1 + keyword.size(), " {\r\n", 4);
        plan.openLength = static_cast<uint8_t>(keyword.size() + 5);
    } else {
        plan.usable = false;
    }
    // The listed fields of each group, whose indexes must rise as the listing's order does.
    uint32_t groups[3] = {};
    int lastRank[3] = {-1, -1, -1};
    EntityPlan::Line lineOf[MaxMessageFields] = {};
    for (int index = 0; index < layout.fieldCount && index < MaxMessageFields; ++index) {
        const FieldSpec& fieldSpec = layout.fields[index];
        const uint32_t bit = 1u << index;
        plan.fieldSize[index] = notes.fieldSize[index];
        if (fieldSpec.field == Field::Frame2 || fieldSpec.field == Field::ModelIndex2) {
            plan.highBytes |= bit;
            continue;
        }
        const Field field = fieldSpec.field;
        if (field == Field::MoreFlags || field == Field::ExtraFlags || field == Field::ExtraFlags2) {
            continue;
        }
        int rank = 0;
        while (rank < static_cast<int>(std::size(EntityLabels)) && EntityLabels[rank].field != fieldSpec.field) ++rank;
        if (rank == static_cast<int>(std::size(EntityLabels))) {
            plan.usable = false;
            continue;
        }
        const EntityLabel& labelEntry = EntityLabels[rank];
        EntityPlan::Line& line = lineOf[index];
        line.form = entityLineForm(fieldSpec.field, fieldSpec.encoding, notes.valueForm[index]);
        line.encoding = fieldSpec.encoding;
        line.index = static_cast<uint8_t>(index);
        labelEntry.label.copy(line.label, labelEntry.label.size());
        line.labelLength = static_cast<uint8_t>(labelEntry.label.size());
        if (line.form == EntityLineForm::None || notes.fieldSize[index] == 0 || rank < lastRank[labelEntry.group]) {
            plan.usable = false;
        }
        lastRank[labelEntry.group] = rank;
        groups[labelEntry.group] |= bit;
        plan.listed |= bit;
    }
    // The slots: the fields before the angles, the angles, the "new" flag, the fields after it.
    uint64_t slotOfIndex[MaxMessageFields] = {};
    int slot = 0;
    for (int group = 0; group < 3; ++group) {
        if (group == 2) {
            EntityPlan::Line& line = plan.lines[slot];
            std::memcpy(line.label, "  new;\r\n", 8);
            line.labelLength = 8;
            line.form = EntityLineForm::NewFlag;
            plan.newSlot = uint64_t{1} << slot++;
        }
        for (uint32_t rest = groups[group]; rest != 0; rest &= rest - 1) {
            const int index = std::countr_zero(rest);
            plan.lines[slot] = lineOf[index];
            slotOfIndex[index] = uint64_t{1} << slot++;
        }
    }
    for (int byte = 0; byte < 4; ++byte) {
        for (unsigned value = 0; value < 256; ++value) {
            for (int bit = 0; bit < 8; ++bit) {
                if (((value >> bit) & 1) != 0) plan.slotsOfByte[byte][value] |= slotOfIndex[8 * byte + bit];
            }
        }
    }
}

const EntityPlan& entityPlanFor(ListingWriter& writer, const Message& message) {
    const EntityPlan& plan = writer.entityPlan;
    if (plan.layout != message.layout || plan.protocol != message.protocol) [[unlikely]] {
        makeEntityPlan(writer, message);
    }
    return plan;
}

// The same lines as listEntityUpdate, from the plan. Every field that the decoder did not read
// one by one follows the one before it, so their places are found by adding the sizes.
char* listEntityLines(ListingWriter& writer, char* at, const Message& message, const EntityPlan& plan) {
    const uint32_t present = message.present;
    const uint32_t read = static_cast<uint32_t>((uint64_t{1} << message.decoded) - 1);
    uint16_t offset[MaxMessageFields];
    unsigned place = message.restStart;
    for (uint32_t rest = present & ~read; rest != 0; rest &= rest - 1) {
        const int index = std::countr_zero(rest);
        offset[index] = static_cast<uint16_t>(place);
        place += plan.fieldSize[index];
    }
    std::memcpy(at, plan.open, sizeof plan.open);
    at += plan.openLength;
    uint64_t slots = plan.slotsOfByte[0][present & 0xFF] | plan.slotsOfByte[1][(present >> 8) & 0xFF] |
                     plan.slotsOfByte[2][(present >> 16) & 0xFF] | plan.slotsOfByte[3][present >> 24];
    if ((message.flags & EntityUpdateNew) != 0) slots |= plan.newSlot;
    for (; slots != 0; slots &= slots - 1) {
        const EntityPlan::Line& line = plan.lines[std::countr_zero(slots)];
        std::memcpy(at, line.label, sizeof line.label);
        at += line.labelLength;
        const uint8_t* bytes = message.bytes + offset[line.index];
        switch (line.form) {
            case EntityLineForm::Byte: at = putNumberLineEnd(at, bytes[0]); break;
            case EntityLineForm::Word: at = putNumberLineEnd(at, loadWord(bytes)); break;
            case EntityLineForm::Model:
                at = putDecimal(at, bytes[0]);
                at += formatModelComment(writer.models, bytes[0], at);
                break;
            case EntityLineForm::Eighths: at = endLine(at + formatBinaryFraction(loadShort(bytes), 3, at)); break;
            case EntityLineForm::AngleSteps:
                at = endLine(at + formatBinaryFraction(static_cast<int8_t>(bytes[0]) * 45, 5, at));
                break;
            case EntityLineForm::Decoded:
                at = endLine(putValue(writer.values, at, decodedReal(bytes, line.encoding, message.protocol)));
                break;
            case EntityLineForm::NewFlag:
            case EntityLineForm::None: break;
        }
    }
    return closeGroup(at);
}

// ---------------------------------------------------------------- entity update texts met lately

// The bytes of a message of 1 to 16 bytes as two words, which with the size tell them apart:
// two loads that may overlap, none past the message's end.
void messageKey(const uint8_t* bytes, size_t size, uint64_t key[2]) {
    if (size >= 8) {
        std::memcpy(&key[0], bytes, 8);
        std::memcpy(&key[1], bytes + size - 8, 8);
    } else if (size >= 4) {
        uint32_t first;
        uint32_t last;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + size - 4, 4);
        key[0] = first;
        key[1] = last;
    } else {
        key[0] = bytes[0] | (static_cast<uint64_t>(bytes[size / 2]) << 8) | (static_cast<uint64_t>(bytes[size - 1]) << 16);
        key[1] = 0;
    }
}

EntityTexts::Entry& entityTextEntry(EntityTexts& texts, const uint64_t key[2], size_t size) {
    if (texts.entries.empty()) texts.entries.resize(size_t{1} << EntityTexts::IndexBits);
    const uint64_t hash = (key[0] * 0x9E3779B97F4A7C15ull) ^ (key[1] * 0xC2B2AE3D27D4EB4Full) ^ size;
    return texts.entries[(hash * 0x9E3779B97F4A7C15ull) >> (64 - EntityTexts::IndexBits)];
}

// The kept text of an entity update of these bytes, listed by the current plan, or null.
const EntityTexts::Entry* keptEntityText(ListingWriter& writer, const uint8_t* bytes, size_t size) {
    EntityTexts& texts = writer.entityTexts;
    if (size > EntityTexts::LongestMessage) return nullptr;
    uint64_t key[2];
    messageKey(bytes, size, key);
    const EntityTexts::Entry& entry = entityTextEntry(texts, key, size);
    if (entry.plan == texts.plan && entry.modelChanges == writer.models.changes && entry.size == size &&
        entry.key[0] == key[0] && entry.key[1] == key[1]) {
        return &entry;
    }
    return nullptr;
}

// The lines of an entity update by the plan, kept for the next update of the same bytes.
char* listEntityByPlan(ListingWriter& writer, char* at, const Message& message, const EntityPlan& plan) {
    EntityTexts& texts = writer.entityTexts;
    if (message.size > EntityTexts::LongestMessage) return listEntityLines(writer, at, message, plan);
    uint64_t key[2];
    messageKey(message.bytes, message.size, key);
    EntityTexts::Entry& entry = entityTextEntry(texts, key, message.size);
    char* end = listEntityLines(writer, at, message, plan);
    const size_t length = static_cast<size_t>(end - at);
    if (length <= sizeof entry.text) {
        entry.plan = texts.plan;
        entry.modelChanges = writer.models.changes;
        entry.size = static_cast<uint8_t>(message.size);
        entry.length = static_cast<uint8_t>(length);
        entry.key[0] = key[0];
        entry.key[1] = key[1];
        std::memcpy(entry.text, at, length);
    }
    return end;
}

// A message with one value: " keyword value;".
char* singleIntegerLine(char* at, const Fields& fields, Field field) {
    at = putKeyword(at, fields);
    *at++ = ' ';
    return putNumberLineEnd(at, fields.integer(field));
}

// ---------------------------------------------------------------- entity deltas

// A line of several raw numbers.
template <size_t N>
char* numbersLine(char* at, const char (&label)[N], const uint8_t* bytes, size_t count, size_t width) {
    at = putLiteral(at, label);
    for (size_t i = 0; i < count; ++i) {
        if (i != 0) *at++ = ' ';
        at = putDecimal(at, width == 1 ? bytes[i] : loadWord(bytes + 2 * i));
    }
    return endLine(at);
}

template <size_t N>
char* predictionLine(char* at, const char (&label)[N], const EntityDelta& delta, PredictionPart part, int axis = 0) {
    return integerLine(at, label, delta.predictionNumber(part, axis));
}

// The lines of the prediction block, each field as present.
char* predictionLines(char* at, const EntityDelta& delta) {
    using P = PredictionPart;
    if (delta.has(P::MoveForward)) at = predictionLine(at, "  move_forward ", delta, P::MoveForward);
    if (delta.has(P::MoveSide)) at = predictionLine(at, "  move_side ", delta, P::MoveSide);
    if (delta.has(P::MoveUp)) at = predictionLine(at, "  move_up ", delta, P::MoveUp);
    if (delta.has(P::MoveType)) at = predictionLine(at, "  movetype ", delta, P::MoveType);
    if (delta.has(P::VelocityXY)) {
        at = predictionLine(at, "  velocity_x ", delta, P::VelocityXY, 0);
        at = predictionLine(at, "  velocity_y ", delta, P::VelocityXY, 1);
    }
    if (delta.has(P::VelocityZ)) at = predictionLine(at, "  velocity_z ", delta, P::VelocityZ);
    if (delta.has(P::Age)) at = predictionLine(at, "  age ", delta, P::Age);
    if (delta.has(P::ViewAnglesXZ)) {
        at = predictionLine(at, "  viewangle_1 ", delta, P::ViewAnglesXZ, 0);
        at = predictionLine(at, "  viewangle_3 ", delta, P::ViewAnglesXZ, 1);
    }
    if (delta.has(P::ViewAngleY)) at = predictionLine(at, "  viewangle_2 ", delta, P::ViewAngleY);
    if (delta.has(P::WeaponFrame)) at = predictionLine(at, "  weaponframe ", delta, P::WeaponFrame);
    return at;
}

// "  solid N;" of the word, or the encoding byte and the word or long it calls for.
char* solidLine(char* at, const EntityDelta& delta) {
    const uint8_t* bytes = delta.partBytes(DeltaPart::Solid);
    at = putLiteral(at, "  solid ");
    if ((delta.protocol.extensions2 & ExtensionSolidEncoding) == 0) return endLine(putDecimal(at, loadWord(bytes)));
    at = putDecimal(at, bytes[0]);
    const uint32_t length = delta.partLength(DeltaPart::Solid);
    if (length > 1) {
        *at++ = ' ';
        at = putDecimal(at, length == 3 ? loadWord(bytes + 1) : loadLong(bytes + 1));
    }
    return endLine(at);
}

// The lines up to the bone data, which has a line of any length.
char* deltaLinesBeforeBones(ListingWriter& writer, char* at, const EntityDelta& delta) {
    using D = DeltaPart;
    if ((delta.flags & DeltaReset) != 0) at = flagLine(at, "  reset");
    if (delta.has(D::Frame)) at = integerLine(at, "  frame ", delta.number(D::Frame));
    if (delta.has(D::OriginXY)) {
        at = valueLine(at, writer.values, "  origin_x ", delta.origin(0));
        at = valueLine(at, writer.values, "  origin_y ", delta.origin(1));
    }
    if (delta.has(D::OriginZ)) at = valueLine(at, writer.values, "  origin_z ", delta.origin(2));
    if (delta.has(D::AnglesXZ)) {
        at = valueLine(at, writer.values, "  angles_1 ", delta.angle(0));
        at = valueLine(at, writer.values, "  angles_3 ", delta.angle(2));
    }
    if (delta.has(D::AngleY)) at = valueLine(at, writer.values, "  angles_2 ", delta.angle(1));
    if (delta.has(D::Effects)) at = integerLine(at, "  effects ", delta.number(D::Effects));
    if (delta.has(D::Prediction)) at = predictionLines(at, delta);
    if (delta.has(D::Model)) at = modelLine(at, writer.models, "  modelindex ", delta.number(D::Model));
    if (delta.has(D::Skin)) at = integerLine(at, "  skin ", delta.number(D::Skin));
    if (delta.has(D::Colormap)) at = integerLine(at, "  colormap ", delta.number(D::Colormap));
    if (delta.has(D::Solid)) at = solidLine(at, delta);
    if (delta.has(D::EntityFlags)) at = integerLine(at, "  eflags ", delta.number(D::EntityFlags));
    if (delta.has(D::Alpha)) at = integerLine(at, "  alpha ", delta.number(D::Alpha));
    if (delta.has(D::Scale)) at = integerLine(at, "  scale ", delta.number(D::Scale));
    return at;
}

char* deltaLinesAfterBones(char* at, const EntityDelta& delta) {
    using D = DeltaPart;
    if (delta.has(D::DrawFlags)) {
        const uint8_t* bytes = delta.partBytes(D::DrawFlags);
        at = integerLine(at, "  drawflags ", bytes[0]);
        if (delta.partLength(D::DrawFlags) > 1) at = integerLine(at, "  abslight ", bytes[1]);
    }
    if (delta.has(D::Tag)) {
        const uint8_t* bytes = delta.partBytes(D::Tag);
        at = integerLine(at, "  tagentity ", extEntityAt(bytes));
        at = integerLine(at, "  tagindex ", bytes[delta.partLength(D::Tag) - 1]);
    }
    if (delta.has(D::Light)) {
        const uint8_t* bytes = delta.partBytes(D::Light);
        at = numbersLine(at, "  light ", bytes, 4, 2);
        at = integerLine(at, "  lightstyle ", bytes[8]);
        at = integerLine(at, "  lightflags ", bytes[9]);
    }
    if (delta.has(D::Trail)) {
        const uint8_t* bytes = delta.partBytes(D::Trail);
        // Bit 15 of the trail's word says that an emit effect follows.
        at = integerLine(at, "  traileffect ", loadWord(bytes) & 0x7FFF);
        if (delta.partLength(D::Trail) > 2) at = integerLine(at, "  emiteffect ", loadWord(bytes + 2));
    }
    if (delta.has(D::ColorTint)) at = numbersLine(at, "  colormod ", delta.partBytes(D::ColorTint), 3, 1);
    if (delta.has(D::Glow)) at = numbersLine(at, "  glow ", delta.partBytes(D::Glow), 5, 1);
    if (delta.has(D::Fatness)) at = integerLine(at, "  fatness ", delta.number(D::Fatness));
    if (delta.has(D::Model2)) at = integerLine(at, "  modelindex2 ", delta.number(D::Model2));
    if (delta.has(D::GravityDir)) at = numbersLine(at, "  gravitydir ", delta.partBytes(D::GravityDir), 2, 1);
    return at;
}

// The delta's lines, in wire order with the reset flag first.
void deltaLines(ListingWriter& writer, const EntityDelta& delta) {
    TextOutput& out = writer.out;
    char* start = out.reserve(MessageRoom);
    commitLine(out, start, deltaLinesBeforeBones(writer, start, delta));
    if (delta.has(DeltaPart::Bones)) byteLine(out, "  bonedata", delta.partBytes(DeltaPart::Bones), delta.partLength(DeltaPart::Bones));
    start = out.reserve(MessageRoom);
    commitLine(out, start, deltaLinesAfterBones(start, delta));
}

// The group of spawnstatic3 or spawnbaseline3: the entity, then the delta's lines.
void listDeltaMessage(ListingWriter& writer, const Fields& fields) {
    TextOutput& out = writer.out;
    char* start = out.reserve(LineRoom);
    char* at = openGroup(start, fields);
    if (fields.has(Field::Entity)) at = integerLine(at, "  entity ", fields.integer(Field::Entity));
    commitLine(out, start, at);
    deltaLines(writer, deltaOf(fields.message));
    out.put(" }\r\n");
}

// updateentities: its own group, then a line or a group for each entry in wire order.
void listUpdateEntities(ListingWriter& writer, const Fields& fields) {
    TextOutput& out = writer.out;
    char* start = out.reserve(MessageRoom);
    char* at = openGroup(start, fields);
    if (fields.has(Field::Ack)) at = integerLine(at, "  ack ", fields.integer(Field::Ack));
    at = putLiteral(at, "  time ");
    at = endLine(at + formatTime(fields.real(Field::Time), at));
    commitLine(out, start, closeGroup(at));
    DeltaEntry entry;
    for (DeltaEntryCursor entries = deltaEntries(fields.message); entries.advance(entry);) {
        start = out.reserve(LineRoom);
        switch (entry.kind) {
            case DeltaEntry::Kind::RemoveAll: at = flagLine(start, " entityremoveall"); break;
            case DeltaEntry::Kind::Remove: at = integerLine(start, " entityremove ", entry.entity); break;
            case DeltaEntry::Kind::Update:
                at = integerLine(putLiteral(start, " entitydelta {\r\n"), "  entity ", entry.entity);
                break;
        }
        commitLine(out, start, at);
        if (entry.kind != DeltaEntry::Kind::Update) continue;
        deltaLines(writer, entry.delta);
        out.put(" }\r\n");
    }
}

// The messages of the extension prefix with a text, raw bytes or entity deltas; apart, as
// listPrefixFixedMessage.
[[gnu::noinline]] bool listPrefixTextMessage(ListingWriter& writer, const Fields& fields) {
    const Message& message = fields.message;
    TextOutput& out = writer.out;
    switch (message.id) {
        case IdUpdateStatString:
        case IdPrecache: {
            char* start = out.reserve(MessageRoom);
            char* at = openGroup(start, fields);
            if (message.id == IdUpdateStatString) {
                commitLine(out, start, integerLine(at, "  index ", fields.integer(Field::Index)));
                textLine(out, "  value ", message.text(Field::Text));
            } else {
                // Bits 14 and 15 of the code give the kind, the others the number.
                const uint32_t code = fields.unsignedOf(Field::Code);
                at = integerLine(at, "  kind ", code >> 14);
                commitLine(out, start, integerLine(at, "  index ", code & 0x3FFF));
                textLine(out, "  name ", message.text(Field::Text));
            }
            out.put(" }\r\n");
            return true;
        }
        case IdVoiceChat: {
            char* start = out.reserve(MessageRoom);
            char* at = openGroup(start, fields);
            at = integerLine(at, "  sender ", fields.integer(Field::Sender));
            at = integerLine(at, "  generation ", fields.integer(Field::Generation));
            commitLine(out, start, integerLine(at, "  sequence ", fields.integer(Field::Sequence)));
            // The audio follows its word of length.
            const int offset = message.offsetOf(Field::Data) + 2;
            dataLine(out, message.bytes + offset, message.size - static_cast<uint32_t>(offset));
            out.put(" }\r\n");
            return true;
        }
        case IdSpawnBinary:
        case IdSpawnBaseline3:
            if (!fields.has(Field::Delta)) return false;  // spawnbinary, without deltas
            listDeltaMessage(writer, fields);
            return true;
        case IdUpdateEntities: listUpdateEntities(writer, fields); return true;
        default: return false;
    }
}

// The messages with a text or raw bytes: their lines go through the output's own paths.
bool listTextMessage(ListingWriter& writer, const Fields& fields) {
    const Message& message = fields.message;
    TextOutput& out = writer.out;
    switch (message.id) {
        case IdPrint:
        case IdStuffText:
        case IdCenterPrint:
        case IdFinale:
        case IdSkybox:
        case IdAchievement: {
            char* start = out.reserve(LineRoom);
            char* at = putKeyword(start, fields);
            *at++ = ' ';
            commitLine(out, start, at);
            quotedText(out, message.text(Field::Text));
            return true;
        }
        case IdServerInfo: listServerInfo(writer, fields); return true;
        case IdLightStyle:
        case IdUpdateName: {
            char* start = out.reserve(LineRoom);
            char* at = openGroup(start, fields);
            if (message.id == IdLightStyle) {
                commitLine(out, start, integerLine(at, "  style ", fields.integer(Field::Style)));
                textLine(out, "  string ", message.text(Field::Text));
            } else {
                commitLine(out, start, integerLine(at, "  player ", fields.integer(Field::Player)));
                textLine(out, "  netname ", message.text(Field::Text));
            }
            out.put(" }\r\n");
            return true;
        }
        case IdTempEntity: listTempEntity(writer, fields); return true;
        case IdUnknown34: listId34(out, message); return true;
        case IdUpdateStatString:
        case IdPrecache:
        case IdVoiceChat:
        case IdSpawnBinary:
        case IdSpawnBaseline3:
        case IdUpdateEntities: return listPrefixTextMessage(writer, fields);
        default: return false;
    }
}

// The messages of fixed lines that the extension prefix adds or changes; apart, so that the
// listing of the other messages compiles as it did.
[[gnu::noinline]] char* listPrefixFixedMessage(ListingWriter& writer, char* at, const Fields& fields) {
    const Message& message = fields.message;
    switch (message.id) {
        case IdTime:
            // With prediction info the time carries the input acknowledgement.
            at = putLiteral(openGroup(at, fields), "  time ");
            at = endLine(at + formatTime(fields.real(Field::Time), at));
            at = integerLine(at, "  ack ", fields.integer(Field::Ack));
            return closeGroup(at);
        case IdUpdateStatByte:
        case IdUpdateStatFloat:
            at = openGroup(at, fields);
            at = integerLine(at, "  index ", fields.integer(Field::Index));
            if (message.id == IdUpdateStatByte) {
                at = integerLine(at, "  value ", fields.integer(Field::Value));
            } else {
                at = valueLine(at, writer.values, "  value ", fields.real(Field::Value));
            }
            return closeGroup(at);
        case IdTrailParticles:
            at = openGroup(at, fields);
            at = integerLine(at, "  entity ", fields.integer(Field::Entity));
            at = integerLine(at, "  effect ", fields.integer(Field::Effect));
            at = originLine(at, writer.values, "  start ", fields);
            at = realsLine(at, writer.values, "  end ", fields, Field::EndX, Field::EndY, Field::EndZ);
            return closeGroup(at);
        case IdPointParticles:
        case IdPointParticles1:
            at = openGroup(at, fields);
            at = integerLine(at, "  effect ", fields.integer(Field::Effect));
            at = originLine(at, writer.values, "  origin ", fields);
            if (message.id == IdPointParticles) {
                at = realsLine(at, writer.values, "  vel ", fields, Field::VelocityX, Field::VelocityY,
                               Field::VelocityZ);
                at = integerLine(at, "  count ", fields.integer(Field::Count));
            }
            return closeGroup(at);
        case IdSetAngleDelta:
            return realsLine(putKeyword(at, fields), writer.values, " ", fields, Field::AngleX, Field::AngleY,
                             Field::AngleZ);
        default: return at;
    }
}

// The lines of every other message, at `at`, which has MessageRoom bytes; returns their end.
char* listFixedMessage(ListingWriter& writer, char* at, const Fields& fields) {
    const Message& message = fields.message;
    switch (message.id) {
        case IdBad:
        case IdNop:
        case IdDisconnect:
        case IdSpawnBinary:
        case IdKilledMonster:
        case IdFoundSecret:
        case IdIntermission:
        case IdSellScreen:
        case IdBonusFlash: return bareLine(at, fields);
        case IdUpdateStat:
            at = openGroup(at, fields);
            at = integerLine(at, "  index ", fields.integer(Field::Index));
            at = integerLine(at, "  value ", fields.integer(Field::Value));
            return closeGroup(at);
        case IdVersion:
        case IdStopSound:
        case IdSetPause:
        case IdSignonNum: return singleIntegerLine(at, fields, Field::Value);
        case IdSetView: return singleIntegerLine(at, fields, Field::Entity);
        case IdSound: return listSound(writer, at, fields);
        case IdTime:
            if (fields.has(Field::Ack)) return listPrefixFixedMessage(writer, at, fields);
            at = putKeyword(at, fields);
            *at++ = ' ';
            at += formatTime(fields.real(Field::Time), at);
            return endLine(at);
        case IdSetAngle:
            return realsLine(putKeyword(at, fields), writer.values, " ", fields, Field::AngleX, Field::AngleY,
                             Field::AngleZ);
        case IdUpdateFrags:
            at = openGroup(at, fields);
            at = integerLine(at, "  player ", fields.integer(Field::Player));
            at = integerLine(at, "  frags ", fields.integer(Field::Frags));
            return closeGroup(at);
        case IdClientData: return listClientData(writer, at, fields);
        case IdUpdateColors: {
            at = openGroup(at, fields);
            at = integerLine(at, "  player ", fields.integer(Field::Player));
            // Two values of four bits each.
            const uint32_t colors = fields.unsignedOf(Field::Colors);
            at = putDecimal(putLiteral(at, "  colors "), colors >> 4);
            *at++ = ' ';
            at = endLine(putDecimal(at, colors & 15));
            return closeGroup(at);
        }
        case IdParticle:
            at = openGroup(at, fields);
            at = originLine(at, writer.values, "  origin ", fields);
            // Each direction component is sent times 16.
            at = putScaled(writer.values, putLiteral(at, "  vel "), fields.integer(Field::VelocityX), ParticleVelocityBits);
            *at++ = ' ';
            at = putScaled(writer.values, at, fields.integer(Field::VelocityY), ParticleVelocityBits);
            *at++ = ' ';
            at = endLine(putScaled(writer.values, at, fields.integer(Field::VelocityZ), ParticleVelocityBits));
            at = integerLine(at, "  color ", fields.integer(Field::Color));
            at = integerLine(at, "  count ", fields.integer(Field::Count));
            return closeGroup(at);
        case IdDamage:
            at = openGroup(at, fields);
            at = integerLine(at, "  save ", fields.integer(Field::Save));
            at = integerLine(at, "  take ", fields.integer(Field::Take));
            at = originLine(at, writer.values, "  origin ", fields);
            return closeGroup(at);
        case IdSpawnStatic:
        case IdSpawnStatic2: return closeGroup(staticFields(writer, openGroup(at, fields), fields));
        case IdSpawnBaseline:
        case IdSpawnBaseline2:
            at = openGroup(at, fields);
            at = integerLine(at, "  entity ", fields.integer(Field::Entity));
            return closeGroup(staticFields(writer, at, fields));
        case IdSpawnStaticSound:
        case IdSpawnStaticSound2:
            at = openGroup(at, fields);
            at = originLine(at, writer.values, "  origin ", fields);
            at = soundLine(at, writer.sounds, fields.unsignedOf(Field::SoundNumber));
            at = valueLine(at, writer.values, "  vol ", volumeOf(fields));
            at = valueLine(at, writer.values, "  attenuation ", attenuationOf(fields));
            return closeGroup(at);
        case IdCdTrack:
            at = openGroup(at, fields);
            at = integerLine(at, "  fromtrack ", fields.integer(Field::FromTrack));
            at = integerLine(at, "  totrack ", fields.integer(Field::ToTrack));
            return closeGroup(at);
        case IdFog:
            at = openGroup(at, fields);
            // Density and colour are sent times 255, the time in hundredths of a second.
            at = valueLine(at, writer.values, "  density ", static_cast<float>(fields.integer(Field::Density)) / FogColorSteps);
            at = vectorLine(at, writer.values, "  color ", static_cast<float>(fields.integer(Field::Red)) / FogColorSteps,
                            static_cast<float>(fields.integer(Field::Green)) / FogColorSteps,
                            static_cast<float>(fields.integer(Field::Blue)) / FogColorSteps);
            at = valueLine(at, writer.values, "  time ", static_cast<float>(fields.integer(Field::FogTime)) / FogTimeSteps);
            return closeGroup(at);
        case IdLocalSound:
            at = openGroup(at, fields);
            at = soundLine(at, writer.sounds, fields.unsignedOf(Field::SoundNumber));
            return closeGroup(at);
        case IdUpdateStatByte:
        case IdUpdateStatFloat:
        case IdTrailParticles:
        case IdPointParticles:
        case IdPointParticles1:
        case IdSetAngleDelta: return listPrefixFixedMessage(writer, at, fields);
        default:
            // Ids that have a layout but no text in this listing end it as ids without a layout do.
            fatalError("ERROR");
    }
}

// The kept lines of the last message of this id, when the message is the same; null otherwise.
// Only messages of fixed lines are ever kept, so that a message found here is one of them.
// The kept last message of the id of these bytes when it has the same bytes, layout and
// protocol form, or null.
const LastMessages::Entry* keptLastMessage(const ListingWriter& writer, const uint8_t* bytes, size_t size,
                                           const MessageLayout* layout) {
    const uint8_t id = bytes[0];
    if (id >= LastMessages::IdCount || writer.lastMessages.entries.empty()) return nullptr;
    const LastMessages::Entry& entry = writer.lastMessages.entries[id];
    if (entry.layout == layout && entry.size == size && entry.protocol == writer.protocol &&
        entry.modelChanges == writer.models.changes && entry.soundChanges == writer.sounds.changes &&
        std::memcmp(entry.bytes, bytes, size) == 0) {
        return &entry;
    }
    return nullptr;
}

// The lines of listFixedMessage, kept as the last of the message's id.
char* listFixedAndKeep(ListingWriter& writer, char* at, const Fields& fields) {
    char* end = listFixedMessage(writer, at, fields);
    const Message& message = fields.message;
    if (message.id >= LastMessages::IdCount) return end;
    LastMessages& last = writer.lastMessages;
    if (last.entries.empty()) last.entries.resize(LastMessages::IdCount);
    LastMessages::Entry& entry = last.entries[message.id];
    const size_t length = static_cast<size_t>(end - at);
    if (message.size > sizeof entry.bytes || length > sizeof entry.text) {
        entry.layout = nullptr;
        return end;
    }
    entry.layout = message.layout;
    entry.protocol = message.protocol;
    entry.modelChanges = writer.models.changes;
    entry.soundChanges = writer.sounds.changes;
    entry.length = static_cast<uint16_t>(length);
    entry.size = static_cast<uint8_t>(message.size);
    std::memcpy(entry.bytes, message.bytes, message.size);
    std::memcpy(entry.text, at, length);
    return end;
}

void listMessage(ListingWriter& writer, const Message& message) {
    TextOutput& out = writer.out;
    if (isEntityUpdate(message.id)) {
        const EntityPlan& plan = entityPlanFor(writer, message);
        char* start = out.reserve(MessageRoom);
        // High bytes, which only the later protocols send, join another field's line; and the
        // plan finds the places only of fields after those the decoder read one by one.
        const uint32_t read = static_cast<uint32_t>((uint64_t{1} << message.decoded) - 1);
        if (plan.usable && (message.present & (plan.highBytes | (plan.listed & read))) == 0) {
            commitLine(out, start, listEntityByPlan(writer, start, message, plan));
        } else {
            commitLine(out, start, listEntityUpdate(writer, start, Fields(message, notesFor(writer, message))));
        }
        return;
    }
    const Fields fields(message, notesFor(writer, message));
    if (listTextMessage(writer, fields)) return;
    char* start = out.reserve(MessageRoom);
    commitLine(out, start, listFixedAndKeep(writer, start, fields));
}

// Copies the kept text of a message listed lately with the same bytes, found without decoding
// it: its size comes from the skip table. Returns the size, or 0 when the message is to be
// decoded and listed (as one that does not size Ok always is).
size_t copyKeptText(ListingWriter& writer, const uint8_t* payload, size_t length, size_t position) {
    const uint8_t* at = payload + position;
    const uint8_t id = *at;
    const bool entityUpdate = isEntityUpdate(id);
    // A version or a serverinfo changes the listing's protocol, so it always goes the long way;
    // so does a message of an id with nothing kept (those with texts among them).
    if (!entityUpdate) {
        if (id >= LastMessages::IdCount || id == IdVersion || id == IdServerInfo) return 0;
        if (writer.lastMessages.entries.empty() || writer.lastMessages.entries[id].layout == nullptr) return 0;
    }
    const uint8_t* next = skipOne(payload, length, at, writer.skipTable);
    if (next == nullptr) return 0;
    const size_t size = static_cast<size_t>(next - at);
    const MessageLayout* layout = layoutFor(writer.protocol, id);
    const char* text = nullptr;
    size_t textLength = 0;
    size_t piece = 0;
    if (entityUpdate) {
        const EntityPlan& plan = writer.entityPlan;
        if (plan.layout != layout || plan.protocol != writer.protocol || writer.entityTexts.entries.empty()) {
            return 0;
        }
        const EntityTexts::Entry* kept = keptEntityText(writer, at, size);
        if (kept == nullptr) return 0;
        text = kept->text;
        textLength = kept->length;
        piece = EntityTexts::Piece;
    } else {
        const LastMessages::Entry* kept = keptLastMessage(writer, at, size, layout);
        if (kept == nullptr) return 0;
        text = kept->text;
        textLength = kept->length;
        piece = LastMessages::Piece;
    }
    // Whole pieces are copied: the room reserved and the kept text both hold them.
    char* start = writer.out.reserve(MessageRoom);
    for (size_t done = 0; done < textLength; done += piece) std::memcpy(start + done, text + done, piece);
    writer.out.commit(textLength);
    return size;
}

}  // namespace

void listHeader(ListingWriter& writer, const DemoHeader& header) {
    TextOutput& out = writer.out;
    out.lineEnd();
    out.put("track \"");
    out.put(header.text());
    out.put("\\n\";\r\n");
}

void listBlock(ListingWriter& writer, const BlockHeader& header, const uint8_t* payload, std::string_view path,
               int32_t blockIndex) {
    TextOutput& out = writer.out;
    {
        char* start = out.reserve(LineRoom);
        CameraLine& last = writer.lastCamera;
        uint32_t angleBits[3];
        std::memcpy(angleBits, header.viewAngles, sizeof angleBits);
        if (last.length != 0 && std::memcmp(angleBits, last.angleBits, sizeof angleBits) == 0) {
            std::memcpy(start, last.text, sizeof last.text);
            out.commit(last.length);
        } else {
            char* at = putLiteral(start, "block {\r\n camera ");
            at = putRemembered<formatCamera>(writer.cameras, at, header.viewAngles[0]);
            *at++ = ' ';
            at = putRemembered<formatCamera>(writer.cameras, at, header.viewAngles[1]);
            *at++ = ' ';
            at = putRemembered<formatCamera>(writer.cameras, at, header.viewAngles[2]);
            at = endLine(at);
            const size_t length = static_cast<size_t>(at - start);
            // A line too long to keep (of huge or tiny angles) is worked out each time.
            last.length = length <= sizeof last.text ? static_cast<uint8_t>(length) : 0;
            if (last.length != 0) {
                std::memcpy(last.angleBits, angleBits, sizeof angleBits);
                std::memcpy(last.text, start, length);
            }
            commitLine(out, start, at);
        }
    }
    const size_t length = header.payloadLength > 0 ? static_cast<size_t>(header.payloadLength) : 0;
    Message message;
    size_t position = 0;
    while (position < length) {
        if (!writer.skipTableMade || writer.skipTable.protocol != writer.protocol) [[unlikely]] {
            makeSkipTable(writer.protocol, writer.skipTable);
            writer.skipTableMade = true;
        }
        if (const size_t size = copyKeptText(writer, payload, length, position)) {
            position += size;
            continue;
        }
        DecodeStatus status = decodeMessage(payload, length, position, writer.protocol, message);
        if (status == DecodeStatus::NoLayout) {
            if (!writer.protocol.later()) fatalError("ERROR");
            // Where such a message ends cannot be found; the block length still gives the next block.
            unknownGroup(out, payload[position], payload + position + 1, length - position - 1);
            break;
        }
        if (status == DecodeStatus::Damaged) failDamagedBlock(path, blockIndex);
        // The listing reads the block ahead of the walker, so it follows the protocol itself.
        if (message.id == IdVersion) applyVersion(writer.protocol, message, path);
        if (message.id == IdServerInfo) applyServerInfo(writer.protocol, message, path);
        listMessage(writer, message);
        position += message.size;
    }
    out.put("}\r\n");
}

}  // namespace vistrim
