// --protocol on built demos: the stats become clientdata and updatestat, sounds lose the fields
// of the prefix, temp entities and late precaches take their plain places, the ports' console
// commands are dropped or translated, the other messages of the prefix are dropped, and plain
// demos go down and up between the plain protocols.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/client_frames.h"
#include "tests/support/conversion_fixtures.h"
#include "tests/support/later_fixtures.h"
#include "tests/support/pext_fixtures.h"

namespace vistrim::test {
namespace {

// The output of the frame that the test is about: the level's first block after its sign-on.
constexpr size_t FirstFrame = 4;

Bytes levelWith(const PextProtocol& p, const std::vector<Bytes>& spawn, const std::vector<Block>& frames,
                std::vector<Bytes> signon = {}) {
    PextLevel level;
    signon.insert(signon.begin(), spawnbaseline3(p, 1, {.model = 2}));
    level.signon = signon;
    level.spawn = spawn;
    level.frames = frames;
    return demoFile(pextLevelBlocks(p, level));
}

std::vector<Bytes> payloadsOf(const std::vector<WalkedMessage>& messages) {
    std::vector<Bytes> payloads;
    for (const WalkedMessage& message : messages) payloads.push_back(message.bytes);
    return payloads;
}

std::string convertedOut(const std::string& losses) {
    return crlf({"processing in.dem", "writing to outfile out.dem"}) + (losses.empty() ? "" : losses + "\r\n");
}

// ---- stats

TEST(ConvertedStats, TheStatTableMakesEveryClientData) {
    const PextProtocol& p = PortA15;
    const Bytes input = levelWith(
        p, {updatestat(11, 5), updatestat(12, 41), updatestatbyte(0, 100)},
        {frameBlock(p, 1.5f, {removal(0), {.entity = 1, .delta = {.reset = true}}},
                    {updatestatfloat(0, 49.75f), updatestatbyte(2, 3), updatestatbyte(3, 25), updatestatbyte(4, 150),
                     updatestatbyte(5, 4), updatestat(6, 300), updatestatbyte(7, 10), updatestatbyte(8, 0),
                     updatestatbyte(9, 7), updatestatbyte(10, 0x20), updatestat(15, 0x1101),
                     updatestatfloat(16, 22.5f), updatestatbyte(13, 1), updatestatbyte(40, 3),
                     updatestatstring(30, "text"), updatestatbyte(21, 255)}),
         frameBlock(p, 1.6f, {})});
    for (uint32_t target : {15u, 666u}) {
        const Conversion converted = convertDemo(input, target);
        ASSERT_EQ(converted.run.status, 0) << converted.run.err;
        EXPECT_EQ(converted.run.out,
                  convertedOut(target == 15 ? "dropped or rounded for protocol 15: text stats 1, game stats 2, clamped values 1"
                                            : "dropped or rounded for protocol 666: text stats 1, game stats 2"));
        // The totals go on as updatestat where they came; what clientdata holds is in it.
        const std::vector<WalkedMessage> spawn = messagesOfBlock(converted.output, 3);
        EXPECT_EQ(payloadsOf(spawn), (std::vector<Bytes>{updatestat(11, 5), updatestat(12, 41), signonnum(3)}));
        const std::vector<WalkedMessage> frame = messagesOfBlock(converted.output, FirstFrame);
        ASSERT_GE(frame.size(), 4u);
        EXPECT_EQ(frame[0].bytes, updatestat(13, 1));
        EXPECT_EQ(frame[1].bytes, time(1.5f));
        const Message data = decoded(frame[2]);
        ASSERT_EQ(data.id, IdClientData);
        EXPECT_EQ(data.integer(Field::Health), 49);
        EXPECT_EQ(data.integer(Field::WeaponModel), 3);
        EXPECT_EQ(data.integer(Field::CurrentAmmo), 25);
        EXPECT_EQ(data.integer(Field::ArmorValue), 150);
        EXPECT_EQ(data.integer(Field::WeaponFrame), 4);
        EXPECT_EQ(data.combined(Field::AmmoShells, Field::AmmoShells2), target == 15 ? 255u : 300u);
        EXPECT_EQ(data.integer(Field::AmmoNails), 10);
        EXPECT_EQ(data.integer(Field::AmmoCells), 7);
        EXPECT_EQ(data.integer(Field::Weapon), 0x20);
        EXPECT_EQ(data.integer(Field::Items), 0x1101);
        EXPECT_FALSE(data.has(Field::ViewHeight));  // 22, a plain client's own
        // The next frame, with no stat changed, has the same.
        EXPECT_EQ(messagesOfBlock(converted.output, FirstFrame + 1)[1].bytes, frame[2].bytes);
    }
}

// The mission packs' clients read the weapon byte as a bit number.
TEST(ConvertedStats, AMissionPackGetsTheWeaponsBitNumber) {
    for (const auto& [gamedir, weapon] : std::vector<std::pair<std::string, int64_t>>{
             {"id1", 0x20}, {"hipnotic", 5}, {"id1;Rogue", 5}, {"quoth", 5}}) {
        const PextProtocol& p = PortA15;
        std::vector<Block> blocks = pextLevelBlocks(p, {.frames = {frameBlock(p, 1.5f, {removal(0)}, {updatestatbyte(10, 0x20)})}});
        blocks[1] = block({prefixedServerinfo({{wire::Marker2, p.set2}}, p.base, gamedir, "Level", levelModels(), levelSounds()),
                           signonnum(1)});
        const Conversion converted = convertDemo(demoFile(blocks), 666);
        ASSERT_EQ(converted.run.status, 0) << converted.run.err;
        EXPECT_EQ(firstOf(messagesOfBlock(converted.output, FirstFrame), IdClientData).integer(Field::Weapon), weapon)
            << gamedir;
    }
}

// ---- sounds and temp entities

TEST(ConvertedSounds, LoseTheFieldsOfThePrefix) {
    const PextProtocol& p = PortA999;
    const PextSound withAll = {.vol = 200, .attenuation = 64, .speed = 255, .timeOffset = 20, .velocity = {{1, 2, 3}},
                               .pitch = 100, .channel = 3, .entity = 7, .soundnum = 2,
                               .origin = inMapUnits(10, 20.5, -30), .extraFlags = 0x8000};
    const Bytes input = levelWith(p, {}, {frameBlock(p, 1.5f, {removal(0)}, {}, {pextSound(p, withAll)})});
    for (uint32_t target : {15u, 666u, 999u}) {
        const Conversion converted = convertDemo(input, target);
        ASSERT_EQ(converted.run.status, 0) << converted.run.err;
        const LaterProtocol& form = target == 999 ? p.base : (target == 666 ? Protocol666 : Protocol15);
        const Bytes expected = target == 15 ? sound({.vol = 200, .attenuation = 64, .channel = 3, .entity = 7, .soundnum = 2,
                                                     .origin = {80, 164, -240}})
                                            : laterSound(form, {.vol = 200, .attenuation = 64, .channel = 3, .entity = 7,
                                                                .soundnum = 2, .origin = inMapUnits(10, 20.5, -30)});
        EXPECT_EQ(messagesOfBlock(converted.output, FirstFrame).back().bytes, expected) << target;
    }
    // A large entity and a large sound number need the flags of 666 and 999.
    const Bytes large = levelWith(p, {}, {frameBlock(p, 1.5f, {removal(0)}, {}, {pextSound(p, {.channel = 9, .entity = 9000, .soundnum = 300, .largeEntity = true, .largeSound = true})})});
    const Conversion converted = convertDemo(large, 666);
    ASSERT_EQ(converted.run.status, 0) << converted.run.err;
    EXPECT_EQ(messagesOfBlock(converted.output, FirstFrame).back().bytes,
              laterSound(Protocol666, {.channel = 9, .entity = 9000, .soundnum = 300, .largeEntity = true, .largeSound = true}));
}

TEST(ConvertedTempEntities, TakeTheirPlainLayouts) {
    const PextProtocol& p = PortA999;
    const Position start = inMapUnits(1, 2, 3);
    const Position end = inMapUnits(4, 5, 6);
    const Bytes input = levelWith(p, {}, {frameBlock(p, 1.5f, {removal(0)}, {},
                                                     {tempEntityBeam(p, 5, 300, start, end),
                                                      tempEntityPrecipitation(p, 55, start, end, start, 10, 4),
                                                      laterTempEntity(p.base, 12, start, 3, 4)})});
    for (uint32_t target : {15u, 666u}) {
        const Conversion converted = convertDemo(input, target);
        ASSERT_EQ(converted.run.status, 0) << converted.run.err;
        EXPECT_EQ(converted.run.out, convertedOut("dropped or rounded for protocol " + std::to_string(target) +
                                                  ": rain and snow 1"));
        const std::vector<WalkedMessage> messages = messagesOfBlock(converted.output, FirstFrame);
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[messages.size() - 2].bytes, laterTempEntity(Protocol666, 5, 300, start, end));
        EXPECT_EQ(messages.back().bytes, laterTempEntity(Protocol666, 12, start, 3, 4));
    }
}

// ---- late precaches

TEST(ConvertedPrecaches, JoinTheServerInfosListsWhereTheirNumbersAllow) {
    const PextProtocol& p = PortA999;
    const std::vector<std::string>& models = levelModels();  // five
    const std::vector<std::string>& sounds = levelSounds();  // three
    std::vector<Block> blocks = pextLevelBlocks(
        p, {.frames = {frameBlock(p, 1.5f, {removal(0)}),
                       block({precache(0, 6, "progs/late.mdl"), precache(2, 4, "misc/late.wav")}),
                       // The writers' slip: a model precached as a sound, at the next model number.
                       block({precache(2, 7, "progs/gib.mdl"), precache(1, 1, "te_explosion"), precache(0, 10, "progs/gap.mdl"),
                              precache(0, 6, "progs/late.mdl")}),
                       frameBlock(p, 1.6f, {})}});
    const Bytes input = demoFile(blocks);
    const Conversion converted = convertDemo(input, 666);
    ASSERT_EQ(converted.run.status, 0) << converted.run.err;
    EXPECT_EQ(converted.run.out, convertedOut("dropped or rounded for protocol 666: precaches 2"));
    std::vector<std::string> allModels = models;
    allModels.insert(allModels.end(), {"progs/late.mdl", "progs/gib.mdl"});
    std::vector<std::string> allSounds = sounds;
    allSounds.push_back("misc/late.wav");
    EXPECT_EQ(messagesOfBlock(converted.output, 1)[0].bytes, laterServerinfo(Protocol666, "Level", allModels, allSounds));
    // The precaches themselves are gone.
    EXPECT_EQ(readBlocks(converted.output)[5].payload, nop());
    EXPECT_EQ(readBlocks(converted.output)[6].payload, nop());
}

// A serverinfo too long for one message comes with its sounds as precaches in the sign-on.
TEST(ConvertedPrecaches, TheSoundsOfASignOnComeBackIntoTheList) {
    const PextProtocol& p = PortA15;
    std::vector<Block> blocks = pextLevelBlocks(
        p, {.signon = {precache(2, 1, "a.wav"), precache(2, 2, "b.wav"), precache(2, 3, "c.wav")},
            .frames = {frameBlock(p, 1.5f, {removal(0)})},
            .sounds = {}});
    const Conversion converted = convertDemo(demoFile(blocks), 15);
    ASSERT_EQ(converted.run.status, 0) << converted.run.err;
    EXPECT_EQ(messagesOfBlock(converted.output, 1)[0].bytes,
              laterServerinfo(Protocol15, "Level", levelModels(), {"a.wav", "b.wav", "c.wav"}));
    EXPECT_EQ(payloadsOf(messagesOfBlock(converted.output, 2)), (std::vector<Bytes>{signonnum(2)}));
}

// ---- console commands

struct TextCase {
    std::string text = "";
    std::vector<Bytes> in15 = {};     // what takes its place in 15
    std::vector<Bytes> inLater = {};  // ... and in 666 and 999
    std::string losses15 = "";  // with "protocol N": in every target
};

TEST(ConvertedStuffTexts, TheHandshakeGoesAndThePlayersSettingsBecomePlainMessages) {
    const std::vector<TextCase> cases = {
        {"cmd pext\n"},
        {"cl_serverextension_download 1\n"},
        {"//fullserverinfo \"\\fraglimit\\0\\sv_maxspeed\\320\"\n"},
        {"//ls 300 \"abc\"\n"},
        {"//svi hostname x\n"},
        {"//ui 0 \"name\" \"player\"\n", {updatename(0, "player")}, {updatename(0, "player")}},
        {"//ui 0 \"topcolor\" \"11\"\n", {updatecolors(0, 0xB0)}, {updatecolors(0, 0xB0)}},
        {"//ui 0 \"skin\" \"base\"\n"},
        {"//fui 0 \"\\name\\player\\topcolor\\11\\bottomcolor\\10\"\n",
         {updatename(0, "player"), updatecolors(0, 0xBA)}, {updatename(0, "player"), updatecolors(0, 0xBA)}},
        {"//fui 0 \"\"\n", {updatename(0, ""), updatecolors(0, 0)}, {updatename(0, ""), updatecolors(0, 0)}},
        {"//ui 3 \"name\" \"x\"\n", {}, {}, "dropped or rounded for protocol N: player slots 1"},
        {"bf\n", {stufftext("bf\n")}, {stufftext("bf\n")}},
        {"-attack\n", {stufftext("-attack\n")}, {stufftext("-attack\n")}},
        {"music \"track2\"\n", {stufftext("music \"track2\"\n")}, {stufftext("music \"track2\"\n")}},
        {"reconnect\n", {stufftext("reconnect\n")}, {stufftext("reconnect\n")}},
        {"\nfog 0.1 0.3 0.3 0.3\n", {stufftext("\n")}, {stufftext("\nfog 0.1 0.3 0.3 0.3\n")},
         "dropped or rounded for protocol 15: fog 1"},
        {"sky \"sky4\"\n", {}, {stufftext("sky \"sky4\"\n")}, "dropped or rounded for protocol 15: sky boxes 1"},
        {"bf\n//ui 0 \"name\" \"p\"\n-attack\n", {stufftext("bf\n"), updatename(0, "p"), stufftext("-attack\n")},
         {stufftext("bf\n"), updatename(0, "p"), stufftext("-attack\n")}},
    };
    const PextProtocol& p = PortA15;
    for (const TextCase& c : cases) {
        const Bytes input = levelWith(p, {}, {frameBlock(p, 1.5f, {removal(0)}), block({stufftext(c.text)})});
        for (uint32_t target : {15u, 666u}) {
            const Conversion converted = convertDemo(input, target);
            ASSERT_EQ(converted.run.status, 0) << converted.run.err;
            std::string losses = c.losses15;
            if (losses.find("protocol N") != std::string::npos) {
                losses.replace(losses.find("protocol N") + 9, 1, std::to_string(target));
            } else if (target != 15) {
                losses.clear();
            }
            EXPECT_EQ(converted.run.out, convertedOut(losses)) << c.text;
            std::vector<Bytes> expected = target == 15 ? c.in15 : c.inLater;
            if (expected.empty()) expected = {nop()};
            EXPECT_EQ(payloadsOf(messagesOfBlock(converted.output, FirstFrame + 1)), expected) << c.text << target;
        }
    }
}

// ---- the other messages of the prefix

TEST(ConvertedPrefixMessages, ThoseWithoutAPlainFormAreDropped) {
    const PextProtocol& p = EveryBit999;
    const Position at = inMapUnits(1, 2, 3);
    const Bytes input = levelWith(
        p, {},
        {frameBlock(p, 1.5f, {removal(0)}, {},
                    {trailparticles(p, 1, 2, at, at), pointparticles(p, 3, at, at, 4), pointparticles1(p, 5, at),
                     voicechat(0, 1, 2, {9, 9}), setangledelta(p, 1, 2, 3), lightstyle(64, "a"), lightstyle(63, "m"),
                     print("kept\n")})});
    const Conversion converted = convertDemo(input, 999);
    ASSERT_EQ(converted.run.status, 0) << converted.run.err;
    EXPECT_EQ(converted.run.out,
              convertedOut("dropped or rounded for protocol 999: light styles 1, particle effects 3, voice chat 1"));
    const std::vector<WalkedMessage> messages = messagesOfBlock(converted.output, FirstFrame);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2].bytes, lightstyle(63, "m"));
    EXPECT_EQ(messages.back().bytes, print("kept\n"));
}

