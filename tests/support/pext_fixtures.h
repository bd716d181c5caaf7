// Encoders for demos with the extension prefix: the prefixed serverinfo, entity deltas and the
// messages that carry them, the stat messages, the sound of more flags and the other messages
// the prefix adds, written field by field; and the folder of the real recordings with the prefix.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "format/message_set.h"
#include "tests/support/demo_builder.h"
#include "tests/support/later_fixtures.h"

namespace vistrim::test {

namespace wire {
// Ids of the extension prefix, stated apart from the program's message set.
enum PextId : uint8_t {
    IdSpawnStatic3 = 21,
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
};
inline constexpr uint32_t Marker1 = 0x58455446;
inline constexpr uint32_t Marker2 = 0x32455446;
}  // namespace wire

// The bits of extension set 2 that the fixtures use.
inline constexpr uint32_t PextVoiceChat = 0x02;
inline constexpr uint32_t PextSetAngleDelta = 0x04;
inline constexpr uint32_t PextDeltas = 0x08;
inline constexpr uint32_t PextPredictionInfo = 0x20;
inline constexpr uint32_t PextSolidEncoding = 0x40;

// A protocol with the prefix: the protocol's own forms and the two extension sets its serverinfo
// names, a pair left out when its set is 0.
struct PextProtocol {
    std::string name;
    LaterProtocol base;
    uint32_t set1 = 0;
    uint32_t set2 = PextDeltas | PextPredictionInfo;

