// Writes the seed corpora of the fuzz targets under the folder it is given (fuzz/corpus):
// walk_payload_fuzz/ and list_block_fuzz/ hold single payloads behind the byte that picks
// the protocol they are read in, process_file_fuzz/ whole demo files behind the byte that
// picks the harness's switch set, compile_listing_fuzz/ the listings of demos. There are seeds
// of protocol 15, 666 and 999 in two of its coordinate and angle forms, of the extension prefix
// in each protocol, and listings of 999 in every form and of the prefix in every form. Every seed is valid (the unknown_ids ones
// hold ids without a
// layout on purpose), so that mutation starts from messages the walker takes in full; the
// generator checks that before it writes. Each folder is emptied first, so that the corpus
// holds exactly the seeds made here.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/listing_of_demo.h"
#include "fuzz/protocol_choice.h"
#include "tests/support/compile_fixtures.h"
#include "tests/support/demo_builder.h"
#include "tests/support/driver_fixtures.h"
#include "tests/support/later_fixtures.h"
#include "tests/support/pext_fixtures.h"
#include "tests/support/sample_demo.h"
#include "tests/support/walk_check.h"

namespace {

using namespace vistrim::test;

struct Seed {
    std::string name;
    Bytes bytes;
};

// The protocols of the seeds: Protocol15 writes the ids that every protocol shares in
// protocol 15's forms.
const LaterProtocol* const SeedProtocols[] = {&Protocol15, &Protocol666, &Protocol999Flags82, &Protocol999Flags10};
const LaterProtocol* const LaterSeedProtocols[] = {&Protocol666, &Protocol999Flags82, &Protocol999Flags10};

bool isLater(const LaterProtocol& protocol) { return protocol.version != 15; }

uint8_t selectorOf(const LaterProtocol& protocol) {
    return vistrim::fuzz::selectorOf({protocol.version, protocol.protocolflags});
}

// The protocols of the extension prefix, each one of the harnesses' choices.
const PextProtocol* const PextSeedProtocols[] = {&PortA15, &PortB666, &PortA999, &DeltasOnly999, &EveryBit999};

uint8_t selectorOf(const PextProtocol& protocol) {
    return vistrim::fuzz::selectorOf(
        {protocol.base.version, protocol.base.protocolflags, protocol.set1, protocol.set2});
}

Bytes behind(uint8_t selector, const Bytes& bytes) {
    Bytes seed(bytes.size() + 1);
    seed[0] = selector;
    std::copy(bytes.begin(), bytes.end(), seed.begin() + 1);
    return seed;
}

// The player at a place (in map units), turned a little, in the protocol's entity update;
// in the later protocols with the third flags byte, as their recorders send it.
Bytes playerUpdate(const LaterProtocol& protocol, double x, double y, double z) {
    Position at = inMapUnits(x, y, z);
    std::optional<uint8_t> lerpfinish;
    if (isLater(protocol)) lerpfinish = 25;
    return laterUpdateentity(protocol, {.entity = 1, .origin_x = at.x, .angles_1 = -8, .origin_y = at.y,
                                        .angles_2 = 64, .origin_z = at.z, .lerpfinish = lerpfinish});
}

Bytes playerState(const LaterProtocol& protocol, const ClientData& base) {
    return isLater(protocol) ? laterClientdata({.base = base}) : clientdata(base);
}

// ---- Payloads.

const std::vector<std::string> LevelModels = {"maps/e1m1.bsp", "progs/player.mdl", "progs/v_shot.mdl",
                                              "progs/v_nail.mdl"};
const std::vector<std::string> LevelSounds = {"misc/talk.wav", "weapons/guncock.wav", "items/damage3.wav"};

Bytes signonPayload(const LaterProtocol& protocol) {
    return concat({
        laterServerinfo(protocol, "A Short Hall", LevelModels, LevelSounds),
        cdtrack(2, 2),
        stufftext("fov 90\n"),
        version(protocol.version),
        signonnum(1),
    });
}

Bytes baselinePayload(const LaterProtocol& protocol) {
    return concat({
        laterSpawnbaseline(protocol, 1, {.modelindex = 2, .origin = {80, 160, 24}, .angles = {0, 64, 0}}),
        spawnbaseline2(protocol, 300, {.modelindex = 300, .frame = 260, .colormap = 1, .skin = 2,
                                       .origin = {-80, 40.5, 8}, .angles = {1, -2, 3.5}, .largeModel = true,
                                       .largeFrame = true, .alpha = 128, .scale = 16}),
        spawnbaseline2(protocol, 2, {.modelindex = 3, .frame = 1, .origin = {8, 8, 8}}),
        laterSpawnstatic(protocol, {.modelindex = 3, .frame = 1, .origin = {16, 16, 16}, .angles = {0, 32, 0}}),
        laterSpawnstatic2(protocol,
                          {.modelindex = 400, .frame = 2, .origin = {24, -24, 0}, .largeModel = true, .alpha = 64}),
        laterSpawnstaticsound(protocol, {48, 48, 48}, 2, 255, 64),
        spawnstaticsound2(protocol, {-48, 48, 0}, 300, 200, 32),
        lightstyle(0, "m"),
        signonnum(2),
    });
}

Bytes firstTimePayload(const LaterProtocol& protocol) {
    return concat({
        time(1.4f),
        playerState(protocol, {.flags = CdWeaponModel, .weaponmodel = 3}),
        playerUpdate(protocol, 10.0, 20.0, 3.0),
        signonnum(3),
    });
}

// The ids of the later protocols, which every protocol knows.
Bytes laterIdsPayload(const LaterProtocol& protocol) {
    return concat({
        skybox("unit1_"),
        bonusflash(),
        fog(40, 10, 20, 30, 0),
        fog(0, 0, 0, 0, 250),
        spawnbaseline2(protocol, 5, {.modelindex = 2, .origin = {8, 16, 24}, .scale = 32}),
        laterSpawnstatic2(protocol, {.modelindex = 2, .frame = 300, .origin = {1, 2, 3}, .largeFrame = true}),
        spawnstaticsound2(protocol, {8, 8, 8}, 2, 255, 64),
        achievement("ACH_COMPLETE_E1M1"),
        localsound(0, 2),
        localsound(0x10, 700),
    });
}

const ClientData EveryField{.flags = CdAllFields, .view_ofs_z = 22, .punchangle_x = -2, .angles_1 = 3, .vel_x = 10,
                            .angles_2 = -4, .vel_y = -10, .angles_3 = 1, .vel_z = 2, .items = ItemShotgun | ItemPowerUp4,
                            .weaponframe = 2, .armorvalue = 50, .weaponmodel = 3, .health = 87};

// One payload of every kind of message the play of a level holds, in protocol 15.
Bytes playPayload15() {
    return concat({
        time(3.25f),
        clientdata(EveryField),
        updateentity({.entity = 1, .frame = 4, .origin_x = 800, .angles_1 = 2, .origin_y = -96, .angles_2 = 64,
                      .origin_z = 192}),
        updateentity({.entity = 300, .modelindex = 3, .colormap = 1, .skin = 2, .effects = 8, .origin_x = 40}),
        sound({.vol = 200, .attenuation = 64, .channel = 2, .entity = 5, .soundnum = 2, .origin = {8, 16, 24}}),
        sound(1, 1),
        temp_entity(3, Coords{80, 96, 8}),
        temp_entity(5, 7, Coords{0, 0, 0}, Coords{64, 64, 64}),
        // Kinds 12 and 13 carry raw bytes in protocol 15.
        temp_entity(12, Bytes{1, 2, 3, 4, 5, 6, 7, 8}),
        temp_entity(13, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}),
        particle({16, 16, 16}, 1, -1, 2, 20, 73),
        damage(3, 10, {24, 48, 8}),
        setangle(0, 64, 0),
        setview(1),
        updatestat(3, 25),
        stopsound(0x0012),
        updatecolors(0, 0x4d),
        updatefrags(0, 3),
        spawnstaticsound({48, 48, 48}, 4, 255, 64),
        spawnstatic({.modelindex = 2, .origin = {8, 8, 8}}),
        spawnbinary(),
        lightstyle(0, "m"),
        setpause(1),
        setpause(0),
        killedmonster(),
        foundsecret(),
        nop(),
    });
}