// ---- plain demos between the plain protocols

// A demo of 999 in long coordinates and short angles, with every message that holds them.
Bytes plain999Demo(double x) {
    const LaterProtocol& p = Protocol999Flags82;
    return demoFile({
        block({laterServerinfo(p, "Level", levelModels(), levelSounds()), setview(1), signonnum(1)}),
        block({laterSpawnbaseline(p, 1, {.modelindex = 2, .origin = inMapUnits(x, 2, 3), .angles = {1.5, 2, 3}}),
               laterSpawnstatic(p, {.modelindex = 4, .origin = inMapUnits(4, 5, 6)}),
               laterSpawnstaticsound(p, inMapUnits(7, 8, 9), 3, 255, 64), signonnum(2)}),
        block({time(1.4f), clientdata({}), signonnum(3)}),
        block({time(1.5f), clientdata({}),
               laterUpdateentity(p, {.entity = 1, .origin_x = x * 8 + 0.5, .angles_2 = 10.3}),
               laterUpdateentity(p, {.entity = 2, .modelindex = 4}), laterSetangle(p, {10.3, 20, 0}),
               laterParticle(p, inMapUnits(1, 1, 1), 1, 2, 3, 10, 5), laterDamage(p, 1, 2, inMapUnits(1, 2, 3)),
               laterTempEntity(p, 3, inMapUnits(1, 2, 3.0625))}),
        block({time(1.6f), clientdata({})}),
    });
}

