// Helpers for the tests of the time index, the frame rate, the fade-out and splicing:
// the texts that -o adds, time steps in the program's precision, and a rewrite run that
// keeps the whole result.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {

using Camera = std::array<float, 3>;

// The fade message of -o at a level given as its text.
Bytes fadeText(const std::string& level);
// The block of three that -o writes at a disconnect.
Block blackBlock(float time, Camera viewAngles);

// A time plus a decimal step, summed in double and stored as a float.
float plusSeconds(float time, double seconds);

// Runs vistrim in `dir` with the switches on "in.dem" holding `input`, written to "out.dem".
RunResult rewriteInDir(const TempDir& dir, const std::vector<std::string>& switches, const Bytes& input);

// The same, expecting success, giving the outfile's blocks.
std::vector<Block> rewriteToBlocks(const std::vector<std::string>& switches, const std::vector<Block>& input);

// Runs vistrim with the switches on a real recording (by name), written to an outfile in a
// temporary directory, and gives the outfile's bytes; a failed run fails the test.
Bytes rewriteRealRecording(const std::vector<std::string>& switches, const std::string& name);

// The bytes of a real recording (by name).
Bytes readRealRecording(const std::string& name);

// A few real recordings of different kinds: 72 blocks a second, blocks without a time
// between the timed ones, times that go back, no disconnect at the end, an intermission at
// the end, a clock that starts far from zero.
extern const std::vector<std::string> SampleRecordings;

// The time of every `time` message in the blocks, in order.
std::vector<float> timesOf(const std::vector<Block>& blocks);

}  // namespace vistrim::test