// The same in a later protocol, with the layouts it changed and the fields it added.
Bytes playPayloadLater(const LaterProtocol& protocol) {
    return concat({
        time(3.25f),
        laterClientdata({.base = EveryField, .weaponmodel2 = 1, .armorvalue2 = 1, .currentammo2 = 1,
                         .ammo_shells2 = 1, .ammo_nails2 = 1, .ammo_rockets2 = 1, .ammo_cells2 = 1,
                         .weaponframe2 = 1, .weaponalpha = 128}),
        laterClientdata({.base = {.flags = CdWeaponModel, .weaponmodel = 44}, .weaponmodel2 = 1}),
        laterUpdateentity(protocol, {.entity = 1, .frame = 4, .origin_x = 800, .angles_1 = 2, .origin_y = -96.5,
                                     .angles_2 = 64, .origin_z = 192}),
        laterUpdateentity(protocol, {.entity = 300, .modelindex = 3, .colormap = 1, .skin = 2, .effects = 8,
                                     .origin_x = 40, .alpha = 200, .scale = 16, .frame2 = 1, .modelindex2 = 1,
                                     .lerpfinish = 25}),
        // A fourth flags byte with a bit that adds no field.
        laterUpdateentity(protocol, {.entity = 2, .origin_z = 24, .extraFlags = 0x01000000}),
        laterUpdateentity(protocol, {.entity = 1, .origin_x = 100, .angles_2 = 64.5, .lerpfinish = 10}),
        laterSound(protocol, {.vol = 200, .attenuation = 64, .channel = 2, .entity = 5, .soundnum = 2,
                              .origin = {8, 16, 24}}),
        laterSound(protocol, {.channel = 3, .entity = 9000, .soundnum = 400, .largeEntity = true,
                              .largeSound = true, .origin = {-8, 0, 8}}),
        laterSound(protocol, {.entity = 1, .soundnum = 300, .largeSound = true}),
        laterSound(protocol, {.channel = 1, .entity = 12, .soundnum = 1, .largeEntity = true}),
        laterTempEntity(protocol, 3, {80, 96, 8}),
        laterTempEntity(protocol, 5, 7, {0, 0, 0}, {64, 64, 64}),
        laterTempEntity(protocol, 12, {32, 32, 32}, 16, 8),
        laterTempEntity(protocol, 13, 1, {8, 8, 8}, {-64, 64, 0}),
        laterParticle(protocol, {16, 16, 16}, 1, -1, 2, 20, 73),
        laterDamage(protocol, 3, 10, {24, 48, 8}),
        laterSetangle(protocol, {0, 64, 0}),
        setview(1),
        updatestat(3, 25),
        stopsound(0x0012),
        updatecolors(0, 0x4d),
        updatefrags(0, 3),
        lightstyle(0, "m"),
        setpause(1),
        setpause(0),
        killedmonster(),
        foundsecret(),
        nop(),
    });
}

