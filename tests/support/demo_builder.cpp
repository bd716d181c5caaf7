// Encoders for test demos. The ids and layouts are written out here on purpose, apart from the
// program's message tables, so that a fault in those tables shows up in the tests.
#include "tests/support/demo_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>

#include "common/floats.h"

namespace vistrim::test {

using namespace wire;

namespace {

// Four bytes of payload length and three camera floats of four bytes each: 4 + 3 * 4 = 16.
constexpr size_t BlockHeaderSize = 16;

Bytes idOnly(uint8_t id) { return Bytes{id}; }

Bytes idAndString(uint8_t id, const std::string& text) {
    Bytes out{id};
    appendString(out, text);
    return out;
}

// Six bytes, in the order x, y, z.
void appendCoords(Bytes& out, Coords coords) {
    appendShort(out, coords.x);
    appendShort(out, coords.y);
    appendShort(out, coords.z);
}

// The cast keeps the bits, so -3 goes out as 0xFD.
void appendSigned(Bytes& out, int8_t value) { appendByte(out, static_cast<uint8_t>(value)); }

// Model, frame, colormap, skin, then origin and angle components alternating.
void appendBaseline(Bytes& out, const Baseline& fields) {
    // Writes 4 + 3 * (2 + 1) = 13 bytes with no flags, so every field is present even when it is
    // zero.
    appendByte(out, fields.modelindex);
    appendByte(out, fields.frame);
    appendByte(out, fields.colormap);
    appendByte(out, fields.skin);
    appendShort(out, fields.origin.x);
    appendSigned(out, fields.angles.x);
    appendShort(out, fields.origin.y);
    appendSigned(out, fields.angles.y);
    appendShort(out, fields.origin.z);
    appendSigned(out, fields.angles.z);
}

// Lowest byte first. The caller has to make sure that four bytes exist at offset. Each byte is
// widened before the shift, because as an int a high byte of 0x80 or more would run into the sign
// bit.
uint32_t readUnsigned32(const Bytes& file, size_t offset) {
    return static_cast<uint32_t>(file[offset]) | static_cast<uint32_t>(file[offset + 1]) << 8 |
           static_cast<uint32_t>(file[offset + 2]) << 16 | static_cast<uint32_t>(file[offset + 3]) << 24;
}

// Counts the line feed too, so the result is also the offset of the first block: 3 for the header
// line "-1". Without a line feed the result is greater than the file size, which is how callers
// notice.
size_t headerLineLength(const Bytes& file) {
    for (size_t i = 0; i < file.size(); ++i) {
        if (file[i] == 10) return i + 1;
    }
    return file.size() + 1;  // no line feed
}

}  // namespace

// ---- Field encodings.

void appendByte(Bytes& out, uint8_t value) { out.push_back(value); }

// The detour through uint16_t keeps the bits of a negative value: -2 is 0xFFFE and goes out as FE
// FF.
void appendShort(Bytes& out, int16_t value) { appendWord(out, static_cast<uint16_t>(value)); }

// Low byte first, as in all the numbers of the demo: 0x1234 goes out as 34 12.
void appendWord(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void appendLong(Bytes& out, int32_t value) {
    // Made unsigned so that the shifts work on the plain bits of a negative value.
    const uint32_t bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>((bits >> shift) & 0xFF));
}

// The float's bits travel as a long, so 1.0, which is 0x3F800000, goes out as 00 00 80 3F.
void appendFloat(Bytes& out, float value) { appendLong(out, static_cast<int32_t>(floatBits(value))); }

// The zero byte is the only end mark. A zero inside the text would end the string early for a
// reader, so the text must not hold one.
void appendString(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// Grown and copied into rather than inserted: g++ 12 at -O3 sees a range insert into a vector of
// a few bytes as an access out of bounds.
void appendBytes(Bytes& out, const Bytes& bytes) {
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (bytes.empty()) return;
    const size_t at = out.size();
    // The old size is taken before this line, since it is where the new bytes start. The two
    // arguments must be different vectors, because growing out would grow bytes as well.
    out.resize(at + bytes.size());
    std::memcpy(out.data() + at, bytes.data(), bytes.size());
}

// Numbers start at 1: the prefix "a" with count 2 gives a1 and a2. A count of zero or less gives
// an empty list.
std::vector<std::string> numberedNames(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int number = 1; number <= count; ++number) {
        // Appended rather than prefix + text: g++ 12 at -O3 warns of an overlap there.
        std::string name = prefix;
        name.append(std::to_string(number));
        names.push_back(name);
    }
    return names;
}

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) appendBytes(all, part);
    return all;
}

