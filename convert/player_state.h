// The player's state in a plain demo: with prediction info the stat messages fill a table, from
// which every frame gets its clientdata, and the stats that a plain client keeps apart from
// clientdata go on as updatestat; without it the stat messages become updatestat where a plain
// client holds them.
#pragma once

#include "convert/conversion_state.h"
#include "convert/plain_messages.h"

namespace vistrim {

// Every stat 0, as at a serverinfo.
void clearStats(ConversionState& state);
void convertStat(ConversionState& state, const Message& message, OutputBytes& out);
// The clientdata of the frame, from the table and the view entity's state.
void appendPlayerState(ConversionState& state, OutputBytes& out);

}  // namespace vistrim
