// The state of one demo's conversion into a plain protocol: the protocol it is read in and the
// one it is written in, and what the plain forms of the current level need of all that came
// before: entities, baselines, stats, the players' settings, and the frame being assembled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/losses.h"
#include "format/demo_file.h"
#include "format/entity_state.h"
#include "format/message_set.h"
#include "format/plain_update.h"

namespace vistrim {

// What the target's readers accept (the recent plain engines'): beyond these a value changes
// what happens, and the conversion is refused.
struct TargetLimits {
    uint32_t names = 255;          // model names, and sound names, in a serverinfo
    uint32_t modelNumber = 255;    // the largest model number in a message
    uint32_t soundNumber = 255;
    uint32_t entityNumber = 32767; // read as a signed short
    uint32_t statics = 4096;
    uint32_t maxClients = 16;
    uint32_t block = 64000;        // the longest payload a reader reads
};
TargetLimits limitsOf(uint32_t protocol);

// What the converter does with a message of each id, in the current pair of protocols.
enum class Action : uint8_t {
    Copy,         // the same bytes in both
    Drop,         // no plain form
    Rewrite,      // its fields written again in the target's layout
    Stat,         // a stat: into the table, and written where a plain client keeps it
    Time,
    StuffText,
    ServerInfo,
    Version,
    SetView,
    LightStyle,
    PlayerSlot,   // updatename, updatefrags, updatecolors
    ClientData,
    EntityUpdate,
    Baseline,     // spawnbaseline and spawnbaseline2
    Static,       // spawnstatic and spawnstatic2
    Baseline3,
    Static3,
    Entities,     // updateentities
    BonusFlash,
    LocalSound,
    TempEntity,
    Sound,
    StaticSound,
};

// Where the update of one entity stands in a frame's entity updates.
struct FrameSegment {
    uint32_t number = 0;
    uint32_t offset = 0;
    uint8_t length = 0;
};

// One block of the output, converted from one block of the input.
struct ConvertedBlock {
    BlockHeader header;            // the input block's camera angles
    std::vector<uint8_t> bytes;
    bool holdsFrame = false;       // a frame's time, clientdata and entities are in it
    bool hadPayload = false;       // the input block was not empty
    bool copied = false;           // its level is copied as it stands
    int32_t inputBlock = 0;
    ProtocolState targetAtStart;   // the output's protocol where the block begins
};

// The frame that an updateentities began, whose time, clientdata and entity updates go into its
// block when it ends.
struct OpenFrame {
    bool open = false;
    float time = 0.0f;
    ConvertedBlock* block = nullptr;  // the output block it goes into
    size_t at = 0;                    // where in that block
};

struct PlayerSettings {
    std::string name;
    int32_t top = 0;
    int32_t bottom = 0;
};

// The update last written for an entity (none for one not shown), kept while neither its state nor
// its baseline changes, nor whether it is the view entity.
struct CachedUpdate {
    bool valid = false;
    bool view = false;
    uint32_t stateRevision = 0;
    uint32_t baselineRevision = 0;
    uint8_t length = 0;
    uint8_t bytes[MaxPlainUpdate] = {};
    // The place it was written with, and its bits in the target's forms.
    bool placed = false;
    float origin[3] = {};
    float angles[3] = {};
    uint32_t originBits[3] = {};
    uint32_t angleBits[3] = {};
};

struct ConversionState {
    std::string path;             // the input's name, for the messages
    uint32_t targetProtocol = 15;
    LossCounts* losses = nullptr;  // where the losses are counted
    int32_t inputBlock = 0;        // the input block being converted

    ProtocolState source;          // the input's protocol, as every reader of it follows it
    ProtocolState target;          // the output's
    bool identity = false;         // the level is in the target protocol already: copied as it stands
    TargetLimits limits;
    StepForm coordForm;            // the target's forms
    StepForm angleForm;
    SkipTable skip;                // for the source
    Action actions[256] = {};
    bool stops[256] = {};          // the ids whose action is not a copy

    // With deltas: every entity as the deltas build it, and its plain baseline as the reader of
    // the output decodes it.
    EntityModel entities;
    std::vector<PlainEntity> baselines;
    std::vector<uint32_t> baselineRevisions;
    std::vector<CachedUpdate> updates;
    // Without deltas, from protocol 666 or 999 to 15: each entity's baseline alpha.
    std::vector<uint8_t> baselineAlpha;
    // The entity updates of the last frame, which the next one repeats, with each entity's updates
    // written again where they changed; and where in them each entity's update stands.
    std::vector<uint8_t> frameEntities;
    std::vector<FrameSegment> frameSegments;
    std::vector<int32_t> segmentOf;  // by entity number: the index in frameSegments, -1 for none
    bool entitiesChanged = true;     // the frame must be made anew: a baseline or the view entity changed
    // With prediction info: the stats, and the clientdata they last made.
    float statValues[256] = {};
    int32_t statIntegers[256] = {};
    PlainPlayer player;
    bool playerWritten = false;
    bool statsChanged = true;          // since the clientdata was last made
    uint16_t playerView = 0;           // the view entity it was made from, and that entity's revision
    uint32_t playerViewRevision = 0;
    uint8_t playerBytes[MaxPlainClientData] = {};
    uint8_t playerLength = 0;

    uint16_t viewEntity = 0;
    uint8_t maxClients = 16;
    bool missionPack = false;      // the game directory reads the weapon byte as a bit number
    PlayerSettings players[16];
    uint32_t statics = 0;
    OpenFrame frame;
    std::vector<uint8_t> scratch;  // a frame being assembled
    Message message;               // the message being converted, kept so that it is not made anew for each block
    std::vector<uint8_t> encoded;  // a message being written again, MessageRoom bytes once used
};

// The most bytes a message written again can take.
inline constexpr size_t MessageRoom = 65536;

void countLoss(ConversionState& state, Loss loss, uint64_t count = 1);

// Ends the conversion of the demo: "vistrim: cannot convert NAME to protocol N: block B: " and what.
struct ConversionRefused {
    std::string message;
};
[[noreturn]] void refuse(const ConversionState& state, const std::string& what);
// The refusals of a number beyond its limit: "WHAT N: protocol P holds at most LIMIT".
[[noreturn]] void refuseNumber(const ConversionState& state, const std::string& what, uint64_t number,
                               uint64_t limit);
// A model, sound or entity number checked against the target's limit.
void checkModel(const ConversionState& state, uint32_t model);
void checkSound(const ConversionState& state, uint32_t sound);
void checkEntity(const ConversionState& state, uint32_t entity);
// A coordinate in the target's form, as its steps (refused when the form cannot hold it) or as
// its wire bits; counted when rounded.
int64_t targetCoordSteps(ConversionState& state, float value);
uint32_t targetCoord(ConversionState& state, float value);
// An angle in the target's form, as its steps or its wire bits; counted when rounded.
int64_t targetAngleSteps(ConversionState& state, float degrees);
uint32_t targetAngle(ConversionState& state, float degrees);

}  // namespace vistrim
