// The time index "tmp.###" of -f and -o, and the frame-rate grouping of -f.
#pragma once

#include <cstdint>

#include "common/files.h"

namespace vistrim {

struct Pass;

struct TimingState {
    InputFile index;             // "tmp.###", open for reading during the block loop
    bool indexBuilt = false;
    int32_t indexPosition = 0;
    uint16_t groupCount = 0;
    float lastDemoTime = 0.0f;
    float cutTime = 0.0f;
};

inline constexpr const char* TimeIndexName = "tmp.###";

void buildTimeIndex(Pass& pass);
// Before a block's messages are walked, when -f is set and no merge is running.
void frameRateStep(Pass& pass);
// After a block's messages: counts the group down and sets mergeBlocks.
void frameRateEndOfBlock(Pass& pass);
void closeTimeIndex(Pass& pass);

}  // namespace vistrim