Bytes playPayload(const LaterProtocol& protocol) {
    return isLater(protocol) ? playPayloadLater(protocol) : playPayload15();
}

Bytes textPayload() {
    return concat({
        print("\x02" "\nVERSION 1.00 fuzz server\n"),
        print("player picked up the Shotgun\n"),
        centerprint("<tag>"),
        centerprint("tagged text"),
        centerprint("</tag>"),
        centerprint("Grenade 3"),
        stufftext("bf\n"),
        stufftext("v_cshift 0 0 0 0\n"),
        updatename(0, "player"),
        cdtrack(2, 2),
    });
}

Bytes endPayload() {
    return concat({time(9.5f), intermission(), finale("The end.\n"), id34({'x', 'y'}), sellscreen(), disconnect()});
}

// Protocol 15 steps over an id without a layout; the later protocols take the rest of the block raw.
Bytes unknownIdsPayload(const LaterProtocol& protocol) {
    if (!isLater(protocol)) return concat({raw({50}), time(1.0f), raw({35, 127})});
    return concat({time(1.0f), localsound(0, 3), raw({50, 1, 2, 3}), time(2.0f)});
}

// A level of one protocol that hands over to another: the state changes in the middle of a payload.
Bytes switchPayload(const LaterProtocol& protocol, const LaterProtocol& next) {
    return concat({
        time(1.5f),
        playerUpdate(protocol, 4.0, 5.0, 6.0),
        laterServerinfo(next, "The Next Hall", LevelModels, LevelSounds),
        playerUpdate(next, -4.0, 50.0, 6.0),
        isLater(next) ? laterSound(next, {.entity = 1, .soundnum = 2, .origin = {8, 8, 8}}) : sound(2, 1),
        signonnum(1),
    });
}

