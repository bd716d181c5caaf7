#include "tests/support/compile_fixtures.h"

#include <limits>
#include <string>

#include "common/floats.h"

namespace vistrim::test {

namespace {

// clientdata flag 0x0200 brings no field, but every server sets it.
constexpr uint16_t CdItems = 0x0200;

// Protocols 666 and 999 are treated alike here; what differs between them, the coordinate and
// angle forms, is left to the encoders that take the protocol.
bool isLater(const LaterProtocol& protocol) { return protocol.version != 15; }

// Every byte that a string can hold, and the escapes of the listing among them.
std::string everyByte() {
    std::string text;
    // Starts at 1 because a zero byte ends a string in the demo. The counter is an int, as a
    // uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int byte = 1; byte < 256; ++byte) text += static_cast<char>(byte);
    return text + "\"quoted\" back\\slash\n";
}

// Messages refer to these names by number, so their order matters. Counted from 1, model 2 is *1,
// model 3 is progs/player.mdl and model 4 is progs/v_shot.mdl.
const std::vector<std::string> Models = {"maps/e1m1.bsp", "*1", "progs/player.mdl", "progs/v_shot.mdl",
                                         "progs/a name with spaces.mdl"};
// The sound messages below also use numbers far beyond these three names, up to 700, to fill a
// byte or to need a word.
const std::vector<std::string> Sounds = {"misc/talk.wav", "weapons/guncock.wav", "items/damage3.wav"};

// Takes no protocol: this level is the same in every demo. Its first three blocks each end with a
// sign-on stage, and the fourth is the only block of play.
std::vector<Block> firstLevel() {
    return {
        block({print("\x02" "\nVERSION 1.00 test server\n"),
               serverinfo(15, 8, 1, "The First Hall", Models, Sounds), cdtrack(2, 2), setview(1), signonnum(1)}),
        block({spawnbaseline(1, {.modelindex = 3, .colormap = 1, .origin = {80, 160, 24}, .angles = {0, 64, 0}}),
               spawnstatic({.modelindex = 2, .frame = 1, .origin = {-8, 8, 64}}), signonnum(2)}),
        block({time(1.4f), clientdata({.flags = CdItems}), signonnum(3)}, {0.0f, 90.0f, 0.0f}),
        block({time(1.5f), clientdata({.flags = CdItems | CdWeaponModel, .weaponmodel = 4}),
               updateentity({.entity = 1, .origin_x = 800, .angles_2 = 64})},
              {-12.345678f, 359.99997f, 0.5f}),
    };
}

// Sign-on of the level in the protocol, with the baselines and statics in each of their forms.
std::vector<Block> signon(const LaterProtocol& protocol) {
    std::vector<std::string> models = Models;
    // More than 255 models in the later protocols, so that model numbers take words.
    if (isLater(protocol)) {
        // Gives progs/extra1.mdl to progs/extra300.mdl. With the five names above that makes 305,
        // so the model numbers 300 and 301 used below have a name.
        for (const std::string& name : numberedNames("progs/extra", 300)) models.push_back(name + ".mdl");
    }
    const std::vector<Bytes> baselines = {
        laterSpawnbaseline(protocol, 1, {.modelindex = 3, .colormap = 1, .origin = {80, 160, 24}, .angles = {0, 64, 0}}),
        laterSpawnstatic(protocol, {.modelindex = 2, .frame = 1, .origin = {16, -16, 16}, .angles = {-32, 32, 127}}),
        laterSpawnstaticsound(protocol, {48, 48, 48}, 2, 255, 64),
        lightstyle(0, "m"),
        lightstyle(1, "mmnmmommommnonmmonqnmmo"),
    };
    std::vector<Bytes> later;
    if (isLater(protocol)) {
        // The large forms come both together and alone: model 300 with frame 260, model 301 with
        // frame 2, and model 2 with frame 300. The baseline of entity 2 has small numbers and is
        // there for its alpha.
        later = {
            spawnbaseline2(protocol, 300, {.modelindex = 300, .frame = 260, .colormap = 1, .skin = 2,
                                           .origin = {-80, 40, 8}, .angles = {1, -2, 3}, .largeModel = true,
                                           .largeFrame = true, .alpha = 128, .scale = 16}),
            spawnbaseline2(protocol, 2, {.modelindex = 3, .frame = 1, .origin = {8, 8, 8}, .alpha = 2}),
            laterSpawnstatic2(protocol, {.modelindex = 301, .frame = 2, .origin = {24, -24, 0}, .largeModel = true,
                                         .alpha = 64}),
            laterSpawnstatic2(protocol, {.modelindex = 2, .frame = 300, .origin = {1, 2, 3}, .largeFrame = true}),
            spawnstaticsound2(protocol, {-48, 48, 0}, 300, 200, 32),
        };
    }
    // The stage 2 message has to be the last of the block, after the extra forms, so the list is
    // put together in steps. In protocol 15 later is empty and adds nothing.
    std::vector<Bytes> second = baselines;
    second.insert(second.end(), later.begin(), later.end());
    second.push_back(signonnum(2));
    return {
        block({laterServerinfo(protocol, "The Second Hall", models, Sounds), version(protocol.version), cdtrack(3, 3),
               stufftext("fov 90\n"), setview(1), signonnum(1)}),
        block(second),
    };
}

// Every optional field is present. The items value has its top bit set, so it is negative as an
// int32_t, and the cast keeps its bits; 200 nails and 255 cells are above what a signed byte
// holds.
ClientData player(int16_t health) {
    return ClientData{.flags = CdItems | CdAllFields, .view_ofs_z = 22, .punchangle_x = -2, .angles_1 = 3,
                      .vel_x = 10, .angles_2 = -4, .vel_y = -10, .angles_3 = 1, .vel_z = 2,
                      .items = static_cast<int32_t>(0xF1FFF3FFu), .weaponframe = 2, .armorvalue = 150,
                      .weaponmodel = 3, .health = health, .currentammo = 25, .ammo_shells = 25, .ammo_nails = 200,
                      .ammo_rockets = 1, .ammo_cells = 255, .weapon = 128};
}

// The nine added fields hold 1 to 9, all different, so two that change places show up. If
// weaponmodel2 is the high byte, the weapon model is 256 + 3 = 259.
Bytes playerState(const LaterProtocol& protocol, int16_t health) {
    if (!isLater(protocol)) return clientdata(player(health));
    return laterClientdata({.base = player(health), .weaponmodel2 = 1, .armorvalue2 = 2, .currentammo2 = 3,
                            .ammo_shells2 = 4, .ammo_nails2 = 5, .ammo_rockets2 = 6, .ammo_cells2 = 7,
                            .weaponframe2 = 8, .weaponalpha = 9});
}

// Every message of play in the protocol's forms.
std::vector<Bytes> play(const LaterProtocol& protocol) {
    // Holds values at the edges of their fields. Entity 8191 on channel 7 packs to 8191 * 8 + 7 =
    // 65535, the largest word; entity 255 is the last that fits a byte, and entity 2 has no field
    // set at all. The lowest stat is written as a subtraction because 2147483648 does not fit an
    // int.
    std::vector<Bytes> messages = {
        time(3.25f),
        playerState(protocol, 87),
        clientdata({.flags = CdItems, .items = 0, .health = -5, .weapon = 0}),
        laterUpdateentity(protocol, {.entity = 1, .frame = 4, .origin_x = 800, .angles_1 = 2, .origin_y = -96,
                                     .angles_2 = 64, .origin_z = 192}),
        laterUpdateentity(protocol, {.entity = 300, .modelindex = 3, .colormap = 1, .skin = 2, .effects = 8,
                                     .origin_x = 40, .extraFlags = 0x0020}),
        laterUpdateentity(protocol, {.entity = 2}),
        laterUpdateentity(protocol, {.entity = 255, .angles_3 = -128}),
        laterSound(protocol, {.vol = 200, .attenuation = 64, .channel = 2, .entity = 5, .soundnum = 2,
                              .origin = {8, 16, 24}}),
        laterSound(protocol, {.channel = 7, .entity = 8191, .soundnum = 255}),
        laterTempEntity(protocol, 3, {80, 96, 8}),
        laterTempEntity(protocol, 5, 7, {0, 0, 0}, {64, 64, 64}),
        laterTempEntity(protocol, 9, 600, {-8, 0, 8}, {8, 0, -8}),
        laterParticle(protocol, {16, 16, 16}, 1, -128, 127, 255, 73),
        laterDamage(protocol, 3, 10, {24, 48, 8}),
        laterSetangle(protocol, {0, 64, -128}),
        setview(1),
        updatestat(3, 25),
        updatestat(255, -2147483647 - 1),
        stopsound(0x0012),
        updatecolors(0, 0x4d),
        updatefrags(0, -3),
        setpause(1),
        setpause(0),
        killedmonster(),
        foundsecret(),
        spawnbinary(),
        nop(),
        bad(),
        skybox("unit1_"),
        bonusflash(),
        fog(40, 10, 20, 255, -250),
        achievement("ACH_COMPLETE_E1M1"),
        localsound(0, 2),
    };
    if (!isLater(protocol)) {
        // Kinds 12 and 13 carry raw bytes in protocol 15.
        messages.push_back(temp_entity(12, Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
        // 14 bytes, as long as an entity word and two positions of three shorts each.
        messages.push_back(temp_entity(13, Bytes{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 255}));
        return messages;
    }
    // Channel 8 does not fit three bits and entity 9000 is above 8191, so both need largeEntity;
    // sounds 300 and 400 need largeSound. Model 44 with a second byte of 1 stands for 256 + 44 =
    // 300.
    const std::vector<Bytes> laterOnly = {
        laterUpdateentity(protocol, {.entity = 301, .modelindex = 44, .frame = 1, .origin_x = -800, .angles_1 = 2.5,
                                     .alpha = 200, .scale = 16, .frame2 = 1, .modelindex2 = 1, .lerpfinish = 25}),
        laterUpdateentity(protocol, {.entity = 3, .origin_z = 24, .lerpfinish = 0}),
        laterSound(protocol, {.channel = 3, .entity = 9000, .soundnum = 400, .largeEntity = true, .largeSound = true,
                              .origin = {-8, 0, 8}}),
        laterSound(protocol, {.channel = 8, .entity = 12, .soundnum = 1, .largeEntity = true}),
        laterSound(protocol, {.entity = 1, .soundnum = 300, .largeSound = true}),
        laterTempEntity(protocol, 12, {32, 32, 32}, 16, 8),
        laterTempEntity(protocol, 13, 1, {8, 8, 8}, {-64, 64, 0}),
        localsound(0x10, 700),
        laterClientdata({.base = {.flags = CdItems | CdWeaponModel, .weaponmodel = 44}, .weaponmodel2 = 1}),
    };
    messages.insert(messages.end(), laterOnly.begin(), laterOnly.end());
    return messages;
}

// Camera angles that the listing shows with all their digits.
const std::array<float, 3> Cameras[] = {
    {0.0f, 90.0f, 0.0f},
    {-179.99998f, 1234.5678f, 0.25f},
    {0.5f, -0.75f, 12345678.0f},
    {floatFromBits(0x7FC00000u), floatFromBits(0xFFC00000u), std::numeric_limits<float>::infinity()},
    {-std::numeric_limits<float>::infinity(), 1.0e12f, 0.123456791f},
};

}  // namespace

const std::vector<LaterProtocol>& everyProtocolForm() {
    // The lambda runs once, on the first call, and the list then lives until the program ends, so
    // callers may keep references into it.
    static const std::vector<LaterProtocol> forms = [] {
        std::vector<LaterProtocol> all = {Protocol15, Protocol666};
        // Each coordinate flag is combined with each angle flag, which gives 4 * 3 = 12 forms
        // after the two fixed ones. For example, 24bit with short is 0x08 | 0x02 = 0x0A, named
        // p999_24bit_coords_short_angles.
        const std::pair<const char*, uint32_t> coords[] = {{"short", 0}, {"24bit", 0x08}, {"long", 0x80}, {"float", 0x10}};
        const std::pair<const char*, uint32_t> angles[] = {{"byte", 0}, {"short", 0x02}, {"float", 0x04}};
        for (const auto& [coordName, coordFlag] : coords) {
            for (const auto& [angleName, angleFlag] : angles) {
                all.push_back({std::string("p999_") + coordName + "_coords_" + angleName + "_angles", 999,
                               coordFlag | angleFlag});
            }
        }
        return all;
    }();
    return forms;
}

Bytes canonicalDemo(const LaterProtocol& protocol) {
    std::vector<Block> blocks = firstLevel();
    for (const Block& signonBlock : signon(protocol)) blocks.push_back(signonBlock);
    // Completes the sign-on of the second level; signon stops at stage 2.
    blocks.push_back(block({time(5.0f), playerState(protocol, 100), signonnum(3)}));
    // One block for each camera. The times run from 5.5 to 9.5 and the health from 90 down to 86,
    // so no two of these blocks are alike.
    for (size_t i = 0; i < std::size(Cameras); ++i) {
        blocks.push_back(block({time(5.5f + static_cast<float>(i)), playerState(protocol, static_cast<int16_t>(90 - i))},
                               Cameras[i]));
    }
    // The first message of play sets the time to 3.25, so the clock steps back here from 9.5.
    blocks.push_back(block(play(protocol), {0.0f, 45.0f, 0.0f}));
    blocks.push_back(block({print(everyByte()), centerprint("tagged\ttext"), stufftext("bf\n"),
                            updatename(0, "pl\"ay\\er"), finale("")}));
    // A block without messages is only its 16-byte header, with length 0.
    blocks.push_back(block({}));
    // 3725.5 seconds is 1 hour, 2 minutes and 5.5 seconds, so the time has an hour part. The
    // message with id 34 comes with a body and with none.
    blocks.push_back(block({time(3725.5f), intermission(), finale("The end.\n"), id34({'x', 'y'}), id34({}),
                            sellscreen(), disconnect()},
                           {0.0f, 90.0f, 0.0f}));
    return demoFile("-1", blocks);
}

const std::vector<PextProtocol>& everyPextForm() {
    static const std::vector<PextProtocol> forms = {
        PortA15, PortB666, PortA999, DeltasOnly999, EveryBit999,
        PextProtocol{"deltas_15", Protocol15, 0, PextDeltas | PextSolidEncoding},
    };
    return forms;
}

namespace {

// A delta with every part, in eighths of a unit and degrees; numbers above a byte.
Delta everyPart(const PextProtocol& protocol) {
    const bool encodedSolid = (protocol.set2 & PextSolidEncoding) != 0;
    return Delta{
        .reset = true,
        .wideNumbers = true,
        .frame = 300,
        .originXY = {{-8, 32000}},
        .originZ = 12,
        .anglesXZ = {{90, -45}},
        .angleY = -180,
        .effects = 0x12345678,
        .effectsBytes = 4,
        .model = 2,
        .skin = 256,
        .colormap = 3,
        .solid = encodedSolid ? Bytes{32, 1, 2, 3, 4} : Bytes{0x10, 0x20},
        .entityFlags = 5,
        .alpha = 255,
        .scale = 16,
        .bones = Bytes{0xC0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x7F, 9, 0x34, 0x12},
        .drawFlags = Bytes{0x0F, 200},
        .tag = {{70000, 3}},
        .light = Bytes{1, 0, 2, 0, 3, 0, 4, 1, 5, 6},
        .trail = 0x1234,
        .emit = 0xFFFF,
        .colorTint = {{1, 2, 3}},
        .glow = {{4, 5, 6, 7, 8}},
        .fatness = 9,
        .model2 = 1000,
        .gravityDir = {{10, 11}},
    };
}

// The prediction block: the movement, with prediction info the view angles (beside the delta's
// own angles), without it the weapon frame of one byte or two.
Prediction predictionOf(const PextProtocol& protocol, bool withAngles, bool longFrame) {
    Prediction prediction{.forward = 320, .side = -320, .up = 0, .moveType = 3, .velocityXY = {{-800, 1600}},
                          .velocityZ = -2400, .age = 7};
    if (protocol.predictionInfo()) {
        if (!withAngles) return prediction;
        prediction.viewAnglesXZ = {{-1000, 16384}};
        prediction.viewAngleY = -32768;
    } else {
        prediction.weaponFrame = longFrame ? Bytes{0xAC, 0x02} : Bytes{0x7F};
    }
    return prediction;
}

}  // namespace

Bytes pextCanonicalDemo(const PextProtocol& protocol) {
    const bool encodedSolid = (protocol.set2 & PextSolidEncoding) != 0;
    const float ackTime = 1.5f;
    std::vector<Block> blocks = {
        block({stufftext("cmd pext\n")}),
        block({pextServerinfo(protocol, "The Prefix Hall", Models, Sounds), signonnum(1)}),
        block({spawnbaseline3(protocol, 1, {.frame = 4, .originXY = {{80, 160}}, .originZ = 24, .angleY = 90, .model = 3}),
               spawnbaseline3(protocol, 40000, everyPart(protocol)), spawnbaseline3(protocol, 2, {}),
               spawnstatic3(protocol, {.effects = 300, .effectsBytes = 2, .alpha = 128, .scale = 32,
                                       .colorTint = {{255, 0, 128}}}),
               spawnstatic3(protocol, {.solid = encodedSolid ? Bytes{2} : Bytes{0, 0}, .drawFlags = Bytes{3}}),
               spawnstatic3(protocol, {.solid = encodedSolid ? Bytes{16, 0xFF, 0xFF} : Bytes{1, 2}, .trail = 5}),
               lightstyle(0, "m"), precache(0, 300, "progs/late.mdl"), precache(1, 0x3FFF, "te_particles"),
               precache(2, 1, "misc/late.wav"), precache(3, 0, ""), signonnum(2)}),
        block({updatestat(3, -1), updatestatbyte(0, 100), updatestatbyte(6, 255), updatestatfloat(8, 0.5f),
               updatestatfloat(9, -12.25f), updatestatstring(40, "a \"stat\" text"), signonnum(3)}),
    };
    // The time, then the entries of every kind: the player with its prediction block, entity 0
    // in its long form, large numbers, removals, the removal of every entity.
    std::vector<Bytes> play;
    if (protocol.predictionInfo()) {
        play.push_back(timeWithAck(ackTime, 17));
    } else {
        play.push_back(time(ackTime));
    }
    play.push_back(updateentities(
        protocol, ackTime,
        {{.entity = 1, .delta = {.originXY = {{88, 160}}, .anglesXZ = {{10, 0}}, .angleY = 90,
                                  .prediction = predictionOf(protocol, true, true)}},
         {.entity = 0, .delta = {.frame = 1}, .longForm = true},
         {.entity = 20000, .delta = everyPart(protocol)},
         {.entity = 0x3FFFFF, .delta = {.effects = 1000, .effectsBytes = 2, .tag = {{5, 0}}, .trail = 0x7FFF}},
         {.entity = 7, .delta = {.prediction = predictionOf(protocol, false, false)}},
         removal(5), removal(30000), removal(0)},
        21));
    play.push_back(updateentities(protocol, 1.6f, {}, 22));
    blocks.push_back(block(play, {0.0f, 90.0f, 0.0f}));
    const Position start{8, 16, -24};
    const Position end{800, -1600, 2400};
    std::vector<Bytes> effects = {
        pextSound(protocol, {.vol = 200, .attenuation = 32, .speed = 90, .timeOffset = -20, .velocity = {{1, -2, 3}},
                             .pitch = 0xFFFF, .channel = 7, .entity = 40000, .soundnum = 300, .largeEntity = true,
                             .largeSound = true, .origin = start, .extraFlags = 0x200 | 0x400 | 0x2000 | 0x4000 | 0x8000}),
        pextSound(protocol, {.channel = 1, .entity = 1, .soundnum = 2, .origin = end}),
        pextSound(protocol, {.timeOffset = 5, .channel = 2, .entity = 8191, .soundnum = 255}),
        tempEntityBeam(protocol, 5, 1, start, end),
        tempEntityBeam(protocol, 13, 40000, end, start),
        tempEntityPrecipitation(protocol, 55, start, end, {0, 0, -8}, 100, 15),
        tempEntityPrecipitation(protocol, 56, end, start, {8, 8, 8}, 0, 0),
        trailparticles(protocol, -1, 300, start, end),
        pointparticles(protocol, 2, start, end, -5),
        pointparticles1(protocol, 32767, end),
    };
    if ((protocol.set2 & PextVoiceChat) != 0) effects.push_back(voicechat(1, 2, 3, {0, 0x7F, 0x80, 0xFF}));
    if ((protocol.set2 & PextSetAngleDelta) != 0) effects.push_back(setangledelta(protocol, 90, -45, 0));
    blocks.push_back(block(effects));
    // A message without a layout takes the rest of its block.
    blocks.push_back(block({updatestatbyte(1, 2), raw({58, 1, 2, 3, 0, 0x80})}));
    blocks.push_back(block({disconnect()}));
    return demoFile("-1", blocks);
}

}  // namespace vistrim::test
