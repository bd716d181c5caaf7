#include "demo/run_stats.h"

#include <cmath>

#include "common/text_output.h"
#include "demo/json_report.h"
#include "demo/pass_state.h"
#include "demo/stats_patch.h"
#include "format/entity_state.h"
#include "listing/value_formats.h"

namespace vistrim {

namespace {

constexpr uint16_t PlayerEntity = 1;
// Stored in the x component alone to say that there is no earlier position; y and z are not looked
// at then.
constexpr float NoPreviousPosition = -1.0f;
// The first time of most recordings; the run is timed from there.
constexpr double RunStartTime = 1.4;

// A time already set is kept, so the end report and the speed line work from the same end,
// whichever is printed first.
void takeEndOfPlay(PassState& state) {
    if (state.intermissionTime == 0.0f) state.intermissionTime = state.currentTime;
}

// A zero is written without a sign, whatever the sign of its bits.
double unsignedZero(double value) { return value == 0.0 ? 0.0 : value; }

}  // namespace

long double distanceBetween(const float from[3], const float to[3]) {
    long double squares = 0.0L;
    for (int axis = 0; axis < 3; ++axis) {
        long double step = static_cast<long double>(to[axis]) - from[axis];
        squares += step * step;
    }
    return std::sqrt(squares);
}

long double wholeMilliseconds(float seconds) {
    // Adding zero turns a negative zero into 0.
    return std::trunc(static_cast<long double>(seconds) * 1000.0L) + 0.0L;
}

void printMapLine(Pass& pass) {
    if (pass.report) {
        pass.report->level(pass.state.levels.number).mapName = pass.state.mapName;
        return;
    }
    pass.out.line("< " + pass.state.mapName + " >");
}

// The flag lives in the state, so a second call does nothing; with -s off it stays false.
void statsAtClientData(Pass& pass) {
    StatsState& stats = pass.state.stats;
    if (!pass.options.printStats || stats.startStatsPrinted) return;
    stats.startStatsPrinted = true;
    if (pass.report) {
        pass.report->start = playerReport(pass.run);
        return;
    }
    pass.out.line("Start stats:");
    statsPatchReport(pass.run, pass.out, 2);
}

void statsAtUpdateEntities(Pass& pass) {
    if (pass.protocol.predictionInfo()) statsAtClientData(pass);
}

// The next distanceStep then only stores its position, so the jump from the old place to the new
// one adds nothing to the distance.
void statsAtSetAngle(Pass& pass) { pass.state.stats.previousOrigin[0] = NoPreviousPosition; }

namespace {

void distanceStep(Pass& pass) {
    PassState& state = pass.state;
    StatsState& stats = state.stats;
    if (!pass.options.speed || state.intermissionTime != 0.0f) return;
    if (stats.previousOrigin[0] != NoPreviousPosition) {
        stats.distance = static_cast<float>(stats.distance + distanceBetween(stats.previousOrigin, stats.playerOrigin));
    }
    for (int axis = 0; axis < 3; ++axis) stats.previousOrigin[axis] = stats.playerOrigin[axis];
}

}  // namespace

// The position is built from this message alone, unlike in trackPlayerDelta, where the last
// position or the baseline fills the gaps.
void trackPlayer(Pass& pass, const Message& message) {
    if (message.integer(Field::Entity) != PlayerEntity) return;
    StatsState& stats = pass.state.stats;
    // A component that the update leaves out counts as 0.
    constexpr Field OriginFields[3] = {Field::OriginX, Field::OriginY, Field::OriginZ};
    for (int axis = 0; axis < 3; ++axis) {
        stats.playerOrigin[axis] = message.has(OriginFields[axis]) ? message.real(OriginFields[axis]) : 0.0f;
    }
    distanceStep(pass);
}

void trackPlayerState(Pass& pass, const EntityState& player) {
    for (int axis = 0; axis < 3; ++axis) pass.state.stats.playerOrigin[axis] = player.origin[axis];
    distanceStep(pass);
}

void printEndReport(Pass& pass) {
    PassState& state = pass.state;
    takeEndOfPlay(state);
    const long double seconds = wholeMilliseconds(state.intermissionTime) / 1000.0L;
    if (pass.report) {
        pass.report->end = EndReport{fixedDecimals(seconds, 3), playerReport(pass.run)};
        return;
    }
    pass.out.put("End:  (");
    pass.out.put(fixedDecimals(seconds, 3, 5));
    pass.out.line(")");
    statsPatchReport(pass.run, pass.out, 2);
}

void printSpeedLine(Pass& pass) {
    PassState& state = pass.state;
    takeEndOfPlay(state);
    const StatsState& stats = state.stats;
    // A distance of 500 with an end at 11.4 is divided by about 10 and shows as 50.00. The float
    // nearest 1.4 differs slightly from the double, so the subtraction would leave a tiny divisor
    // rather than zero; the test for it is therefore made between floats.
    double divisor = static_cast<double>(state.intermissionTime) - RunStartTime;
    // A run ending at the very first time (the float nearest 1.4) has no speed to show.
    double speed = state.intermissionTime == static_cast<float>(RunStartTime) ? 0.0 : stats.distance / divisor;
    const double figures[3] = {unsignedZero(stats.distance), unsignedZero(state.intermissionTime), unsignedZero(speed)};
    if (pass.report) {
        pass.report->speed = SpeedReport{fixedDecimals(figures[0], 2), fixedDecimals(figures[1], 2),
                                         fixedDecimals(figures[2], 2)};
        return;
    }
    pass.out.put("Distance: ");
    pass.out.put(fixedDecimals(figures[0], 2, 5));
    pass.out.put("  Time: ");
    pass.out.put(fixedDecimals(figures[1], 2, 5));
    pass.out.put("  Speed: ");
    pass.out.put(fixedDecimals(figures[2], 2, 5));
}

}  // namespace vistrim
