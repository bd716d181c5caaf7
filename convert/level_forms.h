// The protocols of a level: the one its serverinfo gives the input and the one the output is
// written in, what each message id becomes between the two, and the serverinfo that starts the
// level in the target, with the names that the level precaches later merged into its lists.
#pragma once

#include "common/files.h"
#include "convert/conversion_state.h"
#include "convert/plain_messages.h"

namespace vistrim {

// The state before the file's first serverinfo, which is read ahead to know whether the demo is
// in the target protocol already.
void startConversionState(ConversionState& state, InputFile& input);
// What each id becomes between the current pair of protocols.
void decideActions(ConversionState& state);
// A serverinfo: the level's protocols, its serverinfo in the target, and a fresh level state.
// `rest` is what follows it in its block.
void convertServerInfo(ConversionState& state, const Message& message, InputFile& input, const uint8_t* rest,
                       size_t restLength, OutputBytes& out);
void convertVersion(ConversionState& state, const Message& message, OutputBytes& out);

}  // namespace vistrim
