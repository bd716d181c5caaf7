// The command line's switches: the parse that fills RunOptions, the usage text
// and the ".dem" default extension.
#pragma once

#include <string>
#include <vector>

#include "demo/run_options.h"

namespace vistrim {

class TextOutput;

// Reads the switches at the front of params (the parameters without the program
// name) into options and gives firstFileParam: the index, counted from 1, of the
// first parameter that does not begin with "-", or params.size() + 1 when all do.
// Parameters from that one on are never read as switches.
// --protocol reads the parameter after it as its value. Ends the run through fatalError on an
// unknown switch, a missing -a or -h demo, a protocol other than 15, 666 and 999, and a frame
// rate of 0.
int parseSwitches(const std::vector<std::string>& params, RunOptions& options);

// The 19 lines of the usage text.
void writeUsage(TextOutput& out);

// Appends ".dem" when no "." follows the last "\" or "/" of the name (an empty
// name becomes ".dem"). The name is never cut.
void addDefaultExtension(std::string& name);

}  // namespace vistrim
