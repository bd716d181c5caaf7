// The message edits of the rewriting switches, run end to end: each table gives the switches,
// the blocks of a built demo and the exact blocks of the rewritten demo, grouped by message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/random.h"
#include "tests/support/demo_builder.h"
#include "tests/support/edits_fixtures.h"
#include "tests/support/run_vistrim.h"
#include "tests/support/walk_check.h"

namespace vistrim::test {
namespace {

// The fixture holds nothing: each case brings its switches, input and expected blocks in the
// parameter. A new edit therefore needs a table and an instantiation, but no new test body.
class EditsTest : public testing::TestWithParam<RewriteCase> {};

TEST_P(EditsTest, RewritesExactly) {
    const RewriteCase& each = GetParam();
    // The whole block lists are compared, so a message that is lost, added or moved fails the case
    // as surely as a wrong edit.
    EXPECT_EQ(rewriteBlocks(each.switches, each.input), each.expected);
}

// A level whose world model is maps/NAME.bsp; sound 2 is the talk sound when `talk` is set.
Bytes level(const std::string& map, bool talk = false) {
    // Sounds are numbered from 1 in list order. Without `talk` the second entry is misc/talk2.wav,
    // so an edit that compared only the start of the name would drop sound 2 and fail the second
    // -c case.
    std::vector<std::string> sounds = {"weapons/r_exp3.wav", talk ? "misc/talk.wav" : "misc/talk2.wav",
                                       "items/armor1.wav"};
    return serverinfo(15, 1, 0, "The Slipgate Complex", {"maps/" + map + ".bsp", "*1", "progs/player.mdl"}, sounds);
}

// ---- sound (6) and centerprint (26): -c, --sounds, -V

Bytes loudSound(uint8_t volume, uint8_t soundnum = 1) {
    // Attenuation and the extra flag bits, which plainSound leaves out, show whether a rebuilt
    // message keeps the fields that -V must not touch.
    return sound(Sound{.vol = volume, .attenuation = 64, .channel = 2, .entity = 5, .soundnum = soundnum,
                       .origin = {8, -16, 24}, .extraFlags = 0x04});
}
// An empty volume gives a message without a volume byte, which -V has to read as 255.
Bytes plainSound(std::optional<uint8_t> volume = {}, uint8_t soundnum = 1) {
    return sound(Sound{.vol = volume, .channel = 1, .entity = 1, .soundnum = soundnum, .origin = {-8, 16, 300}});
}

// -c finds the talk sound by its name in the serverinfo, not by a fixed number: the same sound(2,
// 1) goes in the first case and stays in the second. Sound 0 before any serverinfo guards against
// taking "no talk sound known" for the number 0.
std::vector<RewriteCase> soundCases() {
    // The -V results are volume times factor, cut to a whole number and held within 0 to 255: 255
    // * 0.5 = 127.5 gives 127, 127 * 0.5 = 63.5 gives 63, 200 * 2 = 400 gives 255 and 200 * -1
    // gives 0. When a sound is both dropped and scaled, the drop wins, so no rebuilt copy may
    // appear.
    return {
        {"c_drops_centerprints_and_the_talk_sound",
         {"-c"},
         {block({level("e1m1", true), centerprint("Hello"), sound(2, 1), sound(1, 1), sound(3, 1)})},
         {block({level("e1m1", true), sound(1, 1), sound(3, 1)})}},
        {"c_keeps_sounds_when_the_list_lacks_the_talk_sound",
         {"-c"},
         {block({level("e1m1", false), centerprint("Hello"), sound(2, 1), sound(1, 1)})},
         {block({level("e1m1", false), sound(2, 1), sound(1, 1)})}},
        {"c_keeps_sound_0_before_any_serverinfo",
         {"-c"},
         {block({sound(0, 1), centerprint("")})},
         {block({sound(0, 1)})}},
        {"V_half_adds_the_volume_byte_127",
         {"-V0.5"},
         {block({plainSound()})},
         {block({plainSound(127)})}},
        {"V_half_halves_volume_200_and_keeps_the_rest",
         {"-V0.5"},
         {block({loudSound(200)})},
         {block({loudSound(100)})}},
        {"V_half_of_volume_127_truncates_to_63", {"-V0.5"}, {block({plainSound(127)})}, {block({plainSound(63)})}},
        {"V_above_one_stops_at_255", {"-V2"}, {block({loudSound(200), plainSound()})},
         {block({loudSound(255), plainSound(255)})}},
        {"V_negative_gives_0", {"-V-1"}, {block({loudSound(200)})}, {block({loudSound(0)})}},
        {"V_with_sounds_leaves_no_sound",
         {"-V0.5", "--sounds"},
         {block({time(1.5f), plainSound(), loudSound(200)})},
         {block({time(1.5f)})}},
        {"V_with_c_rebuilds_only_what_remains",
         {"-c", "-V0.5"},
         {block({level("e1m1", true), sound(2, 1), plainSound(std::nullopt, 3)})},
         {block({level("e1m1", true), plainSound(127, 3)})}},
    };
}
// GoogleTest accepts only letters, digits and underscores in the names that caseName returns, and
// wants them unique within a suite. A duplicate or a dash stops the whole test program, not just
// one case.
INSTANTIATE_TEST_SUITE_P(Sound, EditsTest, testing::ValuesIn(soundCases()), caseName);

// ---- clientdata (15): -r, -j, --powerups

constexpr int32_t AllRunes = static_cast<int32_t>(0xF0000000u);
constexpr int32_t PowerUpBits = 0x00780000;  // items bits 19 to 22

// The fields named in the flags get distinct non-zero values, one of them negative, so a rebuilt
// clientdata that loses or swaps a field or its sign differs from the expected bytes.
ClientData player(int32_t items) {
    return ClientData{.flags = CdAngles1 | CdVelX | CdAngles2 | CdArmorValue,
                      .angles_1 = 12,
                      .vel_x = 5,
                      .angles_2 = -7,
                      .items = items,
                      .armorvalue = 50};
}
ClientData withAngles1(ClientData data, int8_t angle) {
    // The flags stay as they are, so with an angle of 0 the message still carries the angles_1
    // field. -j is expected to zero that field, not to remove it.
    data.angles_1 = angle;
    return data;
}

// Bit 23 lies just above the range that --powerups clears, so a mask one bit too wide would change
// these items and fail the case.
constexpr int32_t Carried = ItemShotgun | ItemShells | ItemAxe | ItemKey1 | 0x00800000;  // with bit 23

// The runes that -r adds depend on the map name: e1m1 adds none, e3m2 adds 0x30000000 and end adds
// all of 0xF0000000. In the first case the second block has no serverinfo, so the map must be
// remembered across blocks, and its items already hold 0x10000000, which must stay set.
std::vector<RewriteCase> clientDataCases() {
    // In the merging case ItemPowerUp4 marks the clientdata of the block at 1.02. It is missing
    // from the expected group, which shows that the clientdata of the block at 1.0 is the one
    // kept, while the prints of both blocks survive. With -r and -j together a single clientdata
    // must hold both changes, not one copy for each switch.
    return {
        {"r_on_a_map_with_n_adds_all_four_runes",
         {"-r"},
         {block({level("end"), clientdata(player(Carried))}), block({clientdata(player(Carried | 0x10000000))})},
         {block({level("end"), clientdata(player(Carried | AllRunes))}),
          block({clientdata(player(Carried | AllRunes))})}},
        {"r_on_a_map_with_1_leaves_the_items",
         {"-r"},
         {block({level("e1m1"), clientdata(player(Carried))})},
         {block({level("e1m1"), clientdata(player(Carried))})}},
        {"r_on_a_map_with_3_adds_two_runes",
         {"-r"},
         {block({level("e3m2"), clientdata(player(Carried))})},
         {block({level("e3m2"), clientdata(player(Carried | 0x30000000))})}},
        {"r_before_any_serverinfo_adds_nothing",
         {"-r"},
         {block({clientdata(player(Carried))})},
         {block({clientdata(player(Carried))})}},
        {"j_clears_angles_1",
         {"-j"},
         {block({clientdata(player(Carried))})},
         {block({clientdata(withAngles1(player(Carried), 0))})}},
        {"j_leaves_a_clientdata_without_angles_1",
         {"-j"},
         {block({clientdata(ClientData{.flags = CdAngles2 | CdAngles3, .angles_2 = 9, .angles_3 = 4})})},
         {block({clientdata(ClientData{.flags = CdAngles2 | CdAngles3, .angles_2 = 9, .angles_3 = 4})})}},
        {"r_and_j_make_one_clientdata_with_both",
         {"-r", "-j"},
         {block({level("end"), clientdata(player(Carried))})},
         {block({level("end"), clientdata(withAngles1(player(Carried | AllRunes), 0))})}},
        {"powerups_clears_bits_19_to_22_only",
         {"--powerups"},
         {block({clientdata(player(Carried | PowerUpBits | 0x10000000))})},
         {block({clientdata(player(Carried | 0x10000000))})}},
        // The later blocks of a merged group lose their clientdata, and get no rebuilt copy.
        {"r_rebuilds_only_the_first_clientdata_of_merged_blocks",
         {"-r", "-f10"},
         {block({level("end"), signonnum(3)}), block({time(1.0f), clientdata(player(Carried)), print("a")}),
          block({time(1.02f), clientdata(player(Carried | ItemPowerUp4)), print("b")}),
          block({time(1.04f), clientdata(player(Carried))}), block({time(1.5f), clientdata(player(Carried))})},
         {block({level("end"), signonnum(3)}),
          block({time(1.0f), clientdata(player(Carried | AllRunes)), print("a"), print("b")}),
          block({time(1.04f), clientdata(player(Carried | AllRunes))}),
          block({time(1.5f), clientdata(player(Carried | AllRunes))})}},
        {"r_j_and_powerups_together",
         {"-r", "-j", "--powerups"},
         {block({level("end"), clientdata(player(Carried | ItemPowerUp4))})},
         {block({level("end"), clientdata(withAngles1(player(Carried | AllRunes), 0))})}},
    };
}
INSTANTIATE_TEST_SUITE_P(ClientData, EditsTest, testing::ValuesIn(clientDataCases()), caseName);

// ---- time (7): -t, -T

std::vector<Block> nopBlocks(int count) {
    // These blocks hold no time message, so -T writes nothing into them, yet they count: after
    // eleven of them the next block has the index 11.
    std::vector<Block> blocks;
    for (int i = 0; i < count; ++i) blocks.push_back(block({nop()}));
    return blocks;
}
std::vector<Block> followedBy(std::vector<Block> blocks, const Block& last) {
    blocks.push_back(last);
    return blocks;
}

// 0.0625 is exact in binary, so its third decimal is a true tie and goes to the even digit, 0.062.
// Rounding half up would print 0.063.
std::vector<RewriteCase> timeCases() {
    // The -T text starts with the block index, counted from 0. Minutes appear only from 60 seconds
    // on, and the seconds after them are not padded: 75.25 gives 1:15.250, 125.5 gives 2:5.500 and
    // 0.5 stays 0.500. In the last case -T is given first but the -t text still comes first, so
    // the order on the command line does not count.
    return {
        {"t_at_half_a_second", {"-t"}, {block({time(0.5f)})}, {block({centerprint("0.500"), time(0.5f)})}},
        {"t_at_12_and_a_half_seconds", {"-t"}, {block({time(12.5f)})}, {block({centerprint("12.500"), time(12.5f)})}},
        {"t_rounds_ties_to_even", {"-t"}, {block({time(0.0625f)})}, {block({centerprint("0.062"), time(0.0625f)})}},
        {"t_on_every_time_message",
         {"-t"},
         {block({time(1.0f), nop(), time(2.25f)}), block({nop()})},
         {block({centerprint("1.000"), time(1.0f), nop(), centerprint("2.250"), time(2.25f)}), block({nop()})}},
        {"T_at_75_and_a_quarter_seconds_in_the_twelfth_block",
         {"-T"},
         followedBy(nopBlocks(11), block({time(75.25f)})),
         followedBy(nopBlocks(11), block({centerprint("[11]  1:15.250"), time(75.25f)}))},
        {"T_in_the_first_block", {"-T"}, {block({time(0.5f)})}, {block({centerprint("[0]  0.500"), time(0.5f)})}},
        {"T_at_a_whole_minute", {"-T"}, {block({time(120.0f)})}, {block({centerprint("[0]  2:0.000"), time(120.0f)})}},
        {"t_then_T",
         {"-T", "-t"},
         {block({time(125.5f)})},
         {block({centerprint("125.500"), centerprint("[0]  2:5.500"), time(125.5f)})}},
    };
}
INSTANTIATE_TEST_SUITE_P(Time, EditsTest, testing::ValuesIn(timeCases()), caseName);

// ---- print (8) and setpause (24): -m, -q, -P

const std::string VersionPrint = "\x02\nVERSION 1.09 SERVER (54945 CRC)\n";

// A hex escape in C++ takes in every hex digit that follows. \x02 ends properly here because a
// backslash or a V comes next; a text starting with a digit or a letter from A to F would have to
// be split into two literals.
std::vector<RewriteCase> printCases() {
    // For -m the near misses differ from the version print by case or by the missing line feed,
    // and both go. For -q "Playing on " must be the whole print: it takes the next print with it,
    // while "Playing on E1M1\n" stays. The stats patch print drops the later prints of its own
    // block only; the time message and the next block remain, so that state must end with the
    // block.
    return {
        {"m_keeps_only_the_version_print",
         {"-m"},
         {block({print(VersionPrint), print("Welcome\n"), print(""), print("\x02\nversion"), print("\x02VERSION")})},
         {block({print(VersionPrint)})}},
        {"q_drops_playing_on_and_the_title_after_it",
         {"-q"},
         {block({print("Playing on "), print("The Slipgate Complex\n"), print("")}),
          block({print("Hello\n"), print("Playing on E1M1\n")})},
         {block({print("")}), block({print("Hello\n"), print("Playing on E1M1\n")})}},
        {"q_drops_from_the_stats_patch_print_to_the_end_of_the_block",
         {"-q"},
         {block({print("before\n"), print("server Stats patch 1.2\n"), time(1.5f), print("after\n")}),
          block({print("next block\n")})},
         {block({print("before\n"), time(1.5f)}), block({print("next block\n")})}},
        {"P_drops_pauses",
         {"-P"},
         {block({print("Fred paused the game\n"), setpause(1), print("Hello\n"), setpause(0)})},
         {block({print("Hello\n")})}},
    };
}
INSTANTIATE_TEST_SUITE_P(Print, EditsTest, testing::ValuesIn(printCases()), caseName);

// ---- stufftext (9): --vcshift, --bf

std::vector<RewriteCase> stuffTextCases() {
    // The tint command is matched by its start, so its numbers do not matter, but "v_cshif" is one
    // letter short and stays. The flash command is matched as a whole with its line feed: "bf" and
    // "bfx\n" both stay.
    return {
        {"vcshift_drops_tint_commands",
         {"--vcshift"},
         {block({stufftext("v_cshift 0 0 0 100\n"), stufftext("v_cshif"), stufftext("bf\n"), stufftext("")})},
         {block({stufftext("v_cshif"), stufftext("bf\n"), stufftext("")})}},
        {"bf_drops_the_flash_command",
         {"--bf"},
         {block({stufftext("bf\n"), stufftext("bf"), stufftext("bfx\n"), stufftext("v_cshift 0 0 0 0\n")})},
         {block({stufftext("bf"), stufftext("bfx\n"), stufftext("v_cshift 0 0 0 0\n")})}},
        {"vcshift_and_bf",
         {"--bf", "--vcshift"},
         {block({stufftext("bf\n"), stufftext("v_cshift 1 2 3 4\n"), stufftext("echo hi\n")})},
         {block({stufftext("echo hi\n")})}},
    };
}
INSTANTIATE_TEST_SUITE_P(StuffText, EditsTest, testing::ValuesIn(stuffTextCases()), caseName);

// ---- centerprint (26): -g (-c is with the sounds)

std::vector<RewriteCase> centerPrintCases() {
    // The match needs the capital G and the space after the word, so "Grenades", "grenade 3" and
    // the bare "Grenade" are kept.
    return {
        {"g_drops_the_grenade_counter",
         {"-g"},
         {block({centerprint("Grenade 3"), centerprint("Grenades"), centerprint("grenade 3"), centerprint("Grenade")})},
         {block({centerprint("Grenades"), centerprint("grenade 3"), centerprint("Grenade")})}},
    };
}
INSTANTIATE_TEST_SUITE_P(CenterPrint, EditsTest, testing::ValuesIn(centerPrintCases()), caseName);

// ---- spawnbaseline (22): -@ (--weird below)

std::vector<RewriteCase> baselineCases() {
    // The dropped baseline has a non-zero origin, so a rule that looked for an all-zero baseline
    // instead of model 0 would fail here.
    return {
        {"at_drops_baselines_of_model_0",
         {"-@"},
         {block({spawnbaseline(5, {.modelindex = 0, .origin = {8, 8, 8}}), spawnbaseline(6, {.modelindex = 3})})},
         {block({spawnbaseline(6, {.modelindex = 3})})}},
    };
}
INSTANTIATE_TEST_SUITE_P(SpawnBaseline, EditsTest, testing::ValuesIn(baselineCases()), caseName);

// ---- the other messages: -u, -e, -p, --blood, --setview, --damage, --ambient

std::vector<RewriteCase> otherCases() {
    // "playdemo " takes 9 of the 255 characters, which leaves 246 for the name. The last four
    // letters and the line feed are cut off, so the expected command has no line end.
    const std::string longName(250, 'a');
    // Several rows test state that outlives a message or a block. For --setview the last view
    // carries over: setview(2) opening the second block repeats the first block's last one and
    // goes, while the setview(1) after it is a change and stays. -e starts at the finale, not at
    // an intermission, and spares entity 1. --blood starts at the intermission and already affects
    // the rest of that block. -u-1 keeps the low 8 bits of -1, which is 255.
    return {
        {"u_sets_the_colours_of_every_player",
         {"-u12"},
         {block({updatecolors(0, 0x44), updatename(3, "Fred"), updatecolors(3, 0x10)})},
         {block({updatecolors(0, 12), updatename(3, "Fred"), updatecolors(3, 12)})}},
        {"u_keeps_the_low_8_bits", {"-u-1"}, {block({updatecolors(1, 0)})}, {block({updatecolors(1, 255)})}},
        {"e_drops_entities_after_the_finale_but_the_player",
         {"-e"},
         {block({updateentity({.entity = 1, .origin_x = 8}), updateentity({.entity = 5})}),
          block({finale("The end"), updateentity({.entity = 1, .origin_x = 16}), updateentity({.entity = 5}),
                 updateentity({.entity = 300, .frame = 2})})},
         {block({updateentity({.entity = 1, .origin_x = 8}), updateentity({.entity = 5})}),
          block({finale("The end"), updateentity({.entity = 1, .origin_x = 16})})}},
        {"e_keeps_entities_after_an_intermission",
         {"-e"},
         {block({time(5.0f), intermission(), updateentity({.entity = 5})})},
         {block({time(5.0f), intermission(), updateentity({.entity = 5})})}},
        {"p_adds_playdemo_before_the_disconnect",
         {"-pnext"},
         {block({nop()}), block({time(9.0f), disconnect()})},
         {block({nop()}), block({time(9.0f), stufftext("playdemo next\n"), disconnect()})}},
        {"p_without_a_name_takes_the_next_map",
         {"-p"},
         {block({level("e1m1")}), block({disconnect()})},
         {block({level("e1m1")}), block({stufftext("playdemo e1m2\n"), disconnect()})}},
        {"p_command_is_cut_to_255_characters",
         {"-p" + longName},
         {block({disconnect()})},
         {block({stufftext("playdemo " + longName.substr(0, 246)), disconnect()})}},
        {"blood_drops_particles_after_the_intermission",
         {"--blood"},
         {block({time(5.0f), particle({8, 8, 8}, 1, 2, 3, 10, 73)}),
          block({intermission(), particle({8, 8, 8}, 1, 2, 3, 10, 73), time(6.0f)})},
         {block({time(5.0f), particle({8, 8, 8}, 1, 2, 3, 10, 73)}), block({intermission(), time(6.0f)})}},
        {"setview_drops_repeated_setviews",
         {"--setview"},
         {block({setview(1), setview(1), setview(2)}), block({setview(2), setview(1)})},
         {block({setview(1), setview(2)}), block({setview(1)})}},
        {"damage_drops_damage",
         {"--damage"},
         {block({damage(3, 10, {8, 16, 24}), time(1.5f)})},
         {block({time(1.5f)})}},
        {"ambient_drops_static_sounds",
         {"--ambient"},
         {block({spawnstaticsound({8, 8, 8}, 1, 255, 64), spawnstatic({.modelindex = 2})})},
         {block({spawnstatic({.modelindex = 2})})}},
    };
}
INSTANTIATE_TEST_SUITE_P(OtherMessages, EditsTest, testing::ValuesIn(otherCases()), caseName);

// ---- end of block: --fadein, --lighton

Bytes tint(int level) { return stufftext("v_cshift 0 0 0 " + std::to_string(level) + "\n"); }

std::vector<RewriteCase> endOfBlockCases() {
    // The next float after 1.4f. It shows that the fade excludes 1.4 itself and begins directly
    // above it.
    const float above14 = std::nextafter(1.4f, 2.0f);
    // The fade levels fit 255 * (1.9 - time) / 0.5, cut to a whole number and held at 0: 1.45
    // gives 229.5 and so 229, 1.75 gives 76, and 1.95 would be negative and gives 0. At 2.0 no
    // tint is added. --fadein skips a block without a time message, but --lighton uses the time
    // reached so far and tints it. With both, the --lighton tint comes last, so its 0 is what
    // remains in effect.
    return {
        {"fadein_from_1_4_to_2_seconds",
         {"--fadein"},
         {block({time(1.4f)}), block({time(above14)}), block({time(1.45f)}), block({nop()}), block({time(1.75f)}),
          block({time(1.95f)}), block({time(2.0f)})},
         {block({time(1.4f)}), block({time(above14), tint(254)}), block({time(1.45f), tint(229)}), block({nop()}),
          block({time(1.75f), tint(76)}), block({time(1.95f), tint(0)}), block({time(2.0f)})}},
        {"lighton_below_1_5_seconds_in_every_block",
         {"--lighton"},
         {block({time(0.0f)}), block({time(1.0f)}), block({nop()}), block({time(std::nextafter(1.5f, 0.0f))}),
          block({time(1.5f)}), block({nop()})},
         {block({time(0.0f)}), block({time(1.0f), tint(0)}), block({nop(), tint(0)}),
          block({time(std::nextafter(1.5f, 0.0f)), tint(0)}), block({time(1.5f)}), block({nop()})}},
        {"fadein_before_lighton",
         {"--lighton", "--fadein"},
         {block({time(1.45f), nop()})},
         {block({time(1.45f), nop(), tint(229), tint(0)})}},
    };
}
INSTANTIATE_TEST_SUITE_P(EndOfBlock, EditsTest, testing::ValuesIn(endOfBlockCases()), caseName);

// ---- -x: the texts between the tagged centerprints go to standard output

TEST(ExtractTagged, PrintsTheTaggedTextsAndALineEnd) {
    TempDir dir;
    // "<abcd>" must not open the tag abc, though it starts alike. Inside an open tag it is plain
    // text, as the third block shows, and the open state lasts from the first block into the
    // second.
    dir.writeFile("in.dem", demoFile({block({centerprint("before"), centerprint("<abcd>"), centerprint("<abc>"),
                                             centerprint("one")}),
                                      block({centerprint("two"), centerprint(""), centerprint("</abc>"),
                                             centerprint("after")}),
                                      block({centerprint("<abc>"), centerprint("<abcd>"), centerprint("</abc>")})}));
    RunResult result = runVistrim(dir, {"-xabc", "in.dem"});
    EXPECT_EQ(result.status, 0) << result.err;
    // Texts are joined without a separator, so "one", "two" and the empty text give onetwo. Each
    // closing tag ends the line with \r\n.
    EXPECT_EQ(result.out, "// processing in.dem\r\nonetwo\r\n<abcd>\r\n");
}

// ---- the run's random generator and --weird

TEST(RandomBelow, ReferenceTwisterMatchesTheStandardsCheckValue) {
    // The C++ standard requires that the 10000th output of mt19937 with its default seed 5489 is
    // 4123659995. This proves the reference itself before the tests below judge the program by it.
    ReferenceTwister reference(5489u);
    uint32_t output = 0;
    for (int i = 0; i < 10000; ++i) output = reference.next();
    EXPECT_EQ(output, 4123659995u);
}

TEST(RandomBelow, DrawsTheTwisterSequenceOfSeed0) {
    ReferenceTwister reference(0u);
    // Gets no seed, so this also fixes that a new generator starts from seed 0.
    RandomGenerator generator;
    // The bounds include 1, where 0 is the only possible result, a power of two, and the largest
    // 32-bit value.
    const uint32_t bounds[] = {100, 1, 2, 7, 1000, 65536, 0xFFFFFFFFu};
    // Past the first regeneration of the state, so that the twist is covered too.
    for (int i = 0; i < 1500; ++i) {
        uint32_t n = bounds[i % 7];
        // Stops at the first difference: if the two sides have consumed different amounts of the
        // sequence, the later draws differ too and would only bury the first message.
        ASSERT_EQ(randomBelow(generator, n), reference.below(n)) << "draw " << i << " below " << n;
    }
}

// The values other than the colormap are non-zero and one is negative, so a baseline rebuilt with
// a new model shows any field it loses.
const Baseline Grunt = {.modelindex = 5, .frame = 1, .colormap = 0, .skin = 2, .origin = {80, -80, 24}};

Bytes baselineOf(uint16_t entity, uint8_t model) {
    Baseline fields = Grunt;
    fields.modelindex = model;
    return spawnbaseline(entity, fields);
}

TEST(Weird, TurnsThirtyInAHundredBaselinesIntoTheWorldModelTheSameOnEveryRun) {
    std::vector<Bytes> input;
    std::vector<Bytes> expected;
    ReferenceTwister reference(0u);
    int changed = 0;
    for (uint16_t entity = 2; entity < 42; ++entity) {
        input.push_back(baselineOf(entity, 5));
        // One draw per baseline, in message order. A draw more or less in the program would shift
        // every later decision.
        bool toWorld = reference.below(100) < 30;
        changed += toWorld;
        expected.push_back(baselineOf(entity, toWorld ? 1 : 5));
    }
    // With none or all of the 40 changed, the comparison could not tell a drawn choice from a
    // fixed one.
    ASSERT_GT(changed, 0);
    ASSERT_LT(changed, 40);
    const std::vector<Block> first = rewriteBlocks({"--weird"}, {block(input)});
    EXPECT_EQ(first, std::vector<Block>{block(expected)});
    // The second call must start from seed 0 again; a generator kept between runs would go on in
    // the sequence and choose other baselines.
    EXPECT_EQ(rewriteBlocks({"--weird"}, {block(input)}), first);
}

TEST(Weird, DrawsForEveryBaselineAndLosesToTheModel0Rule) {
    std::vector<Bytes> input;
    std::vector<Bytes> expected;
    ReferenceTwister reference(0u);
    int droppedThoughDrawn = 0;
    for (uint16_t entity = 2; entity < 42; ++entity) {
        uint8_t model = entity % 2 == 0 ? 0 : 5;
        input.push_back(baselineOf(entity, model));
        // Drawn before the model is looked at, because a baseline that -@ drops still uses up a
        // draw. Moving this below the check would put the reference out of step with the program.
        bool toWorld = reference.below(100) < 30;
        if (model == 0) {
            // Counts the baselines that drew the world model but are dropped all the same. Without
            // one, the test could not show that -@ wins over --weird.
            droppedThoughDrawn += toWorld;
            continue;
        }
        expected.push_back(baselineOf(entity, toWorld ? 1 : 5));
    }
    ASSERT_GT(droppedThoughDrawn, 0) << "no model-0 baseline draws below 30; the fixture shows nothing";
    EXPECT_EQ(rewriteBlocks({"-@", "--weird"}, {block(input)}), std::vector<Block>{block(expected)});
}

// ---- the real recordings

// Recordings of one level with centerprints; all but the last play the talk sound, and the
// last has no talk sound in its list.
const char* const ChatDemos[] = {"e4m2kit.dem", "qcbe1m2.dem", "jbote1m4.dem", "tfintro.dem"};

TEST(RealDemos, CLeavesNoCenterprintAndNoTalkSound) {
    VISTRIM_SKIP_WITHOUT_REAL_DEMOS();
    // Summed over all recordings and checked after the loop, since a single recording may have no
    // talk sound.
    size_t centerprintsBefore = 0;
    size_t talkBefore = 0;
    for (const char* name : ChatDemos) {
        SCOPED_TRACE(name);
        std::vector<WalkedMessage> before = walkMessages(readWholeFile(realDemoPath(name)));
        std::vector<WalkedMessage> after = walkMessages(rewriteDemoAt({"-c"}, realDemoPath(name)));
        centerprintsBefore += countOf(before, IdCenterPrint);
        talkBefore += talkSoundsIn(before);
        EXPECT_EQ(countOf(after, IdCenterPrint), 0u);
        EXPECT_EQ(talkSoundsIn(after), 0u);
        // Talk sounds are a part of the sounds, so the unsigned subtraction cannot wrap.
        EXPECT_EQ(countOf(after, IdSound), countOf(before, IdSound) - talkSoundsIn(before));
        // The total also has to match, which shows that no message of another kind was lost or
        // added.
        EXPECT_EQ(after.size(), before.size() - countOf(before, IdCenterPrint) - talkSoundsIn(before));
    }
    EXPECT_GT(centerprintsBefore, 0u) << "the chosen recordings hold no centerprint";
    EXPECT_GT(talkBefore, 0u) << "the chosen recordings play no talk sound";
}

TEST(RealDemos, SoundsLeavesNoSound) {
    VISTRIM_SKIP_WITHOUT_REAL_DEMOS();
    for (const char* name : ChatDemos) {
        SCOPED_TRACE(name);
        std::vector<WalkedMessage> before = walkMessages(readWholeFile(realDemoPath(name)));
        std::vector<WalkedMessage> after = walkMessages(rewriteDemoAt({"--sounds"}, realDemoPath(name)));
        // Checked for each recording, unlike the sums above: without a sound in the input, the
        // zero below would prove nothing.
        EXPECT_GT(countOf(before, IdSound), 0u);
        EXPECT_EQ(countOf(after, IdSound), 0u);
        EXPECT_EQ(after.size(), before.size() - countOf(before, IdSound));
    }
}

}  // namespace
}  // namespace vistrim::test
