// A time range keeps each level whole or not at all in its sign-on: the sign-on blocks of a
// level after the first (from its serverinfo to the block that brings signonnum 3), and its
// blocks before 1.4 seconds, are held back until the level keeps a block in the range, and are
// written ahead of it then; a level that keeps none is left out whole.
#pragma once

#include <cstdint>
#include <vector>

namespace vistrim {

struct Pass;

struct LevelHold {
    int32_t serverInfoBlock = -1;  // the block of the last serverinfo walked
    bool laterLevel = false;       // a serverinfo has started a level after the first
    bool signOn = false;           // the block being walked belongs to its level's sign-on
    bool signOnEnds = false;       // ... and brought signonnum 3, or the first entities of a frame
    bool levelKept = false;        // the level has written a block in the range
    std::vector<uint8_t> held;     // the blocks held back, as they will be written
};

// At a serverinfo: what the level before held back goes, and the next level's sign-on begins.
void holdAtServerInfo(Pass& pass);
// At signonnum 3, and at the entities of a frame, which no sign-on holds: the sign-on ends
// with the block being walked.
inline void holdAtSignOnEnd(LevelHold& hold) { hold.signOnEnds = true; }
// Writes the block to the output, or holds it back while its level has kept nothing in the
// range; a block written for its time in the range writes what was held back first.
void writeOrHold(Pass& pass, bool inRange);
// After the write rule.
void holdAtEndOfBlock(Pass& pass);

}  // namespace vistrim
