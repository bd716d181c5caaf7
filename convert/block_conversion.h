// One block of the input converted into the target protocol: its messages walked as the input's
// protocol gives them, those the two protocols share copied as they stand, the others written
// again, dropped or gathered into the frame they belong to.
#pragma once

#include <cstdint>

#include "common/files.h"
#include "convert/conversion_state.h"

namespace vistrim {

// Appends to block.bytes the conversion of the payload. `input` stands after the block, and is
// read ahead (and put back) where a serverinfo needs the rest of its level.
void convertBlock(ConversionState& state, InputFile& input, const uint8_t* payload, uint32_t length,
                  ConvertedBlock& block);

// Whether the payload continues the open frame: its first updateentities, before any
// serverinfo, has the frame's time.
bool continuesFrame(ConversionState& state, const uint8_t* payload, uint32_t length);

}  // namespace vistrim
