#include "listing/listing_writer.h"

#include <cstring>

#include "common/errors.h"
#include "common/text_output.h"
#include "listing/name_table.h"
#include "listing/value_formats.h"

namespace vistrim {

namespace {

// Every line that is not a text or a name list is built in one piece straight in the
// output buffer: a label of at most 40 characters, three numbers, a name comment.
constexpr size_t LineRoom = 48 + 3 * (FormatRoom + 1) + NameTable::NameLength + 8;

// Flags and item bits that the listing shows but that add no field.
constexpr uint32_t ClientDataStateB10 = 0x0400;
constexpr uint32_t ClientDataStateB11 = 0x0800;
constexpr uint32_t EntityUpdateNew = 0x0020;
constexpr uint32_t ItemMegaHealth = 1u << 16;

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

char* putDecimal(char* at, int64_t value) {
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
        *at++ = '-';
        magnitude = static_cast<uint64_t>(0) - magnitude;
    }
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) *at++ = digits[--count];
    return at;
}

char* putValue(char* at, float value) { return at + formatValue(value, at); }

char* putHex(char* at, uint8_t value) {
    hexByte(value, at);
    return at + 2;
}

char* endLine(char* at) { return putLiteral(at, ";\r\n"); }

void commitLine(TextOutput& out, const char* start, const char* end) {
    out.commit(static_cast<size_t>(end - start));
}

// ---------------------------------------------------------------- line forms

// A message with no fields: " keyword;".
void bareLine(TextOutput& out, std::string_view keyword) {
    char* start = out.reserve(LineRoom);
    char* at = putLiteral(start, " ");
    at = putText(at, keyword);
    commitLine(out, start, endLine(at));
}

void openGroup(TextOutput& out, std::string_view keyword) {
    char* start = out.reserve(LineRoom);
    char* at = putLiteral(start, " ");
    at = putText(at, keyword);
    commitLine(out, start, putLiteral(at, " {\r\n"));
}

void closeGroup(TextOutput& out) { out.put(" }\r\n"); }

// label holds the leading spaces and the space before the value.
void integerLine(TextOutput& out, std::string_view label, int64_t value) {
    char* start = out.reserve(LineRoom);
    char* at = putText(start, label);
    at = putDecimal(at, value);
    commitLine(out, start, endLine(at));
}

void valueLine(TextOutput& out, std::string_view label, float value) {
    char* start = out.reserve(LineRoom);
    char* at = putText(start, label);
    at = putValue(at, value);
    commitLine(out, start, endLine(at));
}

char* putVector(char* at, float x, float y, float z) {
    at = putValue(at, x);
    *at++ = ' ';
    at = putValue(at, y);
    *at++ = ' ';
    return putValue(at, z);
}

void vectorLine(TextOutput& out, std::string_view label, float x, float y, float z) {
    char* start = out.reserve(LineRoom);
    commitLine(out, start, endLine(putVector(putText(start, label), x, y, z)));
}

