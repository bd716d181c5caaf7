// Helpers for the tests of the message edits and the view filter: a rewrite run on built
// blocks, and the message walk of rewritten real recordings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "listing/message_set.h"
#include "tests/support/demo_builder.h"

namespace vistrim::test {

// Runs vistrim with the switches on a demo of these blocks, written to an outfile, and
// gives the outfile's blocks. A failed run fails the test and gives no blocks.
std::vector<Block> rewriteBlocks(const std::vector<std::string>& switches, const std::vector<Block>& input);

// Runs vistrim with the switches on the demo at `path`, the outfile in a temporary directory,
// and gives the outfile's bytes.
Bytes rewriteDemoAt(const std::vector<std::string>& switches, const std::string& path);
// The same for a real recording, by name.
Bytes rewriteRealDemo(const std::vector<std::string>& switches, const std::string& name);

// The bytes of the demo at `path`.
Bytes readDemoAt(const std::string& path);
// The bytes of a real recording (by name).
Bytes readRealDemo(const std::string& name);

// One message of a walked block.
struct WalkedMessage {
    uint8_t id = 0;
    Bytes bytes;             // the whole message, id byte included
    ProtocolState protocol;  // the protocol it was walked in
};

// Every message of every block of a demo file, decoded by the program's message set. A file
// that does not walk cleanly fails the test and gives the messages up to the fault.
std::vector<WalkedMessage> walkMessages(const Bytes& file);

// The walked message decoded again in its protocol, for reading its fields; it points into `walked`.
Message decoded(const WalkedMessage& walked);

// The sound numbers of "misc/talk.wav" in the serverinfo messages.
std::vector<unsigned> talkSoundNumbers(const std::vector<WalkedMessage>& messages);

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
