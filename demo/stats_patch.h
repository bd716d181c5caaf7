// The player's state from the last clientdata message, as status lines and as
// the impulse lines of the statistics modification.
#pragma once

#include <cstdint>
#include <string_view>

namespace vistrim {

class TextOutput;
struct RunState;

// The counts are 16-bit: the later protocols send a high byte of their own for each.
struct ClientStatus {
    int16_t health = 0;
    uint16_t armorValue = 0;
    uint32_t items = 0;
    uint16_t shells = 0;
    uint16_t nails = 0;
    uint16_t rockets = 0;
    uint16_t cells = 0;
    uint8_t weaponCode = 0;
    uint8_t armorType = 0;
};

// Decodes the copy in the protocol it was walked in.
ClientStatus decodeClientStatus(const RunState& run);
// Kind 2: the four status lines, with the whole counts; kind 3: the three impulse lines,
// with each count held to a byte; others print nothing.
void statsPatchReport(const RunState& run, TextOutput& out, int kind);
// The weapon code of a weapon view model name, or -1 for other names.
int weaponCodeOf(std::string_view modelName);

}  // namespace vistrim