// The payload seeds of one protocol; unknown_ids is the only one that is meant not to walk cleanly.
std::vector<Seed> payloadSeedsOf(const LaterProtocol& protocol, const LaterProtocol& next) {
    return {
        {"signon", signonPayload(protocol)},
        {"baseline", baselinePayload(protocol)},
        {"first_time", firstTimePayload(protocol)},
        {"play", playPayload(protocol)},
        {"later_ids", laterIdsPayload(protocol)},
        {"texts", textPayload()},
        {"end", endPayload()},
        {"switch_to_" + next.name, switchPayload(protocol, next)},
        {"unknown_ids", unknownIdsPayload(protocol)},
    };
}

// Says why a payload does not walk cleanly in the protocol, or nothing.
std::string walkProblem(const LaterProtocol& protocol, const Bytes& payload) {
    // The serverinfo block puts the walk in the protocol, as the selector byte puts the harnesses.
    Bytes demo = demoFile({block({laterServerinfo(protocol, "", {}, {})}), block({payload})});
    WalkReport report = walkDemo(demo);
    return report.clean ? std::string() : report.problem;
}

// ---- Payloads with the extension prefix.

Bytes pextTime(const PextProtocol& protocol, float seconds) {
    return protocol.predictionInfo() ? timeWithAck(seconds, 2) : time(seconds);
}

// The player moved to a place in map units.
DeltaUpdate pextPlayer(double x, double y, double z, bool reset = false) {
    return {.entity = 1, .delta = {.reset = reset, .frame = 3, .originXY = {{x * 8, y * 8}}, .originZ = z * 8}};
}

Bytes pextSignonPayload(const PextProtocol& protocol) {
    return concat({
        stufftext("cmd pext\n"),
        pextServerinfo(protocol, "A Short Hall", LevelModels, LevelSounds),
        cdtrack(2, 2),
        signonnum(1),
    });
}

Bytes pextBaselinePayload(const PextProtocol& protocol) {
    return concat({
        spawnbaseline3(protocol, 1, {.frame = 0, .originXY = {{80, 160}}, .originZ = 24, .model = 2, .colormap = 1}),
        spawnbaseline3(protocol, 40000, {.wideNumbers = true, .frame = 300, .model = 3, .skin = 2, .scale = 16,
                                         .colorTint = {{32, 32, 32}}}),
        spawnstatic3(protocol, {.originXY = {{16, 16}}, .originZ = 16, .anglesXZ = {{0, 0}}, .angleY = 90, .model = 3}),
        laterSpawnstaticsound(protocol.base, {48, 48, 48}, 2, 255, 64),
        precache(0, 5, "progs/extra.mdl"),
        precache(2, 300, "misc/extra.wav"),
        signonnum(2),
    });
}

Bytes pextFirstTimePayload(const PextProtocol& protocol) {
    return concat({
        updatestat(15, ItemShotgun | ItemShells | ItemAxe),
        updatestatbyte(0, 100),
        updatestatbyte(2, 3),
        updatestatfloat(6, 25.5f),
        updatestatstring(40, "a text"),
        updateentities(protocol, 1.4f, {removal(0), pextPlayer(10, 20, 3, true)}, 1),
        signonnum(3),
    });
}

