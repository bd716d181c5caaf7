#include "demo/levels.h"

#include "common/text_output.h"
#include "demo/json_report.h"
#include "demo/pass_state.h"
#include "demo/run_stats.h"
#include "listing/value_formats.h"

namespace vistrim {

namespace {

// The time a demo holding the level alone ends at, as its end report counts it.
FinishedLevel finishLevel(Pass& pass) {
    LevelState& level = pass.state.levels;
    FinishedLevel finished;
    finished.number = level.number;
    finished.mapName = pass.state.mapName;
    // Zero stands for no end of play seen; the level then ends at its last known time.
    float end = level.endOfPlayTime != 0.0f ? level.endOfPlayTime : level.currentTime;
    finished.milliseconds = wholeMilliseconds(end);
    level.totalMilliseconds += finished.milliseconds;
    finished.totalMilliseconds = level.totalMilliseconds;
    return finished;
}

std::string padRight(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

bool followsLevels(const RunOptions& options) {
    return options.printSplits || options.splitLevels || options.trace || (options.json && options.printStats);
}

std::optional<FinishedLevel> levelEndingAt(Pass& pass) {
    PassState& state = pass.state;
    LevelState& level = state.levels;
    // With serverinfos in blocks 0, 0 and 500, just the third ends a level: the first has none
    // before it and the second shares its block.
    const bool ends = state.serverInfoSeen && level.serverInfoBlock != state.blockCount;
    level.serverInfoBlock = state.blockCount;
    if (!ends) return std::nullopt;
    // Must come before the resets below, which wipe the number and times it reads.
    FinishedLevel finished = finishLevel(pass);
    level.number += 1;
    level.currentTime = 0.0f;
    level.endOfPlayTime = 0.0f;
    return finished;
}

void levelsAtEndOfPlay(Pass& pass) {
    PassState& state = pass.state;
    LevelState& level = state.levels;
    // Before the block's first time message the level's own time is still that of earlier blocks,
    // so a flag is enough; after it, the first end of play in the block fixes the time.
    if (!state.timeInBlock) {
        level.endOfPlayBeforeTime = true;
    } else if (level.endOfPlayAfterTime == 0.0f) {
        level.endOfPlayAfterTime = state.currentTime;
    }
}

void levelsAtEndOfBlock(Pass& pass) {
    PassState& state = pass.state;
    LevelState& level = state.levels;
    // As a demo of the level alone would take them in order: an end-of-play time once set stays.
    if (level.endOfPlayBeforeTime && level.endOfPlayTime == 0.0f) level.endOfPlayTime = level.currentTime;
    if (level.endOfPlayTime == 0.0f) level.endOfPlayTime = level.endOfPlayAfterTime;
    if (state.timeInBlock) level.currentTime = state.currentTime;
    level.endOfPlayBeforeTime = false;
    level.endOfPlayAfterTime = 0.0f;
    for (int i = 0; i < 3; ++i) level.lastBlockAngles[i] = pass.header.viewAngles[i];
}

FinishedLevel lastLevel(Pass& pass) { return finishLevel(pass); }

void reportSplit(Pass& pass, const FinishedLevel& level) {
    if (pass.report) {
        LevelReport& kept = pass.report->level(level.number);
        kept.mapName = level.mapName;
        kept.time = fixedDecimals(level.milliseconds / 1000.0L, 3);
        kept.total = fixedDecimals(level.totalMilliseconds / 1000.0L, 3);
        return;
    }
    TextOutput& out = pass.out;
    // A blank after "split" whatever the number's digits; up to 99 the columns stand one below
    // the other, and a longer number moves the rest of its line along.
    std::string number = std::to_string(level.number);
    out.put("split ");
    out.put(std::string(number.size() < 2 ? 2 - number.size() : 0, ' ') + number);
    out.put("  ");
    out.put(padRight(level.mapName, 8));
    out.put(" ");
    out.put(fixedDecimals(level.milliseconds / 1000.0L, 3, 9));
    out.put(" ");
    out.line(fixedDecimals(level.totalMilliseconds / 1000.0L, 3, 10));
}

}  // namespace vistrim
