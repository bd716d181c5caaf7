// What a client shows in each frame of a demo, decoded with the program's own message set, for
// comparing a demo with its conversion into a plain protocol: every entity drawn, with its model,
// frame, skin, colormap, effects and origin, and the player's state.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"

namespace vistrim::test {

struct ShownEntity {
    uint32_t model = 0;
    uint32_t frame = 0;
    uint32_t skin = 0;
    uint32_t colormap = 0;
    uint32_t effects = 0;
    std::array<float, 3> origin = {};
};

// The status bar's values: health, armour, the ammunition in hand and the four counters, the
// weapon's model and frame, the active weapon byte, the items, and the level's totals (stats 11 to 14).
struct ShownPlayer {
    std::array<int32_t, 10> values = {};
    uint32_t items = 0;
    std::array<int32_t, 4> totals = {};

    bool operator==(const ShownPlayer&) const = default;
};

struct ShownFrame {
    size_t block = 0;  // the block where the frame ends
    float time = 0.0f;
    std::map<uint32_t, ShownEntity> entities;
    ShownPlayer player;
    float coordinateStep = 0.0f;  // of the demo's protocol where the frame is; 0 for float coordinates
};

// The frames of a demo without the prefix, as a plain client draws them from the end of its
// sign-on on: in every block with a time, the entities updated at that time, each field from its
// baseline when its update lacks it. `targetProtocol` gives what the frames look like when written
// in that protocol (15: counters at most 255, frames and skins their low byte, invisible entities
// out), or 0 for the demo as it stands.
std::vector<ShownFrame> plainFrames(const Bytes& demo, uint32_t targetProtocol = 0);

// The frames of a demo with deltas, as the recording port's client shows them from the level's
// first "remove every entity" on, in the values a plain demo of `targetProtocol` holds for them:
// each frame as it stands once the entity list of its time has ended, with every entity present
// that a plain client draws (the view entity always; others with a model, drawn in the world and
// not placed on another entity), its colormap 0 for a colour pair or a slot beyond maxclients, its
// effects' low byte; and the player's state from the stats (or the clientdata without prediction
// info).
std::vector<ShownFrame> viewerFrames(const Bytes& demo, uint32_t targetProtocol);

// The first difference between the frames of a demo and those of its conversion, positions
// compared within half the conversion's coordinate step; empty when they show the same.
std::string firstFrameDifference(const std::vector<ShownFrame>& expected, const std::vector<ShownFrame>& actual);

}  // namespace vistrim::test