// Every part a delta may carry; the prediction block in the form the protocol gives it.
Delta everyPart(const PextProtocol& protocol) {
    Prediction prediction{.forward = 320, .side = -100, .up = 0, .moveType = 3, .velocityXY = {{-80, 16}},
                          .velocityZ = 200, .age = 12};
    if (protocol.predictionInfo()) {
        prediction.viewAnglesXZ = {{100, -200}};
        prediction.viewAngleY = 300;
    } else {
        prediction.weaponFrame = Bytes{0x85, 1};
    }
    const bool encodedSolid = (protocol.set2 & PextSolidEncoding) != 0;
    return {.reset = true, .frame = 4, .originXY = {{80, -8}}, .originZ = 4, .anglesXZ = {{90, -45}}, .angleY = 180,
            .effects = 70000, .effectsBytes = 4, .prediction = prediction, .model = 2, .skin = 0, .colormap = 1,
            .solid = encodedSolid ? Bytes{16, 1, 2} : Bytes{1, 2}, .entityFlags = 128, .alpha = 255, .scale = 16,
            .bones = Bytes{0xC0, 1, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 5, 0x34, 0x12}, .drawFlags = Bytes{7, 200},
            .tag = {{40000, 2}}, .light = Bytes{1, 0, 2, 0, 3, 0, 4, 0, 5, 6}, .trail = 10, .emit = 20,
            .colorTint = {{32, 32, 32}}, .glow = {{1, 2, 3, 4, 5}}, .fatness = 9, .model2 = 1, .gravityDir = {{0, 255}}};
}

Bytes pextPlayPayload(const PextProtocol& protocol) {
    std::vector<Bytes> parts = {
        updatestatbyte(0, 90),
        updateentities(protocol, 3.25f,
                       {pextPlayer(100, -12, 24), {.entity = 300, .delta = everyPart(protocol)}, removal(20000),
                        {.entity = 70000, .delta = {.effects = 300, .effectsBytes = 2}},
                        {.entity = 5, .delta = {.wideNumbers = true, .model = 300, .skin = 2, .model2 = 400}}},
                       3),
        updateentities(protocol, 3.25f, {{.entity = 6, .delta = {.anglesXZ = {{10, 20}}, .prediction = Prediction{}}}}, 3),
        pextSound(protocol, {.vol = 200, .attenuation = 64, .channel = 2, .entity = 5, .soundnum = 2, .origin = {8, 16, 24}}),
        pextSound(protocol, {.speed = 90, .timeOffset = -20, .velocity = {{1, -2, 3}}, .pitch = 110, .channel = 3,
                             .entity = 9000, .soundnum = 300, .largeEntity = true, .largeSound = true,
                             .extraFlags = 0x200 | 0x8000}),
        tempEntityBeam(protocol, 5, 7, {0, 0, 0}, {64, 64, 64}),
        tempEntityBeam(protocol, 13, 40000, {8, 8, 8}, {-64, 64, 0}),
        tempEntityPrecipitation(protocol, 55, {0, 0, 0}, {80, 80, 8}, {0, 0, -8}, 100, 7),
        laterTempEntity(protocol.base, 12, {32, 32, 32}, 16, 8),
        trailparticles(protocol, 5, 12, {8, 0, 0}, {16, 0, 0}),
        pointparticles(protocol, 3, {0, 0, 8}, {0, 0, 80}, 20),
        pointparticles1(protocol, 4, {8, 8, 8}),
        laterDamage(protocol.base, 3, 10, {24, 48, 8}),
        laterParticle(protocol.base, {16, 16, 16}, 1, -1, 2, 20, 73),
        laterSetangle(protocol.base, {0, 64, 0}),
        updatestat(8, 300),
        updatestatfloat(0, 49.75f),
        setview(1),
        nop(),
    };
    if ((protocol.set2 & PextVoiceChat) != 0) parts.push_back(voicechat(1, 2, 3, {0xAB, 0x01}));
    if ((protocol.set2 & PextSetAngleDelta) != 0) parts.push_back(setangledelta(protocol, 90, 0, -45));
    return concat(parts);
}

Bytes pextEndPayload(const PextProtocol& protocol) {
    return concat({updateentities(protocol, 9.5f, {}, 4), intermission(), finale("The end.\n"), pextTime(protocol, 9.6f),
                   disconnect()});
}

// What has no layout: the rest of the block is taken raw.
Bytes pextUnknownPayload(const PextProtocol& protocol) {
    return concat({updateentities(protocol, 1.0f, {{.entity = 2, .delta = {.frame = 1, .extraFlags = 0x40000000}}}),
                   raw({58, 1, 2, 3})});
}

