#include "demo/time_index.h"

#include "demo/pass_state.h"

namespace vistrim {

// Not built yet: the time index comes with its own change.
void buildTimeIndex(Pass&) {}
void frameRateStep(Pass&) {}
void frameRateEndOfBlock(Pass&) {}
void closeTimeIndex(Pass&) {}

}  // namespace vistrim