// ---- Messages.

Bytes bad() { return idOnly(IdBad); }
Bytes nop() { return idOnly(IdNop); }
Bytes disconnect() { return idOnly(IdDisconnect); }

Bytes updatestat(uint8_t index, int32_t value) {
    Bytes out{IdUpdateStat};
    appendByte(out, index);
    appendLong(out, value);
    return out;
}

Bytes version(int32_t protocol) {
    Bytes out{IdVersion};
    appendLong(out, protocol);
    return out;
}

Bytes setview(uint16_t entity) {
    Bytes out{IdSetView};
    appendWord(out, entity);
    return out;
}

// The flags byte is worked out from the fields that are set, unless rawFlags replaces it. The
// fields are then written by the final flags, so the message always agrees with its own flags
// byte.
Bytes sound(const Sound& fields) {
    uint8_t flags = fields.extraFlags;
    if (fields.vol) flags |= 0x01;
    if (fields.attenuation) flags |= 0x02;
    // Replaces extraFlags and the derived bits alike. A volume that is set but whose bit is
    // missing here is left out.
    if (fields.rawFlags) flags = *fields.rawFlags;
    Bytes out{IdSound};
    appendByte(out, flags);
    // The fallback to 0 is used when extraFlags or rawFlags asks for a field that was not set.
    if (flags & 0x01) appendByte(out, fields.vol.value_or(0));
    if (flags & 0x02) appendByte(out, fields.attenuation.value_or(0));
    // The channel takes the low three bits and the entity the 13 above them: entity 5 on channel 2
    // gives 5 * 8 + 2 = 42. An entity above 8191 loses its top bits in the cast.
    appendWord(out, static_cast<uint16_t>(fields.entity << 3 | (fields.channel & 0x07)));
    appendByte(out, fields.soundnum);
    appendCoords(out, fields.origin);
    return out;
}

// The short form leaves vol, attenuation and the flag overrides at their defaults.
Bytes sound(uint8_t soundnum, uint16_t entity, uint8_t channel, Coords origin) {
    return sound(Sound{.channel = channel, .entity = entity, .soundnum = soundnum, .origin = origin});
}

Bytes time(float seconds) {
    Bytes out{IdTime};
    appendFloat(out, seconds);
    return out;
}

Bytes print(const std::string& text) { return idAndString(IdPrint, text); }
Bytes stufftext(const std::string& text) { return idAndString(IdStuffText, text); }

Bytes setangle(int8_t x, int8_t y, int8_t z) {
    Bytes out{IdSetAngle};
    appendSigned(out, x);
    appendSigned(out, y);
    appendSigned(out, z);
    return out;
}

// The two name lists carry no count, so their end marks are what separates models from sounds.
Bytes serverinfo(int32_t serverVersion, uint8_t maxclients, uint8_t multi, const std::string& level,
                 const std::vector<std::string>& models, const std::vector<std::string>& sounds) {
    Bytes out{IdServerInfo};
    appendLong(out, serverVersion);
    appendByte(out, maxclients);
    appendByte(out, multi);
    appendString(out, level);
    for (const std::string& name : models) appendString(out, name);
    // An empty string ends the list. An empty name among the models would therefore end it early,
    // and the rest would be read as sounds.
    appendByte(out, 0);
    for (const std::string& name : sounds) appendString(out, name);
    appendByte(out, 0);
    return out;
}

Bytes lightstyle(uint8_t style, const std::string& text) {
    Bytes out{IdLightStyle};
    appendByte(out, style);
    appendString(out, text);
    return out;
}