// A level with the prefix that hands over to one without it.
Bytes pextSwitchPayload(const PextProtocol& protocol, const LaterProtocol& next) {
    return concat({
        updateentities(protocol, 1.5f, {pextPlayer(4, 5, 6)}),
        laterServerinfo(next, "The Next Hall", LevelModels, LevelSounds),
        playerUpdate(next, -4.0, 50.0, 6.0),
        signonnum(1),
    });
}

std::vector<Seed> pextPayloadSeedsOf(const PextProtocol& protocol, const LaterProtocol& next) {
    return {
        {"signon", pextSignonPayload(protocol)},
        {"baseline", pextBaselinePayload(protocol)},
        {"first_time", pextFirstTimePayload(protocol)},
        {"play", pextPlayPayload(protocol)},
        {"texts", textPayload()},
        {"end", pextEndPayload(protocol)},
        {"switch_to_" + next.name, pextSwitchPayload(protocol, next)},
        {"unknown_ids", pextUnknownPayload(protocol)},
    };
}

std::string pextWalkProblem(const PextProtocol& protocol, const Bytes& payload) {
    WalkReport report = walkDemo(demoFile({block({pextServerinfo(protocol, "", {}, {})}), block({payload})}));
    return report.clean ? std::string() : report.problem;
}

bool pextPayloadSeeds(std::vector<Seed>& seeds) {
    for (const PextProtocol* protocol : PextSeedProtocols) {
        for (Seed& seed : pextPayloadSeedsOf(*protocol, Protocol666)) {
            if (seed.name != "unknown_ids") {
                std::string problem = pextWalkProblem(*protocol, seed.bytes);
                if (!problem.empty()) {
                    std::fprintf(stderr, "make_fuzz_seeds: %s_%s does not walk: %s\n", protocol->name.c_str(),
                                 seed.name.c_str(), problem.c_str());
                    return false;
                }
            }
            seeds.push_back({protocol->name + "_" + seed.name, behind(selectorOf(*protocol), seed.bytes)});
        }
    }
    return true;
}

// A short level recorded with the prefix: its sign-on, play with deltas and stats, the end.
std::vector<Block> pextLevel(const PextProtocol& protocol) {
    std::vector<Block> blocks = {
        block({pextSignonPayload(protocol)}),
        block({pextBaselinePayload(protocol)}),
        block({pextFirstTimePayload(protocol)}, {0.0f, 90.0f, 0.0f}),
    };
    for (int step = 1; step <= 4; ++step) {
        const float seconds = 1.4f + 0.5f * static_cast<float>(step);
        blocks.push_back(block({updatestatbyte(0, static_cast<uint8_t>(90 - 10 * step)),
                                laterDamage(protocol.base, 2, 8, inMapUnits(10.0, 20.0 + step, 3.0)),
                                updateentities(protocol, seconds,
                                               {pextPlayer(10.0 + 20.0 * step, 20.0, 3.0),
                                                {.entity = 2, .delta = {.originXY = {{4096, 128.0 * step}}}}},
                                               static_cast<uint16_t>(step))},
                               {0.0f, 90.0f + static_cast<float>(step), 0.0f}));
    }
    blocks.push_back(block({pextPlayPayload(protocol)}, {0.0f, 45.0f, 0.0f}));
    blocks.push_back(block({textPayload()}));
    blocks.push_back(block({pextEndPayload(protocol)}, {0.0f, 90.0f, 0.0f}));
    return blocks;
}

bool payloadSeeds(std::vector<Seed>& seeds) {
    const size_t count = std::size(SeedProtocols);
    for (size_t i = 0; i < count; ++i) {
        const LaterProtocol& protocol = *SeedProtocols[i];
        for (Seed& seed : payloadSeedsOf(protocol, *SeedProtocols[(i + 1) % count])) {
            if (seed.name != "unknown_ids") {
                std::string problem = walkProblem(protocol, seed.bytes);
                if (!problem.empty()) {
                    std::fprintf(stderr, "make_fuzz_seeds: %s_%s does not walk: %s\n", protocol.name.c_str(),
                                 seed.name.c_str(), problem.c_str());
                    return false;
                }
            }
            seeds.push_back({protocol.name + "_" + seed.name, behind(selectorOf(protocol), seed.bytes)});
        }
    }
    return true;
}

