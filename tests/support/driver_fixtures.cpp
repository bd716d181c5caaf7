/*
 * Builds the small demos that end-to-end tests run vistrim on, and checks what such a run printed.
 * A demo starts as a list of Blocks made with the encoders of demo_builder.h, and demoFile turns
 * the list into bytes; withNop first goes the other way, through readBlocks. The two expect
 * functions compare the exit status and both output streams exactly, so one stray byte fails the
 * test.
 */
#include "tests/support/driver_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vistrim::test {

Block nopBlock() { return block({nop()}); }

std::vector<Block> withNopFirst(std::vector<Block> blocks) {
    blocks.insert(blocks.begin(), nopBlock());
    return blocks;
}

// The header line of `demo` is not carried over: `header` takes its place, so a demo with a header
// line other than "-1" needs it passed here.
Bytes withNop(const Bytes& demo, const std::string& header) { return demoFile(header, withNopFirst(readBlocks(demo))); }

Block disconnectBlock(std::array<float, 3> viewAngles) { return block({disconnect()}, viewAngles); }

std::vector<Block> shortLevel(const std::string& mapName, float startTime) {
    const std::vector<std::string> models = {"maps/" + mapName + ".bsp", "progs/player.mdl", "progs/v_shot.mdl"};
    const std::vector<std::string> sounds = {"misc/talk.wav", "weapons/guncock.wav"};
    // clientdata leaves out weaponmodel unless its flag is set. Model numbers count from 1, so 3
    // is progs/v_shot.mdl and the 2 in the baseline below is progs/player.mdl.
    ClientData player{.flags = CdWeaponModel, .weaponmodel = 3};
    // The disconnect must stay in the last block, because largeLevelDemo inserts its own blocks
    // just ahead of that one.
    return {
        block({serverinfo(15, 1, 0, "A Short Hall", models, sounds), signonnum(1)}),
        block({spawnbaseline(1, {.modelindex = 2, .origin = {80, 160, 24}}), signonnum(2)}),
        block({time(startTime), clientdata(player), updateentity({.entity = 1, .origin_x = 80, .origin_y = 160}),
               signonnum(3)},
              {0.0f, 90.0f, 0.0f}),
        block({time(startTime + 0.1f), clientdata(player), updateentity({.entity = 1, .origin_x = 96})},
              {0.0f, 91.5f, 0.0f}),
        block({time(startTime + 0.2f), clientdata(player), print("player: bye\n")}, {1.0f, 93.0f, 0.0f}),
        block({time(startTime + 0.3f), disconnect()}, {1.0f, 94.5f, 0.0f}),
    };
}

Bytes shortLevelDemo(const std::string& mapName, float startTime) {
    return demoFile("-1", shortLevel(mapName, startTime));
}

// Relies on a nop being a single byte. The parentheses matter: braces would ask for a list of two
// elements.
Bytes nops(size_t count) { return Bytes(count, nop().front()); }

int permissionBits(const std::filesystem::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return -1;
    // Drops the file type but keeps the setuid, setgid and sticky bits: a regular file's 0100644
    // gives 0644.
    return static_cast<int>(info.st_mode & 07777);
}

// `outBefore` is compared as given, so it must already hold its line endings; only `message` goes
// through crlf.
void expectFatal(const RunResult& run, const std::string& message, const std::string& outBefore) {
    EXPECT_EQ(run.status, 1) << message;
    EXPECT_EQ(run.out, outBefore + crlf({"error: " + message}));
    EXPECT_EQ(run.err, crlf({message}));
}

void expectFileFailure(const RunResult& run, int status, const std::string& line, const std::string& outBefore) {
    EXPECT_EQ(run.status, status) << line;
    EXPECT_EQ(run.out, outBefore);
    EXPECT_EQ(run.err, crlf({line}));
}

std::string usageText() {
    return crlf({
    "vistrim [-{bcdegimnqrstTvw}] [-[from]:[to]] [-a[demo]] [-f[fps]] [-h[demo]]",
    "        [-o[sec]] [-p[demo]] [-u<color>] [-x<string>] [files [outfile]]",
    "",
    " -a: Insert demo.dem before disconnect  -b: Add bleeding to player model",
    " -c: Remove centerprinted messages      -d: Add a disconnect at the end",
    " -e: Remove entities during finale      -f: Set framerate to fps (default 20)",
    " -g: Remove grenade counter messages    -h: Insert demo.dem at start of files",
    " -i: Print impulses for RunTally        -m: Remove messages at top of screen",
    " -n: Add a nop block at the start       -o: Fade-out, cut intermission to sec",
    " -p: Add playdemo before disconnect     -q: Remove RunTally message",
    " -r: Add runes to player's inventory    -s: Print statistics and time",
    " -t: Centerprint time on every frame    -T: Centerprint blocknum and time",
    " -u: Change player's uniform to color   -v: Remove entities outside fov",
    " -w: Produce lmpc-style output          -x: Extract messages tagged by <string>",
    " -@: Fix demos for Reel Mixer           -[from]:[to]: Restrict output to range",
    "",
    "Wildcards in files are ok. Default is *.dem. Specifying outfile will only",
    "work if a single demo is given through `files'. If outfile is not given",
    "the input files will be changed. Multiple switches can be combined.",
});
}

}  // namespace vistrim::test