TEST(ConvertedPlainDemos, From999ToTheShortForms) {
    const Bytes input = plain999Demo(100);
    for (uint32_t target : {666u, 15u}) {
        const Conversion converted = convertDemo(input, target);
        ASSERT_EQ(converted.run.status, 0) << converted.run.err;
        EXPECT_EQ(converted.run.out, convertedOut("dropped or rounded for protocol " + std::to_string(target) +
                                                  ": coordinates 2, angles 3"));
        EXPECT_EQ(firstFrameDifference(plainFrames(input, target), plainFrames(converted.output)), "");
        const LaterProtocol& form = target == 666 ? Protocol666 : Protocol15;
        EXPECT_EQ(payloadsOf(messagesOfBlock(converted.output, 0)),
                  (std::vector<Bytes>{laterServerinfo(form, "Level", levelModels(), levelSounds()), setview(1), signonnum(1)}));
        EXPECT_EQ(payloadsOf(messagesOfBlock(converted.output, 1)),
                  (std::vector<Bytes>{laterSpawnbaseline(form, 1, {.modelindex = 2, .origin = inMapUnits(100, 2, 3), .angles = {1.5, 2, 3}}),
                                      laterSpawnstatic(form, {.modelindex = 4, .origin = inMapUnits(4, 5, 6)}),
                                      laterSpawnstaticsound(form, inMapUnits(7, 8, 9), 3, 255, 64), signonnum(2)}));
        // Rounded to the nearest step, half away from zero: 100 and a sixteenth to 100 and an eighth.
        const std::vector<WalkedMessage> frame = messagesOfBlock(converted.output, 3);
        EXPECT_EQ(frame[2].bytes, laterUpdateentity(form, {.entity = 1, .origin_x = 801, .angles_2 = 10}));
        EXPECT_EQ(frame[4].bytes, laterSetangle(form, {10, 20, 0}));
        EXPECT_EQ(frame[7].bytes, laterTempEntity(form, 3, inMapUnits(1, 2, 3.125)));
    }
    // In its own protocol it stays as it is.
    const Conversion same = convertDemo(input, 999);
    ASSERT_EQ(same.run.status, 0);
    EXPECT_EQ(same.run.out, convertedOut(""));
    EXPECT_EQ(same.output, input);
}

