// The player reports (-s, -i, --speed) and the bleeding (-b) in demos of protocols 666
// and 999: the clientdata copy with its high bytes, positions in every coordinate form, and
// particles written in the protocol's own layout; on built demos and on the later recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "demo/bleeding.h"
#include "demo/pass_state.h"
#include "demo/stats_patch.h"
#include "tests/support/demo_builder.h"
#include "tests/support/player_fixtures.h"
#include "tests/support/run_vistrim.h"
#include "tests/support/walk_check.h"

namespace vistrim::test {
namespace {

// Model numbers of a long model list: 138 names the shotgun, 394 (138 + 256) the lightning gun.
constexpr uint8_t ShotgunLowByte = 138;
// The name at index i belongs to model i + 2, so the 399 names end at model 400 and the two
// indexes written below, 136 and 392, lie inside. The two weapons are 256 numbers apart and share
// their low byte: a reader that drops the high byte takes the lightning gun for the shotgun.
std::vector<std::string> longModelList() {
    std::vector<std::string> models;
    for (int number = 2; number <= 400; ++number) models.push_back("progs/m" + std::to_string(number) + ".mdl");
    models[138 - 2] = "progs/v_shot.mdl";
    models[394 - 2] = "progs/v_light.mdl";
    return models;
}

std::string report(const RunState& run, int kind) {
    std::string text;
    {
        // The inner scope ends the life of the output before the text is returned, so nothing it
        // may still hold back is missing from the string.
        TextOutput out(&text);
        statsPatchReport(run, out, kind);
    }
    return text;
}

// ---- The copy decoded in its own protocol.

struct WideCase {
    const char* name;
    LaterProtocol protocol;
    LaterClientData fields;
    size_t tableSize;                                 // as the serverinfo scan left it
    // Each number must be below tableSize, because runWith writes through it without a check of
    // the range.
    std::vector<std::pair<size_t, uint8_t>> weapons;  // model number and weapon code
    std::string statusLines;
    std::string impulseLines;
};

// Puts the clientdata into the state as bytes in wire layout, with its protocol beside it: the
// report has to decode the copy itself, and the bytes alone do not tell which layout they are in.
RunState runWith(const WideCase& c) {
    RunState run;
    // The filler is not zero, so a report that reads past the end of the message shows values that
    // no case expects.
    std::memset(run.clientDataCopy, 0xEE, sizeof run.clientDataCopy);
    Bytes message = laterClientdata(c.fields);
    // A failed expectation does not stop the test, so the copy below is cut to the size of the
    // array and cannot run over its end.
    EXPECT_LE(message.size(), sizeof run.clientDataCopy) << c.name;
    std::memcpy(run.clientDataCopy, message.data(), std::min(message.size(), sizeof run.clientDataCopy));
    run.clientDataProtocol = protocolOf(c.protocol);
    run.weaponModelTable.resize(c.tableSize, 0);
    for (const auto& [number, code] : c.weapons) run.weaponModelTable[number] = code;
    return run;
}

// The impulse numbers are sums of scaled parts. The weapon part is the code less 2 and the health
// part is what is missing from 100: code 4 adds 656064 * 2 and health 87 adds 64 * 13. Shells of
// 44 + 256 = 300 appear whole in the status lines but enter the sum as 255, and armor 255 and 300
// both add 230. The armor type adds 101 for green and 303 for red to the cells.
const std::vector<WideCase>& wideCases() {
    // In the third case the model is 244 + 256 = 500, past a table of 401 entries. Entry 244 holds
    // the shotgun's code on purpose: a mark in the last status line would show that only the low
    // byte was used.
    static const std::vector<WideCase> cases = {
        {"weapon model 394 through its high byte", Protocol666,
         LaterClientData{.base = ClientData{.flags = CdWeaponModel,
                                           .items = ItemShotgun | 0x40 | ItemAxe,
                                           .weaponmodel = ShotgunLowByte},
                        .weaponmodel2 = 1},
         401, {{394, 8}, {ShotgunLowByte, 2}},
         crlf({" Health:100 Armor:0", " Sh:25 Nl:0 Rk:0 Ce:0", " 2           8", "             *"}),
         // 1 + (0x41 >> 1) + 656064 * 6
         crlf({"registered 3936417", "sys_ticrate 0", "temp1 0"})},
        {"counts above 255 shown whole, packed as 255", Protocol999Flags82,
         LaterClientData{.base = ClientData{.flags = CdArmorValue | CdWeaponModel,
                                           .items = 0x7F | 0x8000,
                                           .armorvalue = 44,
                                           .weaponmodel = 9,
                                           .health = 50,
                                           .currentammo = 44,
                                           .ammo_shells = 44,
                                           .ammo_nails = 200,
                                           .ammo_rockets = 2,
                                           .ammo_cells = 100},
                        .armorvalue2 = 1,
                        .currentammo2 = 1,
                        .ammo_shells2 = 1,
                        .ammo_rockets2 = 1,
                        .ammo_cells2 = 0},
         401, {{9, 8}},
         crlf({" Health:50 Armor:300 Red", " Sh:300 Nl:200 Rk:258 Ce:100", " 2 3 4 5 6 7 8", "             *"}),
         // 1 + 63 + 64 * 50 + 3264 * 255 + 656064 * 6; 230 + 76 * 200 + 15276 * 255; 100 + 101 * 3
         crlf({"registered 4771968", "sys_ticrate 3910810", "temp1 403"})},
        {"weapon model past the end of the table", Protocol999Flags10,
         LaterClientData{.base = ClientData{.flags = CdWeaponModel, .weaponmodel = 244}, .weaponmodel2 = 1},
         401, {{244, 2}},
         crlf({" Health:100 Armor:0", " Sh:25 Nl:0 Rk:0 Ce:0", " 2            ", "              "}),
         crlf({"registered 1", "sys_ticrate 0", "temp1 0"})},
        {"no high bytes, flags 0", Protocol999Flags0,
         LaterClientData{.base = ClientData{.flags = CdWeaponModel | CdArmorValue,
                                           .items = ItemShotgun | ItemNailgun | ItemArmor1,
                                           .armorvalue = 255,
                                           .weaponmodel = 4,
                                           .health = 87,
                                           .ammo_shells = 255,
                                           .ammo_nails = 40}},
         256, {{4, 4}},
         crlf({" Health:87 Armor:255 Green", " Sh:255 Nl:40 Rk:0 Ce:0", " 2   4        ", "     *        "}),
         // 1 + 2 + 64 * 13 + 3264 * 255 + 656064 * 2; 230 + 76 * 40; 101
         crlf({"registered 2145283", "sys_ticrate 3270", "temp1 101"})},
    };
    return cases;
}

// Each weapon takes two characters in the last two status lines, so the star for code 8 is the
// 14th character and the star for code 4 the 6th.
TEST(LaterReports, StatusLinesOfTheWideCopy) {
    for (const WideCase& c : wideCases()) EXPECT_EQ(report(runWith(c), 2), c.statusLines) << c.name;
}

TEST(LaterReports, ImpulseLinesOfTheWideCopy) {
    for (const WideCase& c : wideCases()) EXPECT_EQ(report(runWith(c), 3), c.impulseLines) << c.name;
}

// ---- The particle in the protocol's layout.

TEST(LaterBleeding, ParticleBytesInEachForm) {
    struct Case {
        LaterProtocol protocol;
        float x, y, z;
        uint16_t count;
        double wantX, wantY, wantZ;  // whole units, z taken 20 up
        uint8_t wantCount;
    };
    // Halves go to the even number, with z raised by 20: 4.5 becomes 24.5 and then 24, while -3.5
    // becomes -4. The count has one byte in the message, so 300 is held at 255, where a plain cut
    // to the low byte would leave 44.
    const Case cases[] = {
        {Protocol666, 10.375f, -3.5f, 4.5f, 30, 10, -4, 24, 30},
        // 4096 * 8 does not fit in the short and wraps, as in protocol 15
        {Protocol999Flags0, 4095.875f, -4096.0f, -20.5f, 300, -4096, -4096, 0, 255},
        {Protocol999Flags82, 6000.5f, -7000.4375f, 4.5f, 20, 6000, -7000, 24, 20},
        {Protocol999Flags82, 123456.75f, 0.0f, -4200.25f, 0, 123457, 0, -4180, 0},
        {Protocol999Flags10, 0.4f, -0.6f, 3.75f, 10, 0, -1, 24, 10},
        {Protocol999Flags10, 50000.5f, -1234567.5f, 0.0f, 65535, 50000, -1234568, 20, 255},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.addBleeding = true;
        PassFixture fixture(options);
        fixture.pass.protocol = protocolOf(c.protocol);
        // The block already holds a message, so the comparison below also shows that emitParticle
        // appends and leaves the earlier bytes as they were.
        fixture.pass.block.append(IdNop);
        fixture.pass.state.stats.playerOrigin[0] = c.x;
        fixture.pass.state.stats.playerOrigin[1] = c.y;
        fixture.pass.state.stats.playerOrigin[2] = c.z;
        emitParticle(fixture.pass, c.count, Blood);
        const Bytes expected = laterParticle(c.protocol, inMapUnits(c.wantX, c.wantY, c.wantZ), 0, 0, -64, c.wantCount, Blood);
        // Checks the builder itself: id, three directions, count and color take 6 bytes, so the
        // particle has 12 bytes with two-byte coordinates and 18 with four-byte ones.
        EXPECT_EQ(expected.size(), 6 + 3 * coordSize(c.protocol));
        EXPECT_EQ(fixture.appended(), concat({nop(), expected})) << c.protocol.name << " " << c.x;
    }
}

// One damage message feeds the next three player updates with bursts of 30, 20 and 10 particles,
// and the fourth update gets none. A burst is written in front of its update but stands at the
// place that update gives, so the new position must be known before the update goes out.
TEST(LaterBleeding, DamageBurstsAtThePlayerInEachForm) {
    struct Place {
        double x, y, z;
    };
    struct Case {
        LaterProtocol protocol;
        Place first, firstParticle;
        Place second, secondParticle;
    };
    // The places are multiples of an eighth in the first two rows and of a sixteenth in the third,
    // so the updates carry them without loss and any difference comes from the rounding of the
    // particle.
    const Case cases[] = {
        {Protocol666, {10.375, -3.5, 4.5}, {10, -4, 24}, {11.5, 0, -20.5}, {12, 0, 0}},
        {Protocol999Flags0, {-100.125, 7.5, 30}, {-100, 8, 50}, {0, 0, 0}, {0, 0, 20}},
        {Protocol999Flags82, {6000.5, -7000.4375, 4.5}, {6000, -7000, 24}, {-9000.0625, 12000.5625, -5000},
         {-9000, 12001, -4980}},
        {Protocol999Flags10, {50000.5, -1234567.5, 3.75}, {50000, -1234568, 24}, {0.4, -0.6, 0.25}, {0, -1, 20}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const Bytes hit = laterDamage(c.protocol, 0, 10, inMapUnits(8, 8, 8));
        // Another entity's update, far from the player, comes before the player's update in the
        // third block. It must neither draw a burst nor move the place where the player bleeds.
        const Bytes other = laterUpdateentity(c.protocol, {.entity = 2, .origin_x = 400 * 8});
        const Bytes first = laterPlayerAt(c.protocol, c.first.x, c.first.y, c.first.z);
        const Bytes second = laterPlayerAt(c.protocol, c.second.x, c.second.y, c.second.z);
        auto burst = [&](const Place& at, uint8_t count) {
            return laterParticle(c.protocol, inMapUnits(at.x, at.y, at.z), 0, 0, -64, count, Blood);
        };
        // Bursts need neither the sign-on stage nor a running level: the intermission has begun.
        std::vector<Block> output = bleedRun(dir, {block({level(c.protocol, "e1m1"), time(1.4f), intermission()}),
                                                   block({time(2.0f), hit, first}),
                                                   block({time(2.1f), other, second}),
                                                   block({time(2.2f), second}),
                                                   block({time(2.3f), second})});
        std::vector<Block> expected = {
            block({level(c.protocol, "e1m1"), time(1.4f), intermission()}),
            block({time(2.0f), hit, burst(c.firstParticle, 30), first}),
            block({time(2.1f), other, burst(c.secondParticle, 20), second}),
            block({time(2.2f), burst(c.secondParticle, 10), second}),
            block({time(2.3f), second}),
        };
        EXPECT_EQ(output, expected) << c.protocol.name;
    }
}

TEST(LaterBleeding, WoundDropsInTheWideForm) {
    // At health 0 every draw bleeds (a draw of 0 or 1 with a count of 0), at the player's place.
    TempDir dir;
    const LaterProtocol& protocol = Protocol999Flags82;
    const Bytes dying = laterClientdata(LaterClientData{.base = ClientData{.health = 0}, .weaponmodel2 = 0});
    // The drops stand at this place in whole units: 5000.25 gives 5000, -6000.75 gives -6001, and
    // 100.5 + 20 = 120.5 goes to the even 120.
    const Bytes where = laterPlayerAt(protocol, 5000.25, -6000.75, 100.5);
    // This block has no time message, so it comes out unchanged although the health is already 0;
    // the drops begin with the time messages of the blocks after it.
    std::vector<Block> input = {block({level(protocol, "e1m1"), signonnum(3), dying, where})};
    for (int k = 0; k < 20; ++k) input.push_back(block({time(2.0f + 0.05f * static_cast<float>(k))}));
    std::vector<Block> output = bleedRun(dir, input);
    // The loop below uses the positions of the output to index the input, so a different number of
    // blocks has to end the test here.
    ASSERT_EQ(output.size(), input.size());
    EXPECT_EQ(output[0], input[0]);
    const Bytes drop = laterParticle(protocol, inMapUnits(5000, -6001, 120), 0, 0, -64, 0, Blood);
    constexpr size_t CountAt = 16;  // after the id, three 4-byte coordinates and three directions
    for (size_t i = 1; i < output.size(); ++i) {
        const Bytes& payload = output[i].payload;
        const Bytes& tick = input[i].payload;
        // One particle in front of the time; its count is the only byte that varies.
        ASSERT_EQ(payload.size(), drop.size() + tick.size()) << "block " << i;
        Bytes particle(payload.begin(), payload.begin() + static_cast<long>(drop.size()));
        // The count comes from a draw, so it is only held to a bound and then set to 0; after that
        // the particle can be compared whole.
        EXPECT_LE(particle[CountAt], 4) << "block " << i;
        particle[CountAt] = 0;
        EXPECT_EQ(particle, drop) << "block " << i;
        EXPECT_EQ(Bytes(payload.begin() + static_cast<long>(drop.size()), payload.end()), tick) << "block " << i;
    }
}

// ---- The reports on built demos.

TEST(LaterReports, StartAndEndReportsWithHighBytes) {
    TempDir dir;
    const Bytes start = laterClientdata(LaterClientData{
        .base =
            ClientData{.flags = CdWeaponModel, .items = ItemShotgun | 0x40 | ItemAxe, .weaponmodel = ShotgunLowByte},
        .weaponmodel2 = 1});
    // The low byte alone: the shotgun.
    const Bytes wounded = laterClientdata(LaterClientData{.base = ClientData{.flags = CdArmorValue | CdWeaponModel,
                                                                           .items = 0x7F | 0x8000,
                                                                           .armorvalue = 44,
                                                                           .weaponmodel = ShotgunLowByte,
                                                                           .health = 50,
                                                                           .currentammo = 44,
                                                                           .ammo_shells = 44,
                                                                           .ammo_nails = 200,
                                                                           .ammo_rockets = 2,
                                                                           .ammo_cells = 100},
                                                        .armorvalue2 = 1,
                                                        .currentammo2 = 1,
                                                        .ammo_shells2 = 1,
                                                        .ammo_rockets2 = 1});
    // The start report takes the first clientdata and the end report the last one. Both carry the
    // low byte 138, so the star moves from the lightning gun to the shotgun only if the high byte
    // is read in the first and counted as 0 in the second.
    dir.writeFile("a.dem", demoFile({block({level(Protocol666, "e1m1", longModelList()), signonnum(1)}),
                                     block({signonnum(2), time(1.4f), start}),
                                     block({signonnum(3), time(5.0f), wounded, laterPlayerAt(Protocol666, 8, 8, 8)}),
                                     block({time(12.3456f), intermission()})}));
    RunResult stats = runVistrim(dir, {"-s", "a.dem"});
    EXPECT_EQ(stats.status, 0) << stats.err;
    EXPECT_EQ(stats.err, "");
    // The end time is cut to three decimals, not rounded: 12.3456 is shown as 12.345.
    EXPECT_EQ(stats.out, crlf({"// processing a.dem", "< e1m1 >", "Start stats:", " Health:100 Armor:0",
                               " Sh:25 Nl:0 Rk:0 Ce:0", " 2           8", "             *", "End:  (12.345)",
                               " Health:50 Armor:300 Red", " Sh:300 Nl:200 Rk:258 Ce:100", " 2 3 4 5 6 7 8",
                               " *            "}));
    // Only the final state is packed here. With the lightning gun of the first clientdata,
    // registered would be larger by 656064 * 6.
    RunResult impulses = runVistrim(dir, {"-i", "a.dem"});
    EXPECT_EQ(impulses.status, 0) << impulses.err;
    // 1 + 63 + 64 * 50 + 3264 * 255 (the shotgun is digit 0); 230 + 76 * 200 + 15276 * 255; 100 + 101 * 3
    EXPECT_EQ(impulses.out, crlf({"// processing a.dem", "registered 835584", "sys_ticrate 3910810", "temp1 403"}));
}

// The second demo brings no clientdata, so its end report shows the copy left by the first. That
// copy must be decoded in the protocol it was recorded in, not in that of the demo being
// processed, or its high byte would be lost.
TEST(LaterReports, ACopyFromAnEarlierDemoKeepsItsProtocol) {
    TempDir dir;
    std::vector<std::string> models(299, "progs/m.mdl");
    // The 299 names run from model 2 to model 300. The low byte alone, 44, names a model that is
    // no weapon, so it would leave the marks line blank.
    models.back() = "progs/v_shot.mdl";  // model 300
    const Bytes state = laterClientdata(LaterClientData{
        .base = ClientData{.flags = CdWeaponModel, .weaponmodel = 300 - 256, .health = 77, .ammo_shells = 30},
        .weaponmodel2 = 1});
    dir.writeFile("a.dem", demoFile({block({level(Protocol999Flags82, "e1m1", models), time(1.4f), state}),
                                     block({time(9.5f)})}));
    dir.writeFile("b.dem", demoFile({block({level("e1m3"), time(3.0f)})}));
    RunResult run = runVistrim(dir, {"-s", "*.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string_view> lines = {" Health:77 Armor:0", " Sh:30 Nl:0 Rk:0 Ce:0", " 2            ",
                                                 " *            "};
    // The second demo has no start report, for no clientdata arrives in it. The star in its end
    // report shows that entry 300 of the weapon table outlives the second serverinfo.
    EXPECT_EQ(run.out, crlf({"// processing a.dem", "< e1m1 >", "Start stats:", lines[0], lines[1], lines[2],
                             lines[3], "End:  (9.500)", lines[0], lines[1], lines[2], lines[3], "",
                             "// processing b.dem", "< e1m3 >", "End:  (3.000)", lines[0], lines[1], lines[2],
                             lines[3]}));
}

// The speed is the distance over the time since 1.4: the first row walks 40 + 0.625 units in 3.4 -
// 1.4 = 2 seconds, which makes 20.3125 and prints as 20.31. The short second step shows whether
// the fraction of each coordinate form survives.
TEST(LaterReports, SpeedInEachCoordinateForm) {
    struct Place {
        double x, y, z;
    };
    struct Case {
        LaterProtocol protocol;
        Place points[3];
        const char* line;
    };
    const Case cases[] = {
        // 40 and 0.625; ties go to even
        {Protocol666, {{0, 0, 0}, {24, 32, 0}, {24.375, 32.5, 0}}, "Distance: 40.62  Time:  3.40  Speed: 20.31"},
        {Protocol999Flags0, {{0, 0, 0}, {24, 32, 0}, {24.375, 32.5, 0}}, "Distance: 40.62  Time:  3.40  Speed: 20.31"},
        // 10000 and 0.3125: beyond the short and finer than its eighths
        {Protocol999Flags82, {{0, 0, 0}, {6000, 8000, 0}, {6000.1875, 8000.25, 0}},
         "Distance: 10000.31  Time:  3.40  Speed: 5000.16"},
        // 50000 and 0.15625: finer than sixteenths
        {Protocol999Flags10, {{0, 0, 0}, {30000, 40000, 0}, {30000.09375, 40000.125, 0}},
         "Distance: 50000.16  Time:  3.40  Speed: 25000.08"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        auto at = [&](const Place& place) { return laterPlayerAt(c.protocol, place.x, place.y, place.z); };
        // A move of another entity, thousands of units long, which must add nothing to the
        // distance.
        const Bytes far = laterUpdateentity(c.protocol, {.entity = 2, .origin_x = 3000 * 8, .origin_y = -3000 * 8});
        // The last block sends the player back to the first point after the intermission. Counted,
        // that way back would about double the distance.
        dir.writeFile("a.dem", demoFile({block({level(c.protocol, "e1m1"), signonnum(3)}),
                                         block({time(1.4f), at(c.points[0])}),
                                         block({time(2.0f), at(c.points[1]), far}),
                                         block({time(2.5f), at(c.points[2])}),
                                         block({time(3.4f), intermission(), at(c.points[0])})}));
        RunResult run = runVistrim(dir, {"--speed", "a.dem"});
        EXPECT_EQ(run.status, 0) << run.err;
        // The speed line is the end of the output, with no line end after it.
        EXPECT_EQ(run.out, std::string("// processing a.dem\r\n") + c.line) << c.protocol.name;
    }
}

// ---- The later recordings.

// The marks line of the status lines for a weapon model name on a map of the standard set.
std::string marksFor(const std::string& modelName) {
    const char* columns[] = {"progs/v_shot.mdl",  "progs/v_shot2.mdl", "progs/v_nail.mdl", "progs/v_nail2.mdl",
                             "progs/v_rock.mdl",  "progs/v_rock2.mdl", "progs/v_light.mdl"};
    std::string line;
    // A name outside the columns gives 14 blanks. The recordings test relies on this to tell
    // whether a view weapon has a mark at all.
    for (const char* column : columns) line += modelName == column ? " *" : "  ";
    return line;
}

// The line must begin with " Health:"; atoi then stops at the blank before the armor.
int healthOf(const std::string& line) { return std::atoi(line.c_str() + std::strlen(" Health:")); }

TEST(LaterReportsRecordings, MapsStartAndEnd) {
    VISTRIM_SKIP_WITHOUT_LATER_DEMOS();
    bool wideWeaponSeen = false;
    for (const std::string& name : laterDemoNames()) {
        // One run per file, so that the weapon table holds only this file's models.
        TempDir dir;
        const std::string path = laterDemoPath(name);
        RunResult run = runVistrim(dir, {"-s", path, "report.txt"});
        ASSERT_EQ(run.status, 0) << name << ": " << run.err;
        // The expected values come from a separate reading of the recording, not from the report
        // under test.
        const DemoFacts facts = factsOf(readWholeFile(path));
        std::vector<std::string> lines = linesOf(dir.readText("report.txt"));
        ASSERT_GE(lines.size(), 6u) << name;
        EXPECT_EQ(lines[0], "// processing " + path);
        std::vector<std::string> maps;
        size_t startLine = 0;
        size_t endLine = 0;
        for (size_t n = 0; n < lines.size(); ++n) {
            if (lines[n].starts_with("< ") && lines[n].ends_with(" >")) {
                maps.push_back(lines[n].substr(2, lines[n].size() - 4));
            }
            if (lines[n] == "Start stats:") {
                EXPECT_EQ(startLine, 0u) << name << ": a second start report";
                startLine = n;
            }
            if (lines[n].starts_with("End:  (")) endLine = n;
        }
        EXPECT_EQ(maps, facts.mapNames) << name;
        ASSERT_TRUE(facts.hasClientData) << name;
        ASSERT_NE(startLine, 0u) << name;
        ASSERT_NE(endLine, 0u) << name;
        // The end report has five lines, the time and four status lines, and must close the
        // output. This also keeps the indexes up to endLine + 4 inside the vector.
        ASSERT_EQ(endLine + 5, lines.size()) << name;
        // marksFor knows the weapon models of the standard set only, so the marks are not compared
        // when the first map's name begins with an h.
        const bool standardSet = !maps.empty() && maps.front()[0] != 'h';

        // The start report: the first clientdata, weapon model numbers above 255 included.
        ASSERT_TRUE(lines[startLine + 1].starts_with(" Health:")) << lines[startLine + 1];
        int startHealth = healthOf(lines[startLine + 1]);
        EXPECT_EQ(startHealth, facts.firstHealth) << name;
        EXPECT_TRUE(startHealth >= 0 && startHealth <= 250) << name << ": " << lines[startLine + 1];
        if (standardSet) {
            EXPECT_EQ(lines[startLine + 4], marksFor(facts.firstWeaponName)) << name;
        }
        if (facts.firstWeaponNumber > 255 && marksFor(facts.firstWeaponName) != std::string(14, ' ')) {
            wideWeaponSeen = true;
        }

        // The end report: the time of the end of play, then the last clientdata.
        const std::string& end = lines[endLine];
        ASSERT_TRUE(end.ends_with(")")) << end;
        double shown = std::strtod(end.c_str() + 7, nullptr);
        EXPECT_LE(shown, facts.endTime + 1e-6) << name << ": " << end;
        // The shown time is cut to three decimals, so it may lie less than 0.001 below the real
        // one but not above it; the small allowance of the line before is for the conversion from
        // text.
        EXPECT_GT(shown, facts.endTime - 0.001) << name << ": " << end;
        int endHealth = healthOf(lines[endLine + 1]);
        EXPECT_EQ(endHealth, facts.lastHealth) << name;
        EXPECT_TRUE(endHealth >= 0 && endHealth <= 250) << name << ": " << lines[endLine + 1];
        // With several maps the table can still hold entries from an earlier model list, so the
        // final mark is compared only when there was one map.
        if (standardSet && facts.mapNames.size() == 1) {
            EXPECT_EQ(lines[endLine + 4], marksFor(facts.lastWeaponName)) << name;
        }
    }
    EXPECT_TRUE(wideWeaponSeen) << "no recording has a view weapon above model 255";
}

TEST(LaterReportsRecordings, SpeedIsPlausible) {
    VISTRIM_SKIP_WITHOUT_LATER_DEMOS();
    int measured = 0;
    for (const std::string& name : laterDemoNames()) {
        TempDir dir;
        const std::string path = laterDemoPath(name);
        RunResult run = runVistrim(dir, {"--speed", path, "report.txt"});
        ASSERT_EQ(run.status, 0) << name << ": " << run.err;
        const DemoFacts facts = factsOf(readWholeFile(path));
        std::vector<std::string> lines = linesOf(dir.readText("report.txt"));
        ASSERT_EQ(lines.size(), 2u) << name;
        double distance = 0.0;
        double time = 0.0;
        double speed = 0.0;
        ASSERT_EQ(std::sscanf(lines[1].c_str(), "Distance: %lf  Time: %lf  Speed: %lf", &distance, &time, &speed), 3)
            << name << ": " << lines[1];
        // Two decimals are printed, so the time may be off by half a hundredth; the rest of the
        // tolerance is slack for the conversion.
        EXPECT_NEAR(time, facts.endTime, 0.0051) << name;
        EXPECT_GE(distance, 0.0) << name;
        if (distance > 100.0 && time > 11.4) {
            ++measured;
            // The speed is worked out again from rounded numbers. As more than 10 seconds lie
            // after 1.4, a time error of 0.005 changes the result by less than 0.05 percent, well
            // inside the tolerance.
            EXPECT_NEAR(speed, distance / (time - 1.4), 0.01 + speed * 0.001) << name;
            // A player runs at a few hundred units a second.
            EXPECT_GT(speed, 50.0) << name;
            EXPECT_LT(speed, 1000.0) << name;
        }
    }
    // Without this the test would pass even if no recording were long enough to be measured.
    EXPECT_GT(measured, 0);
}

struct Place {
    float at[3] = {0.0f, 0.0f, 0.0f};
};

// The player's place after an entity-1 update: a component it leaves out counts as 0.
Place placeOf(const Message& update) {
    Place place;
    const Field origin[3] = {Field::OriginX, Field::OriginY, Field::OriginZ};
    for (int axis = 0; axis < 3; ++axis) place.at[axis] = update.has(origin[axis]) ? update.real(origin[axis]) : 0.0f;
    return place;
}

bool isPlayerUpdate(const Message& message) {
    // The id is tested first, because other kinds of message have an entity field too and would be
    // taken for a move of the player.
    return isEntityUpdate(message.id) && message.integer(Field::Entity) == 1;
}

// Whole units, z taken 20 up.
bool particleAt(const Message& particle, const Place& place) {
    // The sum for z is made in double and rounded afterwards, with halves going to the even
    // number, and is then compared exactly.
    return particle.real(Field::OriginX) == std::nearbyint(place.at[0]) &&
           particle.real(Field::OriginY) == std::nearbyint(place.at[1]) &&
           particle.real(Field::OriginZ) == std::nearbyint(static_cast<double>(place.at[2]) + 20.0);
}

// Walks the output beside the input: every input message comes back in its place, and each
// other message is a particle of the effect at the player's place: where the last update put
// the player (drops at a time message), or where the update that follows the particles puts
// the player (the bursts of that update). Gives the number added.
size_t addedParticles(const std::string& name, const Bytes& input, const Bytes& output) {
    Place player;
    auto follow = [&](const Message& message) {
        if (isPlayerUpdate(message)) player = placeOf(message);
    };
    auto check = [&](const Message& message, size_t block, const Bytes& payload, size_t offset) {
        EXPECT_EQ(message.id, IdParticle) << name << " block " << block;
        if (message.id != IdParticle) return false;
        const ProtocolState& protocol = message.protocol;
        EXPECT_EQ(message.size, 6 + 3u * protocol.coordSize) << name << " block " << block;
        EXPECT_EQ(message.integer(Field::VelocityX), 0) << name << " block " << block;
        EXPECT_EQ(message.integer(Field::VelocityY), 0) << name << " block " << block;
        EXPECT_EQ(message.integer(Field::VelocityZ), -64) << name << " block " << block;
        int64_t color = message.integer(Field::Color);
        EXPECT_TRUE(color == ArmorSpark || color == Blood || color == PoweredBlood) << color;
        bool placed = particleAt(message, player);
        // The place of the last update does not fit, so this may be a burst, which stands at the
        // place of an update not yet walked. The search passes over further particles, since
        // several can stand before the same update, and ends at the first other message, at the
        // end of the block or at a message that does not decode.
        if (!placed) {
            // The first message after this run of particles.
            Message next;
            bool found = false;
            for (size_t nextAt = offset + message.size;
                 nextAt < payload.size() &&
                 decodeMessage(payload.data(), payload.size(), nextAt, protocol, next) == DecodeStatus::Ok;
                 nextAt += next.size) {
                if (next.id != IdParticle) {
                    found = true;
                    break;
                }
            }
            placed = found && isPlayerUpdate(next) && particleAt(message, placeOf(next));
        }
        EXPECT_TRUE(placed) << name << " block " << block << ": a particle at " << message.real(Field::OriginX) << " "
                            << message.real(Field::OriginY) << " " << message.real(Field::OriginZ)
                            << ", not at the player";
        return true;
    };
    return walkBeside(name, input, output, follow, check);
}

TEST(LaterReportsRecordings, BleedingAddsOnlyParticles) {
    VISTRIM_SKIP_WITHOUT_LATER_DEMOS();
    size_t total = 0;
    for (const std::string& name : laterDemoNames()) {
        TempDir dir;
        const std::string path = laterDemoPath(name);
        RunResult run = runVistrim(dir, {"-b", path, "out.dem"});
        ASSERT_EQ(run.status, 0) << name << ": " << run.err;
        Bytes input = readWholeFile(path);
        Bytes output = dir.readFile("out.dem");
        // The output has to be a well-formed demo of its own before its messages are held against
        // the input.
        WalkReport walk = walkDemo(output);
        EXPECT_TRUE(walk.clean) << name << ": " << walk.problem;
        size_t added = addedParticles(name, input, output);
        total += added;
    }
    EXPECT_GT(total, 10u) << "levels with damage bleed";
}

}  // namespace
}  // namespace vistrim::test
