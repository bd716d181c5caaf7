// Helpers for the tests of the time index, the frame rate, the fade-out and splicing:
// the texts that -o adds, time steps in the program's precision, and the times of a demo.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"

namespace vistrim::test {

using Camera = std::array<float, 3>;

// The fade message of -o at a level given as its text.
Bytes fadeText(const std::string& level);
// The block of three that -o writes at a disconnect.
Block blackBlock(float time, Camera viewAngles);

// A time plus a decimal step, summed in double and stored as a float.
float plusSeconds(float time, double seconds);

// A few real recordings of different kinds: 72 blocks a second, blocks without a time
// between the timed ones, times that go back, no disconnect at the end, an intermission at
// the end, a clock that starts far from zero.
extern const std::vector<std::string> SampleRecordings;

// The time of every `time` message in the blocks, in order.
std::vector<float> timesOf(const std::vector<Block>& blocks);

}  // namespace vistrim::test
