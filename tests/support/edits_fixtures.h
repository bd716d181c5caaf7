// Helpers for the tests of the message edits and the view filter: the cases of an edit table,
// and the message walk of rewritten recordings.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/walk_check.h"

namespace vistrim::test {

// One case of an edit table: the switches, the blocks of a built demo and the exact blocks of
// the rewritten demo.
struct RewriteCase {
    std::string name;
    std::vector<std::string> switches;
    std::vector<Block> input;
    std::vector<Block> expected;
};
void PrintTo(const RewriteCase& each, std::ostream* out);
std::string caseName(const testing::TestParamInfo<RewriteCase>& info);

// The sound numbers of "misc/talk.wav" in the serverinfo messages.
std::vector<unsigned> talkSoundNumbers(const std::vector<WalkedMessage>& messages);
// How many sound messages play one of those.
size_t talkSoundsIn(const std::vector<WalkedMessage>& messages);

// The messages of a rewrite matched in order against those of its input: what stays comes
// byte for byte, what goes is entity updates. A message of another id that does not stay
// fails the test and ends the match.
struct KeptAndDropped {
    size_t kept = 0;
    size_t dropped = 0;
};
KeptAndDropped keptAndDropped(const std::vector<WalkedMessage>& before, const std::vector<WalkedMessage>& after);

// The reference algorithm of the 32-bit Mersenne Twister, written out independently, to
// foresee the draws of the run's random generator.
struct ReferenceTwister {
    static constexpr int N = 624;
    static constexpr int M = 397;
    uint32_t state[N];
    int index = N;

    explicit ReferenceTwister(uint32_t seed) {
        state[0] = seed;
        for (int i = 1; i < N; ++i) {
            state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + static_cast<uint32_t>(i);
        }
    }
    uint32_t next() {
        if (index == N) {
            for (int i = 0; i < N; ++i) {
                uint32_t y = (state[i] & 0x80000000u) | (state[(i + 1) % N] & 0x7FFFFFFFu);
                state[i] = state[(i + M) % N] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
            }
            index = 0;
        }
        uint32_t y = state[index++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        return y;
    }
    // A draw below n from the reference sequence: the output times n, shifted right by 32.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>((static_cast<uint64_t>(next()) * n) >> 32); }
};

}  // namespace vistrim::test
