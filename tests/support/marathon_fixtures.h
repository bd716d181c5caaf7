// Demos that hold several levels, as a run through a whole episode is recorded, and what the
// level reports and the parts of such a demo should be.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/later_fixtures.h"

namespace vistrim::test {

// Three single-player levels in one demo. e1m1 ends in an intermission at 25.5 s; e1m2 has none,
// its last time is 30.25 s; e1m3 is in `thirdLevel`'s protocol, its first block holds a time of
// its own before its serverinfo, and it ends in an intermission at 12.375 s and a disconnect.
// The first two levels end with a block of their own camera, the third with the disconnect.
std::vector<Block> marathonBlocks(const LaterProtocol& thirdLevel);
// The index of the first block of each level in marathonBlocks.
inline const std::vector<size_t> MarathonLevelStarts = {0, 6, 10};
// The --splits lines of marathonBlocks.
std::vector<std::string> marathonSplitLines();

// The blocks of a demo between its header line and the end, and its header line.
struct DemoParts {
    Bytes headerLine;
    std::vector<Block> blocks;
};
DemoParts demoParts(const Bytes& file);

// The block that --split adds to a part whose level does not end with a disconnect.
Block addedDisconnect(std::array<float, 3> viewAngles);
bool isAddedDisconnect(const Block& block);

// The time the end report of a demo gives ("142.985"), read from the output of vistrim -s.
std::string endTimeOf(const std::string& statsOutput);
// The --splits lines of a report, each without its line end.
std::vector<std::string> splitLinesOf(const std::string& report);

}  // namespace vistrim::test
