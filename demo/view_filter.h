// The view filter of -v: drops updates of entities outside the horizontal field
// of view that are not close by. The yaw is followed in every run.
#pragma once

#include <cstdint>
#include <memory>

#include "format/message_set.h"

namespace vistrim {

struct Pass;

// Positions are held in eighths of a unit, wide enough for every coordinate form.
struct BaselineEntry {
    int32_t baseX = 0;
    int32_t baseY = 0;
    bool brushModel = false;
};

inline constexpr int BaselineTableSize = 1024;

// The edges of the field of view for one yaw, made once for each yaw the view takes, so that
// an update is judged by a few products instead of an arc tangent. Index 0 holds the limit
// before the intermission, 1 the one after it.
enum class ViewSide : uint8_t { Inside, Outside, Close };

struct ViewAim {
    uint32_t yawBits = 0;    // the yaw they were made for, bit for bit (a NaN included)
    double yaw = 0.0;        // that yaw brought below a half turn
    bool edgesHold = false;
    // Without edges: the side of every direction for a yaw that is not a finite number;
    // Close for the other yaws, whose updates the exact formula judges one by one.
    ViewSide anywhere[2] = {ViewSide::Close, ViewSide::Close};
    double lowX[2] = {}, lowY[2] = {};    // unit vectors along the edge at yaw - limit
    double highX[2] = {}, highY[2] = {};  // ... and at yaw + limit
};

// Where the entity number and the origin lie in an entity update, for one set of the fields
// up to them that the update carries; offsets from the end of its flags.
struct alignas(8) UpdateFieldPlaces {
    uint8_t entity = 0;
    uint8_t originX = 0;
    uint8_t originY = 0;
    uint8_t entityBytes = 0;  // 1 or 2; 0 when the update lacks it
    bool hasX = false;
    bool hasY = false;
};

// The places for every such set in the entity updates of one layout and protocol form, found
// once through the message's own offsets, so that an update's fields take one lookup.
struct UpdateFieldTable {
    const MessageLayout* layout = nullptr;  // what the places were found for
    uint8_t decoded = 0;
    uint8_t coordSize = 0;
    uint8_t angleSize = 0;
    uint32_t keyMask = 0;  // the carried fields after the flags, up to the last one read
    // keyMask + 1 of them; none when the fields are to be looked up one by one
    std::unique_ptr<UpdateFieldPlaces[]> places;
};

struct ViewFilterState {
    std::unique_ptr<BaselineEntry[]> baselines;  // only with -v
    float viewYaw = 0.0f;
    float previousViewYaw = 0.0f;
    float yawBeforeSetangle = 0.0f;
    int32_t viewOriginX = 0;
    int32_t viewOriginY = 0;
    ViewAim aim;  // follows viewYaw
    UpdateFieldTable fields;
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

// The fields of an entity update that the filter reads, as the table finds them.
struct UpdateFields {
    int64_t entity = 0;  // 0 when the update lacks it
    bool hasX = false;
    bool hasY = false;
    int32_t x = 0;
    int32_t y = 0;
};
UpdateFields updateFields(UpdateFieldTable& table, const Message& message);

// The decision for an entity at offset (dx, dy) from the view origin, in raw coordinates, that
// is not close by. Offsets are differences of two 32-bit coordinates, below 2^33 in size.
void aimView(ViewAim& aim, float yaw);
// Without the exact formula; Close when the offset lies too near an edge to tell.
ViewSide sideOfView(const ViewAim& aim, bool afterIntermission, int64_t dx, int64_t dy);
// sideOfView, and where it cannot tell the exact formula: the direction's arc tangent in
// degrees against the yaw, both brought below a half turn.
bool outsideView(const ViewAim& aim, bool afterIntermission, int64_t dx, int64_t dy);

}  // namespace vistrim