Bytes updatename(uint8_t player, const std::string& netname) {
    Bytes out{IdUpdateName};
    appendByte(out, player);
    appendString(out, netname);
    return out;
}

Bytes updatefrags(uint8_t player, int16_t frags) {
    Bytes out{IdUpdateFrags};
    appendByte(out, player);
    appendShort(out, frags);
    return out;
}

// Unlike in sound and updateentity, the flags are the caller's and are not worked out from the
// fields. An optional field without its bit is dropped without notice, and a bit without a value
// sends the field's default.
Bytes clientdata(const ClientData& fields) {
    const uint16_t flags = fields.flags;
    Bytes out{IdClientData};
    appendWord(out, flags);
    // The velocity components sit between the angles, not in flag order.
    if (flags & CdViewOfsZ) appendSigned(out, fields.view_ofs_z);
    if (flags & CdPunchAngleX) appendSigned(out, fields.punchangle_x);
    if (flags & CdAngles1) appendSigned(out, fields.angles_1);
    if (flags & CdVelX) appendSigned(out, fields.vel_x);
    if (flags & CdAngles2) appendSigned(out, fields.angles_2);
    if (flags & CdVelY) appendSigned(out, fields.vel_y);
    if (flags & CdAngles3) appendSigned(out, fields.angles_3);
    if (flags & CdVelZ) appendSigned(out, fields.vel_z);
    // From here on, the fields without an if go out whatever the flags are. They make the shortest
    // message 1 + 2 + 4 + 2 + 6 = 15 bytes long; the eleven optional bytes bring it to 26.
    appendLong(out, fields.items);
    if (flags & CdWeaponFrame) appendByte(out, fields.weaponframe);
    if (flags & CdArmorValue) appendByte(out, fields.armorvalue);
    if (flags & CdWeaponModel) appendByte(out, fields.weaponmodel);
    appendShort(out, fields.health);
    appendByte(out, fields.currentammo);
    appendByte(out, fields.ammo_shells);
    appendByte(out, fields.ammo_nails);
    appendByte(out, fields.ammo_rockets);
    appendByte(out, fields.ammo_cells);
    appendByte(out, fields.weapon);
    return out;
}

// The value goes out as given; a caller that wants an entity and a channel in it packs them first,
// as sound does.
Bytes stopsound(uint16_t value) {
    Bytes out{IdStopSound};
    appendWord(out, value);
    return out;
}

Bytes updatecolors(uint8_t player, uint8_t colors) { return Bytes{IdUpdateColors, player, colors}; }

Bytes particle(Coords origin, int8_t velX, int8_t velY, int8_t velZ, uint8_t count, uint8_t color) {
    Bytes out{IdParticle};
    appendCoords(out, origin);
    appendSigned(out, velX);
    appendSigned(out, velY);
    appendSigned(out, velZ);
    appendByte(out, count);
    appendByte(out, color);
    return out;
}

Bytes damage(uint8_t save, uint8_t take, Coords origin) {
    Bytes out{IdDamage, save, take};
    appendCoords(out, origin);
    return out;
}

Bytes spawnstatic(const Baseline& fields) {
    Bytes out{IdSpawnStatic};
    appendBaseline(out, fields);
    return out;
}

Bytes spawnbinary() { return idOnly(IdSpawnBinary); }

Bytes spawnbaseline(uint16_t entity, const Baseline& fields) {
    Bytes out{IdSpawnBaseline};
    appendWord(out, entity);
    appendBaseline(out, fields);
    return out;
}

// For kinds whose fields are given as ready bytes. Neither the kind nor the length of the body is
// checked.
Bytes temp_entity(uint8_t kind, const Bytes& body) {
    Bytes out{IdTempEntity, kind};
    appendBytes(out, body);
    return out;
}

Bytes temp_entity(uint8_t kind, Coords origin) {
    Bytes out{IdTempEntity, kind};
    appendCoords(out, origin);
    return out;
}

