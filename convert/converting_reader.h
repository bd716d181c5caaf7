// --protocol: the stage between the input demo and the rewriting pass that turns each block of
// the input into its block in plain protocol 15, 666 or 999 as it is read. Blocks wait only
// while a frame whose entity list goes on in the next block is open; memory stays flat.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "convert/conversion_state.h"
#include "convert/losses.h"
#include "format/demo_file.h"

namespace vistrim {

// Whether --protocol can write that protocol.
bool isConversionTarget(uint32_t protocol);

// The converted blocks not handed out yet, in order, in a ring whose slots keep the room of their
// bytes from block to block.
struct HeldBlocks {
    std::vector<ConvertedBlock> slots = std::vector<ConvertedBlock>(32);  // a power of two of them
    size_t head = 0;
    size_t count = 0;

    ConvertedBlock& operator[](size_t index) { return slots[(head + index) & (slots.size() - 1)]; }
    const ConvertedBlock& operator[](size_t index) const { return slots[(head + index) & (slots.size() - 1)]; }
};

struct ConvertingReader {
    InputFile* input = nullptr;
    ConversionState state;
    HeldBlocks held;
    size_t ready = 0;                    // the first `ready` held blocks are complete
    ConvertedBlock current;              // the block handed out last
    std::unique_ptr<uint8_t[]> payload;  // the input block being converted
    int32_t nextInputBlock = 0;
};

// Starts the conversion of the demo whose header line `input` has just read, into `target`;
// the losses are counted into `losses` when it is given.
void startConversion(ConvertingReader& reader, InputFile& input, uint32_t target, std::string_view path,
                     LossCounts* losses);
// Whether a converted block is still to come.
bool convertedBlockAhead(const ConvertingReader& reader);
// The next converted block: its header (the input block's angles, the converted payload's
// length) and its payload, valid until the next call. Ends the run with a ConversionRefused
// where the target cannot hold what the demo shows.
const uint8_t* readConvertedBlock(ConvertingReader& reader, BlockHeader& header);
// Converts the rest of the input without keeping it, and puts the input back: the demo's
// refusals, before anything is written.
void checkConversion(InputFile& input, uint32_t target, std::string_view path);

}  // namespace vistrim
