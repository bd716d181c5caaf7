// The run statistics of -s and the distance report of --speed; the player's
// position is followed in every run.
#pragma once

#include "format/message_set.h"

namespace vistrim {

struct EntityState;
struct Pass;

struct StatsState {
    bool startStatsPrinted = false;
    float playerOrigin[3] = {0.0f, 0.0f, 0.0f};
    float previousOrigin[3] = {-1.0f, 0.0f, 0.0f};
    float distance = 0.0f;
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
// With deltas, after each message that updates entity 1: its origin as the entity model holds
// it, then the distance step.
void trackPlayerState(Pass& pass, const EntityState& player);
void printEndReport(Pass& pass);
void printSpeedLine(Pass& pass);

}  // namespace vistrim
