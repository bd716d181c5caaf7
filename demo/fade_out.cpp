#include "demo/fade_out.h"

#include "demo/pass_state.h"

namespace vistrim {

// Not built yet: the fade-out comes with its own change.
void fadeOutAtIntermission(Pass&) {}
void fadeOutAtDisconnect(Pass&) {}
void fadeOutStepA(Pass&) {}
bool fadeOutCutsBlock(const Pass&) { return false; }
void fadeOutAfterWrite(Pass&) {}

}  // namespace vistrim
