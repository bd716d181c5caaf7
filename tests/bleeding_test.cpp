// The bleeding of -b: bursts after damage and drops from wounds, as particle messages
// at the player's position.
#include "demo/bleeding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/later_fixtures.h"
#include "tests/support/player_fixtures.h"
#include "tests/support/run_vistrim.h"
#include "tests/support/walk_check.h"

namespace vistrim::test {
namespace {

// A particle of the effect: falling straight down.
Bytes drop(Coords origin, uint8_t count, uint8_t color) { return particle(origin, 0, 0, -64, count, color); }

// ---- The two building blocks, on a pass of their own.

TEST(Bleeding, DirectionByte) {
    struct Case {
        float value;
        int expected;
    };
    const Case cases[] = {
        {0.0f, 0},     {-4.0f, -64},   {7.9f, 126},       {8.0f, 127},       {-8.0f, -128},      {-9.0f, -128},
        {100.0f, 127}, {0.03125f, 0},  {0.09375f, 2},     {-0.15625f, -2},   {-0.21875f, -4},    {1.0f, 16},
    };
    for (const Case& c : cases) EXPECT_EQ(directionByte(c.value), c.expected) << c.value;
}

TEST(Bleeding, ParticleBytes) {
    struct Case {
        float x, y, z;
        uint16_t count;
        uint16_t color;
        Bytes expected;
    };
    const Case cases[] = {
        // halves go to the even neighbour; z is taken 20 units up
        {10.0f, -3.5f, 4.5f, 30, Blood, drop({80, -32, 192}, 30, Blood)},
        {11.5f, 0.0f, -20.5f, 20, Blood, drop({96, 0, 0}, 20, Blood)},
        // 4096 * 8 does not fit in 16 bits and wraps
        {4095.875f, -4096.0f, 0.0f, 10, Blood, drop({-32768, -32768, 160}, 10, Blood)},
        {2.5f, -2.5f, -4095.5f, 300, ArmorSpark, drop({16, -16, -32608}, 255, ArmorSpark)},
        {0.0f, 0.0f, 0.0f, 255, PoweredBlood, drop({0, 0, 160}, 255, PoweredBlood)},
        {0.0f, 0.0f, 0.0f, 256, Blood, drop({0, 0, 160}, 255, Blood)},
        {0.0f, 0.0f, 0.0f, 65535, Blood, drop({0, 0, 160}, 255, Blood)},  // a negative counter
        {0.0f, 0.0f, 0.0f, 0, Blood, drop({0, 0, 160}, 0, Blood)},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.addBleeding = true;
        PassFixture fixture(options);
        fixture.pass.block.append(IdNop);  // what the block already holds stays in front
        fixture.pass.state.stats.playerOrigin[0] = c.x;
        fixture.pass.state.stats.playerOrigin[1] = c.y;
        fixture.pass.state.stats.playerOrigin[2] = c.z;
        emitParticle(fixture.pass, c.count, c.color);
        EXPECT_EQ(fixture.appended(), concat({nop(), c.expected})) << c.x << " " << c.count;
    }
}

TEST(Bleeding, WithoutTheSwitchTheCountersOnlyGrowAndNothingIsDrawn) {
    PassFixture plain;
    const Bytes first = damage(2, 10, {});
    const Bytes second = damage(1, 5, {});
    const Bytes dying = clientdata(ClientData{.health = 0});
    bleedAtDamage(plain.pass, decoded(first));
    bleedAtDamage(plain.pass, decoded(second));
    bleedAtClientData(plain.pass, decoded(dying));
    plain.pass.state.signonNumber = 3;
    for (int i = 0; i < 10; ++i) bleedAtTime(plain.pass);
    EXPECT_EQ(plain.pass.block.length, 0u);
    EXPECT_TRUE(plain.run.random.engine == std::mt19937(0u)) << "a draw was made without -b";

    // The amounts and the steps both grew: the bursts show it.
    RunOptions options;
    options.addBleeding = true;
    PassFixture bleeding(options);
    bleeding.pass.state.bleed = plain.pass.state.bleed;
    for (int i = 0; i < 4; ++i) bleedAtPlayerUpdate(bleeding.pass);
    EXPECT_EQ(bleeding.appended(),
              concat({drop({0, 0, 160}, 9, ArmorSpark), drop({0, 0, 160}, 45, Blood), drop({0, 0, 160}, 6, ArmorSpark),
                      drop({0, 0, 160}, 30, Blood), drop({0, 0, 160}, 3, ArmorSpark), drop({0, 0, 160}, 15, Blood)}));
}

// ---- End to end.

TEST(Bleeding, OneDamageGivesThreeShrinkingBursts) {
    TempDir dir;
    const Bytes hit = damage(0, 10, {8, 8, 8});
    const Bytes other = updateentity(EntityUpdate{.entity = 2, .origin_x = 400});
    // Bursts need neither the sign-on stage nor a running level: the intermission has begun.
    std::vector<Block> output = bleedRun(
        dir, {block({level("e1m1"), time(1.4f), intermission()}),
              block({time(2.0f), hit, playerAt(80, -28, 36)}),
              block({time(2.1f), other, playerAt(92, 0, -164)}),
              block({time(2.2f), playerAt(32767, -32768, 0)}),
              block({time(2.3f), playerAt(32767, -32768, 0)})});
    std::vector<Block> expected = {
        block({level("e1m1"), time(1.4f), intermission()}),
        block({time(2.0f), hit, drop({80, -32, 192}, 30, Blood), playerAt(80, -28, 36)}),
        block({time(2.1f), other, drop({96, 0, 0}, 20, Blood), playerAt(92, 0, -164)}),
        block({time(2.2f), drop({-32768, -32768, 160}, 10, Blood), playerAt(32767, -32768, 0)}),
        block({time(2.3f), playerAt(32767, -32768, 0)}),
    };
    EXPECT_EQ(output, expected);
}

// In the float form of a coordinate, a particle at a position that rounds to 0 holds 0.0, not
// the -0.0 of a slightly negative position: the player stands just below and behind the origin.
TEST(Bleeding, APositionThatRoundsToZeroIsAPlainZeroInTheFloatForm) {
    const LaterProtocol& p = Protocol999Flags10;
    const Bytes hit = laterDamage(p, 0, 10, {});
    const Bytes player =
        laterUpdateentity(p, {.entity = 1, .origin_x = -0.375 * 8, .origin_y = -0.5 * 8, .origin_z = -20.25 * 8});
    const std::vector<Block> input = {
        block({laterServerinfo(p, "Level", {"maps/e1m1.bsp", "progs/player.mdl"}, {}), time(1.4f)}),
        block({time(2.0f), hit, player}),
    };
    TempDir dir;
    std::vector<Block> expected = input;
    expected[1] = block({time(2.0f), hit, laterParticle(p, {0.0, 0.0, 0.0}, 0, 0, -64, 30, Blood), player});
    EXPECT_EQ(bleedRun(dir, input), expected);
}

TEST(Bleeding, LargeDamageIsSentAsAtMost255) {
    TempDir dir;
    const Bytes powered = clientdata(ClientData{.items = ItemShotgun | ItemPowerUp2, .health = 100});
    const Bytes hit = damage(90, 5, {});
    std::vector<Block> output =
        bleedRun(dir, {block({time(1.4f), powered, hit}), block({playerAt(0, 0, 0)}), block({playerAt(0, 0, 0)}),
                       block({playerAt(0, 0, 0)}), block({playerAt(0, 0, 0)})});
    const Coords at = {0, 0, 160};
    std::vector<Block> expected = {
        block({time(1.4f), powered, hit}),
        block({drop(at, 255, ArmorSpark), drop(at, 15, PoweredBlood), playerAt(0, 0, 0)}),
        block({drop(at, 180, ArmorSpark), drop(at, 10, PoweredBlood), playerAt(0, 0, 0)}),
        block({drop(at, 90, ArmorSpark), drop(at, 5, PoweredBlood), playerAt(0, 0, 0)}),
        block({playerAt(0, 0, 0)}),
    };
    EXPECT_EQ(output, expected);
}

TEST(Bleeding, CountersWrapButTheirSumDoesNot) {
    const Coords at = {0, 0, 160};
    {
        // Both counters at 30600: their sum is positive only when it is not cut to 16 bits.
        TempDir dir;
        std::vector<Bytes> hits(40, damage(255, 255, {}));
        std::vector<Block> output = bleedRun(dir, {block(hits), block({playerAt(0, 0, 0)}), block({playerAt(0, 0, 0)}),
                                                   block({playerAt(0, 0, 0)}), block({playerAt(0, 0, 0)})});
        std::vector<Block> expected = {block(hits)};
        for (int burst = 0; burst < 3; ++burst) {
            expected.push_back(block({drop(at, 255, ArmorSpark), drop(at, 255, Blood), playerAt(0, 0, 0)}));
        }
        expected.push_back(block({playerAt(0, 0, 0)}));
        EXPECT_EQ(output, expected);
    }
    {
        // 43 times 765 wraps to a negative amount: nothing bleeds.
        TempDir dir;
        std::vector<Bytes> hits(43, damage(0, 255, {}));
        std::vector<Block> input = {block(hits), block({playerAt(0, 0, 0)}), block({playerAt(0, 0, 0)})};
        EXPECT_EQ(bleedRun(dir, input), input);
    }
}

// The run's draws, each below 100, in order.
struct Draws {
    std::mt19937 engine{0u};
    uint32_t next() { return static_cast<uint32_t>((static_cast<uint64_t>(engine()) * 100) >> 32); }
};

// Drops from a wound: the square root of a fifth of the draw, rounded.
uint8_t dropCount(uint32_t draw) {
    if (draw <= 1) return 0;
    if (draw <= 11) return 1;
    if (draw <= 31) return 2;
    if (draw <= 61) return 3;
    return 4;
}

TEST(Bleeding, WoundsBleedMoreOftenAtLowerHealth) {
    struct Case {
        int16_t health;
        bool powered;
        int highestBleedingDraw;  // -1: never
    };
    const Case cases[] = {
        {0, false, 99}, {25, false, 68}, {50, false, 40}, {75, false, 16}, {90, false, 5}, {99, false, 0},
        {100, false, -1}, {150, false, -1}, {-5, false, -1}, {0, true, -1},
    };
    const Coords at = {0, 0, 160};
    for (const Case& c : cases) {
        TempDir dir;
        ClientData state{.health = c.health};
        if (c.powered) state.items |= ItemPowerUp2;
        std::vector<Block> input = {block({level("e1m1"), clientdata(state), signonnum(3)})};
        std::vector<Block> expected = input;
        Draws draws;
        int bleeding = 0;
        for (int blockNumber = 0; blockNumber < 10; ++blockNumber) {
            std::vector<Bytes> in;
            std::vector<Bytes> out;
            for (int i = 0; i < 10; ++i) {
                Bytes tick = time(2.0f + static_cast<float>(blockNumber * 10 + i) * 0.05f);
                uint32_t draw = draws.next();
                if (static_cast<int>(draw) <= c.highestBleedingDraw) {
                    out.push_back(drop(at, dropCount(draw), Blood));
                    ++bleeding;
                }
                in.push_back(tick);
                out.push_back(tick);
            }
            input.push_back(block(in));
            expected.push_back(block(out));
        }
        EXPECT_EQ(bleedRun(dir, input), expected) << "health " << c.health;
        if (c.highestBleedingDraw >= 16) {
            EXPECT_GT(bleeding, 0) << "health " << c.health;
        }
    }
}

// Wounds bleed between sign-on stage 3 and the intermission; before the first clientdata
// the player counts as unhurt, but the draws are made.
std::vector<Block> woundedLevel() {
    std::vector<Block> blocks = {
        block({level("e1m1"), signonnum(1)}),
        block({time(1.0f), signonnum(2), time(1.1f)}),
        block({signonnum(3), time(1.4f)}),
        block({time(1.5f), clientdata(ClientData{.health = 0})}),
    };
    for (int k = 0; k < 10; ++k) {
        blocks.push_back(block({time(1.6f + 0.1f * static_cast<float>(k)),
                                playerAt(static_cast<int16_t>(8 * k), 16, static_cast<int16_t>(-24 * k))}));
    }
    blocks.push_back(block({intermission(), time(2.7f)}));
    blocks.push_back(block({time(2.8f)}));
    return blocks;
}

TEST(Bleeding, WoundsBleedOnlyWhileTheLevelRuns) {
    TempDir dir;
    std::vector<Block> input = woundedLevel();
    std::vector<Block> expected(input.begin(), input.begin() + 4);
    Draws draws;
    draws.next();  // at 1.4, before the first clientdata
    draws.next();  // at 1.5, just before it
    Coords at = {0, 0, 160};
    for (int k = 0; k < 10; ++k) {
        const Bytes where = playerAt(static_cast<int16_t>(8 * k), 16, static_cast<int16_t>(-24 * k));
        expected.push_back(block({drop(at, dropCount(draws.next()), Blood), time(1.6f + 0.1f * static_cast<float>(k)),
                                  where}));
        // The particle is made at the next time message, where the player has gone.
        at = {static_cast<int16_t>(8 * k), 16, static_cast<int16_t>(8 * (20 - 3 * k))};
    }
    expected.push_back(input[14]);
    expected.push_back(input[15]);
    EXPECT_EQ(bleedRun(dir, input), expected);
}

TEST(Bleeding, SameOutputOnEveryRunAndOneSequenceAcrossFiles) {
    TempDir first;
    TempDir second;
    for (const TempDir* dir : {&first, &second}) {
        dir->writeFile("a.dem", demoFile(woundedLevel()));
        dir->writeFile("b.dem", demoFile(woundedLevel()));
        RunResult run = runVistrim(*dir, {"-b", "*.dem"});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    EXPECT_EQ(first.readFile("a.dem"), second.readFile("a.dem"));
    EXPECT_EQ(first.readFile("b.dem"), second.readFile("b.dem"));
    // The second file goes on with the draws where the first stopped.
    EXPECT_NE(first.readFile("a.dem"), first.readFile("b.dem"));
}

// ---- The real recordings.

// Walks both demos side by side: every message of the input comes back in its place, and
// what the output has besides is particles of the effect. Gives the number added.
size_t addedParticles(const std::string& name, const Bytes& input, const Bytes& output) {
    return walkBeside(name, input, output, {}, [&](const Message& message, size_t block, const Bytes&, size_t) {
        EXPECT_EQ(message.id, IdParticle) << name << " block " << block;
        if (message.id != IdParticle) return false;
        EXPECT_EQ(message.integer(Field::VelocityZ), -64) << name << " block " << block;
        int64_t color = message.integer(Field::Color);
        EXPECT_TRUE(color == ArmorSpark || color == Blood || color == PoweredBlood) << color;
        return true;
    });
}

TEST(BleedingRealRecordings, AddsOnlyParticles) {
    VISTRIM_SKIP_WITHOUT_REAL_DEMOS();
    // Single-player levels with damage, and a short deathmatch.
    for (const char* name : {"e4m2kit.dem", "e3m2kit.dem", "6secret.dem"}) {
        TempDir dir;
        const std::string path = realDemoPath(name);
        RunResult run = runVistrim(dir, {"-b", path, "out.dem"});
        ASSERT_EQ(run.status, 0) << run.err;
        size_t added = addedParticles(name, readWholeFile(path), dir.readFile("out.dem"));
        if (std::string(name) == "e4m2kit.dem") {
            EXPECT_GT(added, 10u) << "a level with damage bleeds";
        }
    }
}

}  // namespace
}  // namespace vistrim::test
