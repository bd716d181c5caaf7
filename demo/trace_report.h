// --trace: one JSON line for each block of a demo with the run at that point (time, level, the
// player's position as --speed follows it, speed, health), for plotting the run.
#pragma once

namespace vistrim {

struct Pass;
struct RunOptions;

struct TraceState {
    bool playerSeen = false;       // the player's position has come in this demo
    bool playerStateSeen = false;  // and its state (clientdata, or the stats with prediction info)
    bool stepFromLast = false;     // the last position counts as the start of the next step
    float lastOrigin[3] = {0.0f, 0.0f, 0.0f};
    bool timeSeen = false;
    float speedFromTime = 0.0f;     // the time the distance below is counted from
    long double distance = 0.0L;    // travelled since then
};

// Whether the pass follows the player's position: for the bleeding, the distance or the trace.
bool followsPlayer(const RunOptions& options);

// After each update of the player's position.
void traceAtPlayerMove(Pass& pass);
// A view jump (setangle), as through a teleporter: no travel up to the next position.
void traceAtSetAngle(Pass& pass);
// Where the player's state is known from on: a clientdata, or with prediction info the first
// updateentities (its stats come before it).
void traceAtPlayerState(Pass& pass);
// After each block is walked and its levels followed: the line of the block.
void traceAtEndOfBlock(Pass& pass);

}  // namespace vistrim
