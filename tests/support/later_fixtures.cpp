// Encoders for demos of protocols 666 and 999. Ids, flag bits and field orders are written out
// here, apart from the program's message tables, so that a fault in those tables shows in the tests.
#include "tests/support/later_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "tests/support/run_vistrim.h"

namespace vistrim::test {

using namespace wire;

namespace {

// The coordinate forms are tried in the order float, long, 24-bit and the angle forms in the order
// float, short, so a protocol with several of these bits gets the first match. Flags 0x82
// therefore mean a long coordinate with a short angle.
constexpr uint32_t FlagsInt32Coord = 0x80;
constexpr uint32_t Flags24BitCoord = 0x08;
constexpr uint32_t FlagsFloatCoord = 0x10;
constexpr uint32_t FlagsShortAngle = 0x02;
constexpr uint32_t FlagsFloatAngle = 0x04;

// The flags count only under 999. For 666 and 15 the answer is false whatever protocolflags holds,
// which sends them to the 2-byte coordinate and the 1-byte angle.
bool has999Flag(const LaterProtocol& protocol, uint32_t flag) {
    return protocol.version == 999 && (protocol.protocolflags & flag) != 0;
}

// An absent value adds no byte, while a present zero adds one. The message stays readable only if
// the matching flag bit is set from the same optional.
void appendOptional(Bytes& out, const std::optional<uint8_t>& value) {
    if (value) appendByte(out, *value);
}

void appendPosition(Bytes& out, const LaterProtocol& protocol, Position origin) {
    appendCoord(out, protocol, origin.x);
    appendCoord(out, protocol, origin.y);
    appendCoord(out, protocol, origin.z);
}

// Model, frame, colormap, skin, then the origins and angles interleaved.
void appendStaticFields(Bytes& out, const LaterProtocol& protocol, const LaterBaseline& fields, bool words) {
    // With `words` false the large flags are ignored and the cast keeps the low byte, so model 300
    // is written as 44. Those messages have no flags byte that could announce a word.
    if (words && fields.largeModel) {
        appendWord(out, fields.modelindex);
    } else {
        appendByte(out, static_cast<uint8_t>(fields.modelindex));
    }
    if (words && fields.largeFrame) {
        appendWord(out, fields.frame);
    } else {
        appendByte(out, static_cast<uint8_t>(fields.frame));
    }
    appendByte(out, fields.colormap);
    appendByte(out, fields.skin);
    appendCoord(out, protocol, fields.origin.x);
    appendAngle(out, protocol, fields.angles.x);
    appendCoord(out, protocol, fields.origin.y);
    appendAngle(out, protocol, fields.angles.y);
    appendCoord(out, protocol, fields.origin.z);
    appendAngle(out, protocol, fields.angles.z);
}

// The flags byte of spawnbaseline2 and spawnstatic2, the fields, then alpha and scale.
Bytes baseline2(const LaterProtocol& protocol, uint8_t id, std::optional<uint16_t> entity,
                const LaterBaseline& fields) {
    // The two large bits come from the caller's choice, not from the size of the number, so a test
    // can write a small model as a word. Alpha and scale are announced by their presence alone.
    uint8_t flags = 0;
    if (fields.largeModel) flags |= 0x01;
    if (fields.largeFrame) flags |= 0x02;
    if (fields.alpha) flags |= 0x04;
    if (fields.scale) flags |= 0x08;
    Bytes out{id};
    // Only the baseline names an entity, and its word comes before the flags byte. For a static
    // the flags byte follows the id directly.
    if (entity) appendWord(out, *entity);
    appendByte(out, flags);
    appendStaticFields(out, protocol, fields, true);
    appendOptional(out, fields.alpha);
    appendOptional(out, fields.scale);
    return out;
}

Bytes idAndString(uint8_t id, const std::string& text) {
    Bytes out{id};
    appendString(out, text);
    return out;
}

}  // namespace

void PrintTo(const LaterProtocol& protocol, std::ostream* out) { *out << protocol.name; }

// Has to choose the same form as appendCoord, or sizes computed from it would not match the bytes
// written. With 0x18 both the float and the 24-bit bits are set, and both functions settle on the
// 4-byte float.
size_t coordSize(const LaterProtocol& protocol) {
    if (has999Flag(protocol, FlagsInt32Coord) || has999Flag(protocol, FlagsFloatCoord)) return 4;
    return has999Flag(protocol, Flags24BitCoord) ? 3 : 2;
}

// Encodes a serverinfo with an empty level name and empty lists, then runs it through the
// program's own decoder, so the state is one that the walker itself would build. EXPECT is used
// because the ASSERT macros cannot stand in a function that returns a value.
ProtocolState protocolOf(const LaterProtocol& protocol) {
    const Bytes info = laterServerinfo(protocol, "", {}, {});
    ProtocolState state;
    Message message;
    EXPECT_EQ(decodeMessage(info.data(), info.size(), 0, state, message), DecodeStatus::Ok) << protocol.name;
    applyServerInfo(state, message, "fixture.dem");
    return state;
}

// One map unit is 8 eighths, so inMapUnits(10, 20, 30) gives 80, 160, 240.
Position inMapUnits(double x, double y, double z) { return Position{x * 8, y * 8, z * 8}; }

void appendCoord(Bytes& out, const LaterProtocol& protocol, double eighths) {
    if (has999Flag(protocol, FlagsFloatCoord)) {
        // This form takes whole map units, so 12 eighths become 1.5; nothing is rounded to a step
        // beyond the precision of a float.
        appendFloat(out, static_cast<float>(eighths / 8.0));
    } else if (has999Flag(protocol, FlagsInt32Coord)) {
        appendLong(out, static_cast<int32_t>(std::lround(eighths * 2)));  // sixteenths
    } else if (has999Flag(protocol, Flags24BitCoord)) {
        // Whole units in a short, then the fraction in 255ths.
        const long steps = std::lround(eighths / 8.0 * 255.0);
        // Rounds the whole part down, where plain division would round towards zero and leave a
        // negative fraction. For -4 eighths, steps is -128, whole is -(382 / 255) = -1 and the
        // fraction is -128 + 255 = 127, which reads back as about -0.502 units.
        const long whole = steps >= 0 ? steps / 255 : -((-steps + 254) / 255);
        appendShort(out, static_cast<int16_t>(whole));
        // Because whole is rounded down, the remainder lies between 0 and 254 and fits the byte. A
        // value just under a unit carries over: 7.99 eighths give 255 steps, written as whole 1
        // and fraction 0.
        appendByte(out, static_cast<uint8_t>(steps - whole * 255));
    } else {
        const long rounded = std::lround(eighths);
        // The limits are -4096 to 4095.875 map units. The check marks the test as failed but does
        // not stop it, so two bytes are still written and the rest of the message keeps its
        // layout.
        EXPECT_TRUE(rounded >= -32768 && rounded <= 32767) << eighths << " does not fit a 2-byte coordinate";
        appendShort(out, static_cast<int16_t>(rounded));
    }
}

void appendAngle(Bytes& out, const LaterProtocol& protocol, double turn256) {
    if (has999Flag(protocol, FlagsFloatAngle)) {
        appendFloat(out, static_cast<float>(turn256 * 360.0 / 256.0));  // degrees
    } else if (has999Flag(protocol, FlagsShortAngle)) {
        // A full turn is 65536 steps here, so 64 becomes 16384. Half a turn, 128, gives 32768 and
        // wraps to -32768, which is the same direction.
        appendShort(out, static_cast<int16_t>(std::lround(turn256 * 256)));
    } else {
        // Only the low 8 bits remain, so whole turns drop out: -64 and 192 both give the byte 192.
        appendByte(out, static_cast<uint8_t>(static_cast<int8_t>(std::lround(turn256))));
    }
}

Bytes laterServerinfo(const LaterProtocol& protocol, const std::string& level, const std::vector<std::string>& models,
                      const std::vector<std::string>& sounds) {
    Bytes out{IdServerInfo};
    appendLong(out, protocol.version);
    // The flags long sits between the version and the client count. Written for 666, its four
    // bytes would be read as the fields that follow.
    if (protocol.version == 999) appendLong(out, static_cast<int32_t>(protocol.protocolflags));
    appendByte(out, 1);
    appendByte(out, 0);
    appendString(out, level);
    for (const std::string& name : models) appendString(out, name);
    // The zero byte ends the model list even when it is empty; without it the sound names would be
    // read as further models.
    appendByte(out, 0);
    for (const std::string& name : sounds) appendString(out, name);
    appendByte(out, 0);
    return out;
}

Bytes laterSound(const LaterProtocol& protocol, const LaterSound& fields) {
    // Extra bits go into the flags byte without adding any field. The layout below follows the two
    // bools, so setting 0x08 or 0x10 through extraFlags would announce a word that is not written.
    uint8_t flags = fields.extraFlags;
    if (fields.vol) flags |= 0x01;
    if (fields.attenuation) flags |= 0x02;
    if (fields.largeEntity) flags |= 0x08;
    if (fields.largeSound) flags |= 0x10;
    Bytes out{IdSound, flags};
    appendOptional(out, fields.vol);
    appendOptional(out, fields.attenuation);
    if (fields.largeEntity) {
        appendWord(out, fields.entity);
        appendByte(out, fields.channel);
    } else {
        // The channel takes the low 3 bits and the entity the 13 above: entity 5 on channel 2
        // gives 40 + 2 = 42. Entities above 8191 lose their top bits here and need largeEntity.
        appendWord(out, static_cast<uint16_t>((fields.entity << 3) | (fields.channel & 7)));
    }
    if (fields.largeSound) {
        appendWord(out, fields.soundnum);
    } else {
        appendByte(out, static_cast<uint8_t>(fields.soundnum));
    }
    appendPosition(out, protocol, fields.origin);
    return out;
}

Bytes laterClientdata(const LaterClientData& fields) {
    // This order serves twice: entry i pairs with extensionBits[i], and the bytes are written in
    // the same order at the end. A new extension needs its place in both arrays and a higher loop
    // count.
    const std::optional<uint8_t> extensions[] = {
        fields.weaponmodel2, fields.armorvalue2,   fields.currentammo2, fields.ammo_shells2, fields.ammo_nails2,
        fields.ammo_rockets2, fields.ammo_cells2,  fields.weaponframe2, fields.weaponalpha,
    };
    // Bits 16 to 22, then 24 and 25; bit 23 marks the fourth flags byte.
    const uint32_t extensionBits[] = {0x010000, 0x020000, 0x040000, 0x080000, 0x100000,
                                      0x200000, 0x400000, 0x01000000, 0x02000000};
    uint32_t flags = fields.base.flags;
    for (size_t i = 0; i < 9; ++i) {
        if (extensions[i]) flags |= extensionBits[i];
    }
    // The fourth byte is settled first, because its marker 0x800000 lies in the third byte and so
    // makes the next test true. With weaponalpha alone, 0x02000000 becomes 0x02800000 and then
    // 0x02808000.
    if (flags >= 0x01000000) flags |= 0x800000;
    if (flags >= 0x010000) flags |= 0x8000;

    ClientData base = fields.base;
    // The cast drops the upper flags bytes but keeps bit 15, so the flags word from the
    // protocol-15 encoder also tells a reader that a third byte follows.
    base.flags = static_cast<uint16_t>(flags);
    Bytes protocol15 = clientdata(base);
    // The id and the flags word, the extra flags bytes, the protocol-15 fields, the extension bytes.
    Bytes out(protocol15.begin(), protocol15.begin() + 3);
    // The extra flags bytes go in before the fields, since a reader needs every flag before it can
    // tell which fields are there.
    if (flags & 0x8000) appendByte(out, static_cast<uint8_t>(flags >> 16));
    if (flags & 0x800000) appendByte(out, static_cast<uint8_t>(flags >> 24));
    out.insert(out.end(), protocol15.begin() + 3, protocol15.end());
    for (const std::optional<uint8_t>& extension : extensions) appendOptional(out, extension);
    return out;
}

Bytes laterSpawnbaseline(const LaterProtocol& protocol, uint16_t entity, const LaterBaseline& fields) {
    Bytes out{IdSpawnBaseline};
    appendWord(out, entity);
    appendStaticFields(out, protocol, fields, false);
    return out;
}

Bytes laterSpawnstatic(const LaterProtocol& protocol, const LaterBaseline& fields) {
    Bytes out{IdSpawnStatic};
    appendStaticFields(out, protocol, fields, false);
    return out;
}

Bytes spawnbaseline2(const LaterProtocol& protocol, uint16_t entity, const LaterBaseline& fields) {
    return baseline2(protocol, IdSpawnBaseline2, entity, fields);
}

Bytes laterSpawnstatic2(const LaterProtocol& protocol, const LaterBaseline& fields) {
    return baseline2(protocol, IdSpawnStatic2, std::nullopt, fields);
}

Bytes laterSpawnstaticsound(const LaterProtocol& protocol, Position origin, uint8_t soundnum, uint8_t vol,
                            uint8_t attenuation) {
    Bytes out{IdSpawnStaticSound};
    appendPosition(out, protocol, origin);
    appendByte(out, soundnum);
    appendByte(out, vol);
    appendByte(out, attenuation);
    return out;
}

Bytes spawnstaticsound2(const LaterProtocol& protocol, Position origin, uint16_t soundnum, uint8_t vol,
                        uint8_t attenuation) {
    Bytes out{IdSpawnStaticSound2};
    appendPosition(out, protocol, origin);
    // The number is a word whatever its size; the id alone tells a reader so, as this message has
    // no flags byte.
    appendWord(out, soundnum);
    appendByte(out, vol);
    appendByte(out, attenuation);
    return out;
}

Bytes laterSetangle(const LaterProtocol& protocol, Turn angles) {
    Bytes out{IdSetAngle};
    appendAngle(out, protocol, angles.x);
    appendAngle(out, protocol, angles.y);
    appendAngle(out, protocol, angles.z);
    return out;
}

Bytes laterParticle(const LaterProtocol& protocol, Position origin, int8_t velX, int8_t velY, int8_t velZ,
                    uint8_t count, uint8_t color) {
    Bytes out{IdParticle};
    appendPosition(out, protocol, origin);
    // Velocities are single signed bytes in every protocol and skip the coordinate form; -1 is
    // written as 255.
    for (int8_t velocity : {velX, velY, velZ}) appendByte(out, static_cast<uint8_t>(velocity));
    appendByte(out, count);
    appendByte(out, color);
    return out;
}

Bytes laterDamage(const LaterProtocol& protocol, uint8_t save, uint8_t take, Position origin) {
    Bytes out{IdDamage, save, take};
    appendPosition(out, protocol, origin);
    return out;
}

// None of the three overloads checks `kind` against its layout, so the caller has to pick the one
// whose fields the kind carries.
Bytes laterTempEntity(const LaterProtocol& protocol, uint8_t kind, Position origin) {
    Bytes out{IdTempEntity, kind};
    appendPosition(out, protocol, origin);
    return out;
}

Bytes laterTempEntity(const LaterProtocol& protocol, uint8_t kind, uint16_t entity, Position start, Position end) {
    Bytes out{IdTempEntity, kind};
    appendWord(out, entity);
    appendPosition(out, protocol, start);
    appendPosition(out, protocol, end);
    return out;
}

Bytes laterTempEntity(const LaterProtocol& protocol, uint8_t kind, Position origin, uint8_t colorStart,
                      uint8_t colorLength) {
    Bytes out = laterTempEntity(protocol, kind, origin);
    appendByte(out, colorStart);
    appendByte(out, colorLength);
    return out;
}

Bytes laterUpdateentity(const LaterProtocol& protocol, const LaterUpdate& fields) {
    uint32_t flags = fields.extraFlags;
    if (fields.origin_x) flags |= 0x0002;
    if (fields.origin_y) flags |= 0x0004;
    if (fields.origin_z) flags |= 0x0008;
    if (fields.angles_2) flags |= 0x0010;
    if (fields.frame) flags |= 0x0040;
    if (fields.angles_1) flags |= 0x0100;
    if (fields.angles_3) flags |= 0x0200;
    if (fields.modelindex) flags |= 0x0400;
    if (fields.colormap) flags |= 0x0800;
    if (fields.skin) flags |= 0x1000;
    if (fields.effects) flags |= 0x2000;
    // Entity 255 still fits the byte and 256 is the first to need the word. The layout below tests
    // the flag, so 0x4000 in extraFlags writes a small entity as a word too.
    if (fields.entity > 255) flags |= 0x4000;
    if (fields.alpha) flags |= 0x010000;
    if (fields.frame2) flags |= 0x020000;
    if (fields.modelindex2) flags |= 0x040000;
    if (fields.lerpfinish) flags |= 0x080000;
    if (fields.scale) flags |= 0x100000;
    // Worked from the top byte down, because each marker lies in the next lower byte and must be
    // seen by the test after it. With scale alone, 0x100000 becomes 0x108000 and then 0x108001, so
    // the bytes 0x80 and 0x10 follow the first one.
    if (flags >= 0x01000000) flags |= 0x800000;
    if (flags >= 0x010000) flags |= 0x8000;
    if (flags >= 0x0100) flags |= 0x0001;

    Bytes out{static_cast<uint8_t>(EntityUpdateMarker | (flags & 0x7F))};
    if (flags & 0x0001) appendByte(out, static_cast<uint8_t>(flags >> 8));
    if (flags & 0x8000) appendByte(out, static_cast<uint8_t>(flags >> 16));
    if (flags & 0x800000) appendByte(out, static_cast<uint8_t>(flags >> 24));
    if (flags & 0x4000) {
        appendWord(out, fields.entity);
    } else {
        appendByte(out, static_cast<uint8_t>(fields.entity));
    }
    // The model comes first although its flag, 0x0400, is above the frame's 0x0040; the order of
    // the fields is not that of the bits.
    appendOptional(out, fields.modelindex);
    appendOptional(out, fields.frame);
    appendOptional(out, fields.colormap);
    appendOptional(out, fields.skin);
    appendOptional(out, fields.effects);
    // Origins and angles alternate by axis, each in its own form. All six take 9 bytes in protocol
    // 666 and 18 in 999 with flags 0x82.
    if (fields.origin_x) appendCoord(out, protocol, *fields.origin_x);
    if (fields.angles_1) appendAngle(out, protocol, *fields.angles_1);
    if (fields.origin_y) appendCoord(out, protocol, *fields.origin_y);
    if (fields.angles_2) appendAngle(out, protocol, *fields.angles_2);
    if (fields.origin_z) appendCoord(out, protocol, *fields.origin_z);
    if (fields.angles_3) appendAngle(out, protocol, *fields.angles_3);
    // The five extension bytes come in this order, not in the order of their flags.
    appendOptional(out, fields.alpha);
    appendOptional(out, fields.scale);
    appendOptional(out, fields.frame2);
    appendOptional(out, fields.modelindex2);
    appendOptional(out, fields.lerpfinish);
    return out;
}

Bytes skybox(const std::string& name) { return idAndString(IdSkybox, name); }

Bytes bonusflash() { return Bytes{IdBonusFlash}; }

Bytes fog(uint8_t density, uint8_t red, uint8_t green, uint8_t blue, int16_t hundredths) {
    Bytes out{IdFog, density, red, green, blue};
    appendShort(out, hundredths);
    return out;
}

Bytes achievement(const std::string& name) { return idAndString(IdAchievement, name); }

Bytes localsound(uint8_t flags, uint16_t soundnum) {
    Bytes out{IdLocalSound, flags};
    // The caller's flag decides the width, not the number: 300 without 0x10 is written as the byte
    // 44.
    if (flags & 0x10) {
        appendWord(out, soundnum);
    } else {
        appendByte(out, static_cast<uint8_t>(soundnum));
    }
    return out;
}

std::string laterDemosDir() { return sharedDemosDir("later"); }

bool haveLaterDemos() { return isFolder(laterDemosDir()); }

std::vector<std::string> laterDemoNames() { return demoNamesIn(laterDemosDir()); }

// Only joins the folder and the name; whether the file exists is not checked.
std::string laterDemoPath(const std::string& name) { return laterDemosDir() + "/" + name; }

}  // namespace vistrim::test
