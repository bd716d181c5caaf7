// The listing of -w for demos of protocols 666 and 999 and for the later ids in protocol 15:
// the lines of the changed and new messages, coordinates and angles in every wire size, the
// raw group of an id without a layout, and name tables for numbers above 255.
#include "listing/listing_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/text_output.h"
#include "listing/name_table.h"
#include "tests/support/demo_builder.h"
#include "tests/support/later_fixtures.h"
#include "tests/support/run_vistrim.h"

namespace vistrim {
namespace {

using test::Bytes;
using test::crlf;
using test::expectSameLines;
using test::linesOf;
using test::LaterProtocol;
using test::Protocol15;
using test::Protocol666;
using test::Protocol999Flags0;
using test::Protocol999Flags82;
using test::RunResult;
using test::runVistrim;
using test::TempDir;

// The demos are built with the encoders of the later protocols: positions in eighths of a unit
// and angles in 256ths of a turn, in whatever width the protocol writes them.

RunResult listDemo(const TempDir& dir, const Bytes& demo) {
    // The file name is part of the expected output: the listings open with "// processing
    // demo.dem", and the argument on the next line must name the same file. Calling this twice
    // with one directory writes to the same name.
    dir.writeFile("demo.dem", demo);
    // No output name is given, so the listing comes back in run.out, where the tests compare it.
    // The recordings test names a third argument instead and reads the listing from that file.
    return runVistrim(dir, {"-w", "demo.dem"});
}

// ---------------------------------------------------------------- whole demos, one per protocol

TEST(LaterListingEndToEnd, Protocol666) {
    using namespace test;
    // The later builders take the protocol as an argument and choose the wire widths from it, so
    // the same field values can be encoded for another protocol by passing another constant.
    const LaterProtocol& p = Protocol666;
    // Numbers in messages count these names from 1, not 0: model 3 is "progs/ogre.mdl" and sound 2
    // is "misc/null.wav". Adding or reordering names changes the comments expected after the
    // numbers below.
    const std::vector<std::string> models = {"maps/later.bsp", "*1", "progs/ogre.mdl"};
    const std::vector<std::string> sounds = {"ogre/ogdrag.wav", "misc/null.wav"};
    // The second block checks how low and high bytes join: the value is low + 256 * high. Weapon
    // frame 4 with high byte 1 gives 260, ammo_shells 20 with 2 gives 532, and ammo_cells 50 with
    // 255 gives 65330. Where the low byte is absent it counts as 0, so entity 13 lists model 256
    // and frame 256. Entity 14 has no high bytes and keeps its plain number 3.
    const Bytes demo = demoFile({
        block({laterServerinfo(p, "Later", models, sounds), skybox("sky_a"), bonusflash(), fog(51, 255, 0, 128, 250),
               spawnbaseline2(p, 300, {.modelindex = 3, .frame = 513, .colormap = 2, .skin = 1, .origin = {8, -16, 800},
                                       .angles = {64, -64, 0}, .largeModel = true, .largeFrame = true, .alpha = 128,
                                       .scale = 32}),
               laterSpawnstatic2(p, {.modelindex = 3, .frame = 7, .alpha = 200}),
               spawnstaticsound2(p, {16, 24, -8}, 2, 255, 64), achievement("ACH_FRIENDLY_FIRE"), localsound(0x00, 1),
               localsound(0x10, 2), localsound(0x10, 700)}),
        block({laterSound(p, {.vol = 128, .attenuation = 32, .channel = 5, .entity = 9000, .soundnum = 1,
                              .largeEntity = true, .origin = {8, 16, 24}}),
               laterSound(p, {.channel = 1, .entity = 7, .soundnum = 2, .largeSound = true, .origin = {0, 0, -8}}),
               laterClientdata({.base = {.flags = CdWeaponFrame | CdArmorValue | CdWeaponModel,
                                         .items = ItemShotgun | ItemShells | ItemAxe,
                                         .weaponframe = 4,
                                         .armorvalue = 44,
                                         .weaponmodel = 1,
                                         .health = 150,
                                         .currentammo = 10,
                                         .ammo_shells = 20,
                                         .ammo_nails = 30,
                                         .ammo_rockets = 40,
                                         .ammo_cells = 50,
                                         .weapon = 1},
                                .weaponmodel2 = 1, .armorvalue2 = 1, .currentammo2 = 1, .ammo_shells2 = 2,
                                .ammo_nails2 = 0, .ammo_rockets2 = 3, .ammo_cells2 = 255, .weaponframe2 = 1,
                                .weaponalpha = 100}),
               // Only the high bytes, without the low ones.
               laterClientdata({.base = {.items = 0, .currentammo = 0, .ammo_shells = 0, .weapon = 0},
                                .weaponmodel2 = 1, .armorvalue2 = 1, .weaponframe2 = 2}),
               // Flag 0x0020 marks a new entity; 0x800000 brings a fourth flags byte without a bit of its own.
               laterUpdateentity(p, {.entity = 12, .modelindex = 3, .frame = 1, .origin_x = 80, .angles_1 = 32,
                                     .alpha = 254, .scale = 16, .frame2 = 2, .modelindex2 = 1, .lerpfinish = 25,
                                     .extraFlags = 0x0020 | 0x800000}),
               laterUpdateentity(p, {.entity = 13, .frame2 = 1, .modelindex2 = 1}),
               // Model 3 alone, as in protocol 15.
               laterUpdateentity(p, {.entity = 14, .modelindex = 3}),
               laterTempEntity(p, 12, {8, 8, 8}, 100, 8), laterTempEntity(p, 13, 5, {0, 0, 0}, {800, -800, 4})}),
    });
    // Wire values appear scaled: fog density 51 / 255 is 0.2, fog time 250 / 100 is 2.5, position
    // 800 / 8 is 100, angle 64 * 360 / 256 is 90 and attenuation 32 / 64 is 0.5. Alpha, scale and
    // lerpfinish stay as raw numbers. A number beyond the name lists, such as sound 700 or model
    // 257, still gets the "// " with an empty name, so the trailing space in those lines matters.
    const std::string expected = crlf({
        "// processing demo.dem",
        "",
        R"(track "-1\n";)",
        "block {",
        " camera 0.000000000 0.000000000 0.000000000;",
        " serverinfo {",
        "  serverversion 666;",
        "  maxclients 1;",
        "  multi 0;",
        R"(  mapname "Later";)",
        R"(  models "maps/later.bsp" "*1" "progs/ogre.mdl";)",
        R"(  sounds "ogre/ogdrag.wav" "misc/null.wav";)",
        " }",
        R"( skybox "sky_a";)",
        " bf;",
        " fog {",
        "  density 0.200000003;",
        "  color 1.00000000 0.000000000 0.501960814;",
        "  time 2.50000000;",
        " }",
        " spawnbaseline2 {",
        "  entity 300;",
        "  default_modelindex 3; // progs/ogre.mdl",
        "  default_frame 513;",
        "  default_colormap 2;",
        "  default_skin 1;",
        "  default_origin 1.00000000 -2.00000000 100.000000;",
        "  default_angles 90.0000000 -90.0000000 0.000000000;",
        "  default_alpha 128;",
        "  default_scale 32;",
        " }",
        " spawnstatic2 {",
        "  default_modelindex 3; // progs/ogre.mdl",
        "  default_frame 7;",
        "  default_colormap 0;",
        "  default_skin 0;",
        "  default_origin 0.000000000 0.000000000 0.000000000;",
        "  default_angles 0.000000000 0.000000000 0.000000000;",
        "  default_alpha 200;",
        " }",
        " spawnstaticsound2 {",
        "  origin 2.00000000 3.00000000 -1.00000000;",
        "  soundnum 2; // misc/null.wav",
        "  vol 1.00000000;",
        "  attenuation 1.00000000;",
        " }",
        R"( achievement "ACH_FRIENDLY_FIRE";)",
        " localsound {",
        "  soundnum 1; // ogre/ogdrag.wav",
        " }",
        " localsound {",
        "  soundnum 2; // misc/null.wav",
        " }",
        " localsound {",
        "  soundnum 700; // ",
        " }",
        "}",
        "block {",
        " camera 0.000000000 0.000000000 0.000000000;",
        " sound {",
        "  vol 0.501960814;",
        "  attenuation 0.500000000;",
        "  channel 5;",
        "  entity 9000;",
        "  soundnum 1; // ogre/ogdrag.wav",
        "  origin 1.00000000 2.00000000 3.00000000;",
        " }",
        " sound {",
        "  channel 1;",
        "  entity 7;",
        "  soundnum 2; // misc/null.wav",
        "  origin 0.000000000 0.000000000 -1.00000000;",
        " }",
        " clientdata {",
        "  weapons 1 2;",
        "  ammotype 1;",
        "  weaponframe 260;",
        "  weaponalpha 100;",
        "  armorvalue 300;",
        "  weaponmodel 257; // ",
        "  health 150;",
        "  currentammo 266;",
        "  ammo_shells 532;",
        "  ammo_nails 30;",
        "  ammo_rockets 808;",
        "  ammo_cells 65330;",
        "  weapon 2;",
        " }",
        " clientdata {",
        "  weaponframe 512;",
        "  armorvalue 256;",
        "  weaponmodel 256; // ",
        "  health 100;",
        "  currentammo 0;",
        "  ammo_shells 0;",
        "  ammo_nails 0;",
        "  ammo_rockets 0;",
        "  ammo_cells 0;",
        "  weapon 1;",
        " }",
        " updateentity {",
        "  entity 12;",
        "  modelindex 259; // ",
        "  frame 513;",
        "  origin_x 10.0000000;",
        "  angles_1 45.0000000;",
        "  new;",
        "  alpha 254;",
        "  scale 16;",
        "  lerpfinish 25;",
        " }",
        " updateentity {",
        "  entity 13;",
        "  modelindex 256; // ",
        "  frame 256;",
        " }",
        " updateentity {",
        "  entity 14;",
        "  modelindex 3; // progs/ogre.mdl",
        " }",
        " temp_entity {",
        "  entitytype 12;",
        "  origin 1.00000000 1.00000000 1.00000000;",
        "  colorstart 100;",
        "  colorlength 8;",
        " }",
        " temp_entity {",
        "  entitytype 13;",
        "  entity 5;",
        "  origin 0.000000000 0.000000000 0.000000000;",
        "  trace_endpos 100.000000 -100.000000 0.500000000;",
        " }",
        "}",
    });
    // The directory object must outlive the run, because the demo is written into it and the
    // program is started on it.
    TempDir dir;
    RunResult run = listDemo(dir, demo);
    // The error text is attached to the status check so that a failed run explains itself. These
    // are EXPECT checks, so the comparison of the listing below still runs and shows how far the
    // output got.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    expectSameLines(run.out, expected);
}

// Protocol flags 0x82: every coordinate a long of sixteenths, every angle a short, which holds
// steps finer than a 256th of a turn (1, 32767 and -1 of 65536).
TEST(LaterListingEndToEnd, Protocol999WithLongCoordinatesAndShortAngles) {
    using namespace test;
    const LaterProtocol& w = Protocol999Flags82;
    // Angles are given to the builders in 256ths of a turn, so this is a 65536th of a turn, the
    // finest step a short can hold. It lists as 360 / 65536 = 0.005493164 degrees, and 32767 steps
    // list as 179.994506. Being a power of two, the step is exact in a double and no rounding
    // enters the test's input.
    const double Step = 1 / 256.0;
    // The values are picked to need the wide formats. An origin_z of 524288 eighths is 65536
    // units, far beyond what a short of eighths can hold. Particle velocities are in sixteenths
    // and do not follow the coordinate format: 16, -32 and 1 list as 1, -2 and 0.0625. The last
    // clientdata has a high model byte of 0, which must leave weapon model 2 unchanged.
    const Bytes demo = demoFile({
        block({laterServerinfo(w, "Wide", {"maps/wide.bsp", "progs/soldier.mdl"}, {"soldier/pain1.wav"}),
               laterSetangle(w, {64, -128, Step}),
               laterSound(w, {.channel = 2, .entity = 1, .soundnum = 1, .origin = {4, -16, 800}}),
               laterSound(w, {.channel = 3, .entity = 20000, .soundnum = 1, .largeEntity = true}),
               laterParticle(w, {8, 0, -8}, 16, -32, 1, 20, 73), laterDamage(w, 3, 40, {80, 0, -8}),
               laterSpawnstatic(w, {.modelindex = 2, .frame = 1, .origin = {8, 16, 24}, .angles = {32, 0, -64}}),
               laterSpawnbaseline(w, 500, {.modelindex = 1, .origin = {-800, 0, 4}, .angles = {-128, 32767 * Step, 0}}),
               laterTempEntity(w, 3, {8, 8, 8}), laterTempEntity(w, 5, 7, {0, 0, 0}, {800, -800, 4}),
               laterTempEntity(w, 12, {16, 16, 16}, 5, 6), laterSpawnstaticsound(w, {0, 8, 16}, 1, 255, 128)}),
        block({laterUpdateentity(w, {.entity = 1000, .origin_x = 8, .angles_1 = 64, .origin_y = -8, .angles_2 = -64,
                                     .origin_z = 524288, .angles_3 = 1}),
               spawnbaseline2(w, 2, {.modelindex = 2, .origin = {4, 0, 0}, .largeModel = true}),
               laterSpawnstatic2(w, {.modelindex = 2, .frame = 300, .origin = {-4, 0, 0}, .angles = {-Step, 0, 0},
                                     .largeFrame = true, .scale = 8}),
               spawnstaticsound2(w, {8, 8, 8}, 1, 0, 0),
               // The signed bytes of clientdata keep their size.
               laterClientdata({.base = {.flags = CdViewOfsZ | CdWeaponModel,
                                         .view_ofs_z = 22,
                                         .items = 0,
                                         .weaponmodel = 2,
                                         .currentammo = 0,
                                         .ammo_shells = 0,
                                         .weapon = 1},
                                .weaponmodel2 = 0})}),
    });
    // The protocolflags line stands between the version and maxclients and shows 0x82 in decimal,
    // 130. The serverinfo of protocol 666 has no such line. The clientdata shows health 100
    // although the demo sets none: that is what results when the builder's health field is left
    // out. Its weapon byte 1 lists as 2, just as byte 0 lists as 1 in the test for 666.
    const std::string expected = crlf({
        "// processing demo.dem",
        "",
        R"(track "-1\n";)",
        "block {",
        " camera 0.000000000 0.000000000 0.000000000;",
        " serverinfo {",
        "  serverversion 999;",
        "  protocolflags 130;",
        "  maxclients 1;",
        "  multi 0;",
        R"(  mapname "Wide";)",
        R"(  models "maps/wide.bsp" "progs/soldier.mdl";)",
        R"(  sounds "soldier/pain1.wav";)",
        " }",
        " setangle 90.0000000 -180.000000 0.005493164;",
        " sound {",
        "  channel 2;",
        "  entity 1;",
        "  soundnum 1; // soldier/pain1.wav",
        "  origin 0.500000000 -2.00000000 100.000000;",
        " }",
        " sound {",
        "  channel 3;",
        "  entity 20000;",
        "  soundnum 1; // soldier/pain1.wav",
        "  origin 0.000000000 0.000000000 0.000000000;",
        " }",
        " particle {",
        "  origin 1.00000000 0.000000000 -1.00000000;",
        "  vel 1.00000000 -2.00000000 0.062500000;",
        "  color 73;",
        "  count 20;",
        " }",
        " damage {",
        "  save 3;",
        "  take 40;",
        "  origin 10.0000000 0.000000000 -1.00000000;",
        " }",
        " spawnstatic {",
        "  default_modelindex 2; // progs/soldier.mdl",
        "  default_frame 1;",
        "  default_colormap 0;",
        "  default_skin 0;",
        "  default_origin 1.00000000 2.00000000 3.00000000;",
        "  default_angles 45.0000000 0.000000000 -90.0000000;",
        " }",
        " spawnbaseline {",
        "  entity 500;",
        "  default_modelindex 1; // maps/wide.bsp",
        "  default_frame 0;",
        "  default_colormap 0;",
        "  default_skin 0;",
        "  default_origin -100.000000 0.000000000 0.500000000;",
        "  default_angles -180.000000 179.994506 0.000000000;",
        " }",
        " temp_entity {",
        "  entitytype 3;",
        "  origin 1.00000000 1.00000000 1.00000000;",
        " }",
        " temp_entity {",
        "  entitytype 5;",
        "  entity 7;",
        "  origin 0.000000000 0.000000000 0.000000000;",
        "  trace_endpos 100.000000 -100.000000 0.500000000;",
        " }",
        " temp_entity {",
        "  entitytype 12;",
        "  origin 2.00000000 2.00000000 2.00000000;",
        "  colorstart 5;",
        "  colorlength 6;",
        " }",
        " spawnstaticsound {",
        "  origin 0.000000000 1.00000000 2.00000000;",
        "  soundnum 1; // soldier/pain1.wav",
        "  vol 1.00000000;",
        "  attenuation 2.00000000;",
        " }",
        "}",
        "block {",
        " camera 0.000000000 0.000000000 0.000000000;",
        " updateentity {",
        "  entity 1000;",
        "  origin_x 1.00000000;",
        "  origin_y -1.00000000;",
        "  origin_z 65536.0000;",
        "  angles_1 90.0000000;",
        "  angles_2 -90.0000000;",
        "  angles_3 1.40625000;",
        " }",
        " spawnbaseline2 {",
        "  entity 2;",
        "  default_modelindex 2; // progs/soldier.mdl",
        "  default_frame 0;",
        "  default_colormap 0;",
        "  default_skin 0;",
        "  default_origin 0.500000000 0.000000000 0.000000000;",
        "  default_angles 0.000000000 0.000000000 0.000000000;",
        " }",
        " spawnstatic2 {",
        "  default_modelindex 2; // progs/soldier.mdl",
        "  default_frame 300;",
        "  default_colormap 0;",
        "  default_skin 0;",
        "  default_origin -0.500000000 0.000000000 0.000000000;",
        "  default_angles -0.005493164 0.000000000 0.000000000;",
        "  default_scale 8;",
        " }",
        " spawnstaticsound2 {",
        "  origin 1.00000000 1.00000000 1.00000000;",
        "  soundnum 1; // soldier/pain1.wav",
        "  vol 0.000000000;",
        "  attenuation 0.000000000;",
        " }",
        " clientdata {",
        "  view_ofs_z 22.0000000;",
        "  weaponmodel 2; // progs/soldier.mdl",
        "  health 100;",
        "  currentammo 0;",
        "  ammo_shells 0;",
        "  ammo_nails 0;",
        "  ammo_rockets 0;",
        "  ammo_cells 0;",
        "  weapon 2;",
        " }",
        "}",
    });
    TempDir dir;
    RunResult run = listDemo(dir, demo);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    expectSameLines(run.out, expected);
}

// The later ids have their layouts in protocol 15 too; temp_entity kinds 12 and 13 stay raw there.
TEST(LaterListingEndToEnd, Protocol15WithTheLaterIds) {
    using namespace test;
    // The two temp_entity messages carry as many bytes as their kinds take with two-byte
    // coordinates: kind 12 has 3 * 2 + 2 = 8, kind 13 has 2 + 6 * 2 = 14. The counts matter, since
    // the second temp_entity must be found right after the first one's bytes. The fog time of -100
    // checks that the field is signed, and the achievement holds a quote and a backslash to check
    // escaping.
    const Bytes demo = demoFile({
        block({serverinfo(15, 1, 0, "Old", {"maps/e1m1.bsp", "progs/armor.mdl"}, {"items/armor1.wav"}),
               skybox(""), bonusflash(), fog(0, 7, 64, 255, -100),
               spawnbaseline2(Protocol15, 1, {.modelindex = 2, .frame = 1, .colormap = 4, .skin = 2,
                                              .origin = {-8, 8, 16}, .angles = {-128, 1, 0}, .largeModel = true,
                                              .largeFrame = true}),
               laterSpawnstatic2(Protocol15, {.modelindex = 2, .scale = 16}),
               spawnstaticsound2(Protocol15, {8, 0, 0}, 1, 128, 0), achievement("ACH_\"Q\\"), localsound(0, 1),
               temp_entity(12, Bytes{0xAB, 1, 2, 3, 4, 5, 6, 0xFF}),
               temp_entity(13, Bytes{0x10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}),
    });
    // Each raw temp_entity lists as its kind, then an unknown group whose id is the first byte
    // after the kind and whose data is the rest: 0xAB with 7 data bytes, 0x10 with 13. The group
    // ends where the message ends, not at the end of the block, so normal reading resumes behind
    // it. The empty skybox name still prints its line, with empty quotes.
    const std::string expected = crlf({
        "// processing demo.dem",
        "",
        R"(track "-1\n";)",
        "block {",
        " camera 0.000000000 0.000000000 0.000000000;",
        " serverinfo {",
        "  serverversion 15;",
        "  maxclients 1;",
        "  multi 0;",
        R"(  mapname "Old";)",
        R"(  models "maps/e1m1.bsp" "progs/armor.mdl";)",
        R"(  sounds "items/armor1.wav";)",
        " }",
        R"( skybox "";)",
        " bf;",
        " fog {",
        "  density 0.000000000;",
        "  color 0.027450981 0.250980407 1.00000000;",
        "  time -1.00000000;",
        " }",
        " spawnbaseline2 {",
        "  entity 1;",
        "  default_modelindex 2; // progs/armor.mdl",
        "  default_frame 1;",
        "  default_colormap 4;",
        "  default_skin 2;",
        "  default_origin -1.00000000 1.00000000 2.00000000;",
        "  default_angles -180.000000 1.40625000 0.000000000;",
        " }",
        " spawnstatic2 {",
        "  default_modelindex 2; // progs/armor.mdl",
        "  default_frame 0;",
        "  default_colormap 0;",
        "  default_skin 0;",
        "  default_origin 0.000000000 0.000000000 0.000000000;",
        "  default_angles 0.000000000 0.000000000 0.000000000;",
        "  default_scale 16;",
        " }",
        " spawnstaticsound2 {",
        "  origin 1.00000000 0.000000000 0.000000000;",
        "  soundnum 1; // items/armor1.wav",
        "  vol 0.501960814;",
        "  attenuation 0.000000000;",
        " }",
        R"( achievement "ACH_\"Q\\";)",
        " localsound {",
        "  soundnum 1; // items/armor1.wav",
        " }",
        " temp_entity {",
        "  entitytype 12;",
        " }",
        " unknown {",
        "  id 0xAB;",
        "  data 0x01 0x02 0x03 0x04 0x05 0x06 0xFF;",
        " }",
        " temp_entity {",
        "  entitytype 13;",
        " }",
        " unknown {",
        "  id 0x10;",
        "  data 0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B 0x0C;",
        " }",
        "}",
    });
    TempDir dir;
    RunResult run = listDemo(dir, demo);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    expectSameLines(run.out, expected);
}

// ---------------------------------------------------------------- messages without a layout

// In protocols 666 and 999 the rest of the block is shown raw and the listing goes on with
// the next block; in protocol 15 the run ends with "ERROR" after the lines before it.
TEST(LaterListingEndToEnd, IdWithoutLayout) {
    using namespace test;
    // One row per kind of message that cannot be listed. The row's protocol comes from its
    // serverinfo, and whether rawLines is empty decides which of the two outcomes is checked.
    struct Case {
        const char* name;
        // These bytes serve twice: they open the demo, and the version is read back out of them to
        // build the expected serverinfo lines.
        Bytes serverinfo;
        Bytes noLayout;  // with what follows it in its block
        std::vector<std::string> rawLines;  // empty: the run ends with "ERROR"
    };
    // The ids are written in decimal here and listed in hex: 58 is 0x3A, 23 is 0x17 and 99 is
    // 0x63. The nop placed after id 58 must show up as the last data byte 0x01 and not as a "
    // nop;" line, which proves that the rest of the block was not parsed. For the temp_entity
    // kind, the kind byte 14 counts as data, 0x0E. An id with nothing behind it gives a bare
    // "data;".
    const Case cases[] = {
        {"an id of the extension prefix in 666", laterServerinfo(Protocol666, "", {}, {}),
         concat({raw({58, 0x01, 0x02}), nop()}),
         {" unknown {", "  id 0x3A;", "  data 0x01 0x02 0x01;", " }"}},
        {"a temp_entity kind past 13 in 999", laterServerinfo(Protocol999Flags82, "", {}, {}), raw({23, 14, 0xAA}),
         {" unknown {", "  id 0x17;", "  data 0x0E 0xAA;", " }"}},
        {"an id that ends its block in 666", laterServerinfo(Protocol666, "", {}, {}), raw({99}),
         {" unknown {", "  id 0x63;", "  data;", " }"}},
        {"an id of the extension prefix in 15", laterServerinfo(Protocol15, "", {}, {}),
         concat({raw({58, 0x01, 0x02}), nop()}), {}},
        {"an id of another family in 15", laterServerinfo(Protocol15, "", {}, {}), raw({50}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The nop before the bad message shows that what was read earlier in the block is kept.
        // The third block has its own camera angle and a time message, so its lines can come only
        // from a listing that went on after the raw group.
        RunResult run = listDemo(dir, demoFile({block({c.serverinfo}), block({nop(), c.noLayout}),
                                                block({time(2.5f)}, {1.0f, 0.0f, 0.0f})}));
        std::vector<std::string> serverinfo = {" serverinfo {"};
        // The first byte of the message is its id, so the version number starts at offset 1.
        // Reading it from the bytes keeps the expected text in step with the protocol each row was
        // built for.
        const int32_t version = static_cast<int32_t>(loadLong(c.serverinfo.data() + 1));
        serverinfo.push_back("  serverversion " + std::to_string(version) + ";");
        // The number 130 is 0x82 in decimal and fits because the only 999 row uses
        // Protocol999Flags82. A row with other flags would need its own number here.
        if (version == 999) serverinfo.push_back("  protocolflags 130;");
        // Empty name lists leave just the keyword and the semicolon, without quotes, while the
        // empty map name is still shown as a quoted empty string.
        for (const char* line : {"  maxclients 1;", "  multi 0;", R"(  mapname "";)", "  models;", "  sounds;", " }"}) {
            serverinfo.push_back(line);
        }
        std::vector<std::string> lines = {"// processing demo.dem", "", R"(track "-1\n";)", "block {",
                                          " camera 0.000000000 0.000000000 0.000000000;"};
        lines.insert(lines.end(), serverinfo.begin(), serverinfo.end());
        for (const char* line : {"}", "block {", " camera 0.000000000 0.000000000 0.000000000;", " nop;"}) {
            lines.push_back(line);
        }
        // In this outcome the listing stops inside the second block: no closing brace follows the
        // nop, the error line is the last one, and nothing of the third block appears. The exit
        // status is 1 and the message also goes to the error output.
        if (c.rawLines.empty()) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, crlf({"ERROR"}));
            lines.push_back("error: ERROR");
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            lines.insert(lines.end(), c.rawLines.begin(), c.rawLines.end());
            // After the raw group the block is closed as usual and the third block is listed in
            // full, with camera 1.0 and time 2.5.
            for (const char* line : {"}", "block {", " camera 1.00000000 0.000000000 0.000000000;",
                                     " time 2.50000000s;", "}"}) {
                lines.push_back(line);
            }
        }
        // The number of lines differs from row to row, so the text is joined here by hand, with
        // the carriage return and line feed that the listing uses.
        std::string expected;
        for (const std::string& line : lines) expected += line + "\r\n";
        expectSameLines(run.out, expected);
    }
}

// ---------------------------------------------------------------- name tables

std::vector<std::string> numberedNames(const std::string& prefix, int count) {
    std::vector<std::string> names;
    // Counting starts at 1 because the lists are numbered from 1. The number in a name is
    // therefore the number that must find it: "m300" is model 300, and an error of one in the
    // lookup shows at once.
    for (int i = 1; i <= count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

// Numbers above 255 reach every name of the lists, through every wire form that carries them.
TEST(LaterListingEndToEnd, NumbersAbove255ShowTheirNames) {
    using namespace test;
    TempDir dir;
    // Each message carries its large number in its own way: the update joins 44 + 256 * 1 = 300
    // and clientdata 1 + 256 * 1 = 257, while the baseline, the sounds and the localsound hold
    // theirs in a wider field. Model 300 and sound 290 are the last entries of their lists, so the
    // upper edge is covered, and sound 256 is the first number that does not fit a byte.
    RunResult run = listDemo(
        dir, demoFile({block({laterServerinfo(Protocol666, "Big", numberedNames("m", 300), numberedNames("s", 290))}),
                       block({laterUpdateentity(Protocol666, {.entity = 1, .modelindex = 44, .modelindex2 = 1}),
                              spawnbaseline2(Protocol666, 2, {.modelindex = 299, .largeModel = true}),
                              laterClientdata({.base = {.flags = CdWeaponModel,
                                                        .items = 0,
                                                        .weaponmodel = 1,
                                                        .currentammo = 0,
                                                        .ammo_shells = 0,
                                                        .weapon = 0},
                                               .weaponmodel2 = 1}),
                              laterSound(Protocol666, {.entity = 1, .soundnum = 280, .largeSound = true}),
                              spawnstaticsound2(Protocol666, {}, 290, 0, 0), localsound(0x10, 256)})}));
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    // The lines are looked for anywhere in the listing, each as a whole line with its indent. That
    // keeps the 590 names of the serverinfo out of the expected text, but it does not check the
    // order.
    for (const char* line : {"  modelindex 300; // m300", "  default_modelindex 299; // m299",
                             "  weaponmodel 257; // m257", "  soundnum 280; // s280", "  soundnum 290; // s290",
                             "  soundnum 256; // s256"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
}

// What has to survive from one block to the next when blocks are listed without running the
// program. One object passed to several listInMemory calls acts as one demo read block by block.
struct Tables {
    NameTable models;
    NameTable sounds;
    ProtocolState protocol;
};

// Lists one block directly through listBlock, so that a test can look at the sizes of the name
// tables, which the program's output does not show.
void listInMemory(Tables& tables, const std::vector<Bytes>& messages) {
    // The joined bytes need a variable of their own: listBlock gets a bare pointer into them, so
    // they must stay alive until it returns.
    const Bytes payload = test::concat(messages);
    BlockHeader header;
    // The length must match the joined bytes, since listBlock gets only the header and a pointer
    // and has no other way to know where the messages end.
    header.payloadLength = static_cast<int32_t>(payload.size());
    std::string text;
    TextOutput out(&text);
    ListingWriter writer{out, tables.models, tables.sounds, tables.protocol};
    listBlock(writer, header, payload.data(), "demo.dem", 0);
    // A serverinfo changes the protocol in the writer, and it is copied back so that the next call
    // reads its messages in the same protocol. Without this line, later blocks would be read in
    // the old one. The name tables need no such step, as changes to them are already visible in
    // the caller's object.
    tables.protocol = writer.protocol;
}

// The tables grow when a serverinfo of 666 or 999 is listed, to hold every name of its lists,
// and at no other time; they never shrink, and protocol 15 keeps them as they are.
TEST(LaterListingNameTables, SizedByServerinfoOnly) {
    using namespace test;
    Tables tables;
    // Both lists are longer than a table of protocol 15 can number. Their names up to 255 are
    // stored and the rest dropped, so entry 256 reads as an empty string.
    listInMemory(tables, {laterServerinfo(Protocol15, "", numberedNames("m", 300), numberedNames("s", 280))});
    EXPECT_EQ(tables.models.size(), NameTable::DefaultCount);
    EXPECT_EQ(tables.sounds.size(), NameTable::DefaultCount);
    EXPECT_EQ(tables.models.get(255), "m255");
    EXPECT_EQ(tables.models.get(256), "");

    listInMemory(tables, {laterServerinfo(Protocol999Flags0, "", numberedNames("m", 400), numberedNames("s", 257))});
    // The size is one more than the number of names, because numbering starts at 1 and entry 0
    // takes a place too: 400 names need 401 entries, and 257 need 258.
    EXPECT_EQ(tables.models.size(), 401u);
    EXPECT_EQ(tables.sounds.size(), 258u);
    EXPECT_EQ(tables.models.get(400), "m400");
    EXPECT_EQ(tables.sounds.get(257), "s257");

    // Blocks without a serverinfo, numbers past the tables included, change nothing.
    for (int i = 0; i < 3; ++i) {
        // The two model bytes join to 255 + 256 * 255 = 65535, and the localsound uses the same
        // number. Both lie far past the tables of 401 and 258 entries, so a lookup that grew the
        // table on demand would be caught by the sizes below.
        listInMemory(tables, {laterUpdateentity(Protocol999Flags0, {.entity = 1, .modelindex = 0xFF, .modelindex2 = 0xFF}),
                              localsound(0x10, 65535)});
    }
    EXPECT_EQ(tables.models.size(), 401u);
    EXPECT_EQ(tables.sounds.size(), 258u);

    // A shorter list overwrites its own entries and keeps the rest.
    listInMemory(tables, {laterServerinfo(Protocol666, "", {"a"}, {})});
    // The serverinfo just listed has one model and no sounds, and neither table gets smaller.
    // Entry 1 is replaced while entry 400 still holds the name from the earlier list, so code that
    // uses the tables must expect names of a previous level beyond the end of a short list.
    EXPECT_EQ(tables.models.size(), 401u);
    EXPECT_EQ(tables.sounds.size(), 258u);
    EXPECT_EQ(tables.models.get(1), "a");
    EXPECT_EQ(tables.models.get(400), "m400");
}

// ---------------------------------------------------------------- the later recordings

TEST(LaterListingRecordings, EveryOneListsWithoutError) {
    std::vector<std::filesystem::path> files;
    for (const std::string& name : test::laterDemoNames()) files.push_back(test::laterDemoPath(name));
    const std::filesystem::path foreign = std::filesystem::path(test::realDemosDir()) / "foreign" / "f666medu.dem";
    // This recording is optional: it joins the list only if it is there, so a missing copy neither
    // fails the test nor hides the other files.
    if (std::filesystem::is_regular_file(foreign)) files.push_back(foreign);
    // The recordings are not needed to build or run the rest of the tests, so having none counts
    // as a skip with a message, not as a failure.
    if (files.empty()) {
        GTEST_SKIP() << "the later recordings are missing: nothing in " << test::laterDemosDir() << " nor " << foreign;
    }
    // Sorting gives the same order in each run, whatever order the names were collected in.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.string());
        TempDir dir;
        RunResult run = runVistrim(dir, {"-w", file.string(), "listing.txt"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // Binary mode keeps the carriage returns on every platform. getline removes just the line
        // feed, which is why the comparisons below include "\r".
        std::ifstream in(dir.file("listing.txt"), std::ios::binary);
        std::string line;
        std::string last;
        size_t blocks = 0;
        while (std::getline(in, line)) {
            // The search is pinned to position 0, so it tests for a prefix: a line that merely
            // contains "error:" further on, for example in a printed text, does not count.
            EXPECT_NE(line.rfind("error:", 0), 0u) << line;
            blocks += line == "block {\r" ? 1 : 0;
            last = line;
        }
        // Without this check a listing with no blocks could pass on the strength of a clean exit
        // alone.
        EXPECT_GT(blocks, 0u);
        // The last line must be the unindented brace that closes a block. A listing cut off in the
        // middle of a message would end on something else.
        EXPECT_EQ(last, "}\r");
    }
}

// ------------------------------------------------------- a time range over a change of protocol

// One level of a built demo in the protocol: its serverinfo, the sign-on, then play at the
// times given. Entity updates and angles take the protocol's sizes (and, beyond 15, an
// extension byte), so that a block read in another protocol lists wrongly.
struct LevelPlan {
    LaterProtocol protocol;
    // The seconds sent by the play blocks, one block for each. The first one also completes the
    // sign-on, so the list should not be empty.
    std::vector<float> times;
};

// Produces two sign-on blocks and then one block per time, in that order. listedUnderRange steps
// through the same plan and yields one flag per block, so a block added or moved here must be
// added or moved there as well.
std::vector<test::Block> levelBlocks(const LevelPlan& level) {
    using namespace test;
    const LaterProtocol& p = level.protocol;
    std::vector<Block> blocks = {
        block({laterServerinfo(p, p.name, {"maps/" + p.name + ".bsp", "progs/player.mdl"}, {"misc/talk.wav"}),
               signonnum(1)}),
        block({laterSpawnbaseline(p, 1, {.modelindex = 2, .origin = {800, -1600, 240}}), signonnum(2)}),
    };
    for (size_t i = 0; i < level.times.size(); ++i) {
        // The position moves one unit per block, 100, 101, 102 and so on, and the view turns by 45
        // degrees, so the blocks of a level differ from each other and a wrong one in the output
        // is noticed.
        LaterUpdate update{.entity = 1, .origin_x = 800.0 + 8.0 * static_cast<double>(i), .angles_2 = 64,
                           .origin_z = -240};
        if (p.version != 15) update.lerpfinish = 10;
        std::vector<Bytes> messages = {time(level.times[i]), laterUpdateentity(p, update),
                                       laterSetangle(p, {0, 32.0 * static_cast<double>(i), 0})};
        // The sign-on reaches 3 at the end of the first play block. That block is itself still
        // read below 3, so it is listed whatever the range.
        if (i == 0) messages.push_back(signonnum(3));
        blocks.push_back(block(messages));
    }
    return blocks;
}

// Which blocks of the demo a listing restricted to [from, to] shows: every block read while
// the sign-on is below 3, and every block whose time so far (of the blocks before it) is in range.
std::vector<bool> listedUnderRange(const std::vector<LevelPlan>& levels, float from, float to) {
    std::vector<bool> listed;
    uint8_t signon = 0;
    // The time is carried over from one level to the next and is not reset. The serverinfo block
    // of the second level is therefore judged by the last time of the first level, 1.8 in the test
    // below.
    float time = 0.0f;
    for (const LevelPlan& level : levels) {
        listed.push_back(signon < 3 || (from <= time && time <= to));  // the serverinfo block
        signon = 1;
        listed.push_back(true);  // the baseline block, at sign-on 1
        signon = 2;
        for (float t : level.times) {
            // The flag is set before the block's own time is taken over. With the range 1.5 to 1.6
            // the block sending 1.5 is judged by 1.4 and left out, the one sending 1.6 is judged
            // by 1.5 and listed, the one sending 1.7 is judged by 1.6 and also listed, and the one
            // sending 1.8 is left out.
            listed.push_back(signon < 3 || (from <= time && time <= to));
            signon = 3;
            time = t;
        }
    }
    return listed;
}

// The text of a listing cut into its track lines and its block groups.
struct ListingParts {
    // Collects what stands before the first block: the processing line, the blank line and the
    // track line.
    std::string head;
    std::vector<std::string> blocks;
};

ListingParts partsOf(const std::string& listing) {
    ListingParts parts;
    // Points at the text being filled. It is set anew right after each emplace_back, which may
    // move the strings of the vector, so it never refers to an old place when a line is added.
    std::string* current = &parts.head;
    for (const std::string& line : linesOf(listing)) {
        // Groups inside a block are indented, so a line that equals "block {" exactly can only be
        // the start of a new block. The line ends are already removed here and are put back when
        // the line is appended.
        if (line == "block {") {
            parts.blocks.emplace_back();
            current = &parts.blocks.back();
        }
        *current += line + "\r\n";
    }
    return parts;
}

struct RangeCase {
    // The range as typed on the command line. The two floats must state the same bounds by hand,
    // with 0 for an open start and a very large number for an open end. They are floats like the
    // times, so a bound equal to a time counts as inside.
    const char* range;
    float from;
    float to;
};

// The protocol state is the demo's: a block left out of the listing still sets it, so the blocks
// listed after a change read in the new protocol, with the listing thread and without it.
TEST(LaterListingEndToEnd, ATimeRangeFollowsEveryChangeOfProtocol) {
    using namespace test;
    // The pairs go to wider and to narrower formats, into and out of protocol 15. The last one
    // changes only the flags within 999, which catches code that compares the version number
    // alone.
    const std::vector<std::pair<LaterProtocol, LaterProtocol>> pairs = {
        {Protocol666, Protocol999Flags82}, {Protocol999Flags82, Protocol15}, {Protocol15, test::Protocol999Flags10},
        {test::Protocol999Flags10, Protocol666}, {Protocol999Flags82, test::Protocol999Flags10}};
    const std::vector<RangeCase> ranges = {
        {"-1:3", 1.0f, 3.0f},        // the first level whole, the change's block included
        {"-1.5:1.6", 1.5f, 1.6f},    // ends inside the first level, before the change
        {"-2:5.3", 2.0f, 5.3f},      // across the change
        {"-5.2:", 5.2f, 1000000.0f}, // inside the second level, after the change
        {"-:1.45", 0.0f, 1.45f},     // the first moments only
    };
    for (const auto& [first, second] : pairs) {
        // The second level starts well after the first ends, at 5.0 against 1.8, which leaves a
        // gap for ranges to end or begin in.
        const std::vector<LevelPlan> levels = {{first, {1.4f, 1.5f, 1.6f, 1.7f, 1.8f}},
                                               {second, {5.0f, 5.1f, 5.2f, 5.3f, 5.4f}}};
        std::vector<Block> blocks = levelBlocks(levels[0]);
        for (const Block& b : levelBlocks(levels[1])) blocks.push_back(b);
        blocks.push_back(block({disconnect()}));
        const Bytes demo = demoFile(blocks);
        TempDir dir;
        // The unrestricted listing is the reference: the ranged runs must give a selection of its
        // blocks, unchanged to the letter.
        RunResult whole = listDemo(dir, demo);
        ASSERT_EQ(whole.status, 0) << first.name << " then " << second.name << ": " << whole.err;
        // The reference has to be sound before anything is compared with it. If a block were
        // misread here and in the ranged runs alike, the texts would match and the test would pass
        // wrongly.
        ASSERT_EQ(whole.out.find(" bad;"), std::string::npos) << whole.out;
        ASSERT_EQ(whole.out.find(" unknown {"), std::string::npos) << whole.out;
        const ListingParts wholeParts = partsOf(whole.out);
        // Equal counts make sure that entry i of the listing is block i of the demo, which the
        // selection below relies on.
        ASSERT_EQ(wholeParts.blocks.size(), blocks.size());
        for (const RangeCase& range : ranges) {
            std::vector<bool> listed = listedUnderRange(levels, range.from, range.to);
            listed.push_back(false);  // the disconnect block, after the last time
            // The last block is judged by the last time of the second level, 5.4. Of the five
            // ranges only the open one from 5.2 takes it in. The number repeats the end of the
            // times above and must change with them.
            if (range.from <= 5.4f && 5.4f <= range.to) listed.back() = true;
            // The head is expected in full for every range, even one that leaves out many blocks.
            std::string expected = wholeParts.head;
            for (size_t i = 0; i < blocks.size(); ++i) {
                if (listed[i]) expected += wholeParts.blocks[i];
            }
            // -x with a tag that never comes makes the listing share the pass's thread.
            for (const char* beside : {"", "-xnowhere"}) {
                SCOPED_TRACE(first.name + " then " + second.name + ", " + range.range + " " + beside);
                std::vector<std::string> args = {"-w", range.range, "demo.dem"};
                // The extra option goes in front of -w. In the first round it is empty and must
                // not be passed at all, since an empty argument would still be an argument.
                if (*beside != 0) args.insert(args.begin(), beside);
                RunResult run = runVistrim(dir, args);
                EXPECT_EQ(run.status, 0) << run.err;
                expectSameLines(run.out, expected);
            }
        }
    }
}

}  // namespace
}  // namespace vistrim
