// The batch driver: parses the switches, decides the mode, finds the demos and
// runs the pass over each, moving every result into place.
#pragma once

#include <string>
#include <vector>

namespace vistrim {

class TextOutput;
struct ErrorChannel;

// Runs the whole program on the parameters (without the program name) and gives the exit status.
// Ends early by throwing FatalError or FileError, which runProgram reports.
int runBatch(const std::vector<std::string>& params, TextOutput& out, ErrorChannel& errors);

// runBatch with the fatal-error path and the failed-file path around it.
int runProgram(const std::vector<std::string>& params);

}  // namespace vistrim
