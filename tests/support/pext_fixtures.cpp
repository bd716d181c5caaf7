// Encoders for demos with the extension prefix. Ids, flag bits and field orders are written out
// here, apart from the program's message tables, so that a fault in those tables shows in the tests.
#include "tests/support/pext_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "tests/support/run_vistrim.h"

namespace vistrim::test {

using namespace wire;

namespace {

// Bit 0x04 of the protocol flags counts in version 999 alone. PortA999 with flags 0x12 gives false
// and so short angles; EveryBit999 with 0x14 gives true and so floats.
bool floatAngles(const PextProtocol& protocol) {
    return protocol.base.version == 999 && (protocol.base.protocolflags & 0x04) != 0;
}

void appendPosition(Bytes& out, const PextProtocol& protocol, Position at) {
    appendCoord(out, protocol.base, at.x);
    appendCoord(out, protocol.base, at.y);
    appendCoord(out, protocol.base, at.z);
}

// A short of 65536ths of a turn, or a float of degrees with float angles.
void appendAngle16(Bytes& out, const PextProtocol& protocol, double degrees) {
    if (floatAngles(protocol)) {
        appendFloat(out, static_cast<float>(degrees));
    } else {
        // 90 degrees become 16384 and -90 become -16384. 180 degrees round to 32768, which the
        // cast wraps to -32768, the same 16 bits.
        appendShort(out, static_cast<int16_t>(std::lround(degrees * 65536.0 / 360.0)));
    }
}

// A delta's angle: an angle16 beside a prediction block without prediction info, else the protocol's.
void appendDeltaAngle(Bytes& out, const PextProtocol& protocol, const Delta& fields, double degrees) {
    // The choice hangs on the delta as well as the protocol: the same angle changes its form once
    // a prediction block is present, so both sides must know of the block before they reach the
    // angles.
    if (fields.prediction && !protocol.predictionInfo()) {
        appendAngle16(out, protocol, degrees);
    } else {
        // The angle goes in as 256ths of a turn, so 90 degrees become 64.
        appendAngle(out, protocol.base, degrees * 256.0 / 360.0);
    }
}

// A frame, model, skin or second model: a word with the wide-numbers bit, else a byte.
void appendNumber(Bytes& out, const Delta& fields, uint16_t value) {
    if (fields.wideNumbers) {
        appendWord(out, value);
    } else {
        // Without the wide bit the high byte is dropped: 300 goes out as 44. Set wideNumbers for
        // values above 255.
        appendByte(out, static_cast<uint8_t>(value));
    }
}

// No count is written, since the length is fixed by the field's type.
template <size_t N>
void appendArray(Bytes& out, const std::array<uint8_t, N>& values) {
    for (uint8_t value : values) appendByte(out, value);
}

// The extra bits go in first, so that they too count when the bits announcing further flag bytes
// are worked out below.
uint32_t deltaFlags(const Delta& d) {
    uint32_t flags = d.extraFlags;
    if (d.frame) flags |= 0x01;
    if (d.originXY) flags |= 0x02;
    if (d.originZ) flags |= 0x04;
    if (d.anglesXZ) flags |= 0x08;
    if (d.angleY) flags |= 0x10;
    // Width 1 uses the low bit, width 2 the high bit, and 4 both. Keep effectsBytes to these three
    // values, because delta() writes the effects for no other width.
    if (d.effects) flags |= d.effectsBytes == 1 ? 0x20 : (d.effectsBytes == 2 ? 0x20000000 : 0x20000020);
    if (d.prediction) flags |= 0x40;
    if (d.reset) flags |= 0x100;
    if (d.wideNumbers) flags |= 0x200;
    if (d.model) flags |= 0x400;
    if (d.skin) flags |= 0x800;
    if (d.colormap) flags |= 0x1000;
    if (d.solid) flags |= 0x2000;
    if (d.entityFlags) flags |= 0x4000;
    if (d.alpha) flags |= 0x10000;
    if (d.scale) flags |= 0x20000;
    if (d.bones) flags |= 0x40000;
    if (d.drawFlags) flags |= 0x80000;
    if (d.tag) flags |= 0x100000;
    if (d.light) flags |= 0x200000;
    // The emit part has no flag of its own; it travels inside the trail part and is written only
    // beside it.
    if (d.trail) flags |= 0x400000;
    if (d.colorTint) flags |= 0x1000000;
    if (d.glow) flags |= 0x2000000;
    if (d.fatness) flags |= 0x4000000;
    if (d.model2) flags |= 0x8000000;
    if (d.gravityDir) flags |= 0x10000000;
    // A flags byte is there when a bit of it or of a later one is set.
    if (flags & 0xFF000000u) flags |= 0x800000;
    // The tests run from the highest byte down because each bit set here lies in the next lower
    // byte and must be seen by the next test. A colour tint alone, 0x1000000, grows to 0x1800000,
    // then 0x1808000, then 0x1808080, and so takes four flag bytes.
    if (flags & 0xFFFF0000u) flags |= 0x8000;
    if (flags & 0xFFFFFF00u) flags |= 0x80;
    return flags;
}

void appendPrediction(Bytes& out, const PextProtocol& protocol, const Prediction& p) {
    uint8_t flags = p.extraFlags;
    if (p.forward) flags |= 0x01;
    if (p.side) flags |= 0x02;
    if (p.up) flags |= 0x04;
    if (p.moveType) flags |= 0x08;
    if (p.velocityXY) flags |= 0x10;
    if (p.velocityZ) flags |= 0x20;
    if (p.age) flags |= 0x40;
    if (p.viewAnglesXZ || p.viewAngleY || p.weaponFrame) flags |= 0x80;
    appendByte(out, flags);
    if (p.forward) appendShort(out, *p.forward);
    if (p.side) appendShort(out, *p.side);
    if (p.up) appendShort(out, *p.up);
    if (p.moveType) appendByte(out, *p.moveType);
    if (p.velocityXY) {
        appendShort(out, p.velocityXY->first);
        appendShort(out, p.velocityXY->second);
    }
    if (p.velocityZ) appendShort(out, *p.velocityZ);
    if (p.age) appendByte(out, *p.age);
    if (protocol.predictionInfo()) {
        if (p.viewAnglesXZ) {
            appendShort(out, p.viewAnglesXZ->first);
            appendShort(out, p.viewAnglesXZ->second);
        }
        if (p.viewAngleY) appendShort(out, *p.viewAngleY);
    } else if (p.weaponFrame) {
        appendBytes(out, *p.weaponFrame);
    }
}

// The entry's word: the number's low 14 bits, bit 14 when a byte with the rest follows.
void appendEntryNumber(Bytes& out, uint32_t entity, bool removal, bool longForm) {
    const bool withByte = longForm || entity > 0x3FFF;
    uint16_t word = static_cast<uint16_t>(entity & 0x3FFF);
    if (withByte) word |= 0x4000;
    if (removal) word |= 0x8000;
    appendWord(out, word);
    if (withByte) appendByte(out, static_cast<uint8_t>(entity >> 14));
}

// The bytes of a varuint: as many bytes after the first as its leading one bits.
void appendVarUint(Bytes& out, uint64_t value) {
    // Each further byte adds seven bits of room: values below 128 need none, those below 16384
    // need one. For 300 the count is 1, giving the bytes 0x81 and 0x2C.
    int more = 0;
    while (more < 8 && value >= (uint64_t{1} << (8 * more + 7 - more))) ++more;
    // The shift leaves as many one bits at the top of the low byte as there are further bytes:
    // 0x80 for one, 0xC0 for two, 0xFF for eight.
    const uint8_t lead = static_cast<uint8_t>(0xFF00u >> more);
    // With eight further bytes the first has no room for value bits, and a shift by 64 would be
    // undefined, so the top is 0.
    const uint8_t top = more < 8 ? static_cast<uint8_t>(value >> (8 * more)) : 0;
    appendByte(out, static_cast<uint8_t>(lead | top));
    // The rest follows with the highest byte first.
    for (int i = more - 1; i >= 0; --i) appendByte(out, static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

// GoogleTest finds this by its name and argument type, and prints a parameter as its protocol name
// instead of a dump of its bytes.
void PrintTo(const PextProtocol& protocol, std::ostream* out) { *out << protocol.name; }

// The state comes from the program's own decoder, fed an encoded serverinfo with an empty level
// name and empty lists. The decode must come first, since applyServerInfo takes the state from the
// message it fills. A failed decode is reported but does not stop the test here.
ProtocolState stateOf(const PextProtocol& protocol) {
    const Bytes info = pextServerinfo(protocol, "", {}, {});
    ProtocolState state;
    Message message;
    EXPECT_EQ(decodeMessage(info.data(), info.size(), 0, state, message), DecodeStatus::Ok) << protocol.name;
    applyServerInfo(state, message, "fixture.dem");
    return state;
}

// The pairs are written as given, without a check of markers, order or repeats, so tests can build
// prefixes that pextServerinfo would not.
Bytes prefixedServerinfo(const std::vector<std::pair<uint32_t, uint32_t>>& pairs, const LaterProtocol& protocol,
                         const std::optional<std::string>& gamedir, const std::string& level,
                         const std::vector<std::string>& models, const std::vector<std::string>& sounds) {
    Bytes out{IdServerInfo};
    for (const auto& [marker, set] : pairs) {
        appendLong(out, static_cast<int32_t>(marker));
        appendLong(out, static_cast<int32_t>(set));
    }
    appendLong(out, protocol.version);
    // The flags must directly follow the version, and only 999 has them.
    if (protocol.version == 999) appendLong(out, static_cast<int32_t>(protocol.protocolflags));
    if (gamedir) appendString(out, *gamedir);
    appendByte(out, 1);
    appendByte(out, 0);
    appendString(out, level);
    for (const std::string& name : models) appendString(out, name);
    // The lists carry no count; this zero byte ends the models and the later one the sounds, and
    // both are needed even when a list is empty.
    appendByte(out, 0);
    for (const std::string& name : sounds) appendString(out, name);
    appendByte(out, 0);
    return out;
}

Bytes pextServerinfo(const PextProtocol& protocol, const std::string& level, const std::vector<std::string>& models,
                     const std::vector<std::string>& sounds) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    // PortA15 has both sets and gets two pairs, while PortB666 has a set 1 of 0 and gets the
    // second pair alone.
    if (protocol.set1 != 0) pairs.emplace_back(Marker1, protocol.set1);
    if (protocol.set2 != 0) pairs.emplace_back(Marker2, protocol.set2);
    // Left without a value, this writes no string at all, which differs on the wire from an empty
    // one.
    std::optional<std::string> gamedir;
    if (protocol.predictionInfo()) gamedir = "id1";
    return prefixedServerinfo(pairs, protocol.base, gamedir, level, models, sounds);
}

// The flags come first, then the parts in rising order of their bits, so a new part belongs at the
// place of its bit. Reset and wide numbers are flags without bytes. A frame of 5 and a model of 7
// give 0x481 and the bytes 0x81, 0x04, 5, 7.
Bytes delta(const PextProtocol& protocol, const Delta& d) {
    const uint32_t flags = deltaFlags(d);
    Bytes out;
    appendByte(out, static_cast<uint8_t>(flags));
    // The low byte goes first, and the top bit of each of the first three flag bytes tells whether
    // another follows.
    if (flags & 0x80) appendByte(out, static_cast<uint8_t>(flags >> 8));
    if (flags & 0x8000) appendByte(out, static_cast<uint8_t>(flags >> 16));
    if (flags & 0x800000) appendByte(out, static_cast<uint8_t>(flags >> 24));
    if (d.frame) appendNumber(out, d, *d.frame);
    if (d.originXY) {
        appendCoord(out, protocol.base, d.originXY->first);
        appendCoord(out, protocol.base, d.originXY->second);
    }
    if (d.originZ) appendCoord(out, protocol.base, *d.originZ);
    if (d.anglesXZ) {
        appendDeltaAngle(out, protocol, d, d.anglesXZ->first);
        appendDeltaAngle(out, protocol, d, d.anglesXZ->second);
    }
    if (d.angleY) appendDeltaAngle(out, protocol, d, *d.angleY);
    // The effects keep the place of bit 0x20 even when only the high bit 0x20000000 marks them.
    if (d.effects) {
        if (d.effectsBytes == 1) appendByte(out, static_cast<uint8_t>(*d.effects));
        if (d.effectsBytes == 2) appendWord(out, static_cast<uint16_t>(*d.effects));
        if (d.effectsBytes == 4) appendLong(out, static_cast<int32_t>(*d.effects));
    }
    if (d.prediction) appendPrediction(out, protocol, *d.prediction);
    if (d.model) appendNumber(out, d, *d.model);
    if (d.skin) appendNumber(out, d, *d.skin);
    if (d.colormap) appendByte(out, *d.colormap);
    // These bytes are copied unchecked, so their number must fit the form the protocol expects, or
    // the later parts shift.
    if (d.solid) appendBytes(out, *d.solid);
    if (d.entityFlags) appendByte(out, *d.entityFlags);
    if (d.alpha) appendByte(out, *d.alpha);
    if (d.scale) appendByte(out, *d.scale);
    if (d.bones) appendBytes(out, *d.bones);
    if (d.drawFlags) appendBytes(out, *d.drawFlags);
    if (d.tag) {
        appendExtEntity(out, d.tag->first);
        appendByte(out, d.tag->second);
    }
    if (d.light) appendBytes(out, *d.light);
    if (d.trail) {
        // Bit 15 tells that the emit word follows: a trail of 5 with an emit of 7 gives 0x8005,
        // then 7. Keep the trail number itself below 0x8000, or it would announce an emit word by
        // itself.
        appendWord(out, static_cast<uint16_t>(*d.trail | (d.emit ? 0x8000 : 0)));
        if (d.emit) appendWord(out, *d.emit);
    }
    if (d.colorTint) appendArray(out, *d.colorTint);
    if (d.glow) appendArray(out, *d.glow);
    if (d.fatness) appendByte(out, *d.fatness);
    if (d.model2) appendNumber(out, d, *d.model2);
    if (d.gravityDir) appendArray(out, *d.gravityDir);
    return out;
}

void appendExtEntity(Bytes& out, uint32_t entity) {
    if (entity < 0x8000) {
        appendWord(out, static_cast<uint16_t>(entity));
        return;
    }
    // The high bits go in the word and the low eight in the byte, the reverse of
    // appendEntryNumber: 40000, or 0x9C40, gives 0x809C and then 0x40. Numbers up to 0x7FFFFF fit.
    appendWord(out, static_cast<uint16_t>(0x8000 | (entity >> 8)));
    appendByte(out, static_cast<uint8_t>(entity));
}

DeltaUpdate removal(uint32_t entity, bool longForm) {
    return DeltaUpdate{entity, DeltaUpdate::Kind::Remove, {}, longForm};
}

Bytes updateentities(const PextProtocol& protocol, float time, const std::vector<DeltaUpdate>& entries, uint16_t ack) {
    Bytes out{IdUpdateEntities};
    if (protocol.predictionInfo()) appendWord(out, ack);
    appendFloat(out, time);
    for (const DeltaUpdate& entry : entries) {
        const bool removed = entry.kind == DeltaUpdate::Kind::Remove;
        appendEntryNumber(out, entry.entity, removed, entry.longForm);
        if (!removed) appendBytes(out, delta(protocol, entry.delta));
    }
    appendWord(out, 0);
    return out;
}

Bytes spawnbaseline3(const PextProtocol& protocol, uint32_t entity, const Delta& fields) {
    Bytes out{IdSpawnBaseline3};
    // The number is an extentity here, not the entry form of updateentities.
    appendExtEntity(out, entity);
    appendBytes(out, delta(protocol, fields));
    return out;
}

Bytes spawnstatic3(const PextProtocol& protocol, const Delta& fields) {
    Bytes out{IdSpawnStatic3};
    appendBytes(out, delta(protocol, fields));
    return out;
}

Bytes timeWithAck(float seconds, uint16_t ack) {
    Bytes out{IdTime};
    appendFloat(out, seconds);
    appendWord(out, ack);
    return out;
}

Bytes updatestatbyte(uint8_t index, uint8_t value) { return Bytes{IdUpdateStatByte, index, value}; }

Bytes updatestatfloat(uint8_t index, float value) {
    Bytes out{IdUpdateStatFloat, index};
    appendFloat(out, value);
    return out;
}

Bytes updatestatstring(uint8_t index, const std::string& value) {
    Bytes out{IdUpdateStatString, index};
    appendString(out, value);
    return out;
}

Bytes precache(uint8_t kind, uint16_t number, const std::string& name) {
    Bytes out{IdPrecache};
    // The kind takes the top two bits and the number the low 14: kind 1 with number 5 gives
    // 0x4005. Kinds above 3 lose their higher bits in the cast.
    appendWord(out, static_cast<uint16_t>((kind << 14) | (number & 0x3FFF)));
    appendString(out, name);
    return out;
}

Bytes trailparticles(const PextProtocol& protocol, int16_t entity, int16_t effect, Position start, Position end) {
    Bytes out{IdTrailParticles};
    appendShort(out, entity);
    appendShort(out, effect);
    appendPosition(out, protocol, start);
    appendPosition(out, protocol, end);
    return out;
}

Bytes pointparticles(const PextProtocol& protocol, int16_t effect, Position origin, Position velocity, int16_t count) {
    Bytes out{IdPointParticles};
    appendShort(out, effect);
    appendPosition(out, protocol, origin);
    appendPosition(out, protocol, velocity);
    appendShort(out, count);
    return out;
}

Bytes pointparticles1(const PextProtocol& protocol, int16_t effect, Position origin) {
    Bytes out{IdPointParticles1};
    appendShort(out, effect);
    appendPosition(out, protocol, origin);
    return out;
}

Bytes voicechat(uint8_t sender, uint8_t generation, uint8_t sequence, const Bytes& audio) {
    Bytes out{IdVoiceChat, sender, generation, sequence};
    // The length is a signed short ahead of the audio, so keep the audio to 32767 bytes.
    appendShort(out, static_cast<int16_t>(audio.size()));
    appendBytes(out, audio);
    return out;
}

Bytes setangledelta(const PextProtocol& protocol, double x, double y, double z) {
    Bytes out{IdSetAngleDelta};
    appendAngle16(out, protocol, x);
    appendAngle16(out, protocol, y);
    appendAngle16(out, protocol, z);
    return out;
}

Bytes pextSound(const PextProtocol& protocol, const PextSound& s) {
    uint32_t flags = s.extraFlags;
    if (s.vol) flags |= 0x01;
    if (s.attenuation) flags |= 0x02;
    if (s.largeEntity) flags |= 0x08;
    if (s.largeSound) flags |= 0x10;
    if (s.pitch) flags |= 0x20;
    if (s.timeOffset) flags |= 0x40;
    if (s.speed) flags |= 0x80;
    if (s.velocity) flags |= 0x100;
    // Bit 0x04 announces the further flags. It must be set before the first byte is written; it
    // lies in that byte, so the test below still gives the same answer.
    if (flags > 0xFF) flags |= 0x04;
    Bytes out{IdSound, static_cast<uint8_t>(flags)};
    // The shift drops the byte already written: velocity alone makes the flags 0x104, hence the
    // byte 0x04 and a varuint of 1.
    if (flags > 0xFF) appendVarUint(out, flags >> 8);
    if (s.vol) appendByte(out, *s.vol);
    if (s.attenuation) appendByte(out, *s.attenuation);
    // The fields do not follow the order of their bits: speed precedes the time offset, and
    // velocity precedes pitch.
    if (s.speed) appendByte(out, *s.speed);
    if (s.timeOffset) appendShort(out, *s.timeOffset);
    if (s.velocity) {
        for (int16_t component : *s.velocity) appendShort(out, component);
    }
    if (s.pitch) appendWord(out, *s.pitch);
    if (s.largeEntity) {
        appendWord(out, s.entity);
        appendByte(out, s.channel);
    } else {
        // The short form packs the channel into the low three bits: entity 5 on channel 2 gives
        // 42. It has room for entities up to 8191 and channels up to 7; beyond that the caller
        // must set largeEntity, which is not derived from the values.
        appendWord(out, static_cast<uint16_t>((s.entity << 3) | (s.channel & 7)));
    }
    if (s.largeSound) {
        appendWord(out, s.soundnum);
    } else {
        // Only the low byte is kept, so sound numbers above 255 need largeSound.
        appendByte(out, static_cast<uint8_t>(s.soundnum));
    }
    appendPosition(out, protocol, s.origin);
    return out;
}

Bytes tempEntityBeam(const PextProtocol& protocol, uint8_t kind, uint32_t entity, Position start, Position end) {
    // The kind is written unchecked; the caller picks one whose layout has an entity and two
    // positions.
    Bytes out{IdTempEntity, kind};
    appendExtEntity(out, entity);
    appendPosition(out, protocol, start);
    appendPosition(out, protocol, end);
    return out;
}

Bytes tempEntityPrecipitation(const PextProtocol& protocol, uint8_t kind, Position min, Position max, Position dir,
                              uint16_t count, uint8_t color) {
    Bytes out{IdTempEntity, kind};
    appendPosition(out, protocol, min);
    appendPosition(out, protocol, max);
    appendPosition(out, protocol, dir);
    appendWord(out, count);
    appendByte(out, color);
    return out;
}

std::string pextDemosDir() { return sharedDemosDir("pext"); }

bool havePextDemos() { return isFolder(pextDemosDir()); }

std::vector<std::string> pextDemoNames() { return demoNamesIn(pextDemosDir()); }

// The path is only put together; whether the file exists is not checked.
std::string pextDemoPath(const std::string& name) { return pextDemosDir() + "/" + name; }

}  // namespace vistrim::test
