// --split: each level of a demo written as a demo of its own next to it. Each part goes
// through the temporary output and is moved into place as a rewrite is, as soon as its level
// ends, so that a failure leaves the parts already finished and no half-written one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "format/demo_file.h"

namespace vistrim {

struct Pass;
struct FinishedLevel;

struct PartState {
    std::string namedAfter;       // the demo whose name the parts take: the input, or the outfile
    DemoHeader header;            // the input's header line, which starts every part
    int64_t disconnectEnd = -1;   // the output's size after the last block written that held a disconnect
};

// The name of a level's part: namedAfter without ".dem", "-", the level's number with at least
// two digits, "-", the map name with every character but letters, digits, "_" and "-" made "_", ".dem".
std::string partName(std::string_view namedAfter, int32_t level, std::string_view mapName);

// At the start of the file, once the header line is read.
void startParts(Pass& pass, std::string_view namedAfter, const DemoHeader& header);
// When a block holding a disconnect has been written.
void partsAtDisconnectBlock(Pass& pass);
// Ends the part of the level, so that it plays to its end, and moves it into place.
void finishPart(Pass& pass, const FinishedLevel& level);
// Starts the output again as the part of the next level.
void startNextPart(Pass& pass);

}  // namespace vistrim
