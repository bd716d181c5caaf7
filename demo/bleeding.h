// The bleeding of -b: particle messages at the player's position.
#pragma once

#include <cstdint>

#include "format/message_set.h"

namespace vistrim {

struct Pass;

struct BleedState {
    int16_t bleedArmor = 0;
    int16_t bleedArmorStep = 0;
    int16_t bleedBody = 0;
    int16_t bleedBodyStep = 0;
    int16_t playerHealth = 100;   // before the first clientdata nothing bleeds
    bool powerUp2Active = false;
};

void bleedAtClientData(Pass& pass, const Message& message);
// With prediction info: the health and items of the stat messages, in place of clientdata's.
void bleedAtStat(Pass& pass, const Message& message);
void bleedAtDamage(Pass& pass, const Message& message);
// After the player's origin and the distance step of an entity-1 update.
void bleedAtPlayerUpdate(Pass& pass);
// At each time message, after -t and -T.
void bleedAtTime(Pass& pass);
void emitParticle(Pass& pass, uint16_t count, uint16_t color);
int8_t directionByte(float value);

}  // namespace vistrim
