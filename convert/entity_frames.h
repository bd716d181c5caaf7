// The entities of a level with deltas in their plain forms: each baseline and static from the
// state its delta gives, and in every frame an update of each entity a plain client is to draw,
// written field by field against its plain baseline.
#pragma once

#include "convert/conversion_state.h"
#include "convert/plain_messages.h"

namespace vistrim {

// At a serverinfo: no baseline, no update written yet.
void clearPlainEntities(ConversionState& state);
// spawnbaseline3, and the plain baselines a level with deltas may also hold.
void convertDeltaBaseline(ConversionState& state, const Message& message, OutputBytes& out);
void convertStatic3(ConversionState& state, const Message& message, OutputBytes& out);
// The frame that ends: its time, the player's state with prediction info, and the entities to
// draw, put into its block where it began.
void closeFrame(ConversionState& state);
// An updateentities that begins a frame, at the end of the block's output so far.
void openFrame(ConversionState& state, float time, ConvertedBlock& block);

}  // namespace vistrim
