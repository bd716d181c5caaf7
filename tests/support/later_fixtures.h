// Encoders for demos of protocols 666 and 999: the messages whose layouts differ from
// protocol 15, written field by field in the coordinate and angle forms of the protocol,
// and the folder of the real later recordings.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"

namespace vistrim::test {

// The protocol a built demo is recorded in: 666, or 999 with its protocol flags (or 15, for the
// ids that every protocol shares). The flags of 999 give the coordinate form (0x80 a long of
// sixteenths, 0x10 a float, none a short of eighths) and the angle form (0x02 a short, none a byte).
struct LaterProtocol {
    std::string name;  // for test names
    int32_t version = 666;
    uint32_t protocolflags = 0;  // written only for 999
};
inline const LaterProtocol Protocol666{"p666", 666, 0};
inline const LaterProtocol Protocol999Flags0{"p999_flags_0", 999, 0};
inline const LaterProtocol Protocol999Flags82{"p999_flags_82", 999, 0x82};
inline const LaterProtocol Protocol999Flags10{"p999_flags_10", 999, 0x10};

// Readable test parameters in GoogleTest.
void PrintTo(const LaterProtocol& protocol, std::ostream* out);

// Whether positions of the protocol reach past 16 bits of eighths (4-byte coordinates).
bool wideCoords(const LaterProtocol& protocol);

// A position in eighths of a unit, whatever the wire form.
struct Position {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
};
// Angles in 256ths of a turn (64 is 90 degrees), exact in every angle form.
struct Turn {
    int8_t x = 0;
    int8_t y = 0;
    int8_t z = 0;
};

// A 2-byte coordinate that does not fit fails the test.
void appendCoord(Bytes& out, const LaterProtocol& protocol, int32_t eighths);
void appendAngle(Bytes& out, const LaterProtocol& protocol, int8_t turn256);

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
// bytes; spawnbaseline2 (42) writes them as words when their flags say so.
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

Bytes laterSpawnstaticsound(const LaterProtocol& protocol, Position origin, uint8_t soundnum, uint8_t vol,
                            uint8_t attenuation);
Bytes spawnstaticsound2(const LaterProtocol& protocol, Position origin, uint16_t soundnum, uint8_t vol,
                        uint8_t attenuation);

Bytes laterSetangle(const LaterProtocol& protocol, Turn angles);

// One entity update; the flags follow from the fields present, with the second, third and
// fourth flags bytes whenever a bit of theirs is set. An entity above 255 is a word.
struct LaterUpdate {
    uint16_t entity = 0;
    std::optional<uint8_t> modelindex = {};
    std::optional<uint8_t> frame = {};
    std::optional<uint8_t> colormap = {};
    std::optional<uint8_t> skin = {};
    std::optional<uint8_t> effects = {};
    std::optional<int32_t> origin_x = {};
    std::optional<int8_t> angles_1 = {};
    std::optional<int32_t> origin_y = {};
    std::optional<int8_t> angles_2 = {};
    std::optional<int32_t> origin_z = {};
    std::optional<int8_t> angles_3 = {};
    std::optional<uint8_t> alpha = {};
    std::optional<uint8_t> scale = {};
    std::optional<uint8_t> frame2 = {};
    std::optional<uint8_t> modelindex2 = {};
    std::optional<uint8_t> lerpfinish = {};
    uint32_t extraFlags = 0;  // bits without a field (0x0020, 0x200000, 0x01000000 ...)
};
Bytes laterUpdateentity(const LaterProtocol& protocol, const LaterUpdate& fields);

// The folder of the real recordings of protocols 666 and 999.
std::string laterDemosDir();
bool haveLaterDemos();

#define VISTRIM_SKIP_WITHOUT_LATER_DEMOS()                                                           \
    do {                                                                                            \
        if (!::vistrim::test::haveLaterDemos())                                                     \
            GTEST_SKIP() << "the later-protocol recordings are missing: no folder "                 \
                         << ::vistrim::test::laterDemosDir();                                       \
    } while (false)

}  // namespace vistrim::test
