// Compares a demo with the demo compiled from its listing and says, for each place where the two
// differ, which encoding of the first the listing could not show: a flag bit that no field stands
// for, a flags byte or high byte of zero, a word where a byte holds the value, a value the
// listing shows with fewer digits than it holds. The tests use it to hold the round trip to the
// known cases, and tools/compile_report.cpp to count them on the real recordings.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "tests/support/demo_builder.h"

namespace vistrim::test {

struct RoundTripCount {
    size_t places = 0;  // camera angles, or messages
    size_t bytes = 0;   // bytes of the first demo that the second changes or leaves out
};

// The differences by what they are, such as "camera angle -0" or "clientdata: flag 0x0200 clear".
// A difference of no known kind is counted under a name that begins with "unexplained".
std::map<std::string, RoundTripCount> roundTripDifferences(const Bytes& original, const Bytes& compiled);

}  // namespace vistrim::test
