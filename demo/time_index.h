// The time index "tmp.###" of -f and -o, and the frame-rate grouping of -f.
#pragma once

#include <cstdint>

#include "common/files.h"

namespace vistrim {

struct Pass;

struct TimingState {
    InputFile index;             // "tmp.###", open for reading during the block loop
    bool indexBuilt = false;
    int32_t indexPosition = 0;   // byte offset of the next entry to read
    uint16_t groupCount = 0;     // input blocks still to go into the current output block
    float lastDemoTime = 0.0f;
    float cutTime = 0.0f;
    bool cutFixed = false;       // the intermission has set cutTime
};

inline constexpr const char* TimeIndexName = "tmp.###";

// Index entries besides a block's own time.
inline constexpr float IndexIntermission = -1.0f;
inline constexpr float IndexNoTime = 0.0f;
inline constexpr float IndexEnd = -2.0f;

// Reads the input's remaining blocks into "tmp.###", opens it for reading and
// puts the input back where it was; sets lastDemoTime and cutTime. Every block is walked,
// following the protocol from the state the pass stands in, so that each entry holds the time
// the pass will find for its block.
void buildTimeIndex(Pass& pass);
// Before a block's messages are walked, when -f is set and no merge is running.
void frameRateStep(Pass& pass);
// After a block's messages: counts the group down and sets mergeBlocks.
void frameRateEndOfBlock(Pass& pass);
// Closes and deletes "tmp.###".
void closeTimeIndex(Pass& pass);

}  // namespace vistrim
