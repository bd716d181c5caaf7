// Builds demo files for tests, message by message and field by field, independently of the
// program's own message tables, so that a test states its input in a few lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace vistrim::test {

using Bytes = std::vector<uint8_t>;

// Message ids as the fixtures write them, stated apart from the program's message set so that a
// wrong id there shows in the tests; in a namespace of their own, so that a test that includes
// this header still reads the program's names.
namespace wire {
enum Id : uint8_t {
    IdBad = 0,
    IdNop = 1,
    IdDisconnect = 2,
    IdUpdateStat = 3,
    IdVersion = 4,
    IdSetView = 5,
    IdSound = 6,
    IdTime = 7,
    IdPrint = 8,
    IdStuffText = 9,
    IdSetAngle = 10,
    IdServerInfo = 11,
    IdLightStyle = 12,
    IdUpdateName = 13,
    IdUpdateFrags = 14,
    IdClientData = 15,
    IdStopSound = 16,
    IdUpdateColors = 17,
    IdParticle = 18,
    IdDamage = 19,
    IdSpawnStatic = 20,
    IdSpawnBinary = 21,
    IdSpawnBaseline = 22,
    IdTempEntity = 23,
    IdSetPause = 24,
    IdSignonNum = 25,
    IdCenterPrint = 26,
    IdKilledMonster = 27,
    IdFoundSecret = 28,
    IdSpawnStaticSound = 29,
    IdIntermission = 30,
    IdFinale = 31,
    IdCdTrack = 32,
    IdSellScreen = 33,
    Id34 = 34,
    // Ids of the later protocols.
    IdSkybox = 37,
    IdBonusFlash = 40,
    IdFog = 41,
    IdSpawnBaseline2 = 42,
    IdSpawnStatic2 = 43,
    IdSpawnStaticSound2 = 44,
    IdAchievement = 52,
    IdLocalSound = 56,
};
// Set in the first byte of every entity update, whose low bits are flags.
inline constexpr uint8_t EntityUpdateMarker = 0x80;
}  // namespace wire

// Positions are raw `coord` shorts (eighths of a map unit); directions are raw `angle` bytes.
struct Coords {
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
};

struct Angles {
    int8_t x = 0;
    int8_t y = 0;
    int8_t z = 0;
};

// The pieces every encoder is made of, little-endian.
void appendByte(Bytes& out, uint8_t value);
void appendShort(Bytes& out, int16_t value);
void appendWord(Bytes& out, uint16_t value);
void appendLong(Bytes& out, int32_t value);
void appendFloat(Bytes& out, float value);
void appendString(Bytes& out, const std::string& text);  // the text and its zero byte
void appendBytes(Bytes& out, const Bytes& bytes);

// Several messages as one run of bytes.
Bytes concat(const std::vector<Bytes>& parts);

// ---- Messages, one encoder each, fields in wire order.
// Every struct member has an initializer, so designated initialisers may leave any of them out.

Bytes bad();
Bytes nop();
Bytes disconnect();
Bytes updatestat(uint8_t index, int32_t value);
Bytes version(int32_t protocol);
Bytes setview(uint16_t entity);

struct Sound {
    std::optional<uint8_t> vol = {};          // sets flag bit 0
    std::optional<uint8_t> attenuation = {};  // sets flag bit 1
    uint8_t channel = 0;                      // 0 to 7
    uint16_t entity = 0;                      // 0 to 8191
    uint8_t soundnum = 0;
    Coords origin = {};
    uint8_t extraFlags = 0;                   // bits 2 to 7, which add no field
    std::optional<uint8_t> rawFlags = {};     // replaces the computed flags byte (fields follow it)
};
Bytes sound(const Sound& fields);
// The common case: a sound without volume or attenuation.
Bytes sound(uint8_t soundnum, uint16_t entity, uint8_t channel = 0, Coords origin = {});

Bytes time(float seconds);
Bytes print(const std::string& text);
Bytes stufftext(const std::string& text);
Bytes setangle(int8_t x, int8_t y, int8_t z);
Bytes serverinfo(int32_t serverVersion, uint8_t maxclients, uint8_t multi, const std::string& level,
                 const std::vector<std::string>& models, const std::vector<std::string>& sounds);
Bytes lightstyle(uint8_t style, const std::string& text);
Bytes updatename(uint8_t player, const std::string& netname);
Bytes updatefrags(uint8_t player, int16_t frags);

