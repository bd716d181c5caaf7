// The walker's scan of a serverinfo message: map name, runes, the -p name,
// brush models, weapon models and the talk sound.
#pragma once

#include <string_view>

#include "format/message_set.h"

namespace vistrim {

struct Pass;

void scanServerInfo(Pass& pass, const Message& message);

// The map name of a world model "maps/NAME.bsp": without the first 5 and the last 4
// characters; empty when the name has 9 characters or fewer.
std::string_view mapNameOf(std::string_view worldModel);
// The map name as the pass holds it, from the world model's name: cut to 255 characters.
std::string_view heldMapName(std::string_view worldModel);
// The rune bits for the map name's second character.
uint8_t runeMaskOf(std::string_view mapName);

}  // namespace vistrim
