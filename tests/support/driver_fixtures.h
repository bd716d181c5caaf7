// Small demos and checks shared by the end-to-end tests of the command line, the pass
// frame and the failure paths, and by the generator of the fuzz seeds.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {

// The block that -n puts at the start: one nop, camera angles 0.
Block nopBlock();
// The blocks with the nop block first, as -n makes them; and a demo file made so.
std::vector<Block> withNopFirst(std::vector<Block> blocks);
Bytes withNop(const Bytes& demo, const std::string& header = "-1");
// The block that -d puts at the end: one disconnect with the given angles.
Block disconnectBlock(std::array<float, 3> viewAngles = {0.0f, 0.0f, 0.0f});

// A short level as a recording starts and ends it: the sign-on with the map's serverinfo,
// a few timed blocks with the player's state, and a disconnect in the last block.
std::vector<Block> shortLevel(const std::string& mapName, float startTime = 1.4f);
Bytes shortLevelDemo(const std::string& mapName, float startTime = 1.4f);

// Exactly `count` bytes of messages that every switch leaves alone (nops).
Bytes nops(size_t count);

// The permission bits of a file, or -1 when it is missing.
int permissionBits(const std::filesystem::path& path);

// What a run through the fatal-error path shows: the message on standard error and
// "error: " with the message on standard output, after whatever came before it.
void expectFatal(const RunResult& run, const std::string& message, const std::string& outBefore = "");
// What a failed file operation shows: its one line on standard error.
void expectFileFailure(const RunResult& run, int status, const std::string& line, const std::string& outBefore = "");

// The 19 lines of the usage text, as the design gives them, each ended with CR LF.
std::string usageText();

}  // namespace vistrim::test
