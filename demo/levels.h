// The levels of a demo that holds several, as a run through a whole episode often is: a
// serverinfo in a later block than the last one starts the next level. Each level's time is
// the one a demo holding that level alone would end at, for --splits; --split cuts its parts there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "demo/run_options.h"

namespace vistrim {

struct Pass;

// A block belongs to the level of the last serverinfo before it or in it, so the messages of a
// block count for its level only once the block is walked: the fields of the level are those of
// its blocks before the one being walked, beside what that block has shown so far.
struct LevelState {
    int32_t number = 1;
    int32_t serverInfoBlock = -1;  // the block of the last serverinfo walked
    // The current and end-of-play times of a demo holding the level alone (0 while none).
    float currentTime = 0.0f;
    float endOfPlayTime = 0.0f;
    // The end-of-play messages of the block being walked: those before its first time message
    // take the level's time so far, which a new level in the same block sets back to 0.
    bool endOfPlayBeforeTime = false;
    float endOfPlayAfterTime = 0.0f;
    long double totalMilliseconds = 0.0L;  // of the levels before
    float lastBlockAngles[3] = {0.0f, 0.0f, 0.0f};  // the camera of the last block walked
};

struct FinishedLevel {
    int32_t number = 1;
    std::string mapName;
    long double milliseconds = 0.0L;
    long double totalMilliseconds = 0.0L;  // of this level and those before
};

// True when the options need the levels followed: --splits, --split, --trace, or -s kept as data.
bool followsLevels(const RunOptions& options);

// At a serverinfo, before its scan takes the next map name: the level that ends here, if one does.
std::optional<FinishedLevel> levelEndingAt(Pass& pass);
// At an intermission, finale or id 34.
void levelsAtEndOfPlay(Pass& pass);
// After each block.
void levelsAtEndOfBlock(Pass& pass);
// At the end of the file: the last level.
FinishedLevel lastLevel(Pass& pass);

// The --splits line of the level, or its figures in the kept report.
void reportSplit(Pass& pass, const FinishedLevel& level);

}  // namespace vistrim
