// Demos with the prefix as the ports record a level from its start, block by block, and the run
// of --protocol on one of them, for the tests of the conversion into plain protocols.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/message_set.h"
#include "tests/support/demo_builder.h"
#include "tests/support/pext_fixtures.h"
#include "tests/support/run_vistrim.h"
#include "tests/support/walk_check.h"

namespace vistrim::test {

// The names a level's serverinfo lists, unless a test gives its own.
const std::vector<std::string>& levelModels();
const std::vector<std::string>& levelSounds();

struct PextLevel {
    std::vector<Bytes> signon = {};  // baselines, statics, static sounds: the block after the serverinfo
    std::vector<Bytes> spawn = {};   // the spawn block, before its signonnum 3
    std::vector<Block> frames = {};  // the blocks after the sign-on
    std::vector<std::string> models = levelModels();
    std::vector<std::string> sounds = levelSounds();
};

// The blocks of the level as the ports record it: "cmd pext" alone; the serverinfo, setview 1 and
// signonnum 1; the signon and signonnum 2; the spawn and signonnum 3; then the frames.
std::vector<Block> pextLevelBlocks(const PextProtocol& protocol, const PextLevel& level);
// A frame's block: `before` (damage, setangle, the stats), its updateentities, `after` (sounds and
// the like), as the ports write a datagram.
Block frameBlock(const PextProtocol& protocol, float time, const std::vector<DeltaUpdate>& entries,
                 const std::vector<Bytes>& before = {}, const std::vector<Bytes>& after = {});

struct Conversion {
    RunResult run;
    Bytes output;                    // out.dem, empty when it is missing
    std::vector<std::string> files;  // what the folder holds afterwards
};
// Runs --protocol `target` with the other switches on in.dem holding `input`, into out.dem, in a
// fresh folder.
Conversion convertDemo(const Bytes& input, uint32_t target, const std::vector<std::string>& switches = {});

// The messages of one block of a demo, each decoded in the protocol the demo is in there.
std::vector<WalkedMessage> messagesOfBlock(const Bytes& demo, size_t block);
// The first message of the id in the block, decoded; a test that finds none fails.
Message firstOf(const std::vector<WalkedMessage>& messages, uint8_t id);
// The update of the entity in the block, decoded; absent when the block has none.
std::optional<WalkedMessage> updateOf(const std::vector<WalkedMessage>& messages, uint32_t entity);

}  // namespace vistrim::test
