/*
 * Turns the player's last known state into status lines, or into three packed numbers for the
 * impulse lines. decodeClientStatus builds one ClientStatus from either the stat table or the
 * clientdata copy, and the reports work from that alone. The weapon in hand arrives as a model
 * number, which becomes a weapon code through the table that the serverinfo scan fills by way of
 * weaponCodeOf. That scan therefore has to come before a report for the code to be found. The
 * reports take the run state as const and change nothing in it.
 */
#include "demo/stats_patch.h"

#include <cstdint>

#include "common/text_output.h"
#include "demo/json_report.h"
#include "demo/pass_state.h"
#include "format/message_set.h"

namespace vistrim {

namespace {

struct WeaponModel {
    std::string_view name;
    int code;
};

// The codes tie three tables together: they are compared with weaponCode in WeaponSlots and index
// WeaponSlotTable, so a change here has to be made there too. Code 1 has no entry in WeaponSlots,
// so no star is printed for it.
constexpr WeaponModel WeaponModels[] = {
    {"progs/v_axe.mdl", 1},   {"progs/v_shot.mdl", 2},  {"progs/v_shot2.mdl", 3},   {"progs/v_nail.mdl", 4},
    {"progs/v_nail2.mdl", 5}, {"progs/v_rock.mdl", 6},  {"progs/v_rock2.mdl", 7},   {"progs/v_light.mdl", 8},
    {"progs/v_prox.mdl", 0},  {"progs/v_laserg.mdl", 9}, {"progs/v_hammer.mdl", 10},
};

// Item bits of the player's state.
constexpr uint32_t ItemGreenArmor = 0x2000;
constexpr uint32_t ItemYellowArmor = 0x4000;
constexpr uint32_t ItemRedArmor = 0x8000;
constexpr uint32_t ItemSlotP = 0x10000;
constexpr uint32_t ItemSlot9 = 0x800000;
constexpr uint32_t ItemSlot0 = 0x80;
constexpr uint32_t ItemStandardWeapons = 0x7F;

struct WeaponSlot {
    std::string_view label;
    uint32_t itemBit;
    uint8_t weaponCode;
    bool extendedOnly;
};

// The order here is the order on the line, and the number of entries must not exceed
// MaxShownSlots, the size of the array they are copied to.
constexpr WeaponSlot WeaponSlots[] = {
    {" 2", 0x1, 2, false},        {" 3", 0x2, 3, false},  {" 4", 0x4, 4, false},
    {" 5", 0x8, 5, false},        {" 6", 0x10, 6, false}, {" p", ItemSlotP, 0, true},
    {" 7", 0x20, 7, false},       {" 8", 0x40, 8, false}, {" 9", ItemSlot9, 9, true},
    {" 0", ItemSlot0, 10, true},
};

// The weapon digit of the modification, by weapon code; the expansion set's codes start at index 9.
constexpr int32_t WeaponSlotTable[20] = {0, 7, 0, 1, 2, 3, 4, 5, 6, 5, 10, 0, 1, 2, 3, 4, 6, 7, 8, 9};
// Added to the weapon code for the extended set: code 7 reads entry 7, a 5, in the standard set,
// but entry 16, a 6, in the extended one.
constexpr int ExtendedSlotOffset = 9;

constexpr std::string_view ArmorColors[4] = {"", "Green", "Yellow", "Red"};

// Tested from red down, so that with several armour bits set the highest type wins.
uint8_t armorTypeOf(uint32_t items) {
    if (items & ItemRedArmor) return 3;
    if (items & ItemYellowArmor) return 2;
    if (items & ItemGreenArmor) return 1;
    return 0;
}

// Called twice for one state: first for the labels of the held weapons, then for the stars. Every
// piece is two characters wide, blanks included, so a star stands under its own label.
void putWeaponLine(const RunState& run, TextOutput& out, const ClientStatus& status, bool marks) {
    ShownSlot slots[MaxShownSlots];
    const size_t count = shownWeaponSlots(run.extendedWeaponSet, status, slots);
    for (size_t i = 0; i < count; ++i) {
        if (marks) {
            out.put(slots[i].inHand ? " *" : "  ");
        } else {
            out.put(slots[i].held ? slots[i].label : "  ");
        }
    }
    out.lineEnd();
}

void printStatusLines(const RunState& run, TextOutput& out, const ClientStatus& status) {
    out.put(" Health:");
    out.putSigned(status.health);
    out.put(" Armor:");
    out.putUnsigned(status.armorValue);
    const std::string_view color = armorColorName(status.armorType);
    // The space goes out only ahead of a colour, so a line without armour ends right after the
    // number.
    if (!color.empty()) out.put(' ');
    out.line(color);
    out.put(" Sh:");
    out.putUnsigned(status.shells);
    out.put(" Nl:");
    out.putUnsigned(status.nails);
    out.put(" Rk:");
    out.putUnsigned(status.rockets);
    out.put(" Ce:");
    out.putUnsigned(status.cells);
    out.lineEnd();
    putWeaponLine(run, out, status, false);
    putWeaponLine(run, out, status, true);
}

// The modification packs byte-sized counts: a larger one counts as 255.
int32_t byteCount(uint16_t count) { return count > 255 ? 255 : count; }

}  // namespace

// The mask keeps the index within the four names for any value passed in.
std::string_view armorColorName(uint8_t armorType) { return ArmorColors[armorType & 3]; }

// Gives 10 slots with the extended set and 7 without it. Slots not held are included too, since
// the lines need them for their blanks.
size_t shownWeaponSlots(bool extendedWeaponSet, const ClientStatus& status, ShownSlot (&slots)[MaxShownSlots]) {
    size_t count = 0;
    for (const WeaponSlot& slot : WeaponSlots) {
        if (slot.extendedOnly && !extendedWeaponSet) continue;
        slots[count++] = {slot.label, (status.items & slot.itemBit) != 0, status.weaponCode == slot.weaponCode};
    }
    return count;
}

// Packs several small values into each number by giving every value a multiplier equal to the
// product of the ranges below it: 64 * 51 = 3264, and 3264 * 201 = 656064. With item bits 0x3,
// health 80, armour 50 and weapon code 3 in the standard set, registered is 1 + 1 + 1280 + 163200
// + 656064 = 820546.
ImpulseValues impulseValues(const RunState& run, const ClientStatus& status) {
    // Held to 50 to 100, so that 100 - health stays between 0 and 50 and fits its 51 places.
    int32_t health = status.health < 50 ? 50 : (status.health > 100 ? 100 : status.health);
    int32_t armor = byteCount(status.armorValue);
    int32_t shells = byteCount(status.shells);
    // Keeps shells - 25 from going negative. With 40 shells, 30 nails and 5 rockets, ticrate is 15
    // + 2280 + 76380 = 78675.
    if (shells < 25) shells = 25;
    int32_t nails = byteCount(status.nails);
    int32_t rockets = byteCount(status.rockets);
    int32_t cells = byteCount(status.cells);
    int slotIndex = status.weaponCode + (run.extendedWeaponSet ? ExtendedSlotOffset : 0);
    int32_t weaponSlot = slotIndex < 20 ? WeaponSlotTable[slotIndex] : 0;
    // Seven bits are kept here, and the shift below drops the lowest, the one for slot 2, which
    // leaves 0 to 63.
    int32_t items = static_cast<int32_t>(status.items & ItemStandardWeapons);

    // Mixed-radix digits: items bits (64), 100 - health (51), armour (201), weapon.
    int32_t registered = 1 + (items >> 1) + 64 * (100 - health) + 3264 * armor + 656064 * weaponSlot;
    // Shells - 25 (76), nails (201), rockets.
    int32_t ticrate = (shells - 25) + 76 * nails + 15276 * rockets;
    // Cells (101), then the armour type and the expansion weapons as bits of the next digit.
    int32_t temp1 = cells + 101 * status.armorType;
    // The armour type takes 0 to 3 of the digit worth 101, so the next bits are 4, 8 and 16 times
    // 101. With 20 cells, yellow armour and the slot 9 weapon, temp1 is 20 + 202 + 808 = 1030.
    if (run.extendedWeaponSet) {
        if (status.items & ItemSlot0) temp1 += 404;
        if (status.items & ItemSlot9) temp1 += 808;
        if (status.items & ItemSlotP) temp1 += 1616;
    }
    return {registered, ticrate, temp1};
}

namespace {

void printImpulseLines(const RunState& run, TextOutput& out, const ClientStatus& status) {
    const ImpulseValues values = impulseValues(run, status);
    out.put("registered ");
    out.putSigned(values.registered);
    out.lineEnd();
    out.put("sys_ticrate ");
    out.putSigned(values.sysTicrate);
    out.lineEnd();
    out.put("temp1 ");
    out.putSigned(values.temp1);
    out.lineEnd();
}

}  // namespace

// The name has to match in full. The result for no match is -1 because 0 is a code of its own, so
// callers test for zero or more.
int weaponCodeOf(std::string_view modelName) {
    for (const WeaponModel& model : WeaponModels) {
        if (model.name == modelName) return model.code;
    }
    return -1;
}

// Replacing the whole table also clears the numbers of an earlier level. From here on
// decodeClientStatus no longer reads the clientdata copy.
void startStatTable(StatTable& table) {
    table = StatTable{};
    table.inUse = true;
}

bool numericStat(const Message& message, uint8_t& index, int32_t& value) {
    switch (message.id) {
        case IdUpdateStat:
        case IdUpdateStatByte: value = static_cast<int32_t>(message.integer(Field::Value)); break;
        case IdUpdateStatFloat: {
            // Cut toward zero; a value past the range of a long counts as its nearest end, and not a number as 0.
            const float real = message.real(Field::Value);
            // Only a NaN differs from itself. It is caught first because both range tests are
            // false for it, and converting it, like any value outside the range, is undefined in
            // C++.
            if (real != real) {
                value = 0;
            } else if (real >= 2147483648.0f) {
                value = INT32_MAX;
            } else if (real <= -2147483648.0f) {
                value = INT32_MIN;
            } else {
                value = static_cast<int32_t>(real);
            }
            break;
        }
        default: return false;
    }
    // Reached only for the three numeric messages; for any other, index and value keep what the
    // caller put in them.
    index = static_cast<uint8_t>(message.integer(Field::Index));
    return true;
}

void keepStat(StatTable& table, const Message& message) {
    uint8_t index = 0;
    int32_t value = 0;
    // A uint8_t index cannot go past the 256 values, so it needs no range check.
    if (numericStat(message, index, value)) table.values[index] = value;
}

namespace {

// The stats of the player's state.
constexpr uint8_t StatWeaponModel = 2;
constexpr uint8_t StatArmor = 4;
constexpr uint8_t StatShells = 6;
constexpr uint8_t StatNails = 7;
constexpr uint8_t StatRockets = 8;
constexpr uint8_t StatCells = 9;

// Held to the range rather than cast straight away, which would wrap: 70000 becomes 65535 instead
// of 4464, and -5 becomes 0.
uint16_t count16(int32_t value) { return static_cast<uint16_t>(value < 0 ? 0 : (value > 65535 ? 65535 : value)); }
int16_t signed16(int32_t value) {
    return static_cast<int16_t>(value < INT16_MIN ? INT16_MIN : (value > INT16_MAX ? INT16_MAX : value));
}

}  // namespace

// When the table is not in use and the copy does not decode to a clientdata message, all fields
// stay zero and the model number is 0.
ClientStatus decodeClientStatus(const RunState& run) {
    ClientStatus status;
    size_t modelIndex = 0;
    Message message;
    if (run.statTable.inUse) {
        const int32_t* stats = run.statTable.values;
        status.health = signed16(stats[StatHealth]);
        status.armorValue = count16(stats[StatArmor]);
        status.items = static_cast<uint32_t>(stats[StatItems]);
        status.shells = count16(stats[StatShells]);
        status.nails = count16(stats[StatNails]);
        status.rockets = count16(stats[StatRockets]);
        status.cells = count16(stats[StatCells]);
        modelIndex = count16(stats[StatWeaponModel]);
    } else if (decodeMessage(run.clientDataCopy, ClientDataCopySize, 0, run.clientDataProtocol, message) ==
                   DecodeStatus::Ok &&
               message.id == IdClientData) {
        // Before the first clientdata of the run the copy is all zeros and decodes to the zero
        // state. A high byte is absent in protocol 15 and counts as 0.
        status.health = static_cast<int16_t>(message.integer(Field::Health));
        status.armorValue = static_cast<uint16_t>(message.combined(Field::ArmorValue, Field::ArmorValue2));
        status.items = static_cast<uint32_t>(message.integer(Field::Items));
        status.shells = static_cast<uint16_t>(message.combined(Field::AmmoShells, Field::AmmoShells2));
        status.nails = static_cast<uint16_t>(message.combined(Field::AmmoNails, Field::AmmoNails2));
        status.rockets = static_cast<uint16_t>(message.combined(Field::AmmoRockets, Field::AmmoRockets2));
        status.cells = static_cast<uint16_t>(message.combined(Field::AmmoCells, Field::AmmoCells2));
        modelIndex = message.combined(Field::WeaponModel, Field::WeaponModel2);
    }
    // A model number beyond the table leaves the weapon code at 0.
    if (modelIndex < run.weaponModelTable.size()) status.weaponCode = run.weaponModelTable[modelIndex];
    // Neither source is read for an armour type; it follows from the item bits, so items must be
    // set before this.
    status.armorType = armorTypeOf(status.items);
    return status;
}

// Both ways out go through impulseValues, so the kept report and the printed lines hold the same
// numbers.
void reportImpulses(Pass& pass) {
    if (pass.report) {
        pass.report->impulses = impulseValues(pass.run, decodeClientStatus(pass.run));
        return;
    }
    statsPatchReport(pass.run, pass.out, 3);
}

void statsPatchReport(const RunState& run, TextOutput& out, int kind) {
    if (kind != 2 && kind != 3) return;
    ClientStatus status = decodeClientStatus(run);
    if (kind == 2) {
        printStatusLines(run, out, status);
    } else {
        printImpulseLines(run, out, status);
    }
}

}  // namespace vistrim
