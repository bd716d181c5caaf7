// The console commands of a demo in a plain engine: the extension handshake and the comments
// that the ports send are dropped, and the players' settings that one port sends as comments
// become the updatename and updatecolors that a plain client reads.
#pragma once

#include "convert/conversion_state.h"
#include "convert/plain_messages.h"

namespace vistrim {

void convertStuffText(ConversionState& state, const Message& message, OutputBytes& out);

}  // namespace vistrim