// 1 + 1 + 2 + 6 + 6 = 16 bytes: id, kind, entity word and the two positions.
Bytes temp_entity(uint8_t kind, uint16_t entity, Coords origin, Coords traceEnd) {
    Bytes out{IdTempEntity, kind};
    appendWord(out, entity);
    appendCoords(out, origin);
    appendCoords(out, traceEnd);
    return out;
}

Bytes setpause(uint8_t paused) { return Bytes{IdSetPause, paused}; }
Bytes signonnum(uint8_t stage) { return Bytes{IdSignonNum, stage}; }
Bytes centerprint(const std::string& text) { return idAndString(IdCenterPrint, text); }
Bytes killedmonster() { return idOnly(IdKilledMonster); }
Bytes foundsecret() { return idOnly(IdFoundSecret); }

Bytes spawnstaticsound(Coords origin, uint8_t soundnum, uint8_t vol, uint8_t attenuation) {
    Bytes out{IdSpawnStaticSound};
    appendCoords(out, origin);
    appendByte(out, soundnum);
    appendByte(out, vol);
    appendByte(out, attenuation);
    return out;
}

Bytes intermission() { return idOnly(IdIntermission); }
Bytes finale(const std::string& text) { return idAndString(IdFinale, text); }
Bytes cdtrack(uint8_t fromtrack, uint8_t totrack) { return Bytes{IdCdTrack, fromtrack, totrack}; }
Bytes sellscreen() { return idOnly(IdSellScreen); }

// The closing zero is added here, so an empty body still gives two bytes, the id and the zero.
Bytes id34(const Bytes& body) {
    Bytes out{Id34};
    appendBytes(out, body);
    out.push_back(0);
    return out;
}

// Lets hand-written bytes stand in a message list next to the encoders' results.
Bytes raw(const Bytes& bytes) { return bytes; }

// Works out the flag word that updateentity writes and also goes by when it picks the fields. What
// counts is whether a field is set, not its value, so an origin_x set to 0 is still sent.
uint16_t entityUpdateFlags(const EntityUpdate& fields) {
    // Raw flags skip everything below, including the bits for a long entity number and for the
    // second flags byte.
    if (fields.rawFlags) return *fields.rawFlags;
    uint16_t flags = fields.extraFlags;
    if (fields.isNew) flags |= UeNew;
    if (fields.modelindex) flags |= UeModelIndex;
    if (fields.frame) flags |= UeFrame;
    if (fields.colormap) flags |= UeColormap;
    if (fields.skin) flags |= UeSkin;
    if (fields.effects) flags |= UeEffects;
    if (fields.origin_x) flags |= UeOriginX;
    if (fields.angles_1) flags |= UeAngles1;
    if (fields.origin_y) flags |= UeOriginY;
    if (fields.angles_2) flags |= UeAngles2;
    if (fields.origin_z) flags |= UeOriginZ;
    if (fields.angles_3) flags |= UeAngles3;
    // An entity number above 255 needs a word; 300 cut to a byte would be 44.
    if (fields.entity > 0xFF) flags |= UeLongEntity;
    // Bits 8 to 15 can only travel in the more-flags byte.
    if (flags & 0xFF00) flags |= UeMoreFlags;
    return flags;
}

Bytes updateentity(const EntityUpdate& fields) {
    const uint16_t flags = entityUpdateFlags(fields);
    // Only the low seven bits fit here, because the marker takes the top bit and tells an update
    // from a message id. Bit 7 of the flags is cut off.
    Bytes out{static_cast<uint8_t>(EntityUpdateMarker | (flags & 0x7F))};
    if (flags & UeMoreFlags) appendByte(out, static_cast<uint8_t>(flags >> 8));
    if (flags & UeLongEntity) {
        appendWord(out, fields.entity);
    } else {
        appendByte(out, static_cast<uint8_t>(fields.entity));
    }
    // The fields follow in the fixed order of the protocol, origins and angles alternating, and
    // not in the order of the flag bits. The fallback to 0 serves flags that were forced on
    // through extraFlags or rawFlags.
    if (flags & UeModelIndex) appendByte(out, fields.modelindex.value_or(0));
    if (flags & UeFrame) appendByte(out, fields.frame.value_or(0));
    if (flags & UeColormap) appendByte(out, fields.colormap.value_or(0));
    if (flags & UeSkin) appendByte(out, fields.skin.value_or(0));
    if (flags & UeEffects) appendByte(out, fields.effects.value_or(0));
    if (flags & UeOriginX) appendShort(out, fields.origin_x.value_or(0));
    if (flags & UeAngles1) appendSigned(out, fields.angles_1.value_or(0));
    if (flags & UeOriginY) appendShort(out, fields.origin_y.value_or(0));
    if (flags & UeAngles2) appendSigned(out, fields.angles_2.value_or(0));
    if (flags & UeOriginZ) appendShort(out, fields.origin_z.value_or(0));
    if (flags & UeAngles3) appendSigned(out, fields.angles_3.value_or(0));
    return out;
}

