// The message edits and the view filter on demos of protocols 666 and 999, run end to end:
// each table gives the switches, the blocks of a demo built in one protocol's coordinate and
// angle forms, and the exact blocks of the rewritten demo.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/edits_fixtures.h"
#include "tests/support/later_fixtures.h"
#include "tests/support/run_vistrim.h"
#include "tests/support/walk_check.h"

namespace vistrim::test {
namespace {

// Models: 1 the world, 2 and 3 the map's submodels, 4 the player, 5 a monster, and more up to
// 300 so that numbers above 255 have names. Sounds up to 300, "misc/talk.wav" at `talkNumber`.
Bytes level(const LaterProtocol& protocol, const std::string& map, unsigned talkNumber = 0) {
    // Numbers are 1-based: the first name is model 1, so a name pushed while the list holds five
    // entries becomes number 6 and is called m6.
    std::vector<std::string> models = {"maps/" + map + ".bsp", "*1", "*2", "progs/player.mdl", "progs/soldier.mdl"};
    while (models.size() < 300) models.push_back("progs/m" + std::to_string(models.size() + 1) + ".mdl");
    std::vector<std::string> sounds;
    // Counting starts at 1, so the default talkNumber of 0 matches no entry and gives a list
    // without the talk sound. With 258, entry 258 alone gets the talk name and its neighbours keep
    // their numbers.
    for (unsigned number = 1; number <= 300; ++number) {
        sounds.push_back(number == talkNumber ? "misc/talk.wav" : "s/" + std::to_string(number) + ".wav");
    }
    // The level name is the same for every map; the map shows only in the name of model 1, such as
    // maps/e3m2.bsp.
    return laterServerinfo(protocol, "Level", models, sounds);
}
// Submodels are models whose names start with an asterisk, here numbers 2 and 3. These constants
// follow the order of the first names in level() and must change together with it.
constexpr uint16_t LastSubmodel = 3;
constexpr uint16_t PlayerModel = 4;
constexpr uint16_t MonsterModel = 5;

// A position that needs the whole width of the protocol's coordinates.
Position spot(const LaterProtocol& protocol) {
    // 200000 and -300000 lie outside the signed 16-bit range, so a rewriter that passed 4-byte
    // coordinates through two bytes would change them and fail the exact comparison.
    return coordSize(protocol) == 4 ? Position{200000, -300000, 24} : Position{8, -16, 24};
}

// One table row is one test. The demo goes in as blocks and comes out as blocks, so the comparison
// covers both what an edit changes and what it must leave alone.
class LaterEditsTest : public testing::TestWithParam<RewriteCase> {};

TEST_P(LaterEditsTest, RewritesExactly) {
    // GetParam returns a reference to a row that gtest keeps for the whole run, so no copy is
    // needed.
    const RewriteCase& each = GetParam();
    EXPECT_EQ(rewriteBlocks(each.switches, each.input), each.expected);
}

// ---- sound (6): -c by the whole sound number, -V in every form of the message

std::vector<RewriteCase> soundCases(const LaterProtocol& p) {
    // The sound messages in these cases share one origin, so any difference in an output comes
    // from the field under test and not from the position.
    const Position at = spot(p);
    // largeSound stays unset here, so the number has to fit one byte; the cases pass 2 and 3.
    auto byte = [&](uint16_t soundnum) {
        return laterSound(p, {.channel = 1, .entity = 1, .soundnum = soundnum, .origin = at});
    };
    // Forces the two-byte number even for small values. word(2) and byte(2) therefore name the
    // same sound in different forms, and -c has to treat them alike.
    auto word = [&](uint16_t soundnum) {
        return laterSound(p, {.channel = 1, .entity = 1, .soundnum = soundnum, .largeSound = true, .origin = at});
    };
    // Entity 9000 is above 8191, the highest number that fits beside a 3-bit channel in the usual
    // packed 16-bit field, so it needs the large entity form. The sound number takes its word form
    // only above 255.
    auto bigEntity = [&](uint16_t soundnum) {
        return laterSound(p, {.channel = 3, .entity = 9000, .soundnum = soundnum, .largeEntity = true,
                              .largeSound = soundnum > 255, .origin = at});
    };
    // Every form: without volume, with volume and attenuation, each entity form, each sound number form.
    auto forms = [&](std::optional<uint8_t> plainVolume, uint8_t loud, uint8_t loudest) {
        // The same builder makes input and expected output, with only the volumes differing.
        // Attenuation, channel, entity, sound number, origin and the extra flag bits must
        // therefore survive the rebuild unchanged. An empty plainVolume gives a message with no
        // volume, while a value puts one in.
        return std::vector<Bytes>{
            laterSound(p, {.vol = plainVolume, .channel = 1, .entity = 1, .soundnum = 7, .origin = at}),
            laterSound(p, {.vol = loud, .attenuation = 64, .channel = 2, .entity = 5, .soundnum = 7, .origin = at,
                           .extraFlags = 0x04}),
            laterSound(p, {.vol = loud, .channel = 4, .entity = 9000, .soundnum = 7, .largeEntity = true,
                           .origin = at}),
            laterSound(p, {.vol = plainVolume, .attenuation = 32, .channel = 5, .entity = 77, .soundnum = 290,
                           .largeSound = true, .origin = at}),
            laterSound(p, {.vol = loudest, .attenuation = 128, .channel = 7, .entity = 65535, .soundnum = 65535,
                           .largeEntity = true, .largeSound = true, .origin = at, .extraFlags = 0xE0}),
        };
    };
    // Number 258 is 256 + 2, so its low byte equals that of sound 2. The first two rows set the
    // talk sound to one of the pair and keep the other, which catches a comparison by low byte
    // only. In the -V rows a missing volume counts as 255: half of it is 127.5, cut to 127, and
    // half of 200 is 100. Doubling gives 510 and 400, both held at 255. Where --sounds joins -V,
    // no rebuilt sound may appear in the output.
    return {
        {"c_drops_the_talk_sound_by_its_word_number",
         {"-c"},
         {block({level(p, "e1m1", 258), centerprint("Hello"), word(258), byte(2), word(2), bigEntity(258)})},
         {block({level(p, "e1m1", 258), byte(2), word(2)})}},
        {"c_drops_the_talk_sound_in_either_form",
         {"-c"},
         {block({level(p, "e1m1", 2), byte(2), word(2), bigEntity(2), word(258), byte(3)})},
         {block({level(p, "e1m1", 2), word(258), byte(3)})}},
        {"c_keeps_sounds_when_the_list_lacks_the_talk_sound",
         {"-c"},
         {block({level(p, "e1m1"), word(258), byte(2)})},
         {block({level(p, "e1m1"), word(258), byte(2)})}},
        {"V_half_rebuilds_every_form",
         {"-V0.5"},
         {block({level(p, "e1m1")}), block(forms(std::nullopt, 200, 255))},
         {block({level(p, "e1m1")}), block(forms(127, 100, 127))}},
        {"V_above_one_stops_at_255",
         {"-V2"},
         {block({level(p, "e1m1")}), block(forms(std::nullopt, 200, 255))},
         {block({level(p, "e1m1")}), block(forms(255, 255, 255))}},
        {"c_then_V_rebuilds_what_remains",
         {"-c", "-V0.5"},
         {block({level(p, "e1m1", 258), word(258), byte(2)})},
         {block({level(p, "e1m1", 258),
                 laterSound(p, {.vol = 127, .channel = 1, .entity = 1, .soundnum = 2, .origin = at})})}},
        {"V_with_sounds_leaves_no_sound",
         {"-V0.5", "--sounds"},
         {block({level(p, "e1m1"), time(1.5f), word(258), bigEntity(2)})},
         {block({level(p, "e1m1"), time(1.5f)})}},
    };
}

// ---- clientdata (15): -r, -j, --powerups keep the extra flags bytes and the extension bytes

constexpr int32_t AllRunes = static_cast<int32_t>(0xF0000000u);
constexpr int32_t PowerUpBits = 0x00780000;  // items bits 19 to 22
// These bits must come through every edit. 0x00800000 is bit 23, directly above the power-up
// range, so a mask one bit too wide would clear it and fail.
constexpr int32_t Carried = ItemShotgun | ItemShells | ItemAxe | ItemKey1 | 0x00800000;

// A player with a weapon model above 255, 300 armour and every other extension byte.
LaterClientData player(int32_t items, int8_t angles1 = 12) {
    return LaterClientData{
        .base = {.flags = CdAngles1 | CdVelX | CdAngles2 | CdWeaponFrame | CdArmorValue | CdWeaponModel,
                 .angles_1 = angles1,
                 .vel_x = 5,
                 .angles_2 = -7,
                 .items = items,
                 .weaponframe = 4,
                 .armorvalue = 44,
                 .weaponmodel = 138},
        .weaponmodel2 = 1,
        .armorvalue2 = 1,
        .currentammo2 = 2,
        .ammo_shells2 = 3,
        .ammo_nails2 = 4,
        .ammo_rockets2 = 5,
        .ammo_cells2 = 6,
        .weaponframe2 = 7,
        .weaponalpha = 128,
    };
}
// Only the third flags byte, with the weapon model above 255.
LaterClientData lightPlayer(int32_t items, int8_t angles1) {
    return LaterClientData{
        .base = {.flags = CdAngles1 | CdWeaponModel, .angles_1 = angles1, .items = items, .weaponmodel = 138},
        .weaponmodel2 = 1,
    };
}

// The map name decides what -r adds: "end" gets all four rune bits, while "e3m2" gets 0x30000000,
// bits 28 and 29, for the two episodes before it. -j turns the angle into 0 but leaves CdAngles1
// set in the expected message. In the last row 0x10000000 is a rune bit that --powerups must keep
// while it clears ItemPowerUp4.
std::vector<RewriteCase> clientDataCases(const LaterProtocol& p) {
    return {
        {"r_j_and_powerups_keep_every_extension_byte",
         {"-r", "-j", "--powerups"},
         {block({level(p, "end"), laterClientdata(player(Carried | PowerUpBits))})},
         {block({level(p, "end"), laterClientdata(player(Carried | AllRunes, 0))})}},
        {"r_with_only_the_third_flags_byte",
         {"-r"},
         {block({level(p, "e3m2"), laterClientdata(lightPlayer(Carried, 12))})},
         {block({level(p, "e3m2"), laterClientdata(lightPlayer(Carried | 0x30000000, 12))})}},
        {"j_with_only_the_third_flags_byte",
         {"-j"},
         {block({level(p, "e1m1"), laterClientdata(lightPlayer(Carried, -40))})},
         {block({level(p, "e1m1"), laterClientdata(lightPlayer(Carried, 0))})}},
        {"powerups_with_the_fourth_flags_byte",
         {"--powerups"},
         {block({level(p, "e1m1"), laterClientdata(player(Carried | ItemPowerUp4 | 0x10000000))})},
         {block({level(p, "e1m1"), laterClientdata(player(Carried | 0x10000000))})}},
    };
}

// ---- spawnbaseline (22) and spawnbaseline2 (42): -@; spawnstaticsound (29) and 44: --ambient

std::vector<RewriteCase> baselineCases(const LaterProtocol& p) {
    const Position at = spot(p);
    // Entity numbers differ from message to message within a block, so a failure shows which
    // baseline was wrongly dropped or kept.
    auto baseline = [&](uint16_t entity, uint16_t model) {
        return laterSpawnbaseline(p, entity, {.modelindex = model, .frame = 2, .origin = at, .angles = {1, 64, -3}});
    };
    // The large switch picks the word form of the model regardless of its value, which allows a
    // model 0 written in two bytes. The alpha of 90 is an optional field that has to survive in
    // the messages that stay.
    auto second = [&](uint16_t entity, uint16_t model, bool large) {
        return spawnbaseline2(p, entity, {.modelindex = model, .frame = 2, .origin = at, .angles = {1, 64, -3},
                                          .largeModel = large, .alpha = 90});
    };
    const Bytes statik = laterSpawnstatic(p, {.modelindex = 2, .origin = at});
    // Model 256 has a low byte of 0, so a test on one byte would wrongly drop entity 9; only a
    // whole number of 0 counts. In the --ambient row the static entity and the ordinary sound
    // stay, although that sound has the same number 3 as the first static sound.
    return {
        {"at_drops_model_0_in_either_form_and_keeps_word_256",
         {"-@"},
         {block({level(p, "e1m1"), baseline(5, 0), baseline(6, 3), second(7, 0, false), second(8, 0, true),
                 second(9, 256, true), second(10, 3, false), second(11, 300, true)})},
         {block({level(p, "e1m1"), baseline(6, 3), second(9, 256, true), second(10, 3, false),
                 second(11, 300, true)})}},
        {"ambient_drops_both_static_sounds",
         {"--ambient"},
         {block({level(p, "e1m1"), laterSpawnstaticsound(p, at, 3, 255, 64), statik,
                 spawnstaticsound2(p, at, 290, 200, 32), laterSound(p, {.entity = 1, .soundnum = 3, .origin = at})})},
         {block({level(p, "e1m1"), statik, laterSound(p, {.entity = 1, .soundnum = 3, .origin = at})})}},
    };
}

// ---- updateentity (128-255): -e

std::vector<RewriteCase> entityCases(const LaterProtocol& p) {
    const Position at = spot(p);
    // Entity 5 is updated before and after the finale, and only the later update goes, so the edit
    // depends on the message order within the block. Entity 1 keeps its update even after the
    // finale. The dropped updates carry different extension bytes, so a wrong message length would
    // upset what follows.
    return {
        {"e_drops_updates_with_extension_bytes_after_the_finale",
         {"-e"},
         {block({level(p, "e1m1"), laterUpdateentity(p, {.entity = 5, .origin_x = at.x, .lerpfinish = 3}),
                 finale("The end"),
                 laterUpdateentity(p, {.entity = 1, .origin_x = at.x, .angles_2 = 64, .lerpfinish = 3}),
                 laterUpdateentity(p, {.entity = 300, .frame = 2, .alpha = 4, .frame2 = 1, .lerpfinish = 9}),
                 laterUpdateentity(p, {.entity = 5, .origin_y = at.y, .scale = 20})})},
         {block({level(p, "e1m1"), laterUpdateentity(p, {.entity = 5, .origin_x = at.x, .lerpfinish = 3}),
                 finale("The end"),
                 laterUpdateentity(p, {.entity = 1, .origin_x = at.x, .angles_2 = 64, .lerpfinish = 3})})}},
    };
}

// The whole table is built again for each protocol, because coordinates, angles and optional
// fields are encoded differently. Names must stay unique across the joined lists, since gtest
// rejects duplicate test names within one instantiation.
std::vector<RewriteCase> editCases(const LaterProtocol& protocol) {
    std::vector<RewriteCase> cases = soundCases(protocol);
    // The braced list holds the three tables as temporaries that live until the loop ends, so
    // binding them by reference is valid.
    for (const std::vector<RewriteCase>& more :
         {clientDataCases(protocol), baselineCases(protocol), entityCases(protocol)}) {
        cases.insert(cases.end(), more.begin(), more.end());
    }
    return cases;
}

// ValuesIn copies the rows, so the temporary vector may go away after this statement. The prefixes
// keep equal case names apart between protocols.
INSTANTIATE_TEST_SUITE_P(P666, LaterEditsTest, testing::ValuesIn(editCases(Protocol666)), caseName);
INSTANTIATE_TEST_SUITE_P(P999Flags0, LaterEditsTest, testing::ValuesIn(editCases(Protocol999Flags0)), caseName);
INSTANTIATE_TEST_SUITE_P(P999Flags82, LaterEditsTest, testing::ValuesIn(editCases(Protocol999Flags82)), caseName);
// Ids 42 and 44 mean the same in a protocol-15 demo, and the same edits act on them.
INSTANTIATE_TEST_SUITE_P(P15, LaterEditsTest, testing::ValuesIn(baselineCases(LaterProtocol{"p15", 15, 0})),
                         caseName);

// ---- --weird on spawnbaseline and spawnbaseline2

std::string protocolName(const testing::TestParamInfo<LaterProtocol>& info) { return info.param.name; }

// The parameter is the protocol itself; each test derives both its input and its expected
// baselines from it.
class LaterWeirdTest : public testing::TestWithParam<LaterProtocol> {};

// Baselines in turn: spawnbaseline, spawnbaseline2 with a byte model, with a word model above
// 255, and with a word model 0.
Bytes weirdBaseline(const LaterProtocol& p, uint16_t entity, bool toWorld) {
    const Position at = spot(p);
    const uint16_t models[] = {MonsterModel, MonsterModel, 290, 0};
    const int kind = entity % 4;
    const LaterBaseline fields{.modelindex = toWorld ? uint16_t{1} : models[kind], .frame = 3, .skin = 1,
                               .origin = at, .angles = {0, -64, 0}, .largeModel = kind >= 2,
                               .scale = kind == 1 ? std::optional<uint8_t>(32) : std::nullopt};
    return kind == 0 ? laterSpawnbaseline(p, entity, fields) : spawnbaseline2(p, entity, fields);
}

TEST_P(LaterWeirdTest, DrawsForEveryBaselineOfEitherIdAndKeepsTheWordForm) {
    const LaterProtocol& p = GetParam();
    std::vector<Bytes> input;
    std::vector<Bytes> expected;
    // The reference generator starts from seed 0 and must be asked once per baseline, in message
    // order. One draw too many or too few shifts the later decisions and the expected output no
    // longer matches.
    ReferenceTwister reference(0u);
    int changedWords = 0;
    // Entities 2 to 41 give forty baselines, ten of each form.
    for (uint16_t entity = 2; entity < 42; ++entity) {
        input.push_back(weirdBaseline(p, entity, false));
        // below(100) < 30 holds for 30 of the 100 possible results, so about three baselines in
        // ten turn into the world model.
        const bool toWorld = reference.below(100) < 30;
        // The bool adds 0 or 1. Only kinds 2 and 3 count, because they are the ones written with a
        // word model.
        changedWords += toWorld && entity % 4 >= 2;
        expected.push_back(weirdBaseline(p, entity, toWorld));
    }
    // Without such a draw the test would pass while proving nothing about the word form, so it
    // stops here instead.
    ASSERT_GT(changedWords, 0) << "no word-model baseline draws below 30; the fixture shows nothing";
    const Block start = block({level(p, "e1m1")});
    EXPECT_EQ(rewriteBlocks({"--weird"}, {start, block(input)}), (std::vector<Block>{start, block(expected)}));
}

TEST_P(LaterWeirdTest, DrawsAlsoForTheBaselinesThatModel0Drops) {
    const LaterProtocol& p = GetParam();
    std::vector<Bytes> input;
    std::vector<Bytes> expected;
    ReferenceTwister reference(0u);
    int droppedThoughDrawn = 0;
    for (uint16_t entity = 2; entity < 42; ++entity) {
        input.push_back(weirdBaseline(p, entity, false));
        // The draw comes before the model 0 check below. Moving it after the continue would leave
        // out a draw for every dropped baseline and pair the remaining draws with the wrong
        // entities.
        const bool toWorld = reference.below(100) < 30;
        // Kind 3 is the model 0 form. It is left out of the expected output even when its draw
        // says world, so -@ must judge the original model and not the 1 that --weird would put
        // there.
        if (entity % 4 == 3) {
            droppedThoughDrawn += toWorld;
            continue;
        }
        expected.push_back(weirdBaseline(p, entity, toWorld));
    }
    // At least one dropped baseline must have drawn below 30; otherwise the run could not tell
    // whether the drop wins over the change.
    ASSERT_GT(droppedThoughDrawn, 0) << "no model-0 baseline draws below 30; the fixture shows nothing";
    const Block start = block({level(p, "e1m1")});
    EXPECT_EQ(rewriteBlocks({"-@", "--weird"}, {start, block(input)}), (std::vector<Block>{start, block(expected)}));
}

INSTANTIATE_TEST_SUITE_P(Later, LaterWeirdTest,
                         testing::Values(Protocol666, Protocol999Flags0, Protocol999Flags82), protocolName);

// ---- the view filter (-v)

// 100 world units in eighths.
constexpr int32_t Far = 800;

// Angles are ordered pitch, yaw, roll, and only the yaw differs between the cases. Yaw 0 looks
// along +x, 90 along +y and 180 along -x.
std::array<float, 3> facing(float yaw) { return {0.0f, yaw, 0.0f}; }

// One update and the verdict expected for it. Positions are in eighths of a unit, while cameraYaw
// is in degrees. Cases that leave out kept expect the update to stay.
struct LaterFovCase {
    std::string name;
    float cameraYaw = 0.0f;
    Position viewOrigin = {};      // of entity 1, the view entity
    Bytes baseline = {};           // of the tested entity
    std::vector<Bytes> before = {};  // messages of the tested block before the update
    LaterUpdate update = {};
    bool kept = true;
};

// Serves as both input and expected output: withUpdate false gives the same demo without the
// tested update, so nothing else may change.
std::vector<Block> fovDemo(const LaterProtocol& p, const LaterFovCase& each, bool withUpdate) {
    const Bytes player = laterSpawnbaseline(p, 1, {.modelindex = PlayerModel});
    // The baselines and the view entity are set one block ahead of the tested update, so the
    // filter has to remember them across blocks.
    std::vector<Block> blocks = {block({level(p, "e1m1"), setview(1), player, each.baseline}, facing(each.cameraYaw))};
    std::vector<Bytes> tested = {
        laterUpdateentity(p, {.entity = 1, .origin_x = each.viewOrigin.x, .origin_y = each.viewOrigin.y})};
    // The extra messages go after the update of entity 1 and before the tested one. A setview or
    // setangle among them therefore has to take effect within the same block.
    tested.insert(tested.end(), each.before.begin(), each.before.end());
    if (withUpdate) tested.push_back(laterUpdateentity(p, each.update));
    blocks.push_back(block(tested, facing(each.cameraYaw)));
    return blocks;
}

// Gives all three coordinates, so the baseline origin plays no part. The z of 24 differs from the
// view's 0 and also shows that height is left out of the distance at the 600 limit.
LaterUpdate at(uint16_t entity, int32_t x, int32_t y) {
    return LaterUpdate{.entity = entity, .frame = 3, .origin_x = x, .origin_y = y, .origin_z = 24};
}

std::vector<LaterFovCase> fovCases(const LaterProtocol& p) {
    // The default origin is zero, the same place as the default view, so a case that passes no
    // origin relies on its update for the position.
    auto monster2 = [&](uint16_t entity, Position origin = {}) {
        return spawnbaseline2(p, entity, {.modelindex = MonsterModel, .origin = origin, .alpha = 2});
    };
    const Bytes monster = monster2(5);
    // The near limit adds the absolute x and y differences: 450 + 150 = 600 stays although it is
    // behind, and 451 + 150 = 601 goes. Coordinates missing from an update come from the baseline:
    // -800, 800 with a new x of 1600 becomes 1600, 800, about 27 degrees off the view line,
    // whereas the baseline alone is 135 degrees off. Model 259 is 256 + 3 and must not pass for
    // submodel 3. A setangle of 64 out of 256 steps is 90 degrees and replaces the camera yaw.
    std::vector<LaterFovCase> cases = {
        {.name = "straight_ahead_stays", .baseline = monster, .update = at(5, Far, 0)},
        {.name = "straight_behind_is_dropped", .baseline = monster, .update = at(5, -Far, 0), .kept = false},
        {.name = "behind_at_600_eighths_stays", .cameraYaw = 180.0f, .baseline = monster, .update = at(5, 450, -150)},
        {.name = "behind_at_601_eighths_is_dropped", .cameraYaw = 180.0f, .baseline = monster,
         .update = at(5, 451, -150), .kept = false},
        {.name = "judged_by_a_spawnbaseline2_behind", .baseline = monster2(5, {-Far, 0, 0}),
         .update = {.entity = 5, .frame = 7}, .kept = false},
        {.name = "judged_by_a_spawnbaseline2_ahead", .baseline = monster2(5, {Far, 0, 0}),
         .update = {.entity = 5, .frame = 7}},
        {.name = "judged_by_a_spawnbaseline_behind",
         .baseline = laterSpawnbaseline(p, 5, {.modelindex = MonsterModel, .origin = {0, -Far, 0}}),
         .update = {.entity = 5, .lerpfinish = 4}, .kept = false},
        {.name = "y_from_the_spawnbaseline2_and_x_from_the_update", .baseline = monster2(5, {-Far, Far, 0}),
         .update = {.entity = 5, .origin_x = 2 * Far}},
        {.name = "a_submodel_in_word_form_stays",
         .baseline = spawnbaseline2(p, 5, {.modelindex = LastSubmodel, .largeModel = true}),
         .update = at(5, -Far, 0)},
        {.name = "a_word_model_whose_low_byte_is_a_submodel_is_dropped",
         .baseline = spawnbaseline2(p, 5, {.modelindex = 256 + LastSubmodel, .largeModel = true}),
         .update = at(5, -Far, 0), .kept = false},
        {.name = "a_word_entity_with_extension_bytes_behind_is_dropped", .baseline = monster2(700),
         .update = {.entity = 700, .frame = 1, .origin_x = -Far, .alpha = 3, .scale = 20, .frame2 = 1,
                    .lerpfinish = 8}, .kept = false},
        {.name = "entities_above_1023_are_never_dropped", .baseline = monster2(2000, {-Far, 0, 0}),
         .update = {.entity = 2000, .frame = 1}},
        {.name = "setangle_of_a_quarter_turn_faces_90_degrees", .baseline = monster,
         .before = {laterSetangle(p, {0, 64, 0})}, .update = at(5, 0, Far)},
        {.name = "setangle_of_a_quarter_turn_turns_away_from_0_degrees", .baseline = monster,
         .before = {laterSetangle(p, {0, 64, 0})}, .update = at(5, Far, 0), .kept = false},
        {.name = "the_view_entity_update_moves_the_view", .baseline = monster,
         .before = {setview(7), laterUpdateentity(p, at(7, -2 * Far, 0))}, .update = at(5, -Far, 0)},
        // The difference of -60000 eighths wraps around to 5536, ahead, only in 2-byte coordinates.
        {.name = "sixty_thousand_eighths_behind_wraps_ahead_only_in_2_byte_coordinates",
         .viewOrigin = {30000, 0, 0}, .baseline = monster, .update = at(5, -30000, 0), .kept = coordSize(p) == 2},
    };
    // These positions do not fit a signed 16-bit coordinate, so they can be written only in the
    // 4-byte forms. As an example, 40000 cut to 16 bits would read as -25536 and turn ahead into
    // behind.
    if (coordSize(p) == 4) {
        // Past 16 bits a wrapped difference would put each of these on the other side.
        const std::vector<LaterFovCase> wide = {
            {.name = "far_ahead_past_16_bits_stays", .baseline = monster, .update = at(5, 40000, 0)},
            {.name = "far_behind_past_16_bits_is_dropped", .baseline = monster, .update = at(5, -40000, 0),
             .kept = false},
            {.name = "ahead_of_a_view_past_16_bits_stays", .viewOrigin = {1000000, -1000000, 0}, .baseline = monster,
             .update = at(5, 1000000 + Far, -1000000)},
            {.name = "behind_a_view_past_16_bits_is_dropped", .viewOrigin = {1000000, -1000000, 0},
             .baseline = monster, .update = at(5, 1000000 - Far, -1000000), .kept = false},
            {.name = "judged_by_a_baseline_past_16_bits", .baseline = monster2(5, {-70000, 0, 0}),
             .update = {.entity = 5, .frame = 7}, .kept = false},
        };
        cases.insert(cases.end(), wide.begin(), wide.end());
    }
    return cases;
}

// Keeps the protocol next to the case, because the case holds message bytes already encoded for
// that protocol and fovDemo must encode the rest the same way.
struct LaterFovParam {
    LaterProtocol protocol;
    LaterFovCase each;
};
// gtest finds this by argument-dependent lookup and uses it in failure messages; without it the
// struct would be printed as raw bytes.
void PrintTo(const LaterFovParam& param, std::ostream* out) { *out << param.protocol.name << "/" << param.each.name; }

std::vector<LaterFovParam> fovParams() {
    std::vector<LaterFovParam> params;
    for (const LaterProtocol& protocol : {Protocol666, Protocol999Flags0, Protocol999Flags82, Protocol999Flags10}) {
        // The number of cases differs by protocol, since fovCases adds the wide ones only for
        // 4-byte coordinates.
        for (const LaterFovCase& each : fovCases(protocol)) params.push_back({protocol, each});
    }
    return params;
}

std::string fovName(const testing::TestParamInfo<LaterFovParam>& info) {
    // The protocol name comes first because the same case names return for every protocol. gtest
    // accepts only letters, digits and underscores here.
    return info.param.protocol.name + "_" + info.param.each.name;
}

class LaterViewFilterTest : public testing::TestWithParam<LaterFovParam> {};

TEST_P(LaterViewFilterTest, KeepsOrDropsTheUpdate) {
    const LaterFovParam& param = GetParam();
    // When kept is true the expected demo equals the input, so this also checks that the filter
    // leaves the other messages untouched.
    EXPECT_EQ(rewriteBlocks({"-v"}, fovDemo(param.protocol, param.each, true)),
              fovDemo(param.protocol, param.each, param.each.kept));
}

INSTANTIATE_TEST_SUITE_P(EntityUpdate, LaterViewFilterTest, testing::ValuesIn(fovParams()), fovName);

// ---- the real later recordings

const char* const LaterDemos[] = {"p666med.dem", "f666medu.dem", "p666hades.dem",
                                  "p999e2.dem",  "p999e3.dem",   "p999dm3.dem"};

TEST(LaterRealDemos, CWalksCleanlyWithoutCenterprintsOrTalkSounds) {
    VISTRIM_SKIP_WITHOUT_LATER_DEMOS();
    size_t centerprintsBefore = 0;
    for (const char* name : LaterDemos) {
        SCOPED_TRACE(name);
        // Both sides are walked message by message, so the rewritten demo also has to parse
        // through to its end.
        const std::vector<WalkedMessage> before = walkMessages(readWholeFile(laterDemoPath(name)));
        const std::vector<WalkedMessage> after = walkMessages(rewriteDemoAt({"-c"}, laterDemoPath(name)));
        centerprintsBefore += countOf(before, IdCenterPrint);
        EXPECT_EQ(countOf(after, IdCenterPrint), 0u);
        EXPECT_EQ(talkSoundsIn(after), 0u);
        // The talk sounds are subtracted from the original count, so a dropped ordinary sound
        // fails here even though no talk sound remains.
        EXPECT_EQ(countOf(after, IdSound), countOf(before, IdSound) - talkSoundsIn(before));
        // The total accounts for both kinds of removed message, so the loss of any other message
        // shows up as a wrong size.
        EXPECT_EQ(after.size(), before.size() - countOf(before, IdCenterPrint) - talkSoundsIn(before));
    }
    // Summed over all the demos, since a single recording may hold no centerprint. A sum of zero
    // would mean that the checks above had nothing to remove.
    EXPECT_GT(centerprintsBefore, 0u) << "the later recordings hold no centerprint";
}

// Pairs a recording with whether -v is expected to remove anything from it.
struct LaterFovDemo {
    const char* name;
    // p999dm3 updates only the view entity and two doors (brush models): nothing goes.
    bool smaller;
};

TEST(LaterRealDemos, VWalksCleanlyAndDropsOnlyEntityUpdatesKeepingTheOthersWhole) {
    VISTRIM_SKIP_WITHOUT_LATER_DEMOS();
    const LaterFovDemo demos[] = {{"p666med.dem", true},  {"f666medu.dem", true}, {"p666hades.dem", true},
                                  {"p999e2.dem", true},   {"p999e3.dem", true},   {"p999dm3.dem", false}};
    for (const LaterFovDemo& demo : demos) {
        SCOPED_TRACE(demo.name);
        const Bytes original = readWholeFile(laterDemoPath(demo.name));
        const Bytes rewritten = rewriteDemoAt({"-v"}, laterDemoPath(demo.name));
        if (demo.smaller) {
            EXPECT_LT(rewritten.size(), original.size());
        } else {
            // With nothing to drop the output must equal the input byte for byte, which is
            // stricter than comparing sizes.
            EXPECT_EQ(rewritten, original);
        }
        const std::vector<WalkedMessage> before = walkMessages(original);
        const std::vector<WalkedMessage> after = walkMessages(rewritten);
        // What stays comes in the same order, byte for byte; what goes is entity updates only.
        const KeptAndDropped match = keptAndDropped(before, after);
        // Every message of the output has to be matched with one of the original; a changed, added
        // or reordered message leaves the count short.
        EXPECT_EQ(match.kept, after.size());
        // Ties the message count to the size check above: a smaller file must come from dropped
        // updates, and an unchanged one must have none.
        EXPECT_EQ(match.dropped > 0, demo.smaller);
    }
}

}  // namespace
}  // namespace vistrim::test
