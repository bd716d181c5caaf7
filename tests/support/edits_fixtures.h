// Helpers for the tests of the message edits and the view filter: a rewrite run on built
// blocks, and the message walk of rewritten real recordings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "listing/message_set.h"
#include "tests/support/demo_builder.h"

namespace vistrim::test {

// Runs vistrim with the switches on a demo of these blocks, written to an outfile, and
// gives the outfile's blocks. A failed run fails the test and gives no blocks.
std::vector<Block> rewriteBlocks(const std::vector<std::string>& switches, const std::vector<Block>& input);

// Runs vistrim with the switches on a real recording (by name), the outfile in a temporary
// directory, and gives the outfile's bytes.
Bytes rewriteRealDemo(const std::vector<std::string>& switches, const std::string& name);

// The bytes of a real recording (by name).
Bytes readRealDemo(const std::string& name);

// One message of a walked block.
struct WalkedMessage {
    uint8_t id = 0;
    Bytes bytes;  // the whole message, id byte included
};

// Every message of every block of a demo file, decoded by the program's message set. A file
// that does not walk cleanly fails the test and gives the messages up to the fault.
std::vector<WalkedMessage> walkMessages(const Bytes& file);

// The walked message decoded again (protocol 15), for reading its fields; it points into `walked`.
Message decoded(const WalkedMessage& walked);

// The sound numbers of "misc/talk.wav" in the serverinfo messages.
std::vector<unsigned> talkSoundNumbers(const std::vector<WalkedMessage>& messages);

}  // namespace vistrim::test