// Flag bits of `clientdata`.
inline constexpr uint16_t CdViewOfsZ = 0x0001;
inline constexpr uint16_t CdPunchAngleX = 0x0002;
inline constexpr uint16_t CdAngles1 = 0x0004;
inline constexpr uint16_t CdAngles2 = 0x0008;
inline constexpr uint16_t CdAngles3 = 0x0010;
inline constexpr uint16_t CdVelX = 0x0020;
inline constexpr uint16_t CdVelY = 0x0040;
inline constexpr uint16_t CdVelZ = 0x0080;
inline constexpr uint16_t CdWeaponFrame = 0x1000;
inline constexpr uint16_t CdArmorValue = 0x2000;
inline constexpr uint16_t CdWeaponModel = 0x4000;
inline constexpr uint16_t CdAllFields = 0x70FF;

// Item bits used by the fixtures.
inline constexpr int32_t ItemShotgun = 0x00000001;
inline constexpr int32_t ItemSuperShotgun = 0x00000002;
inline constexpr int32_t ItemNailgun = 0x00000004;
inline constexpr int32_t ItemShells = 0x00000100;
inline constexpr int32_t ItemNails = 0x00000200;
inline constexpr int32_t ItemAxe = 0x00001000;
inline constexpr int32_t ItemArmor1 = 0x00002000;
inline constexpr int32_t ItemKey1 = 0x00020000;
inline constexpr int32_t ItemPowerUp1 = 0x00080000;
inline constexpr int32_t ItemPowerUp2 = 0x00100000;
inline constexpr int32_t ItemPowerUp3 = 0x00200000;
inline constexpr int32_t ItemPowerUp4 = 0x00400000;

// The player's state. Only the optional fields whose flag is set in `flags` are written;
// the default is a freshly spawned player with axe and shotgun.
struct ClientData {
    uint16_t flags = 0;
    int8_t view_ofs_z = 0;
    int8_t punchangle_x = 0;
    int8_t angles_1 = 0;
    int8_t vel_x = 0;
    int8_t angles_2 = 0;
    int8_t vel_y = 0;
    int8_t angles_3 = 0;
    int8_t vel_z = 0;
    int32_t items = ItemShotgun | ItemShells | ItemAxe;
    uint8_t weaponframe = 0;
    uint8_t armorvalue = 0;
    uint8_t weaponmodel = 0;
    int16_t health = 100;
    uint8_t currentammo = 25;
    uint8_t ammo_shells = 25;
    uint8_t ammo_nails = 0;
    uint8_t ammo_rockets = 0;
    uint8_t ammo_cells = 0;
    uint8_t weapon = 1;
};
Bytes clientdata(const ClientData& fields);

Bytes stopsound(uint16_t value);
Bytes updatecolors(uint8_t player, uint8_t colors);
Bytes particle(Coords origin, int8_t velX, int8_t velY, int8_t velZ, uint8_t count, uint8_t color);
Bytes damage(uint8_t save, uint8_t take, Coords origin);

struct Baseline {
    uint8_t modelindex = 0;
    uint8_t frame = 0;
    uint8_t colormap = 0;
    uint8_t skin = 0;
    Coords origin = {};
    Angles angles = {};
};
Bytes spawnstatic(const Baseline& fields);
Bytes spawnbinary();
Bytes spawnbaseline(uint16_t entity, const Baseline& fields);

// `temp_entity`: the kind byte followed by whatever the test gives.
Bytes temp_entity(uint8_t kind, const Bytes& body);
// Kinds with a single origin (every kind but 5, 6, 9, 12 and 13).
Bytes temp_entity(uint8_t kind, Coords origin);
// Kinds 5, 6 and 9: an entity and the two ends of a beam.
Bytes temp_entity(uint8_t kind, uint16_t entity, Coords origin, Coords traceEnd);

Bytes setpause(uint8_t paused);
Bytes signonnum(uint8_t stage);
Bytes centerprint(const std::string& text);
Bytes killedmonster();
Bytes foundsecret();
Bytes spawnstaticsound(Coords origin, uint8_t soundnum, uint8_t vol, uint8_t attenuation);
Bytes intermission();
Bytes finale(const std::string& text);
Bytes cdtrack(uint8_t fromtrack, uint8_t totrack);
Bytes sellscreen();
// Id 34: the id, the given bytes and the zero byte that ends the message.
Bytes id34(const Bytes& body);
// Anything else, copied as given (ids without a layout, damaged messages).
Bytes raw(const Bytes& bytes);