// What protocol 15 has no field or id for is dropped, or written in the form it has.
TEST(ConvertedPlainDemos, From666To15) {
    const LaterProtocol& p = Protocol666;
    const Bytes input = demoFile({
        block({laterServerinfo(p, "Level", levelModels(), levelSounds()), setview(1), signonnum(1)}),
        block({spawnbaseline2(p, 3, {.modelindex = 4, .alpha = 1}), spawnbaseline2(p, 5, {.modelindex = 4, .alpha = 100, .scale = 20}),
               laterSpawnstatic2(p, {.modelindex = 4, .frame = 300, .largeFrame = true}),
               laterSpawnstatic2(p, {.modelindex = 4, .scale = 20}), spawnstaticsound2(p, {}, 2, 255, 64), signonnum(2)}),
        block({time(1.4f), signonnum(3)}),
        block({time(1.5f), laterClientdata({.base = {.flags = CdAllFields}, .ammo_shells2 = 1, .weaponalpha = 5}),
               laterUpdateentity(p, {.entity = 1, .frame = 7, .alpha = 100, .scale = 20, .frame2 = 1, .lerpfinish = 3}),
               laterUpdateentity(p, {.entity = 3, .frame = 1}), laterUpdateentity(p, {.entity = 5, .frame = 1}),
               skybox("sky1"), fog(1, 2, 3, 4, 5), bonusflash(), achievement("ACH_X"), localsound(0, 2)}),
    });
    const Conversion converted = convertDemo(input, 15);
    ASSERT_EQ(converted.run.status, 0) << converted.run.err;
    EXPECT_EQ(converted.run.out,
              convertedOut("dropped or rounded for protocol 15: alpha 3, scale 3, frames 1, lerp times 1, statics 1, "
                           "fog 1, sky boxes 1, achievements 1, clamped values 1"));
    EXPECT_EQ(firstFrameDifference(plainFrames(input, 15), plainFrames(converted.output)), "");
    EXPECT_EQ(payloadsOf(messagesOfBlock(converted.output, 1)),
              (std::vector<Bytes>{spawnbaseline(3, {.modelindex = 4}), spawnbaseline(5, {.modelindex = 4}),
                                  spawnstatic({.modelindex = 4}), spawnstaticsound({}, 2, 255, 64), signonnum(2)}));
    const std::vector<WalkedMessage> frame = messagesOfBlock(converted.output, 3);
    ASSERT_EQ(frame.size(), 6u);
    EXPECT_EQ(decoded(frame[1]).integer(Field::AmmoShells), 255);
    EXPECT_EQ(frame[2].bytes, updateentity({.entity = 1, .frame = 7}));
    // The invisible entity 3 is left out.
    EXPECT_EQ(frame[3].bytes, updateentity({.entity = 5, .frame = 1}));
    EXPECT_EQ(frame[4].bytes, stufftext("bf\n"));
    EXPECT_EQ(frame[5].bytes, sound({.attenuation = 0, .entity = 1, .soundnum = 2}));
}

