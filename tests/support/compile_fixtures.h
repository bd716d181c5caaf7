// Demos as a server writes them, in every protocol form: every kind of message that the listing
// shows, each with the flag bits and field forms that its fields call for and no others, so that
// the listing of such a demo compiles back to it byte for byte.
#pragma once

#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/later_fixtures.h"
#include "tests/support/pext_fixtures.h"

namespace vistrim::test {

// Protocol 15, protocol 666, and protocol 999 with each coordinate form (short, 24-bit, long,
// float) and each angle form (byte, short, float).
const std::vector<LaterProtocol>& everyProtocolForm();

// A demo of two levels: a short one in protocol 15, then one in the protocol given, with every
// kind of message, texts that hold every byte a string can hold, and camera angles of many kinds
// (negative, large, infinite and not-a-number ones among them, each one that the listing shows
// with all its digits).
Bytes canonicalDemo(const LaterProtocol& protocol);

// The forms of the extension prefix: the ports' own, deltas without prediction info (byte
// angles beside angle16s, long coordinates), and every bit of set 2 in float coordinates.
const std::vector<PextProtocol>& everyPextForm();

// A demo with the prefix in the protocol given, as a server writes it: every message the prefix
// adds or changes, and entity deltas with every part in each of its forms, in baselines,
// statics and every kind of entry of updateentities.
Bytes pextCanonicalDemo(const PextProtocol& protocol);

}  // namespace vistrim::test
