// Walks every message of a demo file with the message set, as the pass does, and
// says whether it walks cleanly: every message has a layout and ends inside its block.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "listing/message_set.h"
#include "tests/support/demo_builder.h"

namespace vistrim::test {

struct WalkReport {
    bool clean = true;
    std::string problem;  // the first fault, naming its block
    size_t blocks = 0;
    size_t messages = 0;
};

// Each serverinfo and version message sets the protocol, as it does for the program.
// visit, when given, sees every decoded message with its block's index.
WalkReport walkDemo(const Bytes& file, const std::function<void(size_t block, const Message&)>& visit = {});

}  // namespace vistrim::test
