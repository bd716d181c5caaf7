// The run statistics of -s and the distance report of --speed; the player's
// position is followed in every run.
#pragma once

#include "format/message_set.h"

namespace vistrim {

struct EntityDelta;
struct Pass;

struct StatsState {
    bool startStatsPrinted = false;
    float playerOrigin[3] = {0.0f, 0.0f, 0.0f};
    float previousOrigin[3] = {-1.0f, 0.0f, 0.0f};
    float distance = 0.0f;
    // With deltas the player's position builds on its last one, or on its baseline.
    float playerBaseline[3] = {0.0f, 0.0f, 0.0f};
    bool playerFromBaseline = true;
};

// The length of the straight step between two positions.
long double distanceBetween(const float from[3], const float to[3]);

// A time in whole milliseconds, cut toward zero, as the end report prints it.
long double wholeMilliseconds(float seconds);

void printMapLine(Pass& pass);
void statsAtClientData(Pass& pass);
// With prediction info the stat table stands for clientdata: the start report comes at the
// file's first updateentities, when the stats before it are in.
void statsAtUpdateEntities(Pass& pass);
void statsAtSetAngle(Pass& pass);
// For every entity update: the player's origin (entity 1), then the distance step.
void trackPlayer(Pass& pass, const Message& message);
// With deltas, for entity 1: its baseline (from any baseline message), its removal, and each
// delta, which changes the components it carries and is followed by the distance step.
void statsAtPlayerBaseline(Pass& pass, const float origin[3]);
void statsAtPlayerRemoved(Pass& pass);
void trackPlayerDelta(Pass& pass, const EntityDelta& delta);
void printEndReport(Pass& pass);
void printSpeedLine(Pass& pass);

}  // namespace vistrim
