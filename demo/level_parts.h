// --split: each level of a demo written as a demo of its own next to it. Each part goes
// through the temporary output and is moved into place as a rewrite is, as soon as its level
// ends, so that a failure leaves the parts already finished and no half-written one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/demo_file.h"

namespace vistrim {

struct Pass;
struct FinishedLevel;

// A demo of the run that no part may replace: the input, a demo spliced in, the outfile.
struct KeptDemo {
    std::string name;
    std::string_view role;  // "the -a demo", "the outfile"; empty for the input
};

// What is settled for a demo's parts before the pass writes anything: their names, found by a
// walk of the demo's serverinfos as the pass will meet them, and the digits of their numbers.
struct PartPlan {
    std::vector<std::string> names;  // in level order
    int numberDigits = 2;
    std::vector<KeptDemo> kept;
};

struct PartState {
    std::string namedAfter;       // the demo whose name the parts take: the input, or the outfile
    DemoHeader header;            // the input's header line, which starts every part
    int64_t disconnectEnd = -1;   // the output's size after the last block written that held a disconnect
    const PartPlan* plan = nullptr;
};

// The name of a level's part: namedAfter without ".dem", "-", the level's number with at least
// numberDigits digits, "-", the map name with every character but letters, digits, "_" and "-"
// made "_", ".dem".
std::string partName(std::string_view namedAfter, int32_t level, std::string_view mapName, int numberDigits = 2);

// The parts of the demo at inputPath, named after namedAfter: two digits to a number, or as many
// as the number of the last level has, so that the names sort in level order. Ends the run
// when a part would replace one of the kept demos, before anything is written. A walk that meets
// what the pass ends the run at stops there, as the pass writes no part after it.
PartPlan planParts(std::string_view inputPath, std::string_view namedAfter, std::vector<KeptDemo> kept);
// Ends the run when the part would replace a kept demo, by any name that leads to the same file.
void refusePartOver(std::string_view part, const std::vector<KeptDemo>& kept);

// At the start of the file, once the header line is read.
void startParts(Pass& pass, std::string_view namedAfter, const PartPlan* plan, const DemoHeader& header);
// When a block holding a disconnect has been written.
void partsAtDisconnectBlock(Pass& pass);
// Ends the part of the level, so that it plays to its end, and moves it into place.
void finishPart(Pass& pass, const FinishedLevel& level);
// Starts the output again as the part of the next level.
void startNextPart(Pass& pass);

}  // namespace vistrim
