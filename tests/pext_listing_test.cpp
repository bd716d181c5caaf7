// The listing of demos with the extension prefix: every message the prefix adds or changes,
// entity deltas with every part, in the forms of prediction info and without it, and the raw
// group of what has no layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/pext_fixtures.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {
namespace {

// Float coordinates and short angles, prediction info, voice chat and setangledelta.
const PextProtocol Listed999{"listed_999", LaterProtocol{"p999_flags_12", 999, 0x12}, 0x40000000, 0x2F};
// Deltas without prediction info, with the encoded solid size.
const PextProtocol Listed666{"listed_666", Protocol666, 0, 0x48};

// The listing goes to standard output, so the captured output is the whole result. Only runs that
// succeed are listed here, even when a block holds something without a layout.
std::string listingOf(const std::vector<Block>& blocks) {
    TempDir dir;
    dir.writeFile("demo.dem", demoFile(blocks));
    RunResult run = runVistrim(dir, {"-w", "demo.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
}

// The last line gets its line end too, as a listing is expected to finish with one.
std::string lines(const std::vector<std::string>& each) {
    std::string text;
    for (const std::string& line : each) text += line + "\r\n";
    return text;
}

// What a listing prints before its first block. In the raw string \n is a backslash and an n: the
// line feed of the header line is listed in escaped form.
const char* const Start[] = {"// processing demo.dem", "", R"(track "-1\n";)"};
// The blocks in these tests are built without view angles, so the same zero line opens each of
// them.
const char* const Camera = " camera 0.000000000 0.000000000 0.000000000;";

TEST(PextListing, EveryMessageWithPredictionInfo) {
    const PextProtocol& p = Listed999;
    // Origins are given in eighths of a unit: 80 lists as 10, -8 as -1 and 4 as 0.5. Velocities
    // and view angles of the prediction part are listed as the plain numbers. The effects value
    // 70000 does not fit in 16 bits, hence its four bytes.
    const Delta everyPart{
        .reset = true,
        .frame = 4,
        .originXY = {{80, -8}},
        .originZ = 4,
        .anglesXZ = {{90, -45}},
        .angleY = 180,
        .effects = 70000,
        .effectsBytes = 4,
        .prediction = Prediction{.forward = 320, .side = -100, .up = 0, .moveType = 3, .velocityXY = {{-80, 16}},
                                 .velocityZ = 200, .age = 12, .viewAnglesXZ = {{100, -200}}, .viewAngleY = 300},
        .model = 2,
        .skin = 0,
        .colormap = 1,
        .solid = Bytes{1, 2},
        .entityFlags = 128,
        .alpha = 255,
        .scale = 16,
        .bones = Bytes{0x40, 5, 0x34, 0x12},
        .drawFlags = Bytes{7, 200},
        .tag = {{3, 2}},
        .light = Bytes{1, 0, 2, 0, 3, 0, 4, 0, 5, 6},
        .trail = 10,
        .emit = 20,
        .colorTint = {{32, 32, 32}},
        .glow = {{1, 2, 3, 4, 5}},
        .fatness = 9,
        .model2 = 1,
        .gravityDir = {{0, 255}},
    };
    // The serverinfo has to come first. It sets the protocol by which the later blocks are
    // decoded, and its model and sound lists give the names in the comments of the listing. Entity
    // 40000 is above 32767, so it would show as negative if it were read as a signed 16-bit
    // number.
    const std::vector<Block> demo = {
        block({pextServerinfo(p, "Level", {"maps/e1m1.bsp", "progs/player.mdl"}, {"misc/talk.wav"}),
               timeWithAck(1.5f, 3)}),
        block({pextSound(p, {.vol = 255, .attenuation = 64, .speed = 90, .timeOffset = -20, .velocity = {{1, -2, 3}},
                             .pitch = 110, .channel = 1, .entity = 5, .soundnum = 1, .origin = {8, 16, -24},
                             .extraFlags = 0x200 | 0x8000}),
               tempEntityBeam(p, 9, 40000, {8, 8, 8}, {-8, 0, 16}),
               tempEntityPrecipitation(p, 55, {0, 0, 0}, {80, 80, 8}, {0, 0, -8}, 100, 7), updatestatbyte(6, 25),
               updatestatfloat(0, 99.5f), updatestatstring(40, "a\"b"), precache(2, 300, "sound/x.wav"),
               trailparticles(p, 5, 12, {8, 0, 0}, {16, 0, 0}), pointparticles(p, 3, {0, 0, 8}, {0, 0, 80}, 20),
               pointparticles1(p, 4, {8, 8, 8}), voicechat(1, 2, 3, {0xAB, 0x01}), setangledelta(p, 90, 0, -45)}),
        block({spawnstatic3(p, {.originXY = {{8, 16}}, .originZ = 24, .model = 2, .skin = 1}),
               spawnbaseline3(p, 40000, {.frame = 3, .model = 1})}),
        block({updateentities(p, 2.25f, {removal(0), removal(20000), {.entity = 1, .delta = everyPart}}, 7)}),
    };
    // Floats are listed with nine significant digits, as in 1.00000000 and 99.5000000, and zero
    // with nine decimals. An expected line must match that form and not just the value.
    std::vector<std::string> expected(std::begin(Start), std::end(Start));
    // Numbers that look different from the input: extensions2 47 is 0x2F and protocolflags 18 is
    // 0x12. Volume 255 and attenuation 64 both list as 1. Names count from 1, so model 2 is
    // progs/player.mdl. The angle 180 becomes 32768 as a 16-bit angle, which wraps to -32768 and
    // lists as -180. Solid 513 is the bytes 1 and 2, low byte first. A removal of entity 0 lists
    // as entityremoveall, and the parts of a delta appear in a fixed order, with angles_2 after
    // angles_3.
    const std::vector<std::string> rest = {
        "block {", Camera,
        " serverinfo {", "  extensions1 1073741824;", "  extensions2 47;", "  serverversion 999;",
        "  protocolflags 18;", R"(  gamedir "id1";)", "  maxclients 1;", "  multi 0;", R"(  mapname "Level";)",
        R"(  models "maps/e1m1.bsp" "progs/player.mdl";)", R"(  sounds "misc/talk.wav";)", " }",
        " time {", "  time 1.50000000s;", "  ack 3;", " }",
        "}",
        "block {", Camera,
        " sound {", "  vol 1.00000000;", "  attenuation 1.00000000;", "  speed 90;", "  timeoffset -20;",
        "  velocity 1 -2 3;", "  pitch 110;", "  loop;", "  noreplace;", "  channel 1;", "  entity 5;",
        "  soundnum 1; // misc/talk.wav", "  origin 1.00000000 2.00000000 -3.00000000;", " }",
        " temp_entity {", "  entitytype 9;", "  entity 40000;", "  origin 1.00000000 1.00000000 1.00000000;",
        "  trace_endpos -1.00000000 0.000000000 2.00000000;", " }",
        " temp_entity {", "  entitytype 55;", "  min 0.000000000 0.000000000 0.000000000;",
        "  max 10.0000000 10.0000000 1.00000000;", "  dir 0.000000000 0.000000000 -1.00000000;", "  count 100;",
        "  color 7;", " }",
        " updatestatbyte {", "  index 6;", "  value 25;", " }",
        " updatestatfloat {", "  index 0;", "  value 99.5000000;", " }",
        " updatestatstring {", "  index 40;", R"(  value "a\"b";)", " }",
        " precache {", "  kind 2;", "  index 300;", R"(  name "sound/x.wav";)", " }",
        " trailparticles {", "  entity 5;", "  effect 12;", "  start 1.00000000 0.000000000 0.000000000;",
        "  end 2.00000000 0.000000000 0.000000000;", " }",
        " pointparticles {", "  effect 3;", "  origin 0.000000000 0.000000000 1.00000000;",
        "  vel 0.000000000 0.000000000 10.0000000;", "  count 20;", " }",
        " pointparticles1 {", "  effect 4;", "  origin 1.00000000 1.00000000 1.00000000;", " }",
        " voicechat {", "  sender 1;", "  generation 2;", "  sequence 3;", "  data 0xAB 0x01;", " }",
        " setangledelta 90.0000000 0.000000000 -45.0000000;",
        "}",
        "block {", Camera,
        " spawnstatic3 {", "  origin_x 1.00000000;", "  origin_y 2.00000000;", "  origin_z 3.00000000;",
        "  modelindex 2; // progs/player.mdl", "  skin 1;", " }",
        " spawnbaseline3 {", "  entity 40000;", "  frame 3;", "  modelindex 1; // maps/e1m1.bsp", " }",
        "}",
        "block {", Camera,
        " updateentities {", "  ack 7;", "  time 2.25000000s;", " }",
        " entityremoveall;",
        " entityremove 20000;",
        " entitydelta {", "  entity 1;", "  reset;", "  frame 4;", "  origin_x 10.0000000;", "  origin_y -1.00000000;",
        "  origin_z 0.500000000;", "  angles_1 90.0000000;", "  angles_3 -45.0000000;", "  angles_2 -180.000000;",
        "  effects 70000;", "  move_forward 320;", "  move_side -100;", "  move_up 0;", "  movetype 3;",
        "  velocity_x -80;", "  velocity_y 16;", "  velocity_z 200;", "  age 12;", "  viewangle_1 100;",
        "  viewangle_3 -200;", "  viewangle_2 300;", "  modelindex 2; // progs/player.mdl", "  skin 0;",
        "  colormap 1;", "  solid 513;", "  eflags 128;", "  alpha 255;", "  scale 16;",
        "  bonedata 0x40 0x05 0x34 0x12;", "  drawflags 7;", "  abslight 200;", "  tagentity 3;", "  tagindex 2;",
        "  light 1 2 3 4;", "  lightstyle 5;", "  lightflags 6;", "  traileffect 10;", "  emiteffect 20;",
        "  colormod 32 32 32;", "  glow 1 2 3 4 5;", "  fatness 9;", "  modelindex2 1;", "  gravitydir 0 255;",
        " }",
        "}",
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    expectSameLines(listingOf(demo), lines(expected));
}

// Without prediction info: no acks, angle16s beside a prediction block, the weapon frame in it
// (a first byte with bit 7 set, whose low bits stand below those of the second), and the
// encoded solid size.
TEST(PextListing, DeltasWithoutPredictionInfo) {
    const PextProtocol& p = Listed666;
    const std::vector<Block> demo = {
        block({pextServerinfo(p, "", {}, {}), time(1.5f)}),
        block({updateentities(p, 2.0f, {{.entity = 300, .delta = {.anglesXZ = {{90, 0}}, .angleY = -90,
                                                                   .prediction = Prediction{.weaponFrame = Bytes{0xAC, 0x02}},
                                                                   .solid = Bytes{16, 0x10, 0x20}}}}),
               spawnstatic3(p, {.solid = Bytes{2}})}),
    };
    std::vector<std::string> expected(std::begin(Start), std::end(Start));
    const std::vector<std::string> rest = {
        "block {", Camera, " serverinfo {", "  extensions2 72;", "  serverversion 666;", "  maxclients 1;",
        "  multi 0;", R"(  mapname "";)", "  models;", "  sounds;", " }", " time 1.50000000s;", "}",
        "block {", Camera, " updateentities {", "  time 2.00000000s;", " }", " entitydelta {", "  entity 300;",
        "  angles_1 90.0000000;", "  angles_3 0.000000000;", "  angles_2 -90.0000000;", "  weaponframe 300;",
        "  solid 16 8208;", " }", " spawnstatic3 {", "  solid 2;", " }", "}",
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    expectSameLines(listingOf(demo), lines(expected));
}

// With the prefix an id, a delta bit or a sound flag without a layout shows the rest of its
// block raw, in protocol 15 too, and the listing goes on with the next block.
TEST(PextListing, WithoutALayoutTheRestOfTheBlockIsRaw) {
    const PextProtocol& p = PortA15;
    // The frame part has a layout and the extra bit has none. The whole message must be listed
    // raw, with no half-listed delta before it.
    const Bytes badDelta = updateentities(p, 2.0f, {{.entity = 2, .delta = {.frame = 1, .extraFlags = 0x40000000}}});
    const Bytes badSound = pextSound(p, {.soundnum = 1, .extraFlags = 0x1000});
    // Each message without a layout sits in a block of its own, so the block after it shows that
    // the listing recovers. The nop before id 58 must be listed normally, while the nop after the
    // sound must not: the length of that sound is unknown, so nothing tells where the next message
    // begins.
    const std::vector<Block> demo = {
        block({pextServerinfo(p, "", {}, {})}),
        block({nop(), raw({58, 0x01, 0x02})}),
        block({badDelta}),
        block({badSound, nop()}),
        block({timeWithAck(2.5f, 1)}),
    };
    // Builds the expected group from the bytes left in the block. The first byte is the id and the
    // others are the data, so the message must not be empty: 58, 1, 2 gives "id 0x3A;" and "data
    // 0x01 0x02;".
    auto rawGroup = [](const Bytes& message) {
        std::string data = "  data";
        const char* digits = "0123456789ABCDEF";
        for (size_t i = 1; i < message.size(); ++i) {
            data += " 0x";
            // The high four bits come first and then the low four, so a byte always has two
            // digits, in upper case.
            data += digits[message[i] >> 4];
            data += digits[message[i] & 15];
        }
        std::string id = "  id 0x";
        id += digits[message[0] >> 4];
        id += digits[message[0] & 15];
        return std::vector<std::string>{" unknown {", id + ";", data + ";", " }"};
    };
    std::vector<std::string> expected(std::begin(Start), std::end(Start));
    auto add = [&](const std::vector<std::string>& more) { expected.insert(expected.end(), more.begin(), more.end()); };
    // The extension values are the port's own: 1073741824 is 0x40000000 and 43 is 0x2B.
    add({"block {", Camera, " serverinfo {", "  extensions1 1073741824;", "  extensions2 43;", "  serverversion 15;",
         R"(  gamedir "id1";)", "  maxclients 1;", "  multi 0;", R"(  mapname "";)", "  models;", "  sounds;", " }", "}"});
    add({"block {", Camera, " nop;"});
    add(rawGroup({58, 0x01, 0x02}));
    add({"}", "block {", Camera});
    add(rawGroup(badDelta));
    add({"}", "block {", Camera});
    // The nop behind the sound belongs to the raw data here, as its last byte, and gets no line of
    // its own.
    add(rawGroup(concat({badSound, nop()})));
    // The time still lists its ack, so the protocol set by the serverinfo outlasts the blocks that
    // were shown raw.
    add({"}", "block {", Camera, " time {", "  time 2.50000000s;", "  ack 1;", " }", "}"});
    expectSameLines(listingOf(demo), lines(expected));
}

}  // namespace
}  // namespace vistrim::test
