// What a time range leaves out of a demo with deltas that later messages build on: the entity
// deltas and, with prediction info, the stats of the blocks it leaves out, carried into the
// output as a block of their own ahead of the next block it writes.
#pragma once

#include <cstdint>
#include <memory>

namespace vistrim {

struct Pass;

struct RangeCarry {
    std::unique_ptr<uint8_t[]> bytes;  // MaxPayload bytes, made at the first block carried from
    uint32_t length = 0;
    uint32_t levelStart = 0;  // where the output block's messages of the last serverinfo's level begin
};

// A block with deltas that the range leaves out: its messages that later ones build on are kept.
void carryLeftOutBlock(Pass& pass);
// Before a block is written: what was carried, as a block of its own with the block's camera.
void writeCarried(Pass& pass);
// A serverinfo of `size` bytes, walked at the end of the output block, starts every entity and
// stat afresh: nothing before it counts.
void dropCarried(Pass& pass, uint32_t size);
// After the write rule, whatever it decided: the next block starts a level of its own no more.
void endCarriedBlock(Pass& pass);

}  // namespace vistrim