// ---- Blocks and files.

bool operator==(const Block& left, const Block& right) {
    for (size_t i = 0; i < left.viewAngles.size(); ++i) {
        // Compared as bits, so a not-a-number angle equals itself, which it would not as a float,
        // and 0.0 differs from -0.0.
        if (floatBits(left.viewAngles[i]) != floatBits(right.viewAngles[i])) return false;
    }
    // A block with a declared length never equals one without, even if the number is the true
    // payload size.
    return left.payload == right.payload && left.declaredLength == right.declaredLength;
}

// GoogleTest finds this by its name and argument type, and uses it to print a block when a
// comparison fails.
void PrintTo(const Block& block, std::ostream* out) {
    *out << "block of " << block.payload.size() << " bytes";
    if (block.declaredLength) *out << " (declared " << *block.declaredLength << ")";
    *out << ", camera " << block.viewAngles[0] << " " << block.viewAngles[1] << " " << block.viewAngles[2]
         << ", payload";
    static const char HexDigits[] = "0123456789abcdef";
    // The high half of each byte comes first, so 0x4D prints as 4d.
    for (uint8_t byte : block.payload) *out << ' ' << HexDigits[byte >> 4] << HexDigits[byte & 0x0F];
}

// With no declared length, blockBytes writes the true size of the payload.
Block block(const std::vector<Bytes>& messages, std::array<float, 3> viewAngles) {
    return Block{concat(messages), viewAngles, std::nullopt};
}

// The length may disagree with the payload, which is how a test gets a block with a wrong header.
Block blockWithLength(int32_t declaredLength, const Bytes& payload, std::array<float, 3> viewAngles) {
    return Block{payload, viewAngles, declaredLength};
}

std::vector<Block> joinedBlocks(const std::vector<std::vector<Block>>& parts) {
    std::vector<Block> all;
    for (const std::vector<Block>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes blockBytes(const Block& block) {
    Bytes out;
    // Only the number in the header changes with a declared length; the payload is written in full
    // either way.
    appendLong(out, block.declaredLength.value_or(static_cast<int32_t>(block.payload.size())));
    for (float angle : block.viewAngles) appendFloat(out, angle);
    appendBytes(out, block.payload);
    return out;
}

// The header text is given without its line feed, which is added here. The blocks follow with
// nothing between them.
Bytes demoFile(const std::string& headerText, const std::vector<Block>& blocks) {
    Bytes out(headerText.begin(), headerText.end());
    out.push_back(10);
    for (const Block& each : blocks) appendBytes(out, blockBytes(each));
    return out;
}

Bytes demoFile(const std::vector<Block>& blocks) { return demoFile("-1", blocks); }

// ---- Damage.

Bytes cutTo(const Bytes& file, size_t length) {
    // The expectation marks the test as failed but does not stop it, so the min below is still
    // needed to keep the end inside the file.
    EXPECT_LE(length, file.size()) << "cannot cut a file of " << file.size() << " bytes to " << length;
    return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(length, file.size())));
}

Bytes cutBy(const Bytes& file, size_t count) {
    EXPECT_LE(count, file.size()) << "cannot cut " << count << " bytes off a file of " << file.size();
    // The min keeps the subtraction from wrapping below zero; a count that is too large gives an
    // empty file.
    return cutTo(file, file.size() - std::min(count, file.size()));
}

