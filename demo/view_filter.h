// The view filter of -v: drops updates of entities outside the horizontal field
// of view that are not close by. The yaw is followed in every run.
#pragma once

#include <cstdint>
#include <memory>

#include "listing/message_set.h"

namespace vistrim {

struct Pass;

// Positions are held in eighths of a unit, wide enough for every coordinate form.
struct BaselineEntry {
    int32_t baseX = 0;
    int32_t baseY = 0;
    bool brushModel = false;
};

inline constexpr int BaselineTableSize = 1024;

struct ViewFilterState {
    std::unique_ptr<BaselineEntry[]> baselines;  // only with -v
    float viewYaw = 0.0f;
    float previousViewYaw = 0.0f;
    float yawBeforeSetangle = 0.0f;
    int32_t viewOriginX = 0;
    int32_t viewOriginY = 0;
};

void prepareViewFilter(Pass& pass);
void releaseViewFilter(Pass& pass);
// At the start of every block, before its messages are walked.
void followViewYaw(Pass& pass);
void viewFilterAtSetAngle(Pass& pass, const Message& message);
// spawnbaseline and spawnbaseline2.
void viewFilterAtBaseline(Pass& pass, const Message& message);
// May drop the update (sets the pass's dropMessage).
void viewFilterAtEntityUpdate(Pass& pass, const Message& message);

}  // namespace vistrim
