// Walks every message of a demo file with the message set, as the pass does, and
// says whether it walks cleanly: every message has a layout and ends inside its block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "format/message_set.h"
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

// One message of a walked block.
struct WalkedMessage {
    uint8_t id = 0;
    Bytes bytes;             // the whole message, id byte included
    ProtocolState protocol;  // the protocol it was walked in
};

// Every message of every block of a demo file. A file that does not walk cleanly fails the
// test and gives the messages up to the fault.
std::vector<WalkedMessage> walkMessages(const Bytes& file);
// Walks a rewritten demo beside its input: the header line and every input message come back,
// in their places and byte for byte, and each block keeps its camera (an input block without
// payload is not written). `kept` sees each message that came back, `added` each other one,
// with its block's index, payload and offset so that it can look further; when `added` gives
// false the walk stops there. A kept serverinfo sets the protocol. Gives the number added.
using KeptVisit = std::function<void(const Message& message)>;
using AddedVisit =
    std::function<bool(const Message& message, size_t block, const Bytes& payload, size_t offset)>;
size_t walkBeside(const std::string& name, const Bytes& input, const Bytes& output, const KeptVisit& kept,
                  const AddedVisit& added);

// How many of the messages have the id.
size_t countOf(const std::vector<WalkedMessage>& messages, uint8_t id);

// A message decoded for reading its fields, in protocol 15 unless another is given; the
// result points into the bytes, which must stay alive. A message that does not decode fails the test.
Message decoded(const Bytes& message, const ProtocolState& protocol = {});
Message decoded(const WalkedMessage& walked);

}  // namespace vistrim::test
