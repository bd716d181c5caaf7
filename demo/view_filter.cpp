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
double directionTo(int64_t dx, int64_t dy) {
    if (dx == 0) return dy < 0 ? -90.0 : 90.0;
    double direction = std::atan(static_cast<double>(dy) / static_cast<double>(dx)) * 180.0 / std::numbers::pi;
    if (dx < 0) direction += 180.0;
    return direction;
}

int32_t rawCoordOr(const Message& message, Field field, int32_t absent) {
    return message.has(field) ? message.rawCoord(field) : absent;
}

// With 2-byte coordinates a difference wraps around in 16 bits, as the coordinates do; the
// wider forms reach past 16 bits, and their differences are taken whole.
int64_t offsetBetween(int32_t position, int32_t origin, const ProtocolState& protocol) {
    const int64_t offset = static_cast<int64_t>(position) - origin;
    return protocol.coord == CoordForm::Short ? static_cast<int16_t>(offset) : offset;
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
    entry.baseX = message.rawCoord(Field::OriginX);
    entry.baseY = message.rawCoord(Field::OriginY);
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

    const int32_t x = rawCoordOr(message, Field::OriginX, entry.baseX);
    const int32_t y = rawCoordOr(message, Field::OriginY, entry.baseY);
    const int64_t dx = offsetBetween(x, view.viewOriginX, message.protocol);
    const int64_t dy = offsetBetween(y, view.viewOriginY, message.protocol);
    if (std::llabs(dx) + std::llabs(dy) <= CloseBy) return;

    double difference = std::fabs(belowHalfTurn(directionTo(dx, dy)) - belowHalfTurn(view.viewYaw));
    if (difference > 180.0) difference = std::fabs(difference - 360.0);
    const double limit = state.intermissionTime == 0.0f ? LimitBeforeIntermission : LimitAfterIntermission;
    if (difference > limit) state.dropMessage = true;
}

}  // namespace vistrim
