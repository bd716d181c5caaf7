#include "demo/view_filter.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <utility>

#include "common/floats.h"
#include "demo/pass_state.h"

namespace vistrim {

namespace {

constexpr double Limits[2] = {80.0, 90.0};  // before and after the intermission
// |dx| + |dy| in raw coordinates (eighths of a unit) up to which an entity counts as close by.
constexpr int CloseBy = 600;

// Brings an angle below 180 degrees by whole turns; values below -180 stay as they are.
// The remainder is exact, and unlike subtracting 360 repeatedly it ends for any value.
double belowHalfTurn(double degrees) {
    if (degrees >= 180.0) degrees = std::fmod(degrees - 180.0, 360.0) - 180.0;
    return degrees;
}

// The direction from the view origin to an entity that far away, in degrees, -90 up to 270.
double directionTo(int64_t dx, int64_t dy) {
    if (dx == 0) return dy < 0 ? -90.0 : 90.0;
    double direction = std::atan(static_cast<double>(dy) / static_cast<double>(dx)) * 180.0 / std::numbers::pi;
    if (dx < 0) direction += 180.0;
    return direction;
}

bool outsideByFormula(double halfTurnYaw, double limit, int64_t dx, int64_t dy) {
    double direction = directionTo(dx, dy);
    // belowHalfTurn for a direction below 540: the remainder of a value below 360 is the value.
    if (direction >= 180.0) direction = (direction - 180.0) - 180.0;
    double difference = std::fabs(direction - halfTurnYaw);
    if (difference > 180.0) difference = std::fabs(difference - 360.0);
    return difference > limit;
}

// Why the edges decide as the formula does. Let θ be the true direction of (dx, dy), b the
// yaw below a half turn (a double, the same for both) and L the limit.
// - For b in [-360, 180) and a direction a in [-180, 180), |a - b| < 540, and the folded
//   difference is the distance from a to b around the circle, which a whole turn added to a
//   leaves as it is. The formula's a is θ within 1e-13 degrees (the quotient and the arc
//   tangent are right to an ulp, each later step adds half an ulp of a value below 512, and
//   the reduction is exact); its difference and fold add less than 1e-13. So its difference
//   is the true distance from θ to b within 1e-12 degrees.
// - The edge vectors are within 1e-14 of the unit vectors at b - L and b + L in each
//   component: the radians, the cosine and the sine are right to an ulp or two, and turning
//   that direction by the limit adds a few ulps more.
//   With N = |dx| + |dy| < 2^33, converted exactly and never below the length r of (dx, dy),
//   the cross products come out within 1e-14 N of s1 = r sin(θ - b + L) and
//   s2 = r sin(b + L - θ).
// - Past the guard of 2^-30 N the true sine is beyond 9e-10 in size, so θ - b lies more than
//   9e-10 radians (5e-8 degrees) away from both edges. Both positive puts θ inside the view
//   (for L up to 90 degrees the two half-planes meet in the view's sector alone), within the
//   limit by that margin; one negative puts it outside by that margin. Either margin dwarfs
//   the formula's 1e-12, so the formula decides the same.
constexpr double EdgeGuard = 0x1p-30;
// The cosine and sine of each limit, to the nearest double.
constexpr double LimitCos[2] = {0.17364817766693034885, 0.0};
constexpr double LimitSin[2] = {0.98480775301220805936, 1.0};

inline ViewSide sideOfEdges(const ViewAim& aim, int limit, int64_t dx, int64_t dy) {
    if (!aim.edgesHold) return aim.anywhere[limit];
    const double x = static_cast<double>(dx);
    const double y = static_cast<double>(dy);
    const double guard = EdgeGuard * static_cast<double>(std::llabs(dx) + std::llabs(dy));
    const double fromLow = aim.lowX[limit] * y - aim.lowY[limit] * x;
    const double toHigh = aim.highY[limit] * x - aim.highX[limit] * y;
    if (fromLow > guard && toHigh > guard) return ViewSide::Inside;
    if (fromLow < -guard || toHigh < -guard) return ViewSide::Outside;
    return ViewSide::Close;
}

inline bool outsideOf(const ViewAim& aim, int limit, int64_t dx, int64_t dy) {
    switch (sideOfEdges(aim, limit, dx, dy)) {
        case ViewSide::Inside: return false;
        case ViewSide::Outside: return true;
        case ViewSide::Close: [[unlikely]] break;
    }
    return outsideByFormula(aim.yaw, Limits[limit], dx, dy);
}

}  // namespace

void aimView(ViewAim& aim, float yaw) {
    aim.yawBits = floatBits(yaw);
    aim.yaw = belowHalfTurn(yaw);
    // Below -360 the fold no longer measures around the circle: such yaws are left to the
    // formula. A NaN yaw (or one of minus infinity) compares alike with every direction, so
    // the formula's answer for one direction is its answer for all.
    aim.edgesHold = aim.yaw >= -360.0 && aim.yaw < 180.0;
    for (int i = 0; i < 2; ++i) {
        aim.anywhere[i] = ViewSide::Close;
        if (!std::isfinite(aim.yaw)) {
            aim.anywhere[i] = outsideByFormula(aim.yaw, Limits[i], 1, 0) ? ViewSide::Outside : ViewSide::Inside;
        }
    }
    if (!aim.edgesHold) return;
    const double radians = aim.yaw * (std::numbers::pi / 180.0);
    const double aheadX = std::cos(radians);
    const double aheadY = std::sin(radians);
    // The edges are the view's direction turned by the limit either way.
    for (int i = 0; i < 2; ++i) {
        aim.lowX[i] = aheadX * LimitCos[i] + aheadY * LimitSin[i];
        aim.lowY[i] = aheadY * LimitCos[i] - aheadX * LimitSin[i];
        aim.highX[i] = aheadX * LimitCos[i] - aheadY * LimitSin[i];
        aim.highY[i] = aheadY * LimitCos[i] + aheadX * LimitSin[i];
    }
}

ViewSide sideOfView(const ViewAim& aim, bool afterIntermission, int64_t dx, int64_t dy) {
    return sideOfEdges(aim, afterIntermission ? 1 : 0, dx, dy);
}

bool outsideView(const ViewAim& aim, bool afterIntermission, int64_t dx, int64_t dy) {
    return outsideOf(aim, afterIntermission ? 1 : 0, dx, dy);
}

namespace {

// The widest set of fields before the origin that the table is made for: 4096 places.
constexpr int MaxKeyBits = 12;

// The place of the field of that name in the probe, which stands for one set of fields;
// false when it lies too far from the flags to be held.
bool placeOf(const Message& probe, Field field, uint8_t& offset, bool& carried) {
    const int index = probe.indexOf(field);
    carried = index >= 0;
    if (!carried) return true;
    const int fromFlags = probe.offsetAt(index) - probe.restStart;
    if (fromFlags < 0 || fromFlags > 255) return false;
    offset = static_cast<uint8_t>(fromFlags);
    return true;
}

// The entity number as a byte or a word, the two forms an update gives it in.
bool placeEntity(const Message& probe, UpdateFieldPlaces& places) {
    bool carried = false;
    if (!placeOf(probe, Field::Entity, places.entity, carried)) return false;
    if (!carried) return true;
    switch (probe.specOf(Field::Entity)->encoding) {
        case Encoding::Byte: places.entityBytes = 1; return true;
        case Encoding::Word: places.entityBytes = 2; return true;
        default: return false;
    }
}

// A field after the flags is found from the fields between the flags and it that the
// message carries, so a probe carrying just those gives its place. A layout whose fields
// are each found as they are read, or whose fields read lie too far apart, has no table.
void makeFieldTable(UpdateFieldTable& table, const Message& message) {
    table.layout = message.layout;
    table.decoded = message.decoded;
    table.coordSize = message.protocol.coordSize;
    table.angleSize = message.protocol.angleSize;
    table.places.reset();
    const MessageLayout* layout = message.layout;
    if (layout == nullptr || layout->presence.eager) return;
    const uint32_t* byName = layout->presence.byName;
    const uint32_t read = byName[static_cast<uint8_t>(Field::Entity)] | byName[static_cast<uint8_t>(Field::OriginX)] |
                          byName[static_cast<uint8_t>(Field::OriginY)];
    if (read == 0) return;
    const int first = std::countr_zero(read);
    const int keyBits = std::bit_width(read) - message.decoded;
    if (first < message.decoded || keyBits > MaxKeyBits) return;
    const uint32_t keyMask = (1u << keyBits) - 1u;
    std::unique_ptr<UpdateFieldPlaces[]> placeTable(new UpdateFieldPlaces[keyMask + 1]());
    Message probe = message;
    for (uint32_t key = 0; key <= keyMask; ++key) {
        probe.present = key << message.decoded;
        UpdateFieldPlaces& places = placeTable[key];
        if (!placeEntity(probe, places) ||
            !placeOf(probe, Field::OriginX, places.originX, places.hasX) ||
            !placeOf(probe, Field::OriginY, places.originY, places.hasY)) {
            return;
        }
    }
    table.keyMask = keyMask;
    table.places = std::move(placeTable);
}

// The places for this update, or null when its fields are to be looked up one by one.
inline const UpdateFieldPlaces* placesFor(UpdateFieldTable& table, const Message& message) {
    if (message.layout != table.layout || message.decoded != table.decoded ||
        message.protocol.coordSize != table.coordSize || message.protocol.angleSize != table.angleSize) [[unlikely]] {
        makeFieldTable(table, message);
    }
    if (!table.places) return nullptr;
    return &table.places[(message.present >> table.decoded) & table.keyMask];
}

inline int64_t entityOf(const Message& message, const UpdateFieldPlaces* places) {
    if (places == nullptr) [[unlikely]] return message.integer(Field::Entity);
    const uint8_t* at = message.bytes + message.restStart + places->entity;
    if (places->entityBytes == 1) return at[0];
    return places->entityBytes == 2 ? loadWord(at) : 0;
}

inline int32_t coordAt(const Message& message, uint8_t offset) {
    return coordInEighths(message.bytes + message.restStart + offset, message.protocol);
}

// The origin's x and y in raw units, or the given ones where the update lacks them.
inline void originOf(const Message& message, const UpdateFieldPlaces* places, int32_t& x, int32_t& y) {
    if (places == nullptr) [[unlikely]] {
        if (message.has(Field::OriginX)) x = message.rawCoord(Field::OriginX);
        if (message.has(Field::OriginY)) y = message.rawCoord(Field::OriginY);
        return;
    }
    if (places->hasX) x = coordAt(message, places->originX);
    if (places->hasY) y = coordAt(message, places->originY);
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
    aimView(view.aim, view.viewYaw);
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
    const UpdateFieldPlaces* places = placesFor(view.fields, message);
    const int64_t entity = entityOf(message, places);
    if (entity == state.viewEntity) [[unlikely]] {
        int32_t x = 0;
        int32_t y = 0;
        originOf(message, places, x, y);
        view.viewOriginX = x;
        view.viewOriginY = y;
        return;
    }
    // The table has no room for higher entities; they are left alone.
    if (entity < 0 || entity >= BaselineTableSize) return;
    const BaselineEntry& entry = view.baselines[static_cast<size_t>(entity)];
    if (entry.brushModel) return;

    int32_t x = entry.baseX;
    int32_t y = entry.baseY;
    originOf(message, places, x, y);
    const int64_t dx = offsetBetween(x, view.viewOriginX, message.protocol);
    const int64_t dy = offsetBetween(y, view.viewOriginY, message.protocol);
    if (std::llabs(dx) + std::llabs(dy) <= CloseBy) return;

    if (floatBits(view.viewYaw) != view.aim.yawBits) [[unlikely]] aimView(view.aim, view.viewYaw);
    if (outsideOf(view.aim, state.intermissionTime != 0.0f ? 1 : 0, dx, dy)) state.dropMessage = true;
}

UpdateFields updateFields(UpdateFieldTable& table, const Message& message) {
    const UpdateFieldPlaces* places = placesFor(table, message);
    UpdateFields fields;
    fields.entity = entityOf(message, places);
    fields.hasX = places != nullptr ? places->hasX : message.has(Field::OriginX);
    fields.hasY = places != nullptr ? places->hasY : message.has(Field::OriginY);
    originOf(message, places, fields.x, fields.y);
    return fields;
}

}  // namespace vistrim
