// The player's state from the last clientdata message, or from the table of stats that the
// extension prefix sends instead, as status lines and as the impulse lines of the statistics
// modification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vistrim {

class TextOutput;
struct Message;
struct Pass;
struct RunState;

// The stats of the player with prediction info, by index; the stat messages keep them up to date.
struct StatTable {
    int32_t values[256] = {};
    bool inUse = false;  // the player's state is read from here rather than from the clientdata copy
};

// A serverinfo with prediction info: the player's state starts again as a table of zeros.
void startStatTable(StatTable& table);
// The index and the number of updatestat, updatestatbyte or updatestatfloat (cut toward zero);
// false for any other message (updatestatstring keeps a text, which is no number).
bool numericStat(const Message& message, uint8_t& index, int32_t& value);
// Keeps the number of a stat message in the table.
void keepStat(StatTable& table, const Message& message);
// The health and items of a stat number, where the index is theirs.
inline constexpr uint8_t StatHealth = 0;
inline constexpr uint8_t StatItems = 15;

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

// The player's state as the reports read it: from the stat table while it is in use, else the
// clientdata copy decoded in the protocol it was walked in.
ClientStatus decodeClientStatus(const RunState& run);

// "Green", "Yellow" or "Red" for the armour types 1 to 3; empty for none.
std::string_view armorColorName(uint8_t armorType);

// A weapon slot of the status lines: its label (" 2" to " 0", " p"), whether the weapon is
// held and whether it is the one in hand.
struct ShownSlot {
    std::string_view label;
    bool held = false;
    bool inHand = false;
};
inline constexpr size_t MaxShownSlots = 10;
// The slots the status lines show for the state, in their order; gives their number.
size_t shownWeaponSlots(bool extendedWeaponSet, const ClientStatus& status, ShownSlot (&slots)[MaxShownSlots]);

// The numbers of the three impulse lines.
struct ImpulseValues {
    int32_t registered = 0;
    int32_t sysTicrate = 0;
    int32_t temp1 = 0;
};
ImpulseValues impulseValues(const RunState& run, const ClientStatus& status);
// -i at the end of a demo: the impulse lines, or their values in the kept report.
void reportImpulses(Pass& pass);
// Kind 2: the four status lines, with the whole counts; kind 3: the three impulse lines,
// with each count held to a byte; others print nothing.
void statsPatchReport(const RunState& run, TextOutput& out, int kind);
// The weapon code of a weapon view model name, or -1 for other names.
int weaponCodeOf(std::string_view modelName);

}  // namespace vistrim
