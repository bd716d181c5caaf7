#include "demo/bleeding.h"

#include "demo/pass_state.h"

namespace vistrim {

// Not built yet: the bleeding comes with its own change.
void bleedAtClientData(Pass&, const Message&) {}
void bleedAtDamage(Pass&, const Message&) {}
void bleedAtPlayerUpdate(Pass&) {}
void bleedAtTime(Pass&) {}
void emitParticle(Pass&, uint16_t, uint16_t) {}
int8_t directionByte(float) { return 0; }

}  // namespace vistrim
