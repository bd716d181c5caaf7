/*
 * Builds small demos around a player, and reads back what a demo holds. Serverinfos and player
 * updates become blocks, which bleedRun writes to a file, passes through the program and returns
 * from its outfile. PassFixture instead sets up a pass in memory for direct calls. factsOf walks a
 * demo once and keeps the latest time and model list, against which later messages are read.
 */
#include "tests/support/player_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/run_vistrim.h"
#include "tests/support/walk_check.h"

namespace vistrim::test {

Bytes level(const std::string& map, const std::vector<std::string>& models) { return level(Protocol15, map, models); }

Bytes level(const LaterProtocol& protocol, const std::string& map, const std::vector<std::string>& models) {
    std::vector<std::string> all = {"maps/" + map + ".bsp"};
    all.insert(all.end(), models.begin(), models.end());
    // The world is model 1, so the given models are numbered from 2.
    return laterServerinfo(protocol, "A test level", all, {"misc/null.wav"});
}

PassFixture::PassFixture(const RunOptions& given) : options(given) {
    // The buffer is not initialised; only the first block.length bytes hold output, and appended()
    // copies just those.
    pass.block.bytes.reset(new uint8_t[MaxPayload]);
    pass.block.path = pass.inputPath;
}

Bytes PassFixture::appended() const {
    const uint8_t* bytes = pass.block.bytes.get();
    return Bytes(bytes, bytes + pass.block.length);
}

Bytes playerAt(int16_t x, int16_t y, int16_t z) {
    return updateentity(EntityUpdate{.entity = 1, .origin_x = x, .origin_y = y, .origin_z = z});
}

std::vector<Block> bleedRun(const TempDir& dir, const std::vector<Block>& blocks) {
    dir.writeFile("a.dem", demoFile(blocks));
    RunResult run = runVistrim(dir, {"-b", "a.dem", "out.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    // A run that succeeds but prints a message on the error stream fails the test too.
    EXPECT_EQ(run.err, "");
    Bytes output = dir.readFile("out.dem");
    WalkReport walk = walkDemo(output);
    EXPECT_TRUE(walk.clean) << walk.problem;
    return readBlocks(output);
}

DemoFacts factsOf(const Bytes& file) {
    DemoFacts facts;
    float lastTime = 0.0f;
    std::vector<std::string> models;  // of the last serverinfo, model 1 first
    WalkReport report = walkDemo(file, [&](size_t, const Message& message) {
        switch (message.id) {
            case IdTime: lastTime = message.real(Field::Time); break;
            case IdServerInfo: {
                // Weapon numbers refer to the latest serverinfo, so names of an earlier level must
                // go.
                models.clear();
                NameListCursor list = names(message, Field::Models);
                for (std::string_view name; list.advance(name);) models.emplace_back(name);
                if (!models.empty()) {
                    const std::string& world = models.front();
                    // Cuts five characters of "maps/" and four of ".bsp": "maps/e1m1.bsp" has 13,
                    // leaving the four of "e1m1". A name of nine or fewer gives "".
                    facts.mapNames.push_back(world.size() > 9 ? world.substr(5, world.size() - 9) : "");
                }
                break;
            }
            case IdClientData: {
                int health = static_cast<int>(message.integer(Field::Health));
                unsigned weapon = static_cast<unsigned>(message.integer(Field::WeaponModel) +
                                                        256 * message.integer(Field::WeaponModel2));
                // Model numbers start at 1 and the vector at 0. Number 0 or one past the list
                // gives "".
                std::string weaponName = weapon >= 1 && weapon <= models.size() ? models[weapon - 1] : "";
                // Must be tested before the flag is set below, or the first values would never be
                // stored.
                if (!facts.hasClientData) {
                    facts.firstHealth = health;
                    facts.firstWeaponNumber = weapon;
                    facts.firstWeaponName = weaponName;
                }
                facts.hasClientData = true;
                facts.lastHealth = health;
                facts.lastWeaponNumber = weapon;
                facts.lastWeaponName = weaponName;
                break;
            }
            case IdIntermission:
            case IdFinale:
            case IdUnknown34:
                // A time of 0 counts as no end yet, so a later message may still set it.
                if (facts.endTime == 0.0f) facts.endTime = lastTime;
                facts.endsPlay = true;
                break;
            default: break;
        }
    });
    EXPECT_TRUE(report.clean) << report.problem;
    // Without an end message the last time met stands in.
    if (facts.endTime == 0.0f) facts.endTime = lastTime;
    return facts;
}

std::string millisecondsText(long long milliseconds) {
    char text[40];
    const char* sign = milliseconds < 0 ? "-" : "";
    // The sign is split off first, because -5 / 1000 is 0 and would lose it: -5 gives "-0.005".
    long long magnitude = milliseconds < 0 ? -milliseconds : milliseconds;
    std::snprintf(text, sizeof text, "%s%lld.%03lld", sign, magnitude / 1000, magnitude % 1000);
    return text;
}

Bytes laterPlayerAt(const LaterProtocol& protocol, double x, double y, double z) {
    // The place is converted once, then each coordinate goes to its own origin field.
    const Position at = inMapUnits(x, y, z);
    // Angles of -8 and 64 in 256ths of a turn: -11.25 and 90 degrees.
    return laterUpdateentity(protocol, {.entity = 1, .origin_x = at.x, .angles_1 = -8, .origin_y = at.y,
                                        .angles_2 = 64, .origin_z = at.z, .lerpfinish = 25});
}

}  // namespace vistrim::test
