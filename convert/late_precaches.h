// The names that the ports precache after a level's serverinfo (late models and sounds, and the
// sounds of a serverinfo too long for one message), which a plain demo can only hold in the
// serverinfo's own lists: read ahead to the level's end, and merged where their numbers allow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/files.h"
#include "convert/conversion_state.h"

namespace vistrim {

struct LatePrecache {
    uint8_t kind = 0;  // 0 model, 1 particle effect, 2 sound, 3 none
    uint16_t number = 0;
    std::string name;
};

// The precaches of the level that begins with a serverinfo read in `protocol`: in the rest of its
// block and the blocks after it, up to the next serverinfo or the end of the input, which is left
// where it stood. A block that cannot be read ends the search: the conversion meets it itself.
// A block is searched up to its first updateentities: the ports send a precache in a block of
// its own, and the deltas would cost a walk of their own.
std::vector<LatePrecache> readLatePrecaches(InputFile& input, const uint8_t* rest, size_t restLength,
                                            const ProtocolState& protocol);

// Adds to the model and sound names of the serverinfo those precached at the next free number
// of their list, in order; the others cannot be placed and are counted lost. A sound precache of
// a model file at the next free model number counts as the model the game precached.
void mergePrecaches(ConversionState& state, const std::vector<LatePrecache>& precaches,
                    std::vector<std::string>& models, std::vector<std::string>& sounds);

}  // namespace vistrim
