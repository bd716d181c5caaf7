#include "demo/splice.h"

#include "demo/pass_state.h"

namespace vistrim {

// Not built yet: splicing comes with its own change.
void spliceDemo(Pass&, std::string_view) {}

}  // namespace vistrim