// ---- Demo files.

// The first blocks of the example demo (sign-on and the start of play) and its last ones.
Bytes sampleOpening() {
    std::vector<Block> blocks = readBlocks(sampleDemo());
    blocks.resize(std::min<size_t>(blocks.size(), 10));
    return demoFile("-1", blocks);
}

Bytes sampleEnding() {
    std::vector<Block> blocks = readBlocks(sampleDemo());
    std::vector<Block> kept(blocks.begin(), blocks.begin() + std::min<size_t>(blocks.size(), 3));
    size_t from = blocks.size() > 12 ? blocks.size() - 12 : 0;
    kept.insert(kept.end(), blocks.begin() + static_cast<long>(from), blocks.end());
    return demoFile("-1", kept);
}

// A short level recorded in a later protocol: its sign-on, a few seconds of play with the
// player's state and the later layouts, the end of the level and a disconnect.
std::vector<Block> laterLevel(const LaterProtocol& protocol) {
    ClientData player{.flags = CdWeaponModel | CdArmorValue, .armorvalue = 50, .weaponmodel = 3, .health = 90};
    std::vector<Block> blocks = {
        block({signonPayload(protocol)}),
        block({baselinePayload(protocol)}),
        block({firstTimePayload(protocol)}, {0.0f, 90.0f, 0.0f}),
    };
    for (int step = 1; step <= 4; ++step) {
        player.health = static_cast<int16_t>(90 - 10 * step);
        blocks.push_back(block({time(1.4f + 0.5f * static_cast<float>(step)),
                                laterClientdata({.base = player, .weaponmodel2 = 1}),
                                playerUpdate(protocol, 10.0 + 20.0 * step, 20.0, 3.0),
                                laterUpdateentity(protocol, {.entity = 2, .origin_x = 512, .origin_y = 128.0 * step}),
                                laterDamage(protocol, 2, 8, inMapUnits(10.0, 20.0 + step, 3.0))},
                               {0.0f, 90.0f + static_cast<float>(step), 0.0f}));
    }
    blocks.push_back(block({playPayload(protocol)}, {0.0f, 45.0f, 0.0f}));
    blocks.push_back(block({laterIdsPayload(protocol)}));
    blocks.push_back(block({textPayload()}));
    blocks.push_back(block({endPayload()}, {0.0f, 90.0f, 0.0f}));
    return blocks;
}

bool demoSeeds(std::vector<Seed>& seeds) {
    std::vector<Block> level = shortLevel("e1m1");
    std::vector<Block> rich = level;
    rich.insert(rich.end() - 1, {block({playPayload15()}, {0.0f, 45.0f, 0.0f}), block({textPayload()}),
                                 block({endPayload()}, {0.0f, 90.0f, 0.0f})});
    std::vector<std::pair<std::string, Bytes>> demos = {{"level", demoFile("-1", level)},
                                                        {"rich", demoFile("-1", rich)}};
    for (const LaterProtocol* protocol : LaterSeedProtocols) {
        demos.push_back({protocol->name + "_level", demoFile("-1", laterLevel(*protocol))});
    }
    // A protocol-15 level, then a 999 one in the same file: the pass switches at the serverinfo.
    std::vector<Block> mixed(level.begin(), level.end() - 1);
    std::vector<Block> next = laterLevel(Protocol999Flags10);
    mixed.insert(mixed.end(), next.begin(), next.end());
    demos.push_back({"p15_then_" + Protocol999Flags10.name, demoFile("-1", mixed)});
    for (const PextProtocol* protocol : {&PortA15, &PortB666, &PortA999}) {
        demos.push_back({protocol->name + "_level", demoFile("-1", pextLevel(*protocol))});
    }

    demos.push_back({"sample_opening", sampleOpening()});
    demos.push_back({"sample_ending", sampleEnding()});
    // Found by fuzzing: -o (switch set 3) lengthens a demo whose time runs back after the
    // intermission by one copy of its last block per tenth of a second, here a gigabyte; the
    // harness stops it at its bound on what a file may take.
    demos.push_back({"regression_fade_extension", demoFile({block({time(1.0e6f), intermission()}),
                                                            block({time(1.5f), print(std::string(100, 'x'))})})});

    // The harness picks its switch set from the first byte, modulo 8.
    const std::vector<int> everySet = {0, 1, 2, 3, 4, 5, 6, 7};
    for (const auto& [name, demo] : demos) {
        WalkReport report = walkDemo(demo);
        if (!report.clean) {
            std::fprintf(stderr, "make_fuzz_seeds: %s does not walk: %s\n", name.c_str(), report.problem.c_str());
            return false;
        }
        std::vector<int> sets = everySet;
        if (name.starts_with("sample_")) sets = {0, 1, 2, 3};
        if (name == "regression_fade_extension") sets = {3};
        for (int selector : sets) {
            seeds.push_back({name + "_" + std::to_string(selector), behind(static_cast<uint8_t>(selector), demo)});
        }
    }
    return true;
}

