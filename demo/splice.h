// Splicing of another finished demo's blocks into the output (-h and -a).
#pragma once

#include <string_view>

namespace vistrim {

struct Pass;

// Appends every block of the named demo to the output; the input is left open at
// the position where it was, and the block header record holds the last copied block's.
void spliceDemo(Pass& pass, std::string_view demoName);

}  // namespace vistrim
