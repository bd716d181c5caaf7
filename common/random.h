// The run's one pseudo-random generator: MT19937 seeded with 0 by the standard
// initialisation, so that every run draws the same sequence.
#pragma once

#include <cstdint>
#include <random>

namespace vistrim {

struct RandomGenerator {
    std::mt19937 engine{0u};
};

// A draw below n: the next 32-bit output times n, shifted right by 32 bits.
inline uint32_t randomBelow(RandomGenerator& generator, uint32_t n) {
    return static_cast<uint32_t>((static_cast<uint64_t>(generator.engine()) * n) >> 32);
}

}  // namespace vistrim
