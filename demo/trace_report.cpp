#include "demo/trace_report.h"

#include <string>

#include "common/text_output.h"
#include "demo/json_report.h"
#include "demo/pass_state.h"
#include "demo/run_stats.h"
#include "demo/stats_patch.h"
#include "listing/value_formats.h"

namespace vistrim {

bool followsPlayer(const RunOptions& options) { return options.addBleeding || options.speed || options.trace; }

void traceAtPlayerMove(Pass& pass) {
    TraceState& trace = pass.state.trace;
    const float* origin = pass.state.stats.playerOrigin;
    if (trace.stepFromLast) trace.distance += distanceBetween(trace.lastOrigin, origin);
    for (int axis = 0; axis < 3; ++axis) trace.lastOrigin[axis] = origin[axis];
    trace.stepFromLast = true;
    trace.playerSeen = true;
}

void traceAtSetAngle(Pass& pass) { pass.state.trace.stepFromLast = false; }

void traceAtPlayerState(Pass& pass) { pass.state.trace.playerStateSeen = true; }

namespace {

// The speed since the last block whose time moved on; null where the time did not move on, or
// went back (a new level starts its clock again).
std::string speedSinceLastTime(PassState& state) {
    TraceState& trace = state.trace;
    const float time = state.currentTime;
    if (!trace.timeSeen && !state.timeInBlock) return "null";
    std::string speed = "null";
    if (trace.timeSeen && time > trace.speedFromTime) {
        const long double seconds = static_cast<long double>(time) - trace.speedFromTime;
        speed = jsonNumber(fixedDecimals(trace.distance / seconds, 2));
    }
    if (!trace.timeSeen || time != trace.speedFromTime) {
        trace.timeSeen = true;
        trace.speedFromTime = time;
        trace.distance = 0.0L;
    }
    return speed;
}

}  // namespace

void traceAtEndOfBlock(Pass& pass) {
    PassState& state = pass.state;
    const TraceState& trace = state.trace;
    const std::string speed = speedSinceLastTime(state);
    std::string line = "{\"block\":" + std::to_string(state.blockCount - 1);
    line += ",\"time\":" + jsonNumber(fixedDecimals(static_cast<double>(state.currentTime), 3));
    line += ",\"level\":" + std::to_string(state.levels.number);
    constexpr const char* Axes[3] = {",\"x\":", ",\"y\":", ",\"z\":"};
    for (int axis = 0; axis < 3; ++axis) {
        line += Axes[axis];
        line += trace.playerSeen ? jsonNumber(fixedDecimals(static_cast<double>(state.stats.playerOrigin[axis]), 3))
                                 : "null";
    }
    line += ",\"speed\":" + speed;
    line += ",\"health\":";
    line += trace.playerStateSeen ? std::to_string(decodeClientStatus(pass.run).health) : "null";
    line += state.levels.endOfPlayTime != 0.0f ? ",\"ended\":true}" : ",\"ended\":false}";
    pass.out.line(line);
}

}  // namespace vistrim