    bool predictionInfo() const { return (set2 & PextPredictionInfo) != 0; }
};
// As the two ports record by default: port A in 15 and 999 (float coordinates and short angles),
// port B in 666.
inline const PextProtocol PortA15{"port_a_15", Protocol15, 0x40000000, 0x2B};
inline const PextProtocol PortB666{"port_b_666", Protocol666, 0, 0x28};
inline const PextProtocol PortA999{"port_a_999", LaterProtocol{"p999_flags_12", 999, 0x12}, 0x40000000, 0x2B};
// Deltas without prediction info, in the long coordinates and short angles of 999.
inline const PextProtocol DeltasOnly999{"deltas_only_999", Protocol999Flags82, 0, PextDeltas};
// Every bit of set 2 that changes the wire, in float coordinates and float angles.
inline const PextProtocol EveryBit999{"every_bit_999", LaterProtocol{"p999_flags_14", 999, 0x14}, 0, 0x6E};

void PrintTo(const PextProtocol& protocol, std::ostream* out);

// The state the program's walker is in after the protocol's serverinfo.
ProtocolState stateOf(const PextProtocol& protocol);

// A serverinfo whose prefix holds the given pairs (a marker and a bit set each) in their order;
// protocol 999 gets its protocol flags, and the game directory is written when given.
Bytes prefixedServerinfo(const std::vector<std::pair<uint32_t, uint32_t>>& pairs, const LaterProtocol& protocol,
                         const std::optional<std::string>& gamedir, const std::string& level,
                         const std::vector<std::string>& models, const std::vector<std::string>& sounds);
// The protocol's serverinfo: set 1's pair, then set 2's, each when not 0; the game directory
// "id1" with prediction info.
Bytes pextServerinfo(const PextProtocol& protocol, const std::string& level, const std::vector<std::string>& models,
                     const std::vector<std::string>& sounds);

// The prediction block of a delta; view angles with prediction info, the weapon frame without.
struct Prediction {
    std::optional<int16_t> forward = {};
    std::optional<int16_t> side = {};
    std::optional<int16_t> up = {};
    std::optional<uint8_t> moveType = {};
    std::optional<std::pair<int16_t, int16_t>> velocityXY = {};
    std::optional<int16_t> velocityZ = {};
    std::optional<uint8_t> age = {};
    std::optional<std::pair<int16_t, int16_t>> viewAnglesXZ = {};
    std::optional<int16_t> viewAngleY = {};
    std::optional<Bytes> weaponFrame = {};  // one byte, or two when the first has bit 7 set
    uint8_t extraFlags = 0;  // flag bits beside those of the fields given
};

// One entity delta. The flags follow from the parts present, with as many flag bytes as the
// highest bit needs. Positions are in eighths of a unit and angles in degrees, written in the
// protocol's forms (angle16s beside a prediction block without prediction info).
struct Delta {
    bool reset = false;
    bool wideNumbers = false;  // frame, model, skin and second model as words
    std::optional<uint16_t> frame = {};
    std::optional<std::pair<double, double>> originXY = {};
    std::optional<double> originZ = {};
    std::optional<std::pair<double, double>> anglesXZ = {};
    std::optional<double> angleY = {};
    std::optional<uint32_t> effects = {};
    uint8_t effectsBytes = 1;  // 1, 2 or 4: the width, by bits 0x20 and 0x20000000
    std::optional<Prediction> prediction = {};
    std::optional<uint16_t> model = {};
    std::optional<uint16_t> skin = {};
    std::optional<uint8_t> colormap = {};
    std::optional<Bytes> solid = {};  // as the wire holds it
    std::optional<uint8_t> entityFlags = {};
    std::optional<uint8_t> alpha = {};
    std::optional<uint8_t> scale = {};
    std::optional<Bytes> bones = {};      // as the wire holds it
    std::optional<Bytes> drawFlags = {};  // as the wire holds it
    std::optional<std::pair<uint32_t, uint8_t>> tag = {};  // the entity and the tag index
    std::optional<Bytes> light = {};      // ten bytes
    std::optional<uint16_t> trail = {};
    std::optional<uint16_t> emit = {};    // sets bit 15 of the trail word
    std::optional<std::array<uint8_t, 3>> colorTint = {};
    std::optional<std::array<uint8_t, 5>> glow = {};
    std::optional<uint8_t> fatness = {};
    std::optional<uint16_t> model2 = {};
    std::optional<std::array<uint8_t, 2>> gravityDir = {};
    uint32_t extraFlags = 0;  // more bits, such as those without a layout
};
Bytes delta(const PextProtocol& protocol, const Delta& fields);

// An entity number as an extentity: a word, or a word with bit 15 and a byte.
void appendExtEntity(Bytes& out, uint32_t entity);

// One entry of updateentities.
struct DeltaUpdate {
    enum class Kind { Update, Remove };
    uint32_t entity = 0;
    Kind kind = Kind::Update;
    Delta delta = {};
    bool longForm = false;  // the number's byte after the word, also when the word holds it
};
DeltaUpdate removal(uint32_t entity, bool longForm = false);
// The ack is written with prediction info.
Bytes updateentities(const PextProtocol& protocol, float time, const std::vector<DeltaUpdate>& entries,
                     uint16_t ack = 0);
Bytes spawnbaseline3(const PextProtocol& protocol, uint32_t entity, const Delta& fields);
Bytes spawnstatic3(const PextProtocol& protocol, const Delta& fields);

// `time` with its input acknowledgement, as prediction info sends it.
Bytes timeWithAck(float seconds, uint16_t ack);
Bytes updatestatbyte(uint8_t index, uint8_t value);
Bytes updatestatfloat(uint8_t index, float value);
Bytes updatestatstring(uint8_t index, const std::string& value);
Bytes precache(uint8_t kind, uint16_t number, const std::string& name);
Bytes trailparticles(const PextProtocol& protocol, int16_t entity, int16_t effect, Position start, Position end);
Bytes pointparticles(const PextProtocol& protocol, int16_t effect, Position origin, Position velocity, int16_t count);
Bytes pointparticles1(const PextProtocol& protocol, int16_t effect, Position origin);
Bytes voicechat(uint8_t sender, uint8_t generation, uint8_t sequence, const Bytes& audio);
// Degrees, as angle16s.
Bytes setangledelta(const PextProtocol& protocol, double x, double y, double z);

// `sound` with the flags of the extension prefix: the flags beyond the first byte follow as
// a varuint whenever one of them is set.
struct PextSound {
    std::optional<uint8_t> vol = {};
    std::optional<uint8_t> attenuation = {};
    std::optional<uint8_t> speed = {};
    std::optional<int16_t> timeOffset = {};
    std::optional<std::array<int16_t, 3>> velocity = {};
    std::optional<uint16_t> pitch = {};
    uint8_t channel = 0;
    uint16_t entity = 0;
    uint16_t soundnum = 0;
    bool largeEntity = false;
    bool largeSound = false;
    Position origin = {};
    uint32_t extraFlags = 0;  // bits without a field (0x200 loop ... 0x8000 no replace)
};
Bytes pextSound(const PextProtocol& protocol, const PextSound& fields);
// `temp_entity` kinds 5, 6, 9 and 13 with an extentity, and kinds 55 and 56.
Bytes tempEntityBeam(const PextProtocol& protocol, uint8_t kind, uint32_t entity, Position start, Position end);
Bytes tempEntityPrecipitation(const PextProtocol& protocol, uint8_t kind, Position min, Position max, Position dir,
                              uint16_t count, uint8_t color);

// The folder of the real recordings with the prefix.
std::string pextDemosDir();
bool havePextDemos();
// The *.dem files directly in that folder, by name; empty when it is missing.
std::vector<std::string> pextDemoNames();
std::string pextDemoPath(const std::string& name);

#define VISTRIM_SKIP_WITHOUT_PEXT_DEMOS()                                                            \
    do {                                                                                            \
        if (!::vistrim::test::havePextDemos())                                                      \
            GTEST_SKIP() << "the recordings with the extension prefix are missing: no folder "      \
                         << ::vistrim::test::pextDemosDir();                                        \
    } while (false)

}  // namespace vistrim::test
