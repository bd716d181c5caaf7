// What a time range leaves out of a demo with deltas that later messages build on. The blocks it
// writes after a cut get, ahead of them, the state that the blocks left out built: the baselines
// and statics they brought, each stat as it stands, and one delta per entity present from its
// baseline, in blocks of their own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vistrim {

struct Pass;

// The engines read blocks of at most this many bytes: no block handed on is longer.
inline constexpr uint32_t HandOnBlockLimit = 64000;

struct RangeCarry {
    std::vector<uint8_t> kept;            // the baselines and statics of the blocks left out, in order
    std::array<std::string, 256> stats;   // the last stat message of each index in them
    std::array<bool, 256> statLeftOut{};  // ... where one came
    bool leftOut = false;                 // a block with deltas was left out since the last written
    uint32_t levelStart = 0;  // where the output block's messages of the last serverinfo's level begin
};

// A block with deltas that the range leaves out: what later blocks build on is noted.
void carryLeftOutBlock(Pass& pass);
// Before a block is written: the state handed on, when blocks were left out.
void writeCarried(Pass& pass);
// A serverinfo of `size` bytes, walked at the end of the output block, starts every entity and
// stat afresh: nothing before it counts.
void dropCarried(Pass& pass, uint32_t size);
// After the write rule, whatever it decided: the next block starts a level of its own no more.
void endCarriedBlock(Pass& pass);

}  // namespace vistrim
