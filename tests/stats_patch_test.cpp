// The player's state read from the last clientdata copy, as status lines and impulse lines.
#include "demo/stats_patch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/text_output.h"
#include "demo/pass_state.h"
#include "tests/support/demo_builder.h"
#include "tests/support/run_vistrim.h"

namespace vistrim {
namespace {

using test::ClientData;

// A model index that the map gave a weapon code.
struct WeaponEntry {
    uint8_t modelIndex;
    uint8_t code;
};

// One row serves several tests: runWith turns it into a RunState, and its expected texts are
// compared with the reports of kind 2 (statusLines) and kind 3 (impulseLines). The name tells
// which row failed.
struct StatusCase {
    const char* name;
    bool noClientData;  // the copy as it is before the first clientdata of the run
    // Not used when noClientData is set. An optional field whose bit is missing from flags never
    // reaches the copy, so a row has to set both.
    ClientData fields;
    std::vector<WeaponEntry> weapons;
    // Widens the weapon lines from 14 to 20 characters and gives weapon code 0 a meaning: the star
    // stands under the p, and registered gets digit 5.
    bool extendedWeaponSet;
    std::string statusLines;
    std::string impulseLines;
};

// The copy holds the message from its id byte; the bytes after it are left from older messages.
RunState runWith(const StatusCase& c) {
    RunState run;
    if (!c.noClientData) {
        // The fill is not zero, so a decoder that reads past the end of the message gets 0xEE and
        // not a zero that could pass for an absent field. It has to come before the memcpy, which
        // overwrites only the front.
        std::memset(run.clientDataCopy, 0xEE, sizeof run.clientDataCopy);
        test::Bytes message = test::clientdata(c.fields);
        // The length depends on the flags: 15 bytes with no optional field, 26 with all of them.
        // clientDataCopy has to hold at least that much.
        std::memcpy(run.clientDataCopy, message.data(), message.size());
    }
    // Applies to rows without clientdata too. Indexes that a row does not name keep their initial
    // value; the row with model 12 and no entries relies on that to get weapon code 0.
    for (const WeaponEntry& weapon : c.weapons) run.weaponModelTable[weapon.modelIndex] = weapon.code;
    run.extendedWeaponSet = c.extendedWeaponSet;
    return run;
}

std::string report(const RunState& run, int kind) {
    std::string text;
    {
        // The inner scope destroys the TextOutput before text is returned, so anything its
        // destructor still writes is in the result.
        TextOutput out(&text);
        statsPatchReport(run, out, kind);
    }
    return text;
}

const std::vector<StatusCase>& statusCases() {
    using namespace test;
    // Other tests pick rows 1 and 6 by index, so new rows belong at the end. The value of
    // registered packs several numbers. In row 1 it is 1 + 63 + 64 * 50 + 3264 * 200 + 656064 * 6
    // = 4592448: the item bits 0x7E shifted down by one, the health missing from 100 (50 at most),
    // the armour, and a weapon digit, here code 8 less 2. Each factor leaves room for the values
    // below it: 64 * 51 = 3264 and 3264 * 201 = 656064.
    static const std::vector<StatusCase> cases = {
        {"freshly spawned, weapon code 2 in hand", false,
         ClientData{.flags = CdWeaponModel, .items = 0x1 | 0x1000, .weaponmodel = 5, .health = 100, .ammo_shells = 25},
         {{5, 2}}, false,
         test::crlf({" Health:100 Armor:0", " Sh:25 Nl:0 Rk:0 Ce:0", " 2            ", " *            "}),
         test::crlf({"registered 1", "sys_ticrate 0", "temp1 0"})},
        {"everything at its limit, weapon code 8 in hand", false,
         ClientData{.flags = CdArmorValue | CdWeaponModel,
                    .items = 0x7F | 0x8000,
                    .armorvalue = 200,
                    .weaponmodel = 9,
                    .health = 50,
                    .ammo_shells = 100,
                    .ammo_nails = 200,
                    .ammo_rockets = 100,
                    .ammo_cells = 100},
         {{9, 8}}, false,
         test::crlf({" Health:50 Armor:200 Red", " Sh:100 Nl:200 Rk:100 Ce:100", " 2 3 4 5 6 7 8",
                     "             *"}),
         test::crlf({"registered 4592448", "sys_ticrate 1542875", "temp1 403"})},
        {"no clientdata yet", true, {}, {}, false,
         test::crlf({" Health:0 Armor:0", " Sh:0 Nl:0 Rk:0 Ce:0", "              ", "              "}),
         test::crlf({"registered 3201", "sys_ticrate 0", "temp1 0"})},
        {"no clientdata yet, expansion set", true, {}, {}, true,
         test::crlf({" Health:0 Armor:0", " Sh:0 Nl:0 Rk:0 Ce:0", "                    ", "           *        "}),
         test::crlf({"registered 3283521", "sys_ticrate 0", "temp1 0"})},
        {"health above 100 and few shells, no weapon model", false,
         ClientData{.flags = 0, .items = 0x1 | 0x1000, .health = 250, .ammo_shells = 10},
         {{3, 4}}, false,
         test::crlf({" Health:250 Armor:0", " Sh:10 Nl:0 Rk:0 Ce:0", " 2            ", "              "}),
         test::crlf({"registered 1", "sys_ticrate 0", "temp1 0"})},
        {"negative health, green armour, weapon code 4", false,
         ClientData{.flags = CdArmorValue | CdWeaponModel,
                    .items = 0x1 | 0x4 | 0x2000,
                    .armorvalue = 3,
                    .weaponmodel = 4,
                    .health = -20,
                    .ammo_shells = 0,
                    .ammo_nails = 7},
         {{4, 4}}, false,
         test::crlf({" Health:-20 Armor:3 Green", " Sh:0 Nl:7 Rk:0 Ce:0", " 2   4        ", "     *        "}),
         // 1 + 2 + 64 * 50 + 3264 * 3 + 656064 * 2; 76 * 7; 101 * 1
         test::crlf({"registered 1325123", "sys_ticrate 532", "temp1 101"})},
        {"expansion weapons, every optional field, yellow over green", false,
         ClientData{.flags = CdAllFields,
                    .view_ofs_z = 22,
                    .punchangle_x = -3,
                    .angles_1 = 5,
                    .vel_x = 9,
                    .angles_2 = 6,
                    .vel_y = -9,
                    .angles_3 = 7,
                    .vel_z = 11,
                    .items = 0x1 | 0x2 | 0x80 | 0x2000 | 0x4000 | 0x10000 | 0x800000,
                    .weaponframe = 4,
                    .armorvalue = 100,
                    .weaponmodel = 17,
                    .health = 75,
                    .currentammo = 13,
                    .ammo_shells = 30,
                    .ammo_nails = 1,
                    .ammo_rockets = 2,
                    .ammo_cells = 50},
         {{17, 9}}, true,
         test::crlf({" Health:75 Armor:100 Yellow", " Sh:30 Nl:1 Rk:2 Ce:50", " 2 3       p     9 0",
                     "                 *  "}),
         // 1 + 1 + 64 * 25 + 3264 * 100 + 656064 * 8; 5 + 76 + 15276 * 2; 50 + 202 + 404 + 808 + 1616
         test::crlf({"registered 5576514", "sys_ticrate 30633", "temp1 3080"})},
        {"expansion map with an unknown weapon model", false,
         ClientData{.flags = CdWeaponModel, .items = 0x1, .weaponmodel = 12, .health = 100, .ammo_shells = 25},
         {}, true,
         test::crlf({" Health:100 Armor:0", " Sh:25 Nl:0 Rk:0 Ce:0", " 2                  ",
                     "           *        "}),
         // weapon code 0 of the expansion set is digit 5
         test::crlf({"registered 3280321", "sys_ticrate 0", "temp1 0"})},
        {"weapon code 10 in hand on an expansion map", false,
         ClientData{.flags = CdWeaponModel, .items = 0x1 | 0x80, .weaponmodel = 30, .health = 100, .ammo_shells = 25},
         {{30, 10}}, true,
         test::crlf({" Health:100 Armor:0", " Sh:25 Nl:0 Rk:0 Ce:0", " 2                 0",
                     "                   *"}),
         test::crlf({"registered 5904577", "sys_ticrate 0", "temp1 404"})},
    };
    return cases;
}

TEST(StatsPatchReport, StatusLines) {
    for (const StatusCase& c : statusCases()) {
        // The third line lists the weapons owned and the fourth puts a star under the one in hand.
        // Counted from 0, code 8 puts it in column 13, and code 0 of the extended set in column
        // 11; without that set code 0 leaves the line blank.
        EXPECT_EQ(report(runWith(c), 2), c.statusLines) << c.name;
    }
}

TEST(StatsPatchReport, ImpulseLines) {
    for (const StatusCase& c : statusCases()) {
        // For row 1, sys_ticrate is 75 + 76 * 200 + 15276 * 100 = 1542875, from the shells above
        // 25, the nails and the rockets, and temp1 is 100 + 101 * 3 = 403, from the cells and the
        // red armour. Ten shells are below the 25 and add nothing.
        EXPECT_EQ(report(runWith(c), 3), c.impulseLines) << c.name;
    }
}

TEST(StatsPatchReport, WeaponLinesAreFourteenOrTwentyCharactersWide) {
    for (const StatusCase& c : statusCases()) {
        std::string text = report(runWith(c), 2);
        std::vector<std::string> lines;
        // Each pass takes the text up to the next CR LF and goes on two characters later. Text
        // after the last CR LF would not count as a line.
        for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            lines.push_back(text.substr(start, end - start));
        }
        // An assertion and not an expectation, because entries 2 and 3 are indexed below. A
        // failure leaves the whole test, so the rows after it are not checked.
        ASSERT_EQ(lines.size(), 4u) << c.name;
        size_t width = c.extendedWeaponSet ? 20 : 14;
        EXPECT_EQ(lines[2].size(), width) << c.name;
        EXPECT_EQ(lines[3].size(), width) << c.name;
    }
}

TEST(StatsPatchReport, OtherKindsPrintNothing) {
    const StatusCase& c = statusCases()[1];
    // 258 is 256 + 2 and would pass for kind 2 if it were cut to a byte, as -2 would if its sign
    // were lost.
    for (int kind : {0, 1, 4, -2, 258}) EXPECT_EQ(report(runWith(c), kind), "") << kind;
}

TEST(StatsPatchReport, DecodesTheFieldsOfTheCopy) {
    // Row 6 sends every optional field, so the fixed fields sit at their furthest offsets in the
    // copy.
    const StatusCase& c = statusCases()[6];
    ClientStatus status = decodeClientStatus(runWith(c));
    EXPECT_EQ(status.health, 75);
    EXPECT_EQ(status.armorValue, 100);
    EXPECT_EQ(status.items, 0x1u | 0x2u | 0x80u | 0x2000u | 0x4000u | 0x10000u | 0x800000u);
    EXPECT_EQ(status.shells, 30);
    EXPECT_EQ(status.nails, 1);
    EXPECT_EQ(status.rockets, 2);
    EXPECT_EQ(status.cells, 50);
    // The copy holds only model index 17; the 9 comes out of weaponModelTable, where the row's
    // entry put it.
    EXPECT_EQ(status.weaponCode, 9);
    // The bits 0x2000 (green) and 0x4000 (yellow) are both set, and yellow wins.
    EXPECT_EQ(status.armorType, 2);
}

TEST(StatsPatchReport, AllZeroCopyIsTheZeroState) {
    RunState run;
    ClientStatus status = decodeClientStatus(run);
    EXPECT_EQ(status.health, 0);
    EXPECT_EQ(status.armorValue, 0);
    EXPECT_EQ(status.items, 0u);
    EXPECT_EQ(status.shells + status.nails + status.rockets + status.cells, 0);
    EXPECT_EQ(status.weaponCode, 0);
    EXPECT_EQ(status.armorType, 0);
}

TEST(StatsPatchReport, WeaponCodesOfTheViewModels) {
    struct NameCode {
        const char* name;
        int code;
    };
    // A result of 0 is a real weapon code, that of v_prox, so only -1 means that the name is no
    // weapon. The name cut to .md shows that a partial match does not count.
    const NameCode cases[] = {
        {"progs/v_axe.mdl", 1},    {"progs/v_shot2.mdl", 3},  {"progs/v_light.mdl", 8}, {"progs/v_prox.mdl", 0},
        {"progs/v_hammer.mdl", 10}, {"progs/player.mdl", -1}, {"progs/v_shot.md", -1},  {"", -1},
    };
    for (const NameCode& c : cases) EXPECT_EQ(weaponCodeOf(c.name), c.code) << c.name;
}

}  // namespace
}  // namespace vistrim