// Protocol 15 is 666 without its extensions: going up changes the serverinfo and clears the bit
// that 666 reads as a third flags byte.
TEST(ConvertedPlainDemos, From15Up) {
    const std::vector<Bytes> frame = {time(1.5f), clientdata({}), updateentity({.entity = 1, .frame = 2}),
                                      sound(1, 1), temp_entity(3, Coords{1, 2, 3})};
    const Bytes input = demoFile({block({serverinfo(15, 1, 0, "Level", levelModels(), levelSounds()), signonnum(1)}),
                                  block({spawnbaseline(1, {.modelindex = 2}), signonnum(2)}),
                                  block({time(1.4f), signonnum(3)}), block(frame),
                                  block({time(1.6f), updateentity({.entity = 1, .frame = 3, .extraFlags = 0x8001})})});
    for (uint32_t target : {666u, 999u}) {
        const Conversion converted = convertDemo(input, target);
        ASSERT_EQ(converted.run.status, 0) << converted.run.err;
        EXPECT_EQ(converted.run.out, convertedOut(""));
        std::vector<Block> expected = readBlocks(input);
        expected[0] = block({laterServerinfo(target == 666 ? Protocol666 : Protocol999Flags0, "Level", levelModels(), levelSounds()), signonnum(1)});
        expected[4] = block({time(1.6f), updateentity({.entity = 1, .frame = 3})});
        EXPECT_EQ(readBlocks(converted.output), expected);
    }
    const Conversion same = convertDemo(input, 15);
    EXPECT_EQ(same.output, input);
}

}  // namespace
}  // namespace vistrim::test
