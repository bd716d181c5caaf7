// The player's state from the last clientdata message, as status lines and as
// the impulse lines of the statistics modification.
#pragma once

#include <cstdint>
#include <string_view>

namespace vistrim {

class TextOutput;
struct RunState;

struct ClientStatus {
    int16_t health = 0;
    uint8_t armorValue = 0;
    uint32_t items = 0;
    uint8_t shells = 0;
    uint8_t nails = 0;
    uint8_t rockets = 0;
    uint8_t cells = 0;
    uint8_t weaponCode = 0;
    uint8_t armorType = 0;
};

ClientStatus decodeClientStatus(const RunState& run);
// Kind 2: the four status lines; kind 3: the three impulse lines; others print nothing.
void statsPatchReport(const RunState& run, TextOutput& out, int kind);
// The weapon code of a weapon view model name, or -1 for other names.
int weaponCodeOf(std::string_view modelName);

}  // namespace vistrim