void flagLine(TextOutput& out, std::string_view label) {
    char* start = out.reserve(LineRoom);
    commitLine(out, start, endLine(putText(start, label)));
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

void soundLine(TextOutput& out, const NameTable& sounds, unsigned number) {
    char* start = out.reserve(LineRoom);
    char* at = putLiteral(start, "  soundnum ");
    at = putDecimal(at, number);
    at = putLiteral(at, "; // ");
    at = putText(at, sounds.get(number));
    commitLine(out, start, putLiteral(at, "\r\n"));
}

void modelLine(TextOutput& out, const NameTable& models, std::string_view label, unsigned number) {
    char* start = out.reserve(LineRoom);
    commitLine(out, start, putDecimal(putText(start, label), number));
    modelComment(out, models, number);
}

// "  data" and " 0x" with two hexadecimal digits for each byte; a run of id 34 may be long.
void dataLine(TextOutput& out, const uint8_t* bytes, size_t count) {
    constexpr size_t BytesPerPiece = 64;
    out.put("  data");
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

// " unknown {", the id in hexadecimal, the bytes that follow it, " }".
void unknownGroup(TextOutput& out, uint8_t id, const uint8_t* data, size_t count) {
    out.put(" unknown {\r\n");
    char* start = out.reserve(LineRoom);
    commitLine(out, start, endLine(putHex(putLiteral(start, "  id 0x"), id)));
    dataLine(out, data, count);
    closeGroup(out);
}

// ---------------------------------------------------------------- message texts

unsigned unsignedOf(const Message& message, Field field) { return static_cast<unsigned>(message.integer(field)); }

void originLine(TextOutput& out, std::string_view label, const Message& message) {
    vectorLine(out, label, message.real(Field::OriginX), message.real(Field::OriginY),
               message.real(Field::OriginZ));
}

// A volume byte is the volume times 255, an attenuation byte the attenuation times 64.
float volumeOf(const Message& message) { return static_cast<float>(message.integer(Field::Volume)) / 255.0f; }
float attenuationOf(const Message& message) {
    return static_cast<float>(message.integer(Field::Attenuation)) * (1.0f / 64.0f);
}

void listSound(ListingWriter& writer, const Message& message) {
    TextOutput& out = writer.out;
    openGroup(out, message.layout->keyword);
    if (message.has(Field::Volume)) valueLine(out, "  vol ", volumeOf(message));
    if (message.has(Field::Attenuation)) valueLine(out, "  attenuation ", attenuationOf(message));
    if (message.has(Field::ChannelEntity)) {
        // The word holds the channel in its low three bits and the entity above them.
        uint32_t channelEntity = unsignedOf(message, Field::ChannelEntity);
        integerLine(out, "  channel ", channelEntity & 7);
        integerLine(out, "  entity ", channelEntity >> 3);
    } else {
        integerLine(out, "  channel ", message.integer(Field::Channel));
        integerLine(out, "  entity ", message.integer(Field::Entity));
    }
    soundLine(out, writer.sounds, unsignedOf(message, Field::SoundNumber));
    originLine(out, "  origin ", message);
    closeGroup(out);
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

void listServerInfo(ListingWriter& writer, const Message& message) {
    TextOutput& out = writer.out;
    openGroup(out, message.layout->keyword);
    integerLine(out, "  serverversion ", message.integer(Field::ServerVersion));
    if (message.has(Field::ProtocolFlags)) {
        integerLine(out, "  protocolflags ", static_cast<uint32_t>(message.integer(Field::ProtocolFlags)));
    }
    integerLine(out, "  maxclients ", message.integer(Field::MaxClients));
    integerLine(out, "  multi ", message.integer(Field::Multi));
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
    closeGroup(out);
}

// The lines of spawnstatic, which spawnbaseline repeats after its entity number.
void staticFields(ListingWriter& writer, const Message& message) {
    TextOutput& out = writer.out;
    modelLine(out, writer.models, "  default_modelindex ", unsignedOf(message, Field::ModelIndex));
    integerLine(out, "  default_frame ", message.integer(Field::Frame));
    integerLine(out, "  default_colormap ", message.integer(Field::Colormap));
    integerLine(out, "  default_skin ", message.integer(Field::Skin));
    originLine(out, "  default_origin ", message);
    vectorLine(out, "  default_angles ", message.real(Field::AngleX), message.real(Field::AngleY),
               message.real(Field::AngleZ));
    // Only spawnbaseline2 and spawnstatic2 carry these.
    if (message.has(Field::Alpha)) integerLine(out, "  default_alpha ", message.integer(Field::Alpha));
    if (message.has(Field::Scale)) integerLine(out, "  default_scale ", message.integer(Field::Scale));
}

void listTempEntity(TextOutput& out, const Message& message) {
    openGroup(out, message.layout->keyword);
    integerLine(out, "  entitytype ", message.integer(Field::Kind));
    if (message.has(Field::Entity)) integerLine(out, "  entity ", message.integer(Field::Entity));
    if (message.has(Field::OriginX)) originLine(out, "  origin ", message);
    if (message.has(Field::ColorStart)) {
        integerLine(out, "  colorstart ", message.integer(Field::ColorStart));
        integerLine(out, "  colorlength ", message.integer(Field::ColorLength));
    }
    if (message.has(Field::EndX)) {
        vectorLine(out, "  trace_endpos ", message.real(Field::EndX), message.real(Field::EndY),
                   message.real(Field::EndZ));
    }
    closeGroup(out);
    if (!message.has(Field::Data)) return;
    // The raw kinds of protocol 15: their first raw byte reads as an id of its own.
    const uint8_t* data = message.bytes + message.offsetOf(Field::Data);
    const uint8_t* end = message.bytes + message.size;
    unknownGroup(out, data[0], data + 1, static_cast<size_t>(end - data - 1));
}

void listId34(TextOutput& out, const Message& message) {
    const int offset = message.offsetOf(Field::Data);
    unknownGroup(out, message.id, message.bytes + offset, message.size - static_cast<uint32_t>(offset));
}

void optionalInteger(TextOutput& out, std::string_view label, const Message& message, Field field) {
    if (message.has(field)) integerLine(out, label, message.integer(field));
}

void optionalValue(TextOutput& out, std::string_view label, const Message& message, Field field) {
    if (message.has(field)) valueLine(out, label, message.real(field));
}

void signedByteLine(TextOutput& out, std::string_view label, const Message& message, Field field) {
    if (message.has(field)) valueLine(out, label, static_cast<float>(message.integer(field)));
}

void listClientData(ListingWriter& writer, const Message& message) {
    TextOutput& out = writer.out;
    openGroup(out, message.layout->keyword);
    signedByteLine(out, "  view_ofs_z ", message, Field::ViewHeight);
    signedByteLine(out, "  punchangle_x ", message, Field::PunchAngle);
    signedByteLine(out, "  angles_1 ", message, Field::Angle1);
    signedByteLine(out, "  angles_2 ", message, Field::Angle2);
    signedByteLine(out, "  angles_3 ", message, Field::Angle3);
    signedByteLine(out, "  vel_x ", message, Field::VelocityX);
    signedByteLine(out, "  vel_y ", message, Field::VelocityY);
    signedByteLine(out, "  vel_z ", message, Field::VelocityZ);

    const uint32_t items = static_cast<uint32_t>(message.integer(Field::Items));
    // Weapon 1 is the item bit 12, weapons 2 to 9 the bits 0 to 7.
    writeBitList(out, "  weapons", ((items << 1) & 0x1FE) | ((items >> 12) & 1), 9);
    writeBitList(out, "  ammotype", (items >> 8) & 15, 4);
    writeBitList(out, "  armortype", (items >> 13) & 7, 3);
    if ((items & ItemMegaHealth) != 0) flagLine(out, "  megahealth");
    writeBitList(out, "  keys", (items >> 17) & 3, 2);
    writeBitList(out, "  power_ups", (items >> 19) & 15, 4);
    static constexpr std::string_view SingleItems[] = {"  uk_items_b23", "  uk_items_b24", "  uk_items_b25",
                                                       "  uk_items_b26", "  uk_items_b27"};
    for (int i = 0; i < 5; ++i) {
        if (((items >> (23 + i)) & 1) != 0) flagLine(out, SingleItems[i]);
    }
    writeBitList(out, "  runes", (items >> 28) & 15, 4);
    if ((message.flags & ClientDataStateB10) != 0) flagLine(out, "  uk_bit_b10");
    if ((message.flags & ClientDataStateB11) != 0) flagLine(out, "  uk_bit_b11");

    // The later protocols send the high byte of a value apart from its low byte; either may come
    // alone, and an absent one counts as 0.
    if (message.has(Field::WeaponFrame) || message.has(Field::WeaponFrame2)) {
        integerLine(out, "  weaponframe ", message.combined(Field::WeaponFrame, Field::WeaponFrame2));
    }
    optionalInteger(out, "  weaponalpha ", message, Field::WeaponAlpha);
    if (message.has(Field::ArmorValue) || message.has(Field::ArmorValue2)) {
        integerLine(out, "  armorvalue ", message.combined(Field::ArmorValue, Field::ArmorValue2));
    }
    if (message.has(Field::WeaponModel) || message.has(Field::WeaponModel2)) {
        modelLine(out, writer.models, "  weaponmodel ", message.combined(Field::WeaponModel, Field::WeaponModel2));
    }
    integerLine(out, "  health ", message.integer(Field::Health));
    integerLine(out, "  currentammo ", message.combined(Field::CurrentAmmo, Field::CurrentAmmo2));
    integerLine(out, "  ammo_shells ", message.combined(Field::AmmoShells, Field::AmmoShells2));
    integerLine(out, "  ammo_nails ", message.combined(Field::AmmoNails, Field::AmmoNails2));
    integerLine(out, "  ammo_rockets ", message.combined(Field::AmmoRockets, Field::AmmoRockets2));
    integerLine(out, "  ammo_cells ", message.combined(Field::AmmoCells, Field::AmmoCells2));
    // The weapon byte is the active weapon's item bit, 0 for the weapon of bit 12.
    const uint32_t weapon = unsignedOf(message, Field::Weapon);
    writeBitList(out, "  weapon", weapon == 0 ? 1 : weapon * 2, 9);
    closeGroup(out);
}

void listEntityUpdate(ListingWriter& writer, const Message& message) {
    TextOutput& out = writer.out;
    openGroup(out, message.layout->keyword);
    integerLine(out, "  entity ", message.integer(Field::Entity));
    if (message.has(Field::ModelIndex) || message.has(Field::ModelIndex2)) {
        modelLine(out, writer.models, "  modelindex ", message.combined(Field::ModelIndex, Field::ModelIndex2));
    }
    if (message.has(Field::Frame) || message.has(Field::Frame2)) {
        integerLine(out, "  frame ", message.combined(Field::Frame, Field::Frame2));
    }
    optionalInteger(out, "  colormap ", message, Field::Colormap);
    optionalInteger(out, "  skin ", message, Field::Skin);
    optionalInteger(out, "  effects ", message, Field::Effects);
    // All origins before all angles, although they alternate on the wire.
    optionalValue(out, "  origin_x ", message, Field::OriginX);
    optionalValue(out, "  origin_y ", message, Field::OriginY);
    optionalValue(out, "  origin_z ", message, Field::OriginZ);
    optionalValue(out, "  angles_1 ", message, Field::Angle1);
    optionalValue(out, "  angles_2 ", message, Field::Angle2);
    optionalValue(out, "  angles_3 ", message, Field::Angle3);
    if ((message.flags & EntityUpdateNew) != 0) flagLine(out, "  new");
    optionalInteger(out, "  alpha ", message, Field::Alpha);
    optionalInteger(out, "  scale ", message, Field::Scale);
    optionalInteger(out, "  lerpfinish ", message, Field::LerpFinish);
    closeGroup(out);
}

// A message with one value: " keyword value;".
void singleIntegerLine(TextOutput& out, const Message& message, Field field) {
    char* start = out.reserve(LineRoom);
    char* at = putLiteral(start, " ");
    at = putText(at, message.layout->keyword);
    *at++ = ' ';
    at = putDecimal(at, message.integer(field));
    commitLine(out, start, endLine(at));
}

void listMessage(ListingWriter& writer, const Message& message) {
    TextOutput& out = writer.out;
    if (isEntityUpdate(message.id)) {
        listEntityUpdate(writer, message);
        return;
    }
    const std::string_view keyword = message.layout->keyword;
    switch (message.id) {
        case IdBad:
        case IdNop:
        case IdDisconnect:
        case IdSpawnBinary:
        case IdKilledMonster:
        case IdFoundSecret:
        case IdIntermission:
        case IdSellScreen:
        case IdBonusFlash: bareLine(out, keyword); break;
        case IdUpdateStat:
            openGroup(out, keyword);
            integerLine(out, "  index ", message.integer(Field::Index));
            integerLine(out, "  value ", message.integer(Field::Value));
            closeGroup(out);
            break;
        case IdVersion:
        case IdStopSound:
        case IdSetPause:
        case IdSignonNum: singleIntegerLine(out, message, Field::Value); break;
        case IdSetView: singleIntegerLine(out, message, Field::Entity); break;
        case IdSound: listSound(writer, message); break;
        case IdTime: {
            char* start = out.reserve(LineRoom);
            char* at = putLiteral(start, " ");
            at = putText(at, keyword);
            *at++ = ' ';
            at += formatTime(message.real(Field::Time), at);
            commitLine(out, start, endLine(at));
            break;
        }
        case IdPrint:
        case IdStuffText:
        case IdCenterPrint:
        case IdFinale:
        case IdSkybox:
        case IdAchievement: {
            out.put(' ');
            out.put(keyword);
            out.put(' ');
            quotedText(out, message.text(Field::Text));
            break;
        }
        case IdSetAngle: {
            char* start = out.reserve(LineRoom);
            char* at = putLiteral(start, " ");
            at = putText(at, keyword);
            *at++ = ' ';
            at = putVector(at, message.real(Field::AngleX), message.real(Field::AngleY),
                           message.real(Field::AngleZ));
            commitLine(out, start, endLine(at));
            break;
        }
        case IdServerInfo: listServerInfo(writer, message); break;
        case IdLightStyle:
            openGroup(out, keyword);
            integerLine(out, "  style ", message.integer(Field::Style));
            textLine(out, "  string ", message.text(Field::Text));
            closeGroup(out);
            break;
        case IdUpdateName:
            openGroup(out, keyword);
            integerLine(out, "  player ", message.integer(Field::Player));
            textLine(out, "  netname ", message.text(Field::Text));
            closeGroup(out);
            break;
        case IdUpdateFrags:
            openGroup(out, keyword);
            integerLine(out, "  player ", message.integer(Field::Player));
            integerLine(out, "  frags ", message.integer(Field::Frags));
            closeGroup(out);
            break;
        case IdClientData: listClientData(writer, message); break;
        case IdUpdateColors: {
            openGroup(out, keyword);
            integerLine(out, "  player ", message.integer(Field::Player));
            // Two values of four bits each.
            const uint32_t colors = unsignedOf(message, Field::Colors);
            char* start = out.reserve(LineRoom);
            char* at = putDecimal(putLiteral(start, "  colors "), colors >> 4);
            *at++ = ' ';
            commitLine(out, start, endLine(putDecimal(at, colors & 15)));
            closeGroup(out);
            break;
        }
        case IdParticle:
            openGroup(out, keyword);
            originLine(out, "  origin ", message);
            // Each direction component is sent times 16.
            vectorLine(out, "  vel ", static_cast<float>(message.integer(Field::VelocityX)) * 0.0625f,
                       static_cast<float>(message.integer(Field::VelocityY)) * 0.0625f,
                       static_cast<float>(message.integer(Field::VelocityZ)) * 0.0625f);
            integerLine(out, "  color ", message.integer(Field::Color));
            integerLine(out, "  count ", message.integer(Field::Count));
            closeGroup(out);
            break;
        case IdDamage:
            openGroup(out, keyword);
            integerLine(out, "  save ", message.integer(Field::Save));
            integerLine(out, "  take ", message.integer(Field::Take));
            originLine(out, "  origin ", message);
            closeGroup(out);
            break;
        case IdSpawnStatic:
        case IdSpawnStatic2:
            openGroup(out, keyword);
            staticFields(writer, message);
            closeGroup(out);
            break;
        case IdSpawnBaseline:
        case IdSpawnBaseline2:
            openGroup(out, keyword);
            integerLine(out, "  entity ", message.integer(Field::Entity));
            staticFields(writer, message);
            closeGroup(out);
            break;
        case IdTempEntity: listTempEntity(out, message); break;
        case IdSpawnStaticSound:
        case IdSpawnStaticSound2:
            openGroup(out, keyword);
            originLine(out, "  origin ", message);
            soundLine(out, writer.sounds, unsignedOf(message, Field::SoundNumber));
            valueLine(out, "  vol ", volumeOf(message));
            valueLine(out, "  attenuation ", attenuationOf(message));
            closeGroup(out);
            break;
        case IdCdTrack:
            openGroup(out, keyword);
            integerLine(out, "  fromtrack ", message.integer(Field::FromTrack));
            integerLine(out, "  totrack ", message.integer(Field::ToTrack));
            closeGroup(out);
            break;
        case IdUnknown34: listId34(out, message); break;
        case IdFog:
            openGroup(out, keyword);
            // Density and colour are sent times 255, the time in hundredths of a second.
            valueLine(out, "  density ", static_cast<float>(message.integer(Field::Density)) / 255.0f);
            vectorLine(out, "  color ", static_cast<float>(message.integer(Field::Red)) / 255.0f,
                       static_cast<float>(message.integer(Field::Green)) / 255.0f,
                       static_cast<float>(message.integer(Field::Blue)) / 255.0f);
            valueLine(out, "  time ", static_cast<float>(message.integer(Field::FogTime)) / 100.0f);
            closeGroup(out);
            break;
        case IdLocalSound:
            openGroup(out, keyword);
            soundLine(out, writer.sounds, unsignedOf(message, Field::SoundNumber));
            closeGroup(out);
            break;
        default:
            // Ids that have a layout but no text in this listing end it as ids without a layout do.
            fatalError("ERROR");
    }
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
    out.put("block {\r\n");
    {
        char* start = out.reserve(LineRoom);
        char* at = putLiteral(start, " camera ");
        at += formatCamera(header.viewAngles[0], at);
        *at++ = ' ';
        at += formatCamera(header.viewAngles[1], at);
        *at++ = ' ';
        at += formatCamera(header.viewAngles[2], at);
        commitLine(out, start, endLine(at));
    }
    const size_t length = header.payloadLength > 0 ? static_cast<size_t>(header.payloadLength) : 0;
    Message message;
    size_t position = 0;
    while (position < length) {
        DecodeStatus status = decodeMessage(payload, length, position, writer.protocol, message);
        if (status == DecodeStatus::NoLayout) {
            if (!writer.protocol.later()) fatalError("ERROR");
            // Where such a message ends cannot be found; the block length still gives the next block.
            unknownGroup(out, payload[position], payload + position + 1, length - position - 1);
            break;
        }
        if (status == DecodeStatus::Damaged) failDamagedBlock(path, blockIndex);
        // The listing reads the file on its own, ahead of the walker, so it follows the protocol itself.
        if (message.id == IdVersion) applyVersion(writer.protocol, message, path);
        if (message.id == IdServerInfo) applyServerInfo(writer.protocol, message, path);
        listMessage(writer, message);
        position += message.size;
    }
    out.put("}\r\n");
}

}  // namespace vistrim
