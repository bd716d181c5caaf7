// The server message set: the one statement of every message's wire layout.
// Everything that reads a message (the walker, the listing, the edits and the
// reports) decodes it through decodeMessage and reads its fields by name.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vistrim {

// Little-endian loads and stores.
inline uint16_t loadWord(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
inline int16_t loadShort(const uint8_t* at) { return static_cast<int16_t>(loadWord(at)); }
inline uint32_t loadLong(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}
inline float loadFloat(const uint8_t* at) {
    uint32_t bits = loadLong(at);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
inline void storeWord(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
inline void storeLong(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void storeFloat(uint8_t* at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    storeLong(at, bits);
}


// Ids 0 to 34 name one message each; 128 to 255 are all entity updates.
enum MessageId : uint8_t {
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
    IdUnknown34 = 34,
    // Ids of the later protocols, known in every protocol.
    IdSkybox = 37,
    IdBonusFlash = 40,
    IdFog = 41,
    IdSpawnBaseline2 = 42,
    IdSpawnStatic2 = 43,
    IdSpawnStaticSound2 = 44,
    IdAchievement = 52,
    IdLocalSound = 56,
    // Ids of the extension prefix, known only where its extension sets give them a layout.
    IdUpdateStatByte = 51,
    IdPrecache = 54,
    IdTrailParticles = 60,
    IdPointParticles = 61,
    IdPointParticles1 = 62,
    IdSpawnBaseline3 = 66,
    IdUpdateStatString = 78,
    IdUpdateStatFloat = 79,
    IdVoiceChat = 84,
    IdSetAngleDelta = 85,
    IdUpdateEntities = 86,
    IdUpdateEntityFirst = 128,
};

inline bool isEntityUpdate(uint8_t id) { return id >= IdUpdateEntityFirst; }

// How a field is stored on the wire.
enum class Encoding : uint8_t {
    Byte,
    SignedByte,
    Short,
    Word,
    Long,
    Float,
    String,    // text bytes and a closing zero byte
    Coord,     // a position component; its size comes from the protocol state
    Angle,     // an angle; its size comes from the protocol state
    NameList,  // strings up to an empty one
    ZeroRun,   // bytes up to and including the first zero byte
    Raw,       // a fixed number of bytes without a field layout
    // Encodings of the extension prefix, none of a fixed size.
    VarUint,         // 1 to 9 bytes: the leading one bits of the first byte count the bytes after it
    ExtEntity,       // an entity number: a word, and a byte more when its bit 15 is set
    Angle16,         // a short of 65536ths of a turn, or a float of degrees with float angles
    ExtensionPairs,  // the serverinfo prefix: pairs of a marker long and a bit-set long
    CountedBytes,    // a word n, then n bytes
    EntityDelta,     // an entity delta (format/entity_delta.h)
    DeltaEntries,    // the entries of updateentities, up to and including its end word
};

// Field names, shared by all messages; a message has each at most once.
enum class Field : uint8_t {
    None,
    Flags,         // flags byte (sound) or word (clientdata)
    MoreFlags,     // second flags byte of an entity update
    Kind,          // temp_entity kind
    Index,
    Value,
    Entity,
    ChannelEntity,  // sound: channel in bits 0-2, entity in bits 3-15
    Volume,
    Attenuation,
    SoundNumber,
    OriginX,
    OriginY,
    OriginZ,
    AngleX,  // setangle, baselines and statics
    AngleY,
    AngleZ,
    Angle1,  // entity updates and clientdata: angles_1 to angles_3
    Angle2,
    Angle3,
    EndX,
    EndY,
    EndZ,
    VelocityX,
    VelocityY,
    VelocityZ,
    Count,
    Color,
    Save,
    Take,
    Time,
    Text,
    ServerVersion,
    MaxClients,
    Multi,
    Models,
    Sounds,
    Style,
    Player,
    Frags,
    Colors,
    ModelIndex,
    Frame,
    Colormap,
    Skin,
    Effects,
    ViewHeight,      // clientdata view_ofs_z
    PunchAngle,      // clientdata punchangle_x
    Items,
    WeaponFrame,
    ArmorValue,
    WeaponModel,
    Health,
    CurrentAmmo,
    AmmoShells,
    AmmoNails,
    AmmoRockets,
    AmmoCells,
    Weapon,
    FromTrack,
    ToTrack,
    Data,  // raw bytes of temp_entity kinds 12 and 13 and of id 34
    // Fields of the later protocols.
    ProtocolFlags,
    ExtraFlags,   // flag bits 16 to 23
    ExtraFlags2,  // flag bits 24 to 31
    Channel,      // sound with a word entity: the channel byte
    Alpha,
    Scale,
    Frame2,       // high bytes of 16-bit values
    ModelIndex2,
    LerpFinish,
    WeaponModel2,
    ArmorValue2,
    CurrentAmmo2,
    AmmoShells2,
    AmmoNails2,
    AmmoRockets2,
    AmmoCells2,
    WeaponFrame2,
    WeaponAlpha,
    Density,
    Red,
    Green,
    Blue,
    FogTime,
    ColorStart,
    ColorLength,
    // Fields of the extension prefix.
    Extensions,   // the serverinfo prefix pairs
    GameDir,
    Ack,          // input acknowledgement
    Code,         // precache: the kind and the number
    Effect,
    Speed,
    TimeOffset,
    Pitch,
    Sender,
    Generation,
    Sequence,
    Delta,        // an entity delta
    Entries,      // the entries of updateentities
    EndOfNames,  // not a field: the number of field names
};
inline constexpr size_t FieldNameCount = static_cast<size_t>(Field::EndOfNames);

// When an optional field is on the wire.
// IfMarked: present when its bytes begin with a marker (the serverinfo prefix).
enum class Presence : uint8_t { Always, FlagSet, FlagClear, IfMarked };

// What a field does to the message's flag set once read.
enum class FlagRule : uint8_t {
    None,
    SetsFlags,     // the flag set is this field's value
    ShiftIn8,      // the field's byte gives flag bits 8 to 15
    ShiftIn16,     // ... bits 16 to 23
    ShiftIn24,     // ... bits 24 to 31
    SelectsKind,   // the field's value chooses the rest of the layout
    MarksVersion,  // a serverinfo's version: 999 sets VersionFlag999
    MarksGameDir,  // a serverinfo's prefix: prediction info sets GameDirFlag
};

// Flag set by a serverinfo whose version is 999: its protocol flags follow.
inline constexpr uint32_t VersionFlag999 = 0x1;
// Flag set by a serverinfo whose prefix names prediction info: the game directory follows.
inline constexpr uint32_t GameDirFlag = 0x2;

// Flag bits that bring no field. The listing shows the states; every server sets the items
// bit of clientdata, whose items are sent whatever it says.
inline constexpr uint32_t ClientDataItemsFlag = 0x0200;
inline constexpr uint32_t ClientDataStateB10 = 0x0400;
inline constexpr uint32_t ClientDataStateB11 = 0x0800;
inline constexpr uint32_t EntityUpdateNew = 0x0020;

struct FieldSpec {
    Field field;
    Encoding encoding;
    Presence presence = Presence::Always;
    uint32_t flag = 0;
    FlagRule rule = FlagRule::None;
    uint8_t rawLength = 0;  // for Encoding::Raw
};

// Which fields of a layout a flag set brings, derived once from the field list, so that
// the decoder sizes a message from its flags and a field's offset is found when it is read.
struct PresenceIndex {
    uint8_t prefixCount = 0;        // fields read one by one: up to the last one that makes flags
    bool eager = false;             // a later field has no fixed size: every offset is found at once
    uint32_t alwaysFields = 0;      // fields after the prefix present whatever the flags
    uint32_t setFields[32] = {};    // ... present when flag bit b is set
    uint32_t clearFields[32] = {};  // ... present when flag bit b is clear
    uint32_t clearBits = 0;         // the flag bits some field needs clear
    uint32_t sizeClass[5] = {};     // fields of 1, 2 and 4 bytes, coordinates, angles
    uint32_t byName[FieldNameCount] = {};  // the fields of each name (two, where a flag picks the form)
};

// For the messages with flags that come most often: the fields each byte of the flag set
// brings, so that the decoder finds them with four loads instead of a loop over the bits.
struct FlagTables {
    uint32_t fieldsOfByte[4][256] = {};
    uint64_t countsOfByte[4][256] = {};  // the same fields counted by size class (see SizeRecipe)
};

// How sizeMessage finds a message's length without decoding its fields.
enum class SizeForm : uint8_t {
    Fixed,      // every field is always there and of a fixed size
    Text,       // one string
    FlagChain,  // flag bytes, then the fields their bits bring, found in the flag tables
    Decode,     // anything else: sized by decoding it
};

// One flag byte (or word) of a flag chain.
struct FlagStep {
    uint32_t flag = 0;   // the bit that brings it; 0 when it is always there
    uint8_t width = 1;   // 1 or 2 bytes
    uint8_t shift = 0;   // where its bits go in the flag set
    bool sets = false;   // it is the flag set rather than adding to it
};

struct SizeRecipe {
    SizeForm form = SizeForm::Decode;
    // The fields present whatever the flags, counted by size class in lanes of 12 bits:
    // 1, 2 and 4 bytes, coordinates, angles.
    uint64_t counts = 0;
    uint8_t stepCount = 0;
    FlagStep steps[3] = {};
};

struct MessageLayout {
    const char* keyword;          // the listing keyword; empty for id 34
    const FieldSpec* fields;
    uint8_t fieldCount;
    bool flagsFromId;              // entity updates: bits 0-6 of the id are flags
    const MessageLayout* const* kinds;  // temp_entity: the layout for each kind byte
    PresenceIndex presence;
    const FlagTables* flagTables = nullptr;
    SizeRecipe sizing;
    uint32_t flagsWithoutLayout = 0;  // flag bits whose fields are unknown: a message with one has no layout
};

enum class CoordForm : uint8_t { Short, Short24, Int32, Float };
enum class AngleForm : uint8_t { Byte, Short, Float };

// Bits of extension set 2 that change the wire.
inline constexpr uint32_t ExtensionVoiceChat = 0x02;       // id 84
inline constexpr uint32_t ExtensionSetAngleDelta = 0x04;   // id 85
inline constexpr uint32_t ExtensionDeltas = 0x08;          // entity deltas, stat messages, the sound flags of more bits
inline constexpr uint32_t ExtensionPredictionInfo = 0x20;  // acks, the stat table instead of clientdata
inline constexpr uint32_t ExtensionSolidEncoding = 0x40;   // the solid size of a delta is encoded

// The protocol a file is being read in; every reader of a file carries one.
// A file starts in protocol 15; each serverinfo and version message sets it.
struct ProtocolState {
    uint32_t protocol = 15;
    uint8_t coordSize = 2;
    uint8_t angleSize = 1;
    CoordForm coord = CoordForm::Short;
    AngleForm angle = AngleForm::Byte;
    uint32_t extensions1 = 0;  // the extension sets that the serverinfo prefix names
    uint32_t extensions2 = 0;

    // The two sets read as one word: a load and a test, where every message asks.
    bool extended() const {
        uint64_t sets;
        std::memcpy(&sets, reinterpret_cast<const unsigned char*>(this) + offsetof(ProtocolState, extensions1),
                    sizeof sets);
        return sets != 0;
    }
    // Protocol 666 or 999, or the extension prefix: numbers may exceed 255, and where an id
    // without a layout ends cannot be found.
    bool later() const { return protocol != 15 || extended(); }
    bool deltas() const { return (extensions2 & ExtensionDeltas) != 0; }
    bool predictionInfo() const { return (extensions2 & ExtensionPredictionInfo) != 0; }
    // Compared as its bytes, which hold no padding: the listing compares states at every message.
    bool operator==(const ProtocolState& other) const { return std::memcmp(this, &other, sizeof other) == 0; }
};
static_assert(sizeof(ProtocolState) == 16, "the protocol state has no padding");
static_assert(offsetof(ProtocolState, extensions2) == offsetof(ProtocolState, extensions1) + 4,
              "the extension sets stand side by side");

inline constexpr int MaxMessageFields = 32;

float decodeCoord(const uint8_t* at, const ProtocolState& protocol);
float decodeAngle(const uint8_t* at, const ProtocolState& protocol);
// A coordinate in eighths of a unit (the short itself in the 2-byte form).
int32_t wideCoordInEighths(const uint8_t* at, const ProtocolState& protocol);
inline int32_t coordInEighths(const uint8_t* at, const ProtocolState& protocol) {
    return protocol.coord == CoordForm::Short ? loadShort(at) : wideCoordInEighths(at, protocol);
}
// The integer stored at `at` in the encoding (signed ones sign-extended; angles raw).
int64_t wideAngleAt(const uint8_t* at, const ProtocolState& protocol);
// An entity number of the extension prefix: a word w, and when bit 15 of w is set a byte b,
// which makes the number ((w and 0x7FFF) shifted left by 8) or b.
inline uint32_t extEntityAt(const uint8_t* at) {
    const uint32_t word = loadWord(at);
    return (word & 0x8000) != 0 ? ((word & 0x7FFF) << 8) | at[2] : word;
}
inline size_t extEntitySize(const uint8_t* at) { return (at[1] & 0x80) != 0 ? 3 : 2; }
// A varuint: as many bytes follow the first as it has leading one bits, most significant first.
inline size_t varUintSize(const uint8_t* at) { return 1 + static_cast<size_t>(std::countl_one(at[0])); }
inline uint64_t varUintAt(const uint8_t* at) {
    const size_t more = varUintSize(at) - 1;
    uint64_t value = more < 8 ? (at[0] & (0xFFu >> more)) : 0;
    for (size_t i = 1; i <= more; ++i) value = (value << 8) | at[i];
    return value;
}
// An angle16 in degrees.
float decodeAngle16(const uint8_t* at, const ProtocolState& protocol);
inline int64_t integerAt(const uint8_t* at, Encoding encoding, const ProtocolState& protocol) {
    switch (encoding) {
        case Encoding::Byte: return at[0];
        case Encoding::SignedByte: return static_cast<int8_t>(at[0]);
        case Encoding::Short: return loadShort(at);
        case Encoding::Word: return loadWord(at);
        case Encoding::Long: return static_cast<int32_t>(loadLong(at));
        case Encoding::Coord: return coordInEighths(at, protocol);
        case Encoding::Angle:
            return protocol.angle == AngleForm::Byte ? static_cast<int8_t>(at[0]) : wideAngleAt(at, protocol);
        case Encoding::ExtEntity: return extEntityAt(at);
        case Encoding::Angle16: return protocol.angle == AngleForm::Float ? wideAngleAt(at, protocol) : loadShort(at);
        case Encoding::VarUint: return static_cast<int64_t>(varUintAt(at));
        default: return 0;
    }
}

// One decoded message: where it lies and where each field of its layout begins.
struct Message {
    const uint8_t* bytes = nullptr;  // the id byte
    uint32_t size = 0;               // id byte included
    uint8_t id = 0;
    uint32_t flags = 0;
    const MessageLayout* layout = nullptr;
    ProtocolState protocol;
    uint32_t present = 0;    // the fields of the layout that this message carries, by index
    uint8_t decoded = 0;     // the first fields, read one by one: their offsets stand in fieldOffset
    uint16_t restStart = 0;  // the offset right after them
    uint16_t fieldOffset[MaxMessageFields] = {};  // from the id byte; every field's in an eager layout

    bool carries(int index) const { return ((present >> index) & 1u) != 0; }
    // Offset from the id byte of the field at that index of the layout, which the message carries.
    int offsetAt(int index) const {
        const PresenceIndex& presence = layout->presence;
        if (index < decoded || presence.eager) return fieldOffset[index];
        uint32_t before = present & ((1u << index) - 1u) & ~((1u << decoded) - 1u);
        if (before == 0) return restStart;  // the first field after the flags, often the entity
        return restStart + std::popcount(before & presence.sizeClass[0]) +
               2 * std::popcount(before & presence.sizeClass[1]) + 4 * std::popcount(before & presence.sizeClass[2]) +
               protocol.coordSize * std::popcount(before & presence.sizeClass[3]) +
               protocol.angleSize * std::popcount(before & presence.sizeClass[4]);
    }
    // Index in the layout of the field of that name that the message carries, or -1.
    int indexOf(Field field) const {
        if (layout == nullptr) return -1;
        uint32_t carried = layout->presence.byName[static_cast<uint8_t>(field)] & present;
        return carried != 0 ? std::countr_zero(carried) : -1;
    }
    // Offset of the field from the id byte, or -1 when the message lacks it.
    int offsetOf(Field field) const {
        int index = indexOf(field);
        return index >= 0 ? offsetAt(index) : -1;
    }
    bool has(Field field) const { return indexOf(field) >= 0; }
    const FieldSpec* specOf(Field field) const {
        int index = indexOf(field);
        return index >= 0 ? &layout->fields[index] : nullptr;
    }

    // Integer value of a present field, read by its encoding (signed ones sign-extended).
    int64_t integer(Field field) const {
        int index = indexOf(field);
        if (index < 0) return 0;
        return integerAt(bytes + offsetAt(index), layout->fields[index].encoding, protocol);
    }
    // Decoded value of a Coord, Angle or Float field.
    float real(Field field) const;
    // A Coord field in eighths of a unit: the short itself in the 2-byte form.
    int32_t rawCoord(Field field) const {
        int index = indexOf(field);
        return index < 0 ? 0 : coordInEighths(bytes + offsetAt(index), protocol);
    }
    // A value split into a low byte and an optional high byte of its own (0 when absent).
    uint32_t combined(Field low, Field high) const {
        return static_cast<uint32_t>(integer(low) & 0xFFFF) + 256u * static_cast<uint32_t>(integer(high) & 0xFF);
    }
    // Text of a String field, without its zero byte.
    std::string_view text(Field field) const;
};

// Serverinfo markers of the extension prefix: each is followed by the bit set of its extension set.
inline constexpr uint32_t ExtensionMarker1 = 0x58455446;
inline constexpr uint32_t ExtensionMarker2 = 0x32455446;

// The pairs of a serverinfo's prefix, in wire order.
struct ExtensionPairCursor {
    const uint8_t* next;
    const uint8_t* end;
    // The next pair's marker and bit set, or false after the last.
    bool advance(uint32_t& marker, uint32_t& set) {
        if (next == end) return false;
        marker = loadLong(next);
        set = loadLong(next + 4);
        next += 8;
        return true;
    }
};
ExtensionPairCursor extensionPairs(const Message& message);

// Sets the state from a decoded serverinfo (its prefix included), or ends the run (naming
// path) for a protocol other than 15, 666 and 999.
void applyServerInfo(ProtocolState& protocol, const Message& message, std::string_view path);
// Sets the protocol from a decoded version message (or ends the run likewise).
void applyVersion(ProtocolState& protocol, const Message& message, std::string_view path);

enum class DecodeStatus : uint8_t {
    Ok,
    NoLayout,  // an id without a layout in this protocol
    Damaged,   // the message's fields run past the end of the payload
};

// Decodes the message at payload[position]; reads no byte at or past payload[length].
DecodeStatus decodeMessage(const uint8_t* payload, size_t length, size_t position, const ProtocolState& protocol,
                           Message& message);

// The field-by-field decoder that decodeMessage leaves the common shapes of layout out of;
// the same results for every layout (the tests hold the two side by side).
DecodeStatus decodeByFields(const uint8_t* payload, size_t length, size_t position, const ProtocolState& protocol,
                            Message& message);

// The size of the message at payload[position] and the status, both as decodeMessage finds
// them, without filling a Message: for the walker's messages that no feature reads.
DecodeStatus sizeMessage(const uint8_t* payload, size_t length, size_t position, const ProtocolState& protocol,
                         uint32_t& size);
// What skipMessages needs to pass over messages quickly in one protocol form: the sizes
// of the layouts worked out for its coordinate and angle sizes.
struct SkipTable {
    enum Form : uint8_t { NoLayout, Fixed, Entity, Other };
    ProtocolState protocol;       // the form it was made for
    uint8_t form[256] = {};
    // Fixed: the whole message, id byte included (entity updates too whose id byte calls for no
    // further flag byte); 0 for every other form.
    uint16_t fixedSize[256] = {};
    uint8_t entityBytes[4][256] = {};  // Entity: the bytes of the fields each flag byte brings
    FlagStep entitySteps[3] = {};  // unused ones have no flag bit
    uint32_t laterStepFlags = 0;   // the flag bits of the second and third
};

void makeSkipTable(const ProtocolState& protocol, SkipTable& table);

// The end of the message at `at` (before payload + length) as sizeMessage sizes it, or null
// when it does not size Ok.
inline const uint8_t* skipOne(const uint8_t* payload, size_t length, const uint8_t* at, const SkipTable& table) {
    const uint8_t* const end = payload + length;
    const uint8_t id = *at;
    // Messages of a fixed size first (most entity updates among them), then the rest by form.
    const size_t fixedSize = table.fixedSize[id];
    if (fixedSize != 0) return static_cast<size_t>(end - at) < fixedSize ? nullptr : at + fixedSize;
    const SkipTable::Form form = static_cast<SkipTable::Form>(table.form[id]);
    if (form == SkipTable::Entity) {
        // As the flag chain of sizeMessage, with the field bytes of each flag byte looked
        // up; the later flag bytes only where the layout has them.
        const uint8_t* field = at + 1;
        uint32_t flags = id & 0x7Fu;
        if (flags & table.entitySteps[0].flag) {
            if (field >= end) return nullptr;
            flags |= static_cast<uint32_t>(*field++) << table.entitySteps[0].shift;
        }
        if (flags & table.laterStepFlags) {
            for (int i = 1; i < 3; ++i) {
                const FlagStep& step = table.entitySteps[i];
                if ((flags & step.flag) == 0) continue;
                if (field >= end) return nullptr;
                flags |= static_cast<uint32_t>(*field++) << step.shift;
            }
        }
        size_t fields = static_cast<size_t>(table.entityBytes[0][flags & 0xFF]) +
                        table.entityBytes[1][(flags >> 8) & 0xFF];
        if (flags > 0xFFFF) fields += table.entityBytes[2][(flags >> 16) & 0xFF] + table.entityBytes[3][flags >> 24];
        return static_cast<size_t>(end - field) < fields ? nullptr : field + fields;
    }
    if (form == SkipTable::Other) {
        uint32_t size = 0;
        if (sizeMessage(payload, length, static_cast<size_t>(at - payload), table.protocol, size) != DecodeStatus::Ok) {
            return nullptr;
        }
        return at + size;
    }
    return nullptr;  // no layout
}

// Passes over the messages from payload[position] on as sizeMessage sizes them, up to the
// first whose id is marked in stopAt or that does not size Ok; returns where it stopped
// (length when it passed them all). Inline: the walker spends most of its time here.
inline size_t skipMessages(const uint8_t* payload, size_t length, size_t position, const SkipTable& table,
                           const bool stopAt[256]) {
    const uint8_t* const end = payload + length;
    const uint8_t* at = payload + position;
    while (at < end && !stopAt[*at]) {
        const uint8_t* next = skipOne(payload, length, at, table);
        if (next == nullptr) break;
        at = next;
    }
    return static_cast<size_t>(at - payload);
}

// Size in bytes of one field as it stands at the given place (strings and lists included);
// 0 when it runs past end.
size_t fieldSize(const FieldSpec& fieldSpec, const uint8_t* at, const uint8_t* end, const ProtocolState& protocol);

// The names of a decoded name list, one after the other.
struct NameListCursor {
    const uint8_t* next;
    // The next name, or false at the empty name that ends the list.
    bool advance(std::string_view& name) {
        size_t length = std::strlen(reinterpret_cast<const char*>(next));
        if (length == 0) return false;
        name = std::string_view(reinterpret_cast<const char*>(next), length);
        next += length + 1;
        return true;
    }
};
inline NameListCursor names(const Message& message, Field list) {
    return NameListCursor{message.bytes + message.offsetOf(list)};
}

// The layout of a message id in the protocol, or null for an id without one.
const MessageLayout* layoutFor(const ProtocolState& protocol, uint8_t id);

// Writes a position component in the protocol's coordinate form (coordSize bytes).
// The 2-byte form holds eighths of a unit, truncated to 16 bits.
void encodeCoord(float value, const ProtocolState& protocol, uint8_t* out);

// How a coordinate or an angle form holds its value: a float, or a whole number of steps,
// `steps` of them to `units` units (degrees, for angles), from leastSteps to mostSteps.
struct StepForm {
    bool isFloat = false;
    uint32_t steps = 1;
    uint32_t units = 1;
    int64_t leastSteps = 0;
    int64_t mostSteps = 0;
};
StepForm coordSteps(const ProtocolState& protocol);
StepForm angleSteps(const ProtocolState& protocol);
// The form of an angle16: 65536 steps to the turn, or a float with float angles.
StepForm angle16Steps(const ProtocolState& protocol);
// Writes a coordinate or an angle of that many steps (the bits of the float in the float
// forms) in the protocol's form; decodeCoord and decodeAngle read it back as that many steps.
void storeCoordSteps(int64_t steps, const ProtocolState& protocol, uint8_t* out);
void storeAngleSteps(int64_t steps, const ProtocolState& protocol, uint8_t* out);
void storeAngle16Steps(int64_t steps, const ProtocolState& protocol, uint8_t* out);
// An extentity: a word, or, for a number from 0x8000 on, a word with bit 15 and a byte; the
// bytes written (2 or 3). The number is at most MaxExtEntity.
inline constexpr uint32_t MaxExtEntity = 0x7FFFFF;
inline size_t storeExtEntity(uint32_t entity, uint8_t* out) {
    if (entity < 0x8000) {
        storeWord(out, static_cast<uint16_t>(entity));
        return 2;
    }
    storeWord(out, static_cast<uint16_t>(0x8000 | (entity >> 8)));
    out[2] = static_cast<uint8_t>(entity);
    return 3;
}
// A varuint of the value, in as few bytes as hold it; the bytes written (at most 9).
size_t storeVarUint(uint64_t value, uint8_t* out);
inline size_t varUintLength(uint64_t value) {
    size_t more = 0;
    while (more < 8 && value >= (uint64_t{1} << (8 * more + 7 - more))) ++more;
    return 1 + more;
}

}  // namespace vistrim
