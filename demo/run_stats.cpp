#include "demo/run_stats.h"

#include "demo/pass_state.h"

namespace vistrim {

// Not built yet: the run statistics come with their own change.
void printMapLine(Pass&) {}
void statsAtClientData(Pass&) {}
void statsAtSetAngle(Pass&) {}
void trackPlayer(Pass&, const Message&) {}
void printEndReport(Pass&) {}
void printSpeedLine(Pass&) {}

}  // namespace vistrim
