// The listing of -w for demos of protocols 666 and 999 and for the later ids in protocol 15:
// the lines of the changed and new messages, coordinates and angles in every wire size, the
// raw group of an id without a layout, and name tables for numbers above 255.
#include "listing/listing_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/text_output.h"
#include "listing/name_table.h"
#include "tests/support/demo_builder.h"
#include "tests/support/run_vistrim.h"

namespace vistrim {
namespace {

using test::appendByte;
using test::appendLong;
using test::appendShort;
using test::appendString;
using test::appendWord;
using test::Bytes;
using test::crlf;
using test::RunResult;
using test::runVistrim;
using test::TempDir;

// ---------------------------------------------------------------- messages of the later protocols
// Written field by field in wire order. Positions and angles are the raw wire values.

// The sizes of `coord` and `angle` in the demo being built.
struct Wire {
    int coordBytes;
    int angleBytes;
};
// Protocols 15 and 666: a short of eighths and a signed byte of 256ths of a turn.
constexpr Wire Narrow{2, 1};
// Protocol 999 with protocol flags 0x82: a long of sixteenths and a short of 65536ths of a turn.
constexpr Wire Wide{4, 2};

struct Vec {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
};

void putCoord(Bytes& out, Wire wire, int32_t raw) {
    if (wire.coordBytes == 2) {
        appendShort(out, static_cast<int16_t>(raw));
    } else {
        appendLong(out, raw);
    }
}

void putAngle(Bytes& out, Wire wire, int32_t raw) {
    if (wire.angleBytes == 1) {
        appendByte(out, static_cast<uint8_t>(static_cast<int8_t>(raw)));
    } else {
        appendShort(out, static_cast<int16_t>(raw));
    }
}

void putPosition(Bytes& out, Wire wire, Vec position) {
    putCoord(out, wire, position.x);
    putCoord(out, wire, position.y);
    putCoord(out, wire, position.z);
}

Bytes serverinfoOf(int32_t version, std::optional<uint32_t> protocolFlags, const std::string& level,
                   const std::vector<std::string>& models, const std::vector<std::string>& sounds) {
    Bytes out = {11};
    appendLong(out, version);
    if (protocolFlags) appendLong(out, static_cast<int32_t>(*protocolFlags));
    appendByte(out, 1);  // maxclients
    appendByte(out, 0);  // multi
    appendString(out, level);
    for (const std::string& name : models) appendString(out, name);
    appendByte(out, 0);
    for (const std::string& name : sounds) appendString(out, name);
    appendByte(out, 0);
    return out;
}

struct LaterSound {
    uint8_t flags = 0;  // 0x01 vol, 0x02 attenuation, 0x08 word entity and channel byte, 0x10 word soundnum
    uint8_t vol = 0;
    uint8_t attenuation = 0;
    uint16_t entity = 0;
    uint8_t channel = 0;
    uint16_t soundnum = 0;
    Vec origin = {};
};

Bytes soundOf(Wire wire, const LaterSound& sound) {
    Bytes out = {6, sound.flags};
    if (sound.flags & 0x01) appendByte(out, sound.vol);
    if (sound.flags & 0x02) appendByte(out, sound.attenuation);
    if (sound.flags & 0x08) {
        appendWord(out, sound.entity);
        appendByte(out, sound.channel);
    } else {
        appendWord(out, static_cast<uint16_t>(sound.entity << 3 | sound.channel));
    }
    if (sound.flags & 0x10) {
        appendWord(out, sound.soundnum);
    } else {
        appendByte(out, static_cast<uint8_t>(sound.soundnum));
    }
    putPosition(out, wire, sound.origin);
    return out;
}

struct LaterClientData {
    uint32_t flags = 0;
    int8_t viewOfsZ = 0;  // flag 0x0001; the other signed bytes are not used here
    int32_t items = 0;
    uint8_t weaponframe = 0;
    uint8_t armorvalue = 0;
    uint8_t weaponmodel = 0;
    int16_t health = 100;
    uint8_t currentammo = 0;
    uint8_t shells = 0;
    uint8_t nails = 0;
    uint8_t rockets = 0;
    uint8_t cells = 0;
    uint8_t weapon = 0;
    // The high bytes and the weapon alpha, in the order of their flags 0x010000 to 0x02000000.
    uint8_t weaponmodel2 = 0;
    uint8_t armorvalue2 = 0;
    uint8_t currentammo2 = 0;
    uint8_t shells2 = 0;
    uint8_t nails2 = 0;
    uint8_t rockets2 = 0;
    uint8_t cells2 = 0;
    uint8_t weaponframe2 = 0;
    uint8_t weaponalpha = 0;
};

Bytes clientdataOf(const LaterClientData& data) {
    const uint32_t flags = data.flags;
    Bytes out = {15};
    appendWord(out, static_cast<uint16_t>(flags));
    if (flags & 0x8000) appendByte(out, static_cast<uint8_t>(flags >> 16));
    if (flags & 0x800000) appendByte(out, static_cast<uint8_t>(flags >> 24));
    if (flags & 0x0001) appendByte(out, static_cast<uint8_t>(data.viewOfsZ));
    appendLong(out, data.items);
    if (flags & 0x1000) appendByte(out, data.weaponframe);
    if (flags & 0x2000) appendByte(out, data.armorvalue);
    if (flags & 0x4000) appendByte(out, data.weaponmodel);
    appendShort(out, data.health);
    for (uint8_t value : {data.currentammo, data.shells, data.nails, data.rockets, data.cells, data.weapon}) {
        appendByte(out, value);
    }
    const std::pair<uint32_t, uint8_t> extensions[] = {
        {0x010000, data.weaponmodel2}, {0x020000, data.armorvalue2}, {0x040000, data.currentammo2},
        {0x080000, data.shells2},      {0x100000, data.nails2},      {0x200000, data.rockets2},
        {0x400000, data.cells2},       {0x01000000, data.weaponframe2}, {0x02000000, data.weaponalpha},
    };
    for (const auto& [flag, value] : extensions) {
        if (flags & flag) appendByte(out, value);
    }
    return out;
}

struct LaterEntity {
    uint32_t flags = 0;  // all 32 bits; bits 0 to 6 go into the id byte
    uint16_t entity = 0;
    uint8_t modelindex = 0;
    uint8_t frame = 0;
    uint8_t colormap = 0;
    uint8_t skin = 0;
    uint8_t effects = 0;
    Vec origin = {};
    Vec angles = {};
    uint8_t alpha = 0;
    uint8_t scale = 0;
    uint8_t frame2 = 0;
    uint8_t modelindex2 = 0;
    uint8_t lerpfinish = 0;
};

Bytes updateentityOf(Wire wire, const LaterEntity& update) {
    const uint32_t flags = update.flags;
    Bytes out = {static_cast<uint8_t>(0x80 | (flags & 0x7F))};
    if (flags & 0x0001) appendByte(out, static_cast<uint8_t>(flags >> 8));
    if (flags & 0x8000) appendByte(out, static_cast<uint8_t>(flags >> 16));
    if (flags & 0x800000) appendByte(out, static_cast<uint8_t>(flags >> 24));
    if (flags & 0x4000) {
        appendWord(out, update.entity);
    } else {
        appendByte(out, static_cast<uint8_t>(update.entity));
    }
    if (flags & 0x0400) appendByte(out, update.modelindex);
    if (flags & 0x0040) appendByte(out, update.frame);
    if (flags & 0x0800) appendByte(out, update.colormap);
    if (flags & 0x1000) appendByte(out, update.skin);
    if (flags & 0x2000) appendByte(out, update.effects);
    if (flags & 0x0002) putCoord(out, wire, update.origin.x);
    if (flags & 0x0100) putAngle(out, wire, update.angles.x);
    if (flags & 0x0004) putCoord(out, wire, update.origin.y);
    if (flags & 0x0010) putAngle(out, wire, update.angles.y);
    if (flags & 0x0008) putCoord(out, wire, update.origin.z);
    if (flags & 0x0200) putAngle(out, wire, update.angles.z);
    if (flags & 0x010000) appendByte(out, update.alpha);
    if (flags & 0x100000) appendByte(out, update.scale);
    if (flags & 0x020000) appendByte(out, update.frame2);
    if (flags & 0x040000) appendByte(out, update.modelindex2);
    if (flags & 0x080000) appendByte(out, update.lerpfinish);
    return out;
}

void putOriginsAndAngles(Bytes& out, Wire wire, Vec origin, Vec angles) {
    putCoord(out, wire, origin.x);
    putAngle(out, wire, angles.x);
    putCoord(out, wire, origin.y);
    putAngle(out, wire, angles.y);
    putCoord(out, wire, origin.z);
    putAngle(out, wire, angles.z);
}

// spawnbaseline (22) with an entity, spawnstatic (20) without.
struct Static {
    std::optional<uint16_t> entity = {};
    uint8_t modelindex = 0;
    uint8_t frame = 0;
    uint8_t colormap = 0;
    uint8_t skin = 0;
    Vec origin = {};
    Vec angles = {};
};

Bytes staticOf(Wire wire, const Static& fields) {
    Bytes out = {static_cast<uint8_t>(fields.entity ? 22 : 20)};
    if (fields.entity) appendWord(out, *fields.entity);
    for (uint8_t value : {fields.modelindex, fields.frame, fields.colormap, fields.skin}) appendByte(out, value);
    putOriginsAndAngles(out, wire, fields.origin, fields.angles);
    return out;
}

// spawnbaseline2 (42) with an entity, spawnstatic2 (43) without.
struct Static2 {
    std::optional<uint16_t> entity = {};
    uint8_t flags = 0;  // 0x01 word model, 0x02 word frame, 0x04 alpha, 0x08 scale
    uint16_t modelindex = 0;
    uint16_t frame = 0;
    uint8_t colormap = 0;
    uint8_t skin = 0;
    Vec origin = {};
    Vec angles = {};
    uint8_t alpha = 0;
    uint8_t scale = 0;
};

Bytes static2Of(Wire wire, const Static2& fields) {
    Bytes out = {static_cast<uint8_t>(fields.entity ? 42 : 43)};
    if (fields.entity) appendWord(out, *fields.entity);
    appendByte(out, fields.flags);
    if (fields.flags & 0x01) {
        appendWord(out, fields.modelindex);
    } else {
        appendByte(out, static_cast<uint8_t>(fields.modelindex));
    }
    if (fields.flags & 0x02) {
        appendWord(out, fields.frame);
    } else {
        appendByte(out, static_cast<uint8_t>(fields.frame));
    }
    appendByte(out, fields.colormap);
    appendByte(out, fields.skin);
    putOriginsAndAngles(out, wire, fields.origin, fields.angles);
    if (fields.flags & 0x04) appendByte(out, fields.alpha);
    if (fields.flags & 0x08) appendByte(out, fields.scale);
    return out;
}

Bytes setangleOf(Wire wire, Vec angles) {
    Bytes out = {10};
    putAngle(out, wire, angles.x);
    putAngle(out, wire, angles.y);
    putAngle(out, wire, angles.z);
    return out;
}

Bytes particleOf(Wire wire, Vec origin, int8_t velX, int8_t velY, int8_t velZ, uint8_t count, uint8_t color) {
    Bytes out = {18};
    putPosition(out, wire, origin);
    for (int8_t value : {velX, velY, velZ}) appendByte(out, static_cast<uint8_t>(value));
    appendByte(out, count);
    appendByte(out, color);
    return out;
}

Bytes damageOf(Wire wire, uint8_t save, uint8_t take, Vec origin) {
    Bytes out = {19, save, take};
    putPosition(out, wire, origin);
    return out;
}

Bytes tempPointOf(Wire wire, uint8_t kind, Vec origin) {
    Bytes out = {23, kind};
    putPosition(out, wire, origin);
    return out;
}

Bytes tempBeamOf(Wire wire, uint8_t kind, uint16_t entity, Vec start, Vec end) {
    Bytes out = {23, kind};
    appendWord(out, entity);
    putPosition(out, wire, start);
    putPosition(out, wire, end);
    return out;
}

// Kind 12: an origin and two colour bytes.
Bytes tempColorsOf(Wire wire, Vec origin, uint8_t colorStart, uint8_t colorLength) {
    Bytes out = {23, 12};
    putPosition(out, wire, origin);
    appendByte(out, colorStart);
    appendByte(out, colorLength);
    return out;
}

Bytes staticSoundOf(Wire wire, Vec origin, uint8_t soundnum, uint8_t vol, uint8_t attenuation) {
    Bytes out = {29};
    putPosition(out, wire, origin);
    for (uint8_t value : {soundnum, vol, attenuation}) appendByte(out, value);
    return out;
}

Bytes staticSound2Of(Wire wire, Vec origin, uint16_t soundnum, uint8_t vol, uint8_t attenuation) {
    Bytes out = {44};
    putPosition(out, wire, origin);
    appendWord(out, soundnum);
    appendByte(out, vol);
    appendByte(out, attenuation);
    return out;
}

Bytes skyboxOf(const std::string& name) {
    Bytes out = {37};
    appendString(out, name);
    return out;
}

Bytes bonusFlash() { return {40}; }

Bytes fogOf(uint8_t density, uint8_t red, uint8_t green, uint8_t blue, int16_t hundredths) {
    Bytes out = {41, density, red, green, blue};
    appendShort(out, hundredths);
    return out;
}

Bytes achievementOf(const std::string& name) {
    Bytes out = {52};
    appendString(out, name);
    return out;
}

// Flag 0x10 makes the sound number a word.
Bytes localsoundOf(uint8_t flags, uint16_t soundnum) {
    Bytes out = {56, flags};
    if (flags & 0x10) {
        appendWord(out, soundnum);
    } else {
        appendByte(out, static_cast<uint8_t>(soundnum));
    }
    return out;
}

// ---------------------------------------------------------------- comparing listings

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Names the first line that differs, so that a long listing shows where it goes wrong.
void expectSameListing(const std::string& actual, const std::string& expected) {
    if (actual == expected) return;
    std::vector<std::string> got = linesOf(actual);
    std::vector<std::string> want = linesOf(expected);
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        if (got[i] != want[i]) {
            ADD_FAILURE() << "line " << i + 1 << " differs\n  actual:   [" << got[i] << "]\n  expected: [" << want[i]
                          << "]";
            return;
        }
    }
    ADD_FAILURE() << "the listing has " << got.size() << " lines, expected " << want.size() << "; first extra: ["
                  << (got.size() > want.size() ? got[want.size()] : want[got.size()]) << "]";
}

RunResult listDemo(const TempDir& dir, const Bytes& demo) {
    dir.writeFile("demo.dem", demo);
    return runVistrim(dir, {"-w", "demo.dem"});
}

// ---------------------------------------------------------------- whole demos, one per protocol

TEST(LaterListingEndToEnd, Protocol666) {
    using test::block;
    const std::vector<std::string> models = {"maps/later.bsp", "*1", "progs/ogre.mdl"};
    const std::vector<std::string> sounds = {"ogre/ogdrag.wav", "misc/null.wav"};
    const Bytes demo = test::demoFile({
        block({serverinfoOf(666, std::nullopt, "Later", models, sounds), skyboxOf("sky_a"), bonusFlash(),
               fogOf(51, 255, 0, 128, 250),
               static2Of(Narrow, {.entity = 300, .flags = 0x0F, .modelindex = 3, .frame = 513, .colormap = 2,
                                  .skin = 1, .origin = {8, -16, 800}, .angles = {64, -64, 0}, .alpha = 128,
                                  .scale = 32}),
               static2Of(Narrow, {.flags = 0x04, .modelindex = 3, .frame = 7, .alpha = 200}),
               staticSound2Of(Narrow, {16, 24, -8}, 2, 255, 64), achievementOf("ACH_FRIENDLY_FIRE"),
               localsoundOf(0x00, 1), localsoundOf(0x10, 2), localsoundOf(0x10, 700)}),
        block({soundOf(Narrow, {.flags = 0x0B, .vol = 128, .attenuation = 32, .entity = 9000, .channel = 5,
                                .soundnum = 1, .origin = {8, 16, 24}}),
               soundOf(Narrow, {.flags = 0x10, .entity = 7, .channel = 1, .soundnum = 2, .origin = {0, 0, -8}}),
               clientdataOf({.flags = 0x0000F000 | 0x00800000 | 0x007F0000 | 0x03000000,
                             .items = test::ItemShotgun | test::ItemShells | test::ItemAxe, .weaponframe = 4,
                             .armorvalue = 44, .weaponmodel = 1, .health = 150, .currentammo = 10, .shells = 20,
                             .nails = 30, .rockets = 40, .cells = 50, .weapon = 1, .weaponmodel2 = 1,
                             .armorvalue2 = 1, .currentammo2 = 1, .shells2 = 2, .nails2 = 0, .rockets2 = 3,
                             .cells2 = 255, .weaponframe2 = 1, .weaponalpha = 100}),
               // Only the high bytes, without the low ones.
               clientdataOf({.flags = 0x8000 | 0x800000 | 0x010000 | 0x020000 | 0x01000000, .weaponmodel2 = 1,
                             .armorvalue2 = 1, .weaponframe2 = 2}),
               updateentityOf(Narrow, {.flags = 0x0001 | 0x0002 | 0x0020 | 0x0040 | 0x0100 | 0x0400 | 0x8000 |
                                                0x010000 | 0x020000 | 0x040000 | 0x080000 | 0x100000 | 0x800000,
                                       .entity = 12, .modelindex = 3, .frame = 1, .origin = {80, 0, 0},
                                       .angles = {32, 0, 0}, .alpha = 254, .scale = 16, .frame2 = 2,
                                       .modelindex2 = 1, .lerpfinish = 25}),
               updateentityOf(Narrow, {.flags = 0x0001 | 0x8000 | 0x020000 | 0x040000, .entity = 13, .frame2 = 1,
                                       .modelindex2 = 1}),
               // Model 3 alone, as in protocol 15.
               updateentityOf(Narrow, {.flags = 0x0001 | 0x0400, .entity = 14, .modelindex = 3}),
               tempColorsOf(Narrow, {8, 8, 8}, 100, 8), tempBeamOf(Narrow, 13, 5, {0, 0, 0}, {800, -800, 4})}),
    });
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
    TempDir dir;
    RunResult run = listDemo(dir, demo);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    expectSameListing(run.out, expected);
}

// Protocol flags 0x82: every coordinate a long of sixteenths, every angle a short.
TEST(LaterListingEndToEnd, Protocol999WithLongCoordinatesAndShortAngles) {
    using test::block;
    const Bytes demo = test::demoFile({
        block({serverinfoOf(999, 0x82, "Wide", {"maps/wide.bsp", "progs/soldier.mdl"}, {"soldier/pain1.wav"}),
               setangleOf(Wide, {16384, -32768, 1}),
               soundOf(Wide, {.entity = 1, .channel = 2, .soundnum = 1, .origin = {8, -32, 1600}}),
               soundOf(Wide, {.flags = 0x08, .entity = 20000, .channel = 3, .soundnum = 1}),
               particleOf(Wide, {16, 0, -16}, 16, -32, 1, 20, 73), damageOf(Wide, 3, 40, {160, 0, -16}),
               staticOf(Wide, {.modelindex = 2, .frame = 1, .origin = {16, 32, 48}, .angles = {8192, 0, -16384}}),
               staticOf(Wide, {.entity = 500, .modelindex = 1, .origin = {-1600, 0, 8}, .angles = {-32768, 32767, 0}}),
               tempPointOf(Wide, 3, {16, 16, 16}), tempBeamOf(Wide, 5, 7, {0, 0, 0}, {1600, -1600, 8}),
               tempColorsOf(Wide, {32, 32, 32}, 5, 6), staticSoundOf(Wide, {0, 16, 32}, 1, 255, 128)}),
        block({updateentityOf(Wide, {.flags = 0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0010 | 0x0100 | 0x0200 | 0x4000,
                                     .entity = 1000, .origin = {16, -16, 1048576}, .angles = {16384, -16384, 256}}),
               static2Of(Wide, {.entity = 2, .flags = 0x01, .modelindex = 2, .origin = {8, 0, 0}}),
               static2Of(Wide, {.flags = 0x0A, .modelindex = 2, .frame = 300, .origin = {-8, 0, 0},
                                .angles = {-1, 0, 0}, .scale = 8}),
               staticSound2Of(Wide, {16, 16, 16}, 1, 0, 0),
               // The signed bytes of clientdata keep their size.
               clientdataOf({.flags = 0x0001 | 0x4000 | 0x8000 | 0x010000, .viewOfsZ = 22, .weaponmodel = 2,
                             .weapon = 1})}),
    });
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
    expectSameListing(run.out, expected);
}

// The later ids have their layouts in protocol 15 too; temp_entity kinds 12 and 13 stay raw there.
TEST(LaterListingEndToEnd, Protocol15WithTheLaterIds) {
    using namespace test;
    const Bytes demo = demoFile({
        block({serverinfo(15, 1, 0, "Old", {"maps/e1m1.bsp", "progs/armor.mdl"}, {"items/armor1.wav"}),
               skyboxOf(""), bonusFlash(), fogOf(0, 7, 64, 255, -100),
               static2Of(Narrow, {.entity = 1, .flags = 0x03, .modelindex = 2, .frame = 1, .colormap = 4, .skin = 2,
                                  .origin = {-8, 8, 16}, .angles = {-128, 1, 0}}),
               static2Of(Narrow, {.flags = 0x08, .modelindex = 2, .scale = 16}),
               staticSound2Of(Narrow, {8, 0, 0}, 1, 128, 0), achievementOf("ACH_\"Q\\"), localsoundOf(0, 1),
               temp_entity(12, Bytes{0xAB, 1, 2, 3, 4, 5, 6, 0xFF}),
               temp_entity(13, Bytes{0x10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}),
    });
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
    expectSameListing(run.out, expected);
}

// ---------------------------------------------------------------- messages without a layout

// In protocols 666 and 999 the rest of the block is shown raw and the listing goes on with
// the next block; in protocol 15 the run ends with "ERROR" after the lines before it.
TEST(LaterListingEndToEnd, IdWithoutLayout) {
    using namespace test;
    struct Case {
        const char* name;
        Bytes serverinfo;
        Bytes noLayout;  // with what follows it in its block
        std::vector<std::string> rawLines;  // empty: the run ends with "ERROR"
    };
    const Case cases[] = {
        {"an id of the extension prefix in 666", serverinfoOf(666, std::nullopt, "", {}, {}),
         concat({raw({58, 0x01, 0x02}), nop()}),
         {" unknown {", "  id 0x3A;", "  data 0x01 0x02 0x01;", " }"}},
        {"a temp_entity kind past 13 in 999", serverinfoOf(999, 0x82, "", {}, {}), raw({23, 14, 0xAA}),
         {" unknown {", "  id 0x17;", "  data 0x0E 0xAA;", " }"}},
        {"an id that ends its block in 666", serverinfoOf(666, std::nullopt, "", {}, {}), raw({99}),
         {" unknown {", "  id 0x63;", "  data;", " }"}},
        {"an id of the extension prefix in 15", serverinfoOf(15, std::nullopt, "", {}, {}),
         concat({raw({58, 0x01, 0x02}), nop()}), {}},
        {"an id of another family in 15", serverinfoOf(15, std::nullopt, "", {}, {}), raw({50}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunResult run = listDemo(dir, demoFile({block({c.serverinfo}), block({nop(), c.noLayout}),
                                                block({time(2.5f)}, {1.0f, 0.0f, 0.0f})}));
        std::vector<std::string> serverinfo = {" serverinfo {"};
        const int32_t version = static_cast<int32_t>(loadLong(c.serverinfo.data() + 1));
        serverinfo.push_back("  serverversion " + std::to_string(version) + ";");
        if (version == 999) serverinfo.push_back("  protocolflags 130;");
        for (const char* line : {"  maxclients 1;", "  multi 0;", R"(  mapname "";)", "  models;", "  sounds;", " }"}) {
            serverinfo.push_back(line);
        }
        std::vector<std::string> lines = {"// processing demo.dem", "", R"(track "-1\n";)", "block {",
                                          " camera 0.000000000 0.000000000 0.000000000;"};
        lines.insert(lines.end(), serverinfo.begin(), serverinfo.end());
        for (const char* line : {"}", "block {", " camera 0.000000000 0.000000000 0.000000000;", " nop;"}) {
            lines.push_back(line);
        }
        if (c.rawLines.empty()) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, crlf({"ERROR"}));
            lines.push_back("error: ERROR");
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            lines.insert(lines.end(), c.rawLines.begin(), c.rawLines.end());
            for (const char* line : {"}", "block {", " camera 1.00000000 0.000000000 0.000000000;",
                                     " time 2.50000000s;", "}"}) {
                lines.push_back(line);
            }
        }
        std::string expected;
        for (const std::string& line : lines) expected += line + "\r\n";
        expectSameListing(run.out, expected);
    }
}

// ---------------------------------------------------------------- name tables

std::vector<std::string> numberedNames(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

// Numbers above 255 reach every name of the lists, through every wire form that carries them.
TEST(LaterListingEndToEnd, NumbersAbove255ShowTheirNames) {
    using namespace test;
    TempDir dir;
    RunResult run = listDemo(
        dir, demoFile({block({serverinfoOf(666, std::nullopt, "Big", numberedNames("m", 300), numberedNames("s", 290))}),
                       block({updateentityOf(Narrow, {.flags = 0x0001 | 0x0400 | 0x8000 | 0x040000, .entity = 1,
                                                      .modelindex = 44, .modelindex2 = 1}),
                              static2Of(Narrow, {.entity = 2, .flags = 0x01, .modelindex = 299}),
                              clientdataOf({.flags = 0x4000 | 0x8000 | 0x010000, .weaponmodel = 1, .weaponmodel2 = 1}),
                              soundOf(Narrow, {.flags = 0x10, .entity = 1, .soundnum = 280}),
                              staticSound2Of(Narrow, {}, 290, 0, 0), localsoundOf(0x10, 256)})}));
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    for (const char* line : {"  modelindex 300; // m300", "  default_modelindex 299; // m299",
                             "  weaponmodel 257; // m257", "  soundnum 280; // s280", "  soundnum 290; // s290",
                             "  soundnum 256; // s256"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
}

struct Tables {
    NameTable models;
    NameTable sounds;
    ProtocolState protocol;
};

void listInMemory(Tables& tables, const std::vector<Bytes>& messages) {
    const Bytes payload = test::concat(messages);
    BlockHeader header;
    header.payloadLength = static_cast<int32_t>(payload.size());
    std::string text;
    TextOutput out(&text);
    ListingWriter writer{out, tables.models, tables.sounds, tables.protocol};
    listBlock(writer, header, payload.data(), "demo.dem", 0);
    tables.protocol = writer.protocol;
}

// The tables grow when a serverinfo of 666 or 999 is listed, to hold every name of its lists,
// and at no other time; they never shrink, and protocol 15 keeps them as they are.
TEST(LaterListingNameTables, SizedByServerinfoOnly) {
    using namespace test;
    Tables tables;
    listInMemory(tables, {serverinfoOf(15, std::nullopt, "", numberedNames("m", 300), numberedNames("s", 280))});
    EXPECT_EQ(tables.models.size(), NameTable::DefaultCount);
    EXPECT_EQ(tables.sounds.size(), NameTable::DefaultCount);
    EXPECT_EQ(tables.models.get(255), "m255");
    EXPECT_EQ(tables.models.get(256), "");

    listInMemory(tables, {serverinfoOf(999, 0, "", numberedNames("m", 400), numberedNames("s", 257))});
    EXPECT_EQ(tables.models.size(), 401u);
    EXPECT_EQ(tables.sounds.size(), 258u);
    EXPECT_EQ(tables.models.get(400), "m400");
    EXPECT_EQ(tables.sounds.get(257), "s257");

    // Blocks without a serverinfo, numbers past the tables included, change nothing.
    for (int i = 0; i < 3; ++i) {
        listInMemory(tables, {updateentityOf(Narrow, {.flags = 0x0001 | 0x0400 | 0x8000 | 0x040000, .entity = 1,
                                                      .modelindex = 0xFF, .modelindex2 = 0xFF}),
                              localsoundOf(0x10, 65535)});
    }
    EXPECT_EQ(tables.models.size(), 401u);
    EXPECT_EQ(tables.sounds.size(), 258u);

    // A shorter list overwrites its own entries and keeps the rest.
    listInMemory(tables, {serverinfoOf(666, std::nullopt, "", {"a"}, {})});
    EXPECT_EQ(tables.models.size(), 401u);
    EXPECT_EQ(tables.sounds.size(), 258u);
    EXPECT_EQ(tables.models.get(1), "a");
    EXPECT_EQ(tables.models.get(400), "m400");
}

// ---------------------------------------------------------------- the later recordings

TEST(LaterListingRecordings, EveryOneListsWithoutError) {
    const std::filesystem::path shared(test::sharedDir());
    std::vector<std::filesystem::path> files;
    const std::filesystem::path later = shared / "demos" / "later";
    if (std::filesystem::is_directory(later)) {
        for (const auto& entry : std::filesystem::directory_iterator(later)) {
            if (entry.path().extension() == ".dem") files.push_back(entry.path());
        }
    }
    const std::filesystem::path foreign = shared / "demos" / "real" / "foreign" / "f666medu.dem";
    if (std::filesystem::is_regular_file(foreign)) files.push_back(foreign);
    if (files.empty()) GTEST_SKIP() << "the later recordings are missing: nothing in " << later << " nor " << foreign;
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.string());
        TempDir dir;
        RunResult run = runVistrim(dir, {"-w", file.string(), "listing.txt"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::ifstream in(dir.file("listing.txt"), std::ios::binary);
        std::string line;
        std::string last;
        size_t blocks = 0;
        while (std::getline(in, line)) {
            EXPECT_NE(line.rfind("error:", 0), 0u) << line;
            blocks += line == "block {\r" ? 1 : 0;
            last = line;
        }
        EXPECT_GT(blocks, 0u);
        EXPECT_EQ(last, "}\r");
    }
}

}  // namespace
}  // namespace vistrim
