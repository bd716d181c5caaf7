#include "demo/view_filter.h"

#include "demo/pass_state.h"

namespace vistrim {

// Not built yet: the view filter comes with its own change.
void prepareViewFilter(Pass&) {}
void releaseViewFilter(Pass&) {}
void followViewYaw(Pass&) {}
void viewFilterAtSetAngle(Pass&, const Message&) {}
void viewFilterAtBaseline(Pass&, const Message&) {}
void viewFilterAtEntityUpdate(Pass&, const Message&) {}

}  // namespace vistrim
