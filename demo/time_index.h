// The time index "tmp.###" of -f and -o, and the frame-rate grouping of -f.
#pragma once

#include <cstdint>

#include "common/files.h"
#include "format/message_set.h"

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
    // With deltas a block's time is that of its first updateentities, which only a walk of its
    // messages finds. The index is made from the blocks' first bytes; when the pass meets the
    // first serverinfo with deltas, the index is made anew from that block on by a walk.
    bool indexWalked = false;
    bool walkPending = false;
    int64_t walkFrom = 0;         // where in the input the block of that serverinfo begins
    uint32_t walkFromMessage = 0;  // where the serverinfo begins in its block
    ProtocolState walkProtocol;   // the protocol the serverinfo was read in
};

inline constexpr const char* TimeIndexName = "tmp.###";

// Index entries besides a block's own time.
inline constexpr float IndexIntermission = -1.0f;
inline constexpr float IndexNoTime = 0.0f;
inline constexpr float IndexEnd = -2.0f;

// Reads the input's remaining blocks into "tmp.###", opens it for reading and
// puts the input back where it was; sets lastDemoTime and cutTime.
void buildTimeIndex(Pass& pass);
// Before a block's messages are walked, when -f is set and no merge is running.
void frameRateStep(Pass& pass);
// After a block's messages: counts the group down and sets mergeBlocks (walking the index first
// when that is pending).
void frameRateEndOfBlock(Pass& pass);
// Closes and deletes "tmp.###".
void closeTimeIndex(Pass& pass);
// At a serverinfo that gives deltas, read in the protocol before it, while the index has not
// been walked.
void noteDeltasForIndex(Pass& pass, const ProtocolState& before);
// At the end of that block, before any step reads the index's times (the first of the frame-rate
// and fade-out steps): the index is made anew from it on, following the protocol.
void walkTimeIndex(Pass& pass);

}  // namespace vistrim
