#include "demo/edits.h"

#include "demo/pass_state.h"

namespace vistrim {

// Not built yet: the edits come with their own change.
void editMessage(Pass&, const Message&) {}
void appendEndOfBlockTexts(Pass&) {}

}  // namespace vistrim
