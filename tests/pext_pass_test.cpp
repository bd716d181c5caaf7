// The pass on built demos with the extension prefix: the time of updateentities, the player's
// state from the stat table, the player's position from entity 1's deltas, -f keeping every
// updateentities, -o in the forms of prediction info, the edits on the sound of more flags and
// on spawnbaseline3, and -e and -v leaving the deltas as they are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/client_view.h"
#include "tests/support/demo_builder.h"
#include "tests/support/edits_fixtures.h"
#include "tests/support/later_fixtures.h"
#include "tests/support/pext_fixtures.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {
namespace {

const std::vector<std::string> Models = {"maps/e1m1.bsp", "progs/player.mdl", "progs/v_shot.mdl", "progs/v_nail.mdl"};
constexpr uint8_t ShotgunModel = 3;
constexpr uint8_t NailgunModel = 4;

Bytes pextLevel(const PextProtocol& protocol) {
    return pextServerinfo(protocol, "Level", Models, {"misc/talk.wav", "weapons/sgun1.wav"});
}

// Entity 1's delta that moves it in map units; the components left out are not sent.
Delta moved(std::optional<std::pair<double, double>> xy, std::optional<double> z, bool reset = false) {
    Delta delta{.reset = reset};
    if (xy) delta.originXY = std::pair<double, double>{xy->first * 8, xy->second * 8};
    if (z) delta.originZ = *z * 8;
    return delta;
}

DeltaUpdate player(const Delta& delta) { return DeltaUpdate{.entity = 1, .delta = delta}; }

std::string reportOf(const std::vector<std::string>& switches, const std::vector<Block>& blocks) {
    TempDir dir;
    dir.writeFile("a.dem", demoFile(blocks));
    std::vector<std::string> args = switches;
    args.push_back("a.dem");
    RunResult run = runVistrim(dir, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
}

// ---- the player's state from the stat table

std::vector<Block> statsDemo() {
    const PextProtocol& p = PortB666;
    return {
        block({pextLevel(p), signonnum(1)}),
        block({signonnum(2), updatestat(15, ItemShotgun | ItemShells | ItemAxe), updatestatbyte(0, 100),
               updatestatbyte(6, 25), updatestatbyte(2, ShotgunModel)}),
        // The first updateentities stands for the first clientdata: the stats after it wait for the end.
        block({signonnum(3), updatestatbyte(7, 10), updateentities(p, 1.5f, {player({.frame = 1})}),
               updatestatbyte(6, 99)}),
        block({updatestatfloat(0, 49.75f), updatestatbyte(4, 150), updatestat(15, 0x7F | ItemAxe | 0x8000),
               updatestatbyte(7, 200), updatestat(8, 300), updatestatbyte(9, 100), updatestatbyte(2, NailgunModel),
               updatestatstring(0, "7"), updateentities(p, 5.0f, {})}),
        block({updateentities(p, 12.3456f, {}), intermission()}),
    };
}

TEST(PextReports, StartAndEndFromTheStatTable) {
    EXPECT_EQ(reportOf({"-s"}, statsDemo()),
              crlf({"// processing a.dem", "< e1m1 >", "Start stats:", " Health:100 Armor:0", " Sh:25 Nl:10 Rk:0 Ce:0",
                    " 2            ", " *            ", "End:  (12.345)", " Health:49 Armor:150 Red",
                    " Sh:99 Nl:200 Rk:300 Ce:100", " 2 3 4 5 6 7 8", "     *        "}));
    // 1 + 63 + 64 * 50 + 3264 * 150 + 656064 * 2; 74 + 76 * 200 + 15276 * 255; 100 + 101 * 3
    EXPECT_EQ(reportOf({"-i"}, statsDemo()),
              crlf({"// processing a.dem", "registered 1804992", "sys_ticrate 3910654", "temp1 403"}));
}

// A serverinfo with prediction info starts the table again; a clientdata takes its place.
TEST(PextReports, TheTableAndTheCopyInOneRun) {
    TempDir dir;
    const PextProtocol& p = PortB666;
    dir.writeFile("a.dem", demoFile({block({pextLevel(p), signonnum(3)}),
                                     block({updatestatbyte(0, 77), updateentities(p, 2.0f, {})})}));
    dir.writeFile("b.dem", demoFile({block({laterServerinfo(Protocol15, "Level", Models, {}), signonnum(3)}),
                                     block({time(2.0f), clientdata({.health = 55})})}));
    dir.writeFile("c.dem", demoFile({block({pextLevel(p), signonnum(3)}), block({updateentities(p, 3.0f, {})})}));
    RunResult run = runVistrim(dir, {"-s", "*.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    auto state = [](const std::string& health, const std::string& ammo, const std::string& weapons,
                    const std::string& marks) {
        return std::vector<std::string>{" Health:" + health + " Armor:0", ammo, weapons, marks};
    };
    const std::vector<std::string> a = state("77", " Sh:0 Nl:0 Rk:0 Ce:0", "              ", "              ");
    const std::vector<std::string> b = state("55", " Sh:25 Nl:0 Rk:0 Ce:0", " 2            ", "              ");
    const std::vector<std::string> c = state("0", " Sh:0 Nl:0 Rk:0 Ce:0", "              ", "              ");
    std::vector<std::string> lines = {"// processing a.dem", "< e1m1 >", "Start stats:"};
    auto add = [&](const std::vector<std::string>& more) { lines.insert(lines.end(), more.begin(), more.end()); };
    add(a);
    add({"End:  (2.000)"});
    add(a);
    add({"", "// processing b.dem", "< e1m1 >", "Start stats:"});
    add(b);
    add({"End:  (2.000)"});
    add(b);
    add({"", "// processing c.dem", "< e1m1 >", "Start stats:"});
    add(c);
    add({"End:  (3.000)"});
    add(c);
    std::string expected;
    for (const std::string& line : lines) expected += line + "\r\n";
    expectSameLines(run.out, expected);
}

// ---- the time of updateentities

std::vector<Block> timedDemo() {
    const PextProtocol& p = PortA999;
    return {
        block({pextLevel(p), signonnum(3)}),
        block({updateentities(p, 1.2f, {})}),
        block({updatestatbyte(0, 90), updateentities(p, 2.5f, {player({.frame = 2})})}),
        block({updateentities(p, 5.0f, {})}),
        block({updateentities(p, 7.25f, {})}),
    };
}

TEST(PextTime, ClockTextsComeBeforeEachUpdateEntities) {
    std::vector<Block> input = timedDemo();
    std::vector<Block> expected = input;
    const char* clocks[] = {"1.200", "2.500", "5.000", "7.250"};
    for (size_t i = 1; i < expected.size(); ++i) {
        Bytes& payload = expected[i].payload;
        const Bytes clock = centerprint(clocks[i - 1]);
        // Before the updateentities, which ends each block.
        const size_t at = i == 2 ? updatestatbyte(0, 90).size() : 0;
        payload.insert(payload.begin() + static_cast<long>(at), clock.begin(), clock.end());
    }
    EXPECT_EQ(rewriteBlocks({"-t"}, input), expected);
}

TEST(PextTime, ARangeCutsAtTheTimesOfUpdateEntities) {
    const PextProtocol& p = PortA999;
    const std::vector<Block> input = timedDemo();
    // Up to 1.4 seconds everything stays; then the blocks whose time lies in the range.
    EXPECT_EQ(rewriteBlocks({"-2:6"}, input), (std::vector<Block>{input[0], input[1], input[2], input[3]}));
    // The state that the blocks left out before the range built, on which the later ones build,
    // comes as a block of its own ahead of the first block in it: the stats as they stand, and
    // each entity present reset to its baseline and changed to its state.
    const Block carried =
        block({updatestatbyte(0, 90), updateentities(p, 7.25f, {player({.reset = true, .frame = 2})})});
    EXPECT_EQ(rewriteBlocks({"-6:"}, input), (std::vector<Block>{input[0], input[1], carried, input[4]}));
}

// Only what builds on the state before it is handed on, and a new level starts afresh, also
// within a block; a later level's sign-on waits for the level's first block in the range.
TEST(PextTime, ARangeHandsOnTheStateWithinALevel) {
    const PextProtocol& p = PortB666;
    const std::vector<Block> input = {
        block({pextLevel(p), signonnum(3)}),
        block({updatestatbyte(6, 20), sound(1, 5), print("left out\n"), updateentities(p, 2.0f, {player({.frame = 1})})}),
        block({pextLevel(p), signonnum(3), updateentities(p, 1.2f, {})}),
        block({updatestatbyte(6, 30), stufftext("left out\n"), updateentities(p, 3.0f, {removal(5)})}),
        block({spawnbaseline3(p, 7, {.model = 2}), updatestatbyte(6, 31),
               updateentities(p, 4.0f, {{.entity = 7, .delta = {.reset = true, .frame = 4}}, player({.skin = 2})})}),
        block({updateentities(p, 6.5f, {player({.frame = 2})})}),
        block({updateentities(p, 7.0f, {removal(8)}), pextLevel(p), updateentities(p, 2.4f, {player({.frame = 3})})}),
        block({updateentities(p, 6.25f, {})}),
    };
    const Block carried = block({spawnbaseline3(p, 7, {.model = 2}), updatestatbyte(6, 31),
                                 updateentities(p, 6.5f,
                                                {player({.reset = true, .frame = 2, .skin = 2}),
                                                 {.entity = 7, .delta = {.reset = true, .frame = 4}}})});
    EXPECT_EQ(rewriteBlocks({"-6:"}, input),
              (std::vector<Block>{input[0], input[2], carried, input[5], input[6], input[7]}));
}

// The state of many entities is handed on in blocks that the engines read, at most 64,000 bytes
// each, however long the lists of the blocks left out were; entities of any number come back.
TEST(PextTime, ALongStateIsHandedOnInBlocksTheEnginesRead) {
    const PextProtocol& p = PortA999;
    std::vector<DeltaUpdate> entities;
    for (uint32_t number = 2; number < 2400; ++number) {
        entities.push_back({.entity = number == 2399 ? 70000 : number,
                            .delta = {.reset = true, .frame = static_cast<uint16_t>(number % 300),
                                      .originXY = {{number * 8.0, -number * 4.0}}, .originZ = 100.5,
                                      .anglesXZ = {{11.25, -5.625}}, .angleY = 90.0,
                                      .effects = number, .effectsBytes = 2, .model = 3, .skin = 1,
                                      .colormap = 2, .alpha = 100, .scale = 20, .colorTint = {{10, 20, 30}},
                                      .glow = {{1, 2, 3, 4, 5}}}});
    }
    std::vector<Block> input = {block({pextLevel(p), signonnum(3)})};
    // The frame's list is split over blocks, as the writers split a long one.
    for (size_t first = 0; first < entities.size(); first += 600) {
        const std::vector<DeltaUpdate> part(entities.begin() + static_cast<long>(first),
                                            entities.begin() + static_cast<long>(std::min(first + 600, entities.size())));
        input.push_back(block({updateentities(p, 2.0f, part)}));
    }
    input.push_back(block({updateentities(p, 3.0f, {player({.frame = 1})})}));
    const Bytes file = demoFile(input);
    const TempDir dir;
    dir.writeFile("in.dem", file);
    ASSERT_EQ(runVistrim(dir, {"-3:", "in.dem", "out.dem"}).status, 0);
    const Bytes output = dir.readFile("out.dem");
    const std::vector<Block> blocks = readBlocks(output);
    ASSERT_GE(blocks.size(), 4u);  // the sign-on, at least two blocks handed on, the block in the range
    EXPECT_EQ(blocks.front(), input.front());
    EXPECT_EQ(blocks.back(), input.back());
    for (size_t i = 1; i + 1 < blocks.size(); ++i) EXPECT_LE(blocks[i].payload.size(), 64000u) << i;
    const std::vector<ClientView> before = viewsAfterBlocks(file);
    const std::vector<ClientView> after = viewsAfterBlocks(output);
    EXPECT_EQ(before.back().entities.size(), entities.size() + 1);
    EXPECT_EQ(firstDifference(before.back(), after.back()), "");
}

// Blocks 1/72 s apart are merged to 20 per second, keeping every updateentities of the group
// in order and dropping the older form of entity update from the later blocks.
TEST(PextTime, FrameRateKeepsEveryUpdateEntities) {
    const PextProtocol& p = PortB666;
    auto at = [](int step) { return static_cast<float>(2.0 + step / 72.0); };
    std::vector<Bytes> updates;
    for (int step = 0; step < 6; ++step) {
        updates.push_back(updateentities(p, at(step), {{.entity = static_cast<uint32_t>(2 + step), .delta = {.frame = 1}}},
                                         static_cast<uint16_t>(step)));
    }
    const Bytes olderForm = laterUpdateentity(Protocol666, {.entity = 5, .frame = 1});
    const std::vector<Block> input = {
        block({pextLevel(p), signonnum(1)}), block({signonnum(2)}),
        block({signonnum(3), updates[0]}),   block({updates[1]}),
        block({updates[2], olderForm}),      block({updates[3]}),
        block({updates[4]}),                 block({updates[5]}),
    };
    // Before stage 3 every block is a group of its own; then 1/72 s steps within 1/20 s.
    EXPECT_EQ(rewriteBlocks({"-f20"}, input),
              (std::vector<Block>{input[0], input[1], input[2], block({updates[1], updates[2], updates[3]}),
                                  block({updates[4], updates[5]})}));
}

// Plain times first, then a serverinfo that starts deltas, whose blocks take their times from
// their updateentities: the index holds the time the pass finds for every block, also those
// that -f and -o look ahead to before the pass has reached the serverinfo.
std::vector<Block> deltasAfterPlainTimes() {
    const PextProtocol& p = DeltasOnly999;
    return {
        block({signonnum(3)}),
        block({time(2.0f)}, {1.0f, 0.0f, 0.0f}),
        block({time(2.01f)}, {2.0f, 0.0f, 0.0f}),
        block({pextLevel(p), updateentities(p, 2.02f, {})}),
        block({time(2.5f)}),
        block({updateentities(p, 5.0f, {})}),
    };
}

TEST(PextTime, TheIndexHoldsTheTimesOfTheBlocksBeforeTheDeltasBegin) {
    const std::vector<Block> input = deltasAfterPlainTimes();
    // 2.02 lies within 2.05, so 2.00 and 2.01 are merged (into the time of the first and the camera
    // of the last); 2.5 starts a group of its own.
    EXPECT_EQ(rewriteBlocks({"-f20"}, input),
              (std::vector<Block>{input[0], block({time(2.0f)}, {2.0f, 0.0f, 0.0f}), input[3], input[4], input[5]}));

    // The fade begins half a second before the last time, 5.0: the blocks before it are as they were.
    const std::vector<Block> faded = rewriteBlocks({"-o"}, input);
    ASSERT_EQ(faded.size(), input.size());
    EXPECT_EQ(std::vector<Block>(faded.begin(), faded.end() - 1), std::vector<Block>(input.begin(), input.end() - 1));

    // The index that a failure leaves holds every block's time.
    std::vector<Block> damaged = input;
    damaged.push_back(block({raw({wire::IdPrint, 'x'})}));
    TempDir dir;
    RunResult run = rewriteInDir(dir, {"-f20"}, demoFile(damaged));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, crlf({"vistrim: in.dem: damaged block 6"}));
    const Bytes index = dir.readFile("tmp.###");
    std::vector<float> entries(index.size() / 4);
    std::memcpy(entries.data(), index.data(), entries.size() * 4);
    EXPECT_EQ(entries, (std::vector<float>{0.0f, 2.0f, 2.01f, 2.02f, 2.5f, 5.0f, 0.0f, -2.0f}));
}

// ---- -o with prediction info

float plusTenth(float time) { return static_cast<float>(static_cast<long double>(time) + 0.1); }

Block blackBlock(float time, uint16_t ack) {
    return block({timeWithAck(time, ack), stufftext("v_cshift 0 0 0 255\n")});
}

TEST(PextFadeOut, BlackBlocksCarryTheAckAfterTheLastUpdateEntities) {
    const PextProtocol& p = PortB666;
    const std::vector<Block> input = {
        block({pextLevel(p), signonnum(1)}),       block({signonnum(3), updateentities(p, 2.0f, {}, 10)}),
        block({updateentities(p, 3.0f, {}, 11)}), block({updateentities(p, 4.0f, {}, 12)}),
        block({disconnect()}),
    };
    const float first = plusTenth(4.0f);
    const float second = plusTenth(first);
    const float third = plusTenth(second);
    // The fade reaches full black at the demo's last time, that of its last updateentities.
    EXPECT_EQ(rewriteBlocks({"-o"}, input),
              (std::vector<Block>{input[0], input[1], input[2],
                                  block({updateentities(p, 4.0f, {}, 12), stufftext("v_cshift 0 0 0 255\n")}),
                                  blackBlock(first, 12), blackBlock(second, 12), blackBlock(third, 12), input[4]}));
}

// A demo that ends before the cut is lengthened by copies of its last block, each with its
// new time in the updateentities.
TEST(PextFadeOut, TheExtensionWritesItsTimeIntoUpdateEntities) {
    const PextProtocol& p = PortB666;
    const Bytes last = updateentities(p, 4.0f, {player({.frame = 7})}, 12);
    const std::vector<Block> input = {
        block({pextLevel(p), signonnum(1)}),
        block({signonnum(3), updateentities(p, 2.0f, {}, 10)}),
        block({updateentities(p, 3.0f, {}, 11), intermission()}),
        block({last}),
    };
    const std::vector<Block> output = rewriteBlocks({"-o3"}, input);
    ASSERT_GT(output.size(), input.size() + 15);
    EXPECT_EQ(std::vector<Block>(output.begin(), output.begin() + 4), input);
    float expected = 4.0f;
    for (size_t i = 4; i < output.size(); ++i) {
        expected = plusTenth(expected);
        Bytes copy = last;
        storeFloat(copy.data() + 3, expected);  // after the id and the ack
        const Bytes& payload = output[i].payload;
        ASSERT_GE(payload.size(), copy.size()) << i;
        EXPECT_EQ(Bytes(payload.begin(), payload.begin() + static_cast<long>(copy.size())), copy) << i;
    }
    EXPECT_GT(expected, 6.0f);  // up to just past the cut, three seconds after the intermission
}

// ---- the player's position from entity 1's deltas

TEST(PextSpeed, EntityOnesDeltasChangeOnlyWhatTheyCarry) {
    const PextProtocol& p = PortA999;
    const std::vector<Block> input = {
        block({pextLevel(p), spawnbaseline3(p, 1, {.originXY = {{800, 0}}, .originZ = 0, .model = 2}), signonnum(1)}),
        block({signonnum(3), updateentities(p, 1.4f, {player(moved({{0, 0}}, 0, true))})}),
        block({updateentities(p, 2.0f, {player(moved({{30, 40}}, {}))})}),                          // 50
        block({updateentities(p, 2.5f, {{.entity = 2, .delta = moved({}, 100)}, player(moved({}, 10))})}),  // 10
        // After a removal, a delta builds on the baseline at (100, 0, 0).
        block({updateentities(p, 2.8f, {removal(1)}), updateentities(p, 2.9f, {player(moved({}, 10))})}),  // 80.62
        // So does a reset.
        block({updateentities(p, 3.0f, {player(moved({{100, 30}}, {}, true))})}),  // 31.62
        block({updateentities(p, 3.4f, {}), intermission()}),
    };
    EXPECT_EQ(reportOf({"--speed"}, input), "// processing a.dem\r\nDistance: 172.25  Time:  3.40  Speed: 86.12");
}

// The removal of entity 0 in the long form (its word 0xC000 and a byte 0) removes every entity,
// as the short form does: the next delta of entity 1 builds on its baseline.
TEST(PextSpeed, TheLongRemovalOfEntityZeroRemovesEveryEntity) {
    const PextProtocol& p = PortB666;
    const std::vector<Block> input = {
        block({pextLevel(p), spawnbaseline3(p, 1, moved({{10, 4}}, 0)), signonnum(1)}),
        block({signonnum(3), updateentities(p, 1.5f, {player(moved({{0, 0}}, 0))})}),
        block({updateentities(p, 2.0f, {removal(0, true)})}),
        block({updateentities(p, 2.5f, {player(moved({}, 3))})}),  // from (10, 4, 0): 11.18
        block({updateentities(p, 3.0f, {}), intermission()}),
    };
    EXPECT_EQ(reportOf({"--speed"}, input), "// processing a.dem\r\nDistance: 11.18  Time:  3.00  Speed:  6.99");
}

TEST(PextBleeding, BurstsFollowEntityOnesDeltasAndTheStats) {
    const PextProtocol& p = PortB666;
    const Bytes damage = laterDamage(Protocol666, 0, 10, Position{80, 160, 24});
    const Bytes lower = updateentities(p, 1.6f, {player(moved({}, 5))});
    const std::vector<Block> input = {
        block({pextLevel(p), signonnum(3)}),
        block({updatestatbyte(0, 100), updatestat(15, 0x100000),
               updateentities(p, 1.5f, {player(moved({{10, 20}}, 3, true))})}),
        block({damage, lower}),
        block({updateentities(p, 1.7f, {{.entity = 2, .delta = {.frame = 1}}, player({.frame = 2})})}),
        block({updateentities(p, 1.8f, {player(moved({{20, 20}}, {}))})}),
        block({updateentities(p, 1.9f, {player({.frame = 3})})}),
    };
    TempDir dir;
    dir.writeFile("in.dem", demoFile(input));
    RunResult run = runVistrim(dir, {"-b", "in.dem", "out.dem"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Three bursts of the damage's 30, 20 and 10 particles at the player's middle, in the colour
    // of the second power-up that the items stat holds.
    auto burst = [](double x, double y, uint8_t count) {
        return laterParticle(Protocol666, {x * 8, y * 8, (5 + 20) * 8}, 0, 0, -64, count, 145);
    };
    std::vector<Block> expected = input;
    expected[2] = block({damage, burst(10, 20, 30), lower});
    expected[3] = block({burst(10, 20, 20), input[3].payload});
    expected[4] = block({burst(20, 20, 10), input[4].payload});
    EXPECT_EQ(readBlocks(dir.readFile("out.dem")), expected);
}

// ---- switches whose effect cannot be had on deltas

TEST(PextEdits, FinaleAndViewFilterLeaveTheDeltas) {
    const PextProtocol& p = PortB666;
    const Bytes deltas = updateentities(p, 3.0f, {{.entity = 2, .delta = {.frame = 2}},
                                                  {.entity = 3, .delta = moved({{-500, -500}}, 0)},
                                                  player({.frame = 1})});
    const Bytes olderForm = laterUpdateentity(Protocol666, {.entity = 5, .frame = 1});
    const std::vector<Block> input = {
        block({pextLevel(p), signonnum(3)}),
        block({updateentities(p, 2.0f, {{.entity = 3, .delta = moved({{-500, -500}}, 0)}})}, {0.0f, 0.0f, 0.0f}),
        block({finale("The end"), deltas, olderForm}, {0.0f, 0.0f, 0.0f}),
    };
    std::vector<Block> expected = input;
    expected[2] = block({finale("The end"), deltas});
    EXPECT_EQ(rewriteBlocks({"-e"}, input), expected);
    const std::vector<Block> deltasOnly = {input[0], input[1], block({finale("The end"), deltas})};
    EXPECT_EQ(rewriteBlocks({"-v"}, deltasOnly), deltasOnly);
}

TEST(PextEdits, SoundsOfMoreFlags) {
    const PextProtocol& p = PortB666;
    const PextSound talk{.soundnum = 1, .largeSound = true, .extraFlags = 0x8000};
    const PextSound looped{.speed = 90, .soundnum = 2, .extraFlags = 0x200};
    const PextSound loud{.vol = 200, .attenuation = 64, .soundnum = 2};
    auto withVolume = [](PextSound sound, uint8_t volume) {
        sound.vol = volume;
        return sound;
    };
    const Block start = block({pextLevel(p), signonnum(3)});
    const Block sounds = block({pextSound(p, talk), pextSound(p, looped), pextSound(p, loud)});
    EXPECT_EQ(rewriteBlocks({"-c"}, {start, sounds}),
              (std::vector<Block>{start, block({pextSound(p, looped), pextSound(p, loud)})}));
    // The volume goes after the flags that follow the flags byte.
    EXPECT_EQ(rewriteBlocks({"-V0.5"}, {start, sounds}),
              (std::vector<Block>{start, block({pextSound(p, withVolume(talk, 127)), pextSound(p, withVolume(looped, 127)),
                                                pextSound(p, withVolume(loud, 100))})}));
    EXPECT_EQ(rewriteBlocks({"--sounds"}, {start, sounds}), (std::vector<Block>{start}));
}

// --weird draws for every spawnbaseline3 as for the other baselines and gives it the world
// model, adding the model where the delta has none; -@ drops no spawnbaseline3, on which later
// deltas build.
TEST(PextEdits, WeirdAndReelMixerOnSpawnBaseline3) {
    const PextProtocol& p = PortB666;
    auto baseline = [&](uint32_t entity, std::optional<uint16_t> model) {
        return spawnbaseline3(p, entity, {.originZ = 16, .model = model, .skin = 1});
    };
    std::vector<Bytes> input;
    std::vector<Bytes> weird;
    std::vector<Bytes> weirdWithoutModel0;
    ReferenceTwister reference(0u);
    int addedModels = 0;
    for (uint32_t entity = 2; entity < 42; ++entity) {
        const std::optional<uint16_t> model = entity % 2 == 0 ? std::optional<uint16_t>(2) : std::nullopt;
        input.push_back(baseline(entity, model));
        const bool toWorld = reference.below(100) < 30;
        addedModels += toWorld && !model;
        weird.push_back(toWorld ? baseline(entity, 1) : baseline(entity, model));
    }
    ASSERT_GT(addedModels, 0) << "no baseline without a model draws below 30; the fixture shows nothing";
    // A spawnbaseline of model 0 after them draws too, and -@ drops it.
    const Bytes model0 = laterSpawnbaseline(Protocol666, 50, {.origin = {8, 8, 8}});
    input.push_back(model0);
    weirdWithoutModel0 = weird;
    weird.push_back(reference.below(100) < 30 ? laterSpawnbaseline(Protocol666, 50, {.modelindex = 1, .origin = {8, 8, 8}})
                                               : model0);
    const Block start = block({pextLevel(p)});
    EXPECT_EQ(rewriteBlocks({"--weird"}, {start, block(input)}), (std::vector<Block>{start, block(weird)}));
    EXPECT_EQ(rewriteBlocks({"-@", "--weird"}, {start, block(input)}),
              (std::vector<Block>{start, block(weirdWithoutModel0)}));
}

}  // namespace
}  // namespace vistrim::test
