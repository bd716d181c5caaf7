// The view filter of -v: drops updates of entities outside the horizontal field
// of view that are not close by. The yaw is followed in every run.
#pragma once

#include <cstdint>
#include <memory>

#include "listing/message_set.h"

namespace vistrim {

struct Pass;

struct BaselineEntry {
    int16_t baseX = 0;
    int16_t baseY = 0;
    bool brushModel = false;
};

inline constexpr int BaselineTableSize = 1024;

struct ViewFilterState {
    std::unique_ptr<BaselineEntry[]> baselines;  // only with -v
    float viewYaw = 0.0f;
    float previousViewYaw = 0.0f;
    float yawBeforeSetangle = 0.0f;
    int16_t viewOriginX = 0;
    int16_t viewOriginY = 0;
};

void prepareViewFilter(Pass& pass);
void releaseViewFilter(Pass& pass);
// At the start of every block, before its messages are walked.
void followViewYaw(Pass& pass);
void viewFilterAtSetAngle(Pass& pass, const Message& message);
void viewFilterAtBaseline(Pass& pass, const Message& message);
// May drop the update (sets the pass's dropMessage).
void viewFilterAtEntityUpdate(Pass& pass, const Message& message);

}  // namespace vistrim