// Flips the bits that are set in mask, so a second call with the same mask restores the byte and a
// mask of 0 changes nothing.
Bytes flipByte(const Bytes& file, size_t offset, uint8_t mask) {
    Bytes out = file;
    if (offset < out.size()) {
        out[offset] ^= mask;
    } else {
        ADD_FAILURE() << "offset " << offset << " lies outside a file of " << file.size() << " bytes";
    }
    return out;
}

size_t blockOffset(const Bytes& file, size_t index) {
    size_t offset = headerLineLength(file);
    for (size_t i = 0; i < index; ++i) {
        if (offset + BlockHeaderSize > file.size()) break;
        const int32_t length = static_cast<int32_t>(readUnsigned32(file, offset));
        if (length < 0) break;
        // The length counts the payload alone, so the header is added. With the header line "-1"
        // and a first payload of 10 bytes, block 0 starts at 3 and block 1 at 3 + 16 + 10 = 29.
        offset += BlockHeaderSize + static_cast<size_t>(length);
    }
    // Only the four length bytes have to be there, so a block that is cut off after them still has
    // an offset. A file without a line feed ends up here too, as its offset starts beyond the end.
    if (offset + 4 > file.size()) {
        ADD_FAILURE() << "the file has no block " << index;
        return file.size();
    }
    return offset;
}

Bytes withBlockLength(const Bytes& file, size_t index, int32_t declaredLength) {
    const size_t offset = blockOffset(file, index);
    Bytes out = file;
    // True after blockOffset has returned the file size, having already reported the failure; the
    // file then comes back unchanged.
    if (offset + 4 > out.size()) return out;
    const uint32_t bits = static_cast<uint32_t>(declaredLength);
    for (size_t i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>((bits >> (8 * i)) & 0xFF);
    return out;
}

// ---- Reading back.

std::vector<Block> readBlocks(const Bytes& file, size_t* headerLength) {
    std::vector<Block> blocks;
    const size_t lineLength = headerLineLength(file);
    // The min matters when there is no line feed, as the line length is then one more than the
    // file size.
    if (headerLength) *headerLength = std::min(lineLength, file.size());
    if (lineLength > file.size()) {
        ADD_FAILURE() << "the demo has no line feed in its " << file.size() << " bytes";
        return blocks;
    }
    size_t offset = lineLength;
    while (offset < file.size()) {
        // The loop condition keeps offset below the size, so this subtraction cannot wrap. The
        // blocks read before a fault are still returned, along with the failure.
        if (file.size() - offset < BlockHeaderSize) {
            ADD_FAILURE() << "block " << blocks.size() << " at offset " << offset << " has only "
                          << file.size() - offset << " bytes of its 16-byte header";
            break;
        }
        const int32_t length = static_cast<int32_t>(readUnsigned32(file, offset));
        // The sign is tested first, since a negative length would turn into a huge size_t.
        // Comparing with the bytes that are left, at least zero after the header check, avoids a
        // sum that could overflow.
        if (length < 0 || static_cast<size_t>(length) > file.size() - offset - BlockHeaderSize) {
            ADD_FAILURE() << "block " << blocks.size() << " at offset " << offset << " declares " << length
                          << " payload bytes, but " << file.size() - offset - BlockHeaderSize << " follow";
            break;
        }
        Block each;
        // The floats stand at offsets 4, 8 and 12 of the header and are copied bit for bit, so
        // block comparisons also hold for not-a-number angles.
        for (size_t i = 0; i < 3; ++i) each.viewAngles[i] = floatFromBits(readUnsigned32(file, offset + 4 + 4 * i));
        const auto payloadStart = file.begin() + static_cast<std::ptrdiff_t>(offset + BlockHeaderSize);
        each.payload.assign(payloadStart, payloadStart + length);
        // The declared length is not set here, so the result can equal blocks made by block() but
        // not those made by blockWithLength().
        blocks.push_back(std::move(each));
        offset += BlockHeaderSize + static_cast<size_t>(length);
    }
    return blocks;
}

}  // namespace vistrim::test
