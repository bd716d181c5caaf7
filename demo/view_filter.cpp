#include "demo/view_filter.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "demo/pass_state.h"

namespace vistrim {

namespace {

constexpr double LimitBeforeIntermission = 80.0;
constexpr double LimitAfterIntermission = 90.0;
// |dx| + |dy| in raw coordinates (eighths of a unit) up to which an entity counts as close by.
constexpr int CloseBy = 600;

// Brings an angle below 180 degrees by whole turns; values below -180 stay as they are.
// The remainder is exact, and unlike subtracting 360 repeatedly it ends for any value.
double belowHalfTurn(double degrees) {
    if (degrees >= 180.0) degrees = std::fmod(degrees - 180.0, 360.0) - 180.0;
    return degrees;
}

// The direction from the view origin to an entity that far away, in degrees.
double directionTo(int16_t dx, int16_t dy) {
    if (dx == 0) return dy < 0 ? -90.0 : 90.0;
    double direction = std::atan(static_cast<double>(dy) / static_cast<double>(dx)) * 180.0 / std::numbers::pi;
    if (dx < 0) direction += 180.0;
    return direction;
}

int16_t rawCoordOr(const Message& message, Field field, int16_t absent) {
    return message.has(field) ? static_cast<int16_t>(message.rawCoord(field)) : absent;
}

}  // namespace

void prepareViewFilter(Pass& pass) {
    ViewFilterState& view = pass.state.view;
    view.baselines.reset(new BaselineEntry[BaselineTableSize]());
    view.baselines[1].brushModel = true;
}

void releaseViewFilter(Pass& pass) { pass.state.view.baselines.reset(); }

void followViewYaw(Pass& pass) {
    ViewFilterState& view = pass.state.view;
    const float cameraYaw = pass.header.viewAngles[1];
    if (pass.state.intermissionTime == 0.0f) {
        view.previousViewYaw = view.viewYaw;
        view.viewYaw = cameraYaw;
    } else if (cameraYaw != view.yawBeforeSetangle) {
        view.viewYaw = view.yawBeforeSetangle;
    } else {
        view.viewYaw = view.previousViewYaw;
    }
}

void viewFilterAtSetAngle(Pass& pass, const Message& message) {
    ViewFilterState& view = pass.state.view;
    view.yawBeforeSetangle = view.viewYaw;
    // The yaw read as unsigned, 0 up to a whole turn: a byte of 64 is 90 degrees. Exact.
    float yaw = message.real(Field::AngleY);
    view.viewYaw = yaw < 0.0f ? yaw + 360.0f : yaw;
}

void viewFilterAtBaseline(Pass& pass, const Message& message) {
    ViewFilterState& view = pass.state.view;
    if (!view.baselines) return;
    const int64_t entity = message.integer(Field::Entity);
    if (entity < 0 || entity >= BaselineTableSize) return;
    BaselineEntry& entry = view.baselines[static_cast<size_t>(entity)];
    // The player's entity keeps the flag it was given, so that it is never dropped.
    if (entity != 1) entry.brushModel = message.integer(Field::ModelIndex) <= pass.state.lastBrushModel;
    entry.baseX = static_cast<int16_t>(message.rawCoord(Field::OriginX));
    entry.baseY = static_cast<int16_t>(message.rawCoord(Field::OriginY));
}

void viewFilterAtEntityUpdate(Pass& pass, const Message& message) {
    PassState& state = pass.state;
    ViewFilterState& view = state.view;
    if (!view.baselines) return;
    if (pass.options.fovUntilIntermission && state.intermissionTime != 0.0f) return;
    const int64_t entity = message.integer(Field::Entity);
    if (entity == state.viewEntity) {
        view.viewOriginX = rawCoordOr(message, Field::OriginX, 0);
        view.viewOriginY = rawCoordOr(message, Field::OriginY, 0);
        return;
    }
    // The table has no room for higher entities; they are left alone.
    if (entity < 0 || entity >= BaselineTableSize) return;
    const BaselineEntry& entry = view.baselines[static_cast<size_t>(entity)];
    if (entry.brushModel) return;

    // Differences wrap around in 16 bits, as the coordinates do.
    const int16_t dx = static_cast<int16_t>(rawCoordOr(message, Field::OriginX, entry.baseX) - view.viewOriginX);
    const int16_t dy = static_cast<int16_t>(rawCoordOr(message, Field::OriginY, entry.baseY) - view.viewOriginY);
    if (std::abs(dx) + std::abs(dy) <= CloseBy) return;

    double difference = std::fabs(belowHalfTurn(directionTo(dx, dy)) - belowHalfTurn(view.viewYaw));
    if (difference > 180.0) difference = std::fabs(difference - 360.0);
    const double limit = state.intermissionTime == 0.0f ? LimitBeforeIntermission : LimitAfterIntermission;
    if (difference > limit) state.dropMessage = true;
}

}  // namespace vistrim