// The listings of the demos of the whole-pass seeds and of a demo of every protocol form, and
// two listings in layouts of their own: one message a line, and everything on one line.
bool listingSeeds(const std::vector<Seed>& demoSeeds, std::vector<Seed>& seeds) {
    std::vector<std::pair<std::string, Bytes>> demos;
    for (const Seed& seed : demoSeeds) {
        // One seed of each demo: the switch sets give the same demo behind other first bytes.
        if (seed.name.ends_with("_0") || seed.name.starts_with("regression_")) {
            demos.push_back({seed.name.substr(0, seed.name.rfind('_')), Bytes(seed.bytes.begin() + 1, seed.bytes.end())});
        }
    }
    for (const LaterProtocol& form : everyProtocolForm()) demos.push_back({"canonical_" + form.name, canonicalDemo(form)});
    for (const PextProtocol& form : everyPextForm()) demos.push_back({"canonical_" + form.name, pextCanonicalDemo(form)});
    for (const auto& [name, demo] : demos) {
        std::string listing;
        if (!vistrim::fuzz::listDemo(demo.data(), demo.size(), listing)) {
            std::fprintf(stderr, "make_fuzz_seeds: %s does not list\n", name.c_str());
            return false;
        }
        seeds.push_back({name, Bytes(listing.begin(), listing.end())});
    }
    const std::string freeForm =
        "track \"-1\\n\" ; block{camera 0 90 0;serverinfo{multi 0;maxclients 1;serverversion 666;sounds \"a.wav\";\n"
        "models\n\"maps/a.bsp\"\t\"progs/b.mdl\";mapname \"Hall\";}\ttime 1:1.5m;\n\n"
        "  // a comment of its own\n"
        "updateentity\n{\nnew;angles_2 90;origin_x 8; modelindex 300;entity 1;lerpfinish 4;}"
        "unknown { id 0x22; data 0x41 0x00; } sound{entity 9000;channel 1;soundnum 300;origin 1 2 3;vol 0.5;} }";
    seeds.push_back({"free_form", Bytes(freeForm.begin(), freeForm.end())});
    return true;
}

// Empties the folder of files, then writes the seeds into it.
bool writeSeeds(const std::filesystem::path& folder, const std::vector<Seed>& seeds) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return false;
    }
    std::vector<std::filesystem::path> stale;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file()) stale.push_back(entry.path());
    }
    for (const std::filesystem::path& path : stale) {
        if (!std::filesystem::remove(path, error)) {
            std::fprintf(stderr, "make_fuzz_seeds: cannot delete %s: %s\n", path.c_str(), error.message().c_str());
            return false;
        }
    }
    for (const Seed& seed : seeds) {
        std::filesystem::path path = folder / seed.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds CORPUS_FOLDER\n");
        return 1;
    }
    std::vector<Seed> payloads;
    std::vector<Seed> demos;
    std::vector<Seed> listings;
    if (!payloadSeeds(payloads) || !pextPayloadSeeds(payloads) || !demoSeeds(demos) || !listingSeeds(demos, listings)) {
        return 1;
    }
    const std::filesystem::path root = argv[1];
    bool written = writeSeeds(root / "walk_payload_fuzz", payloads) && writeSeeds(root / "list_block_fuzz", payloads) &&
                   writeSeeds(root / "process_file_fuzz", demos) && writeSeeds(root / "compile_listing_fuzz", listings);
    return written ? 0 : 1;
}
