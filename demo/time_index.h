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
    int32_t indexPosition = 0;   // byte offset of the next entry to read, counted from block 0
    uint16_t groupCount = 0;     // input blocks still to go into the current output block
    float lastDemoTime = 0.0f;
    float cutTime = 0.0f;
    bool cutFixed = false;       // the intermission has set cutTime
    // With deltas a block's time is that of its first updateentities, which only a walk of its
    // messages finds. The index is made from the blocks' first bytes; when the pass meets the
    // first serverinfo with deltas, the index is made anew from that block on by a walk.
    bool indexWalked = false;
    bool walkPending = false;
    int32_t indexBase = 0;       // the block of the index file's first entry
    int64_t blockStart = 0;      // where the block being walked begins in the input
    ProtocolState blockProtocol;  // the protocol it begins in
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
// After a block's messages: counts the group down and sets mergeBlocks.
void frameRateEndOfBlock(Pass& pass);
// Closes and deletes "tmp.###".
void closeTimeIndex(Pass& pass);
// Before a block is read: where it begins and in what protocol.
void noteBlockStart(Pass& pass);
// At a serverinfo that gives deltas, while the index has not been walked.
void noteDeltasForIndex(Pass& pass);
// At the end of that block: the index is made anew from it on, following the protocol.
void walkTimeIndex(Pass& pass);

}  // namespace vistrim