// Flag bits of `updateentity`.
inline constexpr uint16_t UeMoreFlags = 0x0001;
inline constexpr uint16_t UeOriginX = 0x0002;
inline constexpr uint16_t UeOriginY = 0x0004;
inline constexpr uint16_t UeOriginZ = 0x0008;
inline constexpr uint16_t UeAngles2 = 0x0010;
inline constexpr uint16_t UeNew = 0x0020;
inline constexpr uint16_t UeFrame = 0x0040;
inline constexpr uint16_t UeAngles1 = 0x0100;
inline constexpr uint16_t UeAngles3 = 0x0200;
inline constexpr uint16_t UeModelIndex = 0x0400;
inline constexpr uint16_t UeColormap = 0x0800;
inline constexpr uint16_t UeSkin = 0x1000;
inline constexpr uint16_t UeEffects = 0x2000;
inline constexpr uint16_t UeLongEntity = 0x4000;

// One entity update. The flags follow from the fields present; an entity above 255 is
// written as a word, and the more-flags byte comes whenever a flag from 0x0100 up is set.
struct EntityUpdate {
    uint16_t entity = 0;
    std::optional<uint8_t> modelindex = {};
    std::optional<uint8_t> frame = {};
    std::optional<uint8_t> colormap = {};
    std::optional<uint8_t> skin = {};
    std::optional<uint8_t> effects = {};
    std::optional<int16_t> origin_x = {};
    std::optional<int8_t> angles_1 = {};
    std::optional<int16_t> origin_y = {};
    std::optional<int8_t> angles_2 = {};
    std::optional<int16_t> origin_z = {};
    std::optional<int8_t> angles_3 = {};
    bool isNew = false;                     // flag 0x0020
    uint16_t extraFlags = 0;                // added to the computed flags (0x8000, 0x4000, 0x0001)
    std::optional<uint16_t> rawFlags = {};  // replaces the computed flags; fields follow it, absent ones as 0
};
uint16_t entityUpdateFlags(const EntityUpdate& fields);
Bytes updateentity(const EntityUpdate& fields);

// ---- Blocks and files.

struct Block {
    Bytes payload;
    std::array<float, 3> viewAngles = {0.0f, 0.0f, 0.0f};
    std::optional<int32_t> declaredLength = {};  // written in place of the payload's size when set
};

// Blocks compare byte for byte (the angles by their bits, so NaN angles compare too).
bool operator==(const Block& left, const Block& right);
// Readable failure messages in GoogleTest.
void PrintTo(const Block& block, std::ostream* out);

Block block(const std::vector<Bytes>& messages, std::array<float, 3> viewAngles = {0.0f, 0.0f, 0.0f});
// A block whose length field says `declaredLength` (even a negative one) whatever its payload holds.
Block blockWithLength(int32_t declaredLength, const Bytes& payload,
                      std::array<float, 3> viewAngles = {0.0f, 0.0f, 0.0f});

// The blocks of the parts, one after the other.
std::vector<Block> joinedBlocks(const std::vector<std::vector<Block>>& parts);

// The 16-byte block header followed by the payload.
Bytes blockBytes(const Block& block);
// The header line (the text and a line feed) and the blocks.
Bytes demoFile(const std::string& headerText, const std::vector<Block>& blocks);
Bytes demoFile(const std::vector<Block>& blocks);  // header line "-1"

// `count` names made of the prefix and the numbers from 1, for lists of many models or sounds.
std::vector<std::string> numberedNames(const std::string& prefix, int count);

// ---- Damage for the error paths.

// The first `length` bytes of the file.
Bytes cutTo(const Bytes& file, size_t length);
// The file without its last `count` bytes.
Bytes cutBy(const Bytes& file, size_t count);
// The file with the byte at `offset` XORed with `mask`.
Bytes flipByte(const Bytes& file, size_t offset, uint8_t mask = 0xFF);
// Where block `index` of a well-formed file starts (its length field).
size_t blockOffset(const Bytes& file, size_t index);
// The file with the length field of block `index` replaced.
Bytes withBlockLength(const Bytes& file, size_t index, int32_t declaredLength);

// ---- Reading back.

// Splits a demo file into its blocks; a malformed file fails the test and gives the blocks
// read up to the fault. `headerLength`, when given, receives the header line's size with its line feed.
std::vector<Block> readBlocks(const Bytes& file, size_t* headerLength = nullptr);

}  // namespace vistrim::test
