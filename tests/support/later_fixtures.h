// Encoders for demos of protocols 666 and 999: the messages whose layouts differ from
// protocol 15 and the ids the later protocols added, written field by field in the coordinate
// and angle forms of the protocol, and the folder of the real later recordings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "format/message_set.h"
#include "tests/support/demo_builder.h"

namespace vistrim::test {

// The protocol a built demo is recorded in: 666, or 999 with its protocol flags (or 15, for the
// ids that every protocol shares). The flags of 999 give the coordinate form (0x80 a long of
// sixteenths, 0x10 a float, 0x08 a short of units and a byte of 255ths, none a short of eighths)
// and the angle form (0x02 a short, 0x04 a float, none a byte).
struct LaterProtocol {
    std::string name;  // for test names
    int32_t version = 666;
    uint32_t protocolflags = 0;  // written only for 999
};
inline const LaterProtocol Protocol15{"p15", 15, 0};
inline const LaterProtocol Protocol666{"p666", 666, 0};
inline const LaterProtocol Protocol999Flags0{"p999_flags_0", 999, 0};
inline const LaterProtocol Protocol999Flags82{"p999_flags_82", 999, 0x82};
inline const LaterProtocol Protocol999Flags10{"p999_flags_10", 999, 0x10};

// Readable test parameters in GoogleTest.
void PrintTo(const LaterProtocol& protocol, std::ostream* out);

// The bytes of one coordinate in the protocol: 2, 3 in the 24-bit form, 4 in the long and float forms.
size_t coordSize(const LaterProtocol& protocol);
// The state the program's walker is in after a serverinfo of the protocol.
ProtocolState protocolOf(const LaterProtocol& protocol);

// A position in eighths of a unit and angles in 256ths of a turn (64 is 90 degrees), the
// units of protocol 15, whatever the wire form; the finer forms take fractions of them.
struct Position {
    double x = 0;
    double y = 0;
    double z = 0;
};
struct Turn {
    double x = 0;
    double y = 0;
    double z = 0;
};
// A position given in map units.
Position inMapUnits(double x, double y, double z);

// A coordinate and an angle are rounded to the nearest step of the form; a 2-byte coordinate
// that does not fit fails the test.
void appendCoord(Bytes& out, const LaterProtocol& protocol, double eighths);
void appendAngle(Bytes& out, const LaterProtocol& protocol, double turn256);

// `serverinfo` with maxclients 1 and multi 0; protocol 999 gets its protocol flags.
Bytes laterServerinfo(const LaterProtocol& protocol, const std::string& level, const std::vector<std::string>& models,
                      const std::vector<std::string>& sounds);

struct LaterSound {
    std::optional<uint8_t> vol = {};          // flag 0x01
    std::optional<uint8_t> attenuation = {};  // flag 0x02
    uint8_t channel = 0;
    uint16_t entity = 0;
    uint16_t soundnum = 0;
    bool largeEntity = false;  // flag 0x08: a word entity and a channel byte, else the channel and entity word
    bool largeSound = false;   // flag 0x10: a word sound number, else a byte
    Position origin = {};
    uint8_t extraFlags = 0;    // bits without a field (0x04, 0x20 to 0x80)
};
Bytes laterSound(const LaterProtocol& protocol, const LaterSound& fields);

// The protocol-15 fields, then the extension bytes; the third and fourth flags bytes are
// written whenever an extension byte of theirs is present.
struct LaterClientData {
    ClientData base = {};  // base.flags holds bits 0 to 14
    std::optional<uint8_t> weaponmodel2 = {};
    std::optional<uint8_t> armorvalue2 = {};
    std::optional<uint8_t> currentammo2 = {};
    std::optional<uint8_t> ammo_shells2 = {};
    std::optional<uint8_t> ammo_nails2 = {};
    std::optional<uint8_t> ammo_rockets2 = {};
    std::optional<uint8_t> ammo_cells2 = {};
    std::optional<uint8_t> weaponframe2 = {};
    std::optional<uint8_t> weaponalpha = {};
};
Bytes laterClientdata(const LaterClientData& fields);

// Baselines and statics. spawnbaseline (22) and spawnstatic (20) write the model and frame as
// bytes; spawnbaseline2 (42) and spawnstatic2 (43) write them as words when their flags say so.
struct LaterBaseline {
    uint16_t modelindex = 0;
    uint16_t frame = 0;
    uint8_t colormap = 0;
    uint8_t skin = 0;
    Position origin = {};
    Turn angles = {};
    bool largeModel = false;               // flag 0x01
    bool largeFrame = false;               // flag 0x02
    std::optional<uint8_t> alpha = {};     // flag 0x04
    std::optional<uint8_t> scale = {};     // flag 0x08
};
Bytes laterSpawnbaseline(const LaterProtocol& protocol, uint16_t entity, const LaterBaseline& fields);
Bytes laterSpawnstatic(const LaterProtocol& protocol, const LaterBaseline& fields);
Bytes spawnbaseline2(const LaterProtocol& protocol, uint16_t entity, const LaterBaseline& fields);
Bytes laterSpawnstatic2(const LaterProtocol& protocol, const LaterBaseline& fields);

Bytes laterSpawnstaticsound(const LaterProtocol& protocol, Position origin, uint8_t soundnum, uint8_t vol,
                            uint8_t attenuation);
Bytes spawnstaticsound2(const LaterProtocol& protocol, Position origin, uint16_t soundnum, uint8_t vol,
                        uint8_t attenuation);

Bytes laterSetangle(const LaterProtocol& protocol, Turn angles);
Bytes laterParticle(const LaterProtocol& protocol, Position origin, int8_t velX, int8_t velY, int8_t velZ,
                    uint8_t count, uint8_t color);
Bytes laterDamage(const LaterProtocol& protocol, uint8_t save, uint8_t take, Position origin);

// `temp_entity` with positions in the protocol's form: the kinds with a single origin, the beams
// (an entity and the two ends), and kind 12 (an origin and a colour range), which protocol 15
// does not know.
Bytes laterTempEntity(const LaterProtocol& protocol, uint8_t kind, Position origin);
Bytes laterTempEntity(const LaterProtocol& protocol, uint8_t kind, uint16_t entity, Position start, Position end);
Bytes laterTempEntity(const LaterProtocol& protocol, uint8_t kind, Position origin, uint8_t colorStart,
                      uint8_t colorLength);

// One entity update; the flags follow from the fields present, with the second, third and
// fourth flags bytes whenever a bit of theirs is set. An entity above 255 is a word.
struct LaterUpdate {
    uint16_t entity = 0;
    std::optional<uint8_t> modelindex = {};
    std::optional<uint8_t> frame = {};
    std::optional<uint8_t> colormap = {};
    std::optional<uint8_t> skin = {};
    std::optional<uint8_t> effects = {};
    std::optional<double> origin_x = {};
    std::optional<double> angles_1 = {};
    std::optional<double> origin_y = {};
    std::optional<double> angles_2 = {};
    std::optional<double> origin_z = {};
    std::optional<double> angles_3 = {};
    std::optional<uint8_t> alpha = {};
    std::optional<uint8_t> scale = {};
    std::optional<uint8_t> frame2 = {};
    std::optional<uint8_t> modelindex2 = {};
    std::optional<uint8_t> lerpfinish = {};
    uint32_t extraFlags = 0;  // bits without a field (0x0020, 0x200000, 0x800000, 0x01000000 ...)
};
Bytes laterUpdateentity(const LaterProtocol& protocol, const LaterUpdate& fields);

// The ids the later protocols added, whose layouts hold no coordinate.
Bytes skybox(const std::string& name);
Bytes bonusflash();
Bytes fog(uint8_t density, uint8_t red, uint8_t green, uint8_t blue, int16_t hundredths);
Bytes achievement(const std::string& name);
// Flag 0x10 makes the sound number a word.
Bytes localsound(uint8_t flags, uint16_t soundnum);

// The folder of the real recordings of protocols 666 and 999.
std::string laterDemosDir();
bool haveLaterDemos();
// The *.dem files directly in that folder, by name; empty when it is missing.
std::vector<std::string> laterDemoNames();
std::string laterDemoPath(const std::string& name);

#define VISTRIM_SKIP_WITHOUT_LATER_DEMOS()                                                           \
    do {                                                                                            \
        if (!::vistrim::test::haveLaterDemos())                                                     \
            GTEST_SKIP() << "the later-protocol recordings are missing: no folder "                 \
                         << ::vistrim::test::laterDemosDir();                                       \
    } while (false)

}  // namespace vistrim::test
