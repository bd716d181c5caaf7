// Writes the seed corpora of the fuzz targets under the folder it is given (fuzz/corpus):
// walk_payload_fuzz/ and list_block_fuzz/ hold single payloads, process_file_fuzz/ whole
// demo files behind the byte that picks the harness's switch set. Every seed is valid,
// so that mutation starts from messages the walker takes in full.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/driver_fixtures.h"
#include "tests/support/sample_demo.h"

namespace {

using namespace vistrim::test;

struct Seed {
    std::string name;
    Bytes bytes;
};

// One payload of every kind of message the play of a level holds.
Bytes playPayload() {
    ClientData player{.flags = CdAllFields, .view_ofs_z = 22, .punchangle_x = -2, .angles_1 = 3, .vel_x = 10,
                      .angles_2 = -4, .vel_y = -10, .angles_3 = 1, .vel_z = 2, .items = ItemShotgun | ItemQuad,
                      .weaponframe = 2, .armorvalue = 50, .weaponmodel = 3, .health = 87};
    return concat({
        time(3.25f),
        clientdata(player),
        updateentity({.entity = 1, .frame = 4, .origin_x = 800, .angles_1 = 2, .origin_y = -96, .angles_2 = 64,
                      .origin_z = 192}),
        updateentity({.entity = 300, .modelindex = 3, .colormap = 1, .skin = 2, .effects = 8, .origin_x = 40}),
        sound({.vol = 200, .attenuation = 64, .channel = 2, .entity = 5, .soundnum = 2, .origin = {8, 16, 24}}),
        sound(1, 1),
        temp_entity(3, Coords{80, 96, 8}),
        temp_entity(5, 7, Coords{0, 0, 0}, Coords{64, 64, 64}),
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

std::vector<Seed> payloadSeeds() {
    std::vector<Block> level = shortLevel("e1m1");
    return {
        {"signon", level[0].payload},
        {"baseline", level[1].payload},
        {"first_time", level[2].payload},
        {"play", playPayload()},
        {"texts", textPayload()},
        {"end", endPayload()},
        {"unknown_ids", concat({raw({50}), time(1.0f), raw({35, 127})})},
    };
}

std::vector<Seed> demoSeeds() {
    std::vector<Block> level = shortLevel("e1m1");
    std::vector<Block> rich = level;
    rich.insert(rich.end() - 1, {block({playPayload()}, {0.0f, 45.0f, 0.0f}), block({textPayload()}),
                                 block({endPayload()}, {0.0f, 90.0f, 0.0f})});
    const Bytes levelDemo = demoFile("-1", level);
    const Bytes richDemo = demoFile("-1", rich);
    std::vector<Seed> seeds;
    // The harness picks its switch set from the first byte, modulo 8.
    for (int selector = 0; selector < 8; ++selector) {
        Bytes levelSeed{static_cast<uint8_t>(selector)};
        levelSeed.insert(levelSeed.end(), levelDemo.begin(), levelDemo.end());
        seeds.push_back({"level_" + std::to_string(selector), levelSeed});
        Bytes richSeed{static_cast<uint8_t>(selector)};
        richSeed.insert(richSeed.end(), richDemo.begin(), richDemo.end());
        seeds.push_back({"rich_" + std::to_string(selector), richSeed});
    }
    for (const auto& [name, demo] : {std::pair{"sample_opening", sampleOpening()}, std::pair{"sample_ending", sampleEnding()}}) {
        for (int selector : {0, 1, 2, 3}) {
            Bytes seed{static_cast<uint8_t>(selector)};
            seed.insert(seed.end(), demo.begin(), demo.end());
            seeds.push_back({std::string(name) + "_" + std::to_string(selector), seed});
        }
    }
    return seeds;
}

bool writeSeeds(const std::filesystem::path& folder, const std::vector<Seed>& seeds) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return false;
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
    const std::filesystem::path root = argv[1];
    bool written = writeSeeds(root / "walk_payload_fuzz", payloadSeeds()) &&
                   writeSeeds(root / "list_block_fuzz", payloadSeeds()) &&
                   writeSeeds(root / "process_file_fuzz", demoSeeds());
    return written ? 0 : 1;
}
