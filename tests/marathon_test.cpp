// Demos of several levels: the time of every level (--splits) and one demo per level
// (--split), on a built run through three levels, on small edge cases and on the real
// recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/level_parts.h"
#include "tests/support/demo_builder.h"
#include "tests/support/later_fixtures.h"
#include "tests/support/marathon_fixtures.h"
#include "tests/support/player_fixtures.h"
#include "tests/support/run_vistrim.h"
#include "tests/support/walk_check.h"

namespace vistrim::test {
namespace {

// ---- The names of the parts.

TEST(PartName, FollowsTheDemoTheLevelAndTheMap) {
    struct Case {
        const char* namedAfter;
        // Counted from 1. A number below 10 gets a leading zero, so 2 gives "02", while 100 keeps
        // its three digits.
        int level;
        const char* mapName;
        const char* expected;
    };
    // The expected names keep the folder, with either kind of slash, and drop one closing ".dem"
    // in any case: "a.dem.dem" keeps its first one, and ".demo" is no match and stays. In the map
    // name, letters, digits, "_" and "-" pass through and each other byte turns into one "_", so
    // "My map/1.x\xE9" gives "My_map_1_x_". An empty map name still leaves its dash.
    const Case cases[] = {
        {"run.dem", 2, "e1m2", "run-02-e1m2.dem"},
        {"demos/Run.DEM", 1, "e1m1", "demos/Run-01-e1m1.dem"},
        {"demos\\run.dem", 12, "dm6", "demos\\run-12-dm6.dem"},
        {"run.dem", 100, "e1m1", "run-100-e1m1.dem"},
        {"run", 3, "e1m3", "run-03-e1m3.dem"},
        {"run.demo", 3, "e1m3", "run.demo-03-e1m3.dem"},
        {"a.dem.dem", 1, "x", "a.dem-01-x.dem"},
        {"run.dem", 4, "lq_e1m4-b", "run-04-lq_e1m4-b.dem"},
        {"run.dem", 5, "My map/1.x\xE9", "run-05-My_map_1_x_.dem"},
        {"run.dem", 1, "", "run-01-.dem"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(partName(c.namedAfter, c.level, c.mapName), c.expected) << c.namedAfter << " " << c.mapName;
    }
}

// ---- --splits

class MarathonTest : public testing::TestWithParam<LaterProtocol> {
protected:
    // Runs before each test on a new fixture object, so a test may overwrite run.dem or add files
    // without touching the next one.
    void SetUp() override {
        input = demoFile(marathonBlocks(GetParam()));
        dir.writeFile("run.dem", input);
    }
    TempDir dir;
    // The bytes written as run.dem, kept to check that a run leaves its input as it was and to cut
    // the expected parts from.
    Bytes input;
};

TEST_P(MarathonTest, SplitsGiveEveryLevelItsTimeAndTheRunningTotal) {
    RunResult run = runVistrim(dir, {"--splits", "run.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = {"// processing run.dem"};
    for (const std::string& line : marathonSplitLines()) lines.push_back(line);
    std::string expected;
    for (const std::string& line : lines) expected += line + "\r\n";
    // The output is compared whole, line ends included, so an extra line or a bare line feed fails
    // here.
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(dir.readFile("run.dem"), input);
    // --splits only reports: no demo appears beside the input. tmp_err.$$$ stays in the folder
    // even after a run that succeeds.
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"run.dem", "tmp_err.$$$"}));
}

// A level's time is known only once the next level begins, so its split line comes after that
// level's map line.
TEST_P(MarathonTest, WithStatisticsEachLineFollowsTheMapLineOfTheNextLevel) {
    RunResult run = runVistrim(dir, {"-s", "--splits", "run.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> splits = marathonSplitLines();
    // splits[0] follows "< e1m2 >" and splits[1] follows "< e1m3 >". No level comes after the
    // third, so splits[2] follows at once and stands before the End block.
    std::string expected = crlf({"// processing run.dem", "< e1m1 >", "Start stats:", " Health:100 Armor:0",
                                 " Sh:25 Nl:0 Rk:0 Ce:0", " 2            ", " *            ", "< e1m2 >"}) +
                           splits[0] + "\r\n" + crlf({"< e1m3 >"}) + splits[1] + "\r\n" + splits[2] + "\r\n" +
                           crlf({"End:  (25.500)", " Health:80 Armor:0", " Sh:25 Nl:0 Rk:0 Ce:0", " 2            ",
                                 " *            "});
    EXPECT_EQ(run.out, expected);
}

// ---- --split

TEST_P(MarathonTest, SplitWritesEachLevelAsADemoOfItsOwn) {
    // A part left by an earlier run is replaced whole.
    dir.writeFile("run-02-e1m2.dem", Bytes(100000, 0xAB));
    RunResult run = runVistrim(dir, {"--split", "run.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The processing line has no "// " in front here, unlike the one that --splits prints.
    EXPECT_EQ(run.out, crlf({"processing run.dem", "writing to run-01-e1m1.dem", "writing to run-02-e1m2.dem",
                             "writing to run-03-e1m3.dem"}));
    EXPECT_EQ(dir.readFile("run.dem"), input);
    const std::vector<std::string> partNames = {"run-01-e1m1.dem", "run-02-e1m2.dem", "run-03-e1m3.dem"};
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{partNames[0], partNames[1], partNames[2], "run.dem",
                                                         "tmp_err.$$$"}));

    const DemoParts whole = demoParts(input);
    std::vector<Block> expected[3];
    // The expected parts are cut from the input's own blocks: a level runs from its start index up
    // to the start of the next one, and the third, which has no next, up to the end of the demo.
    for (size_t levelIndex = 0; levelIndex < 3; ++levelIndex) {
        size_t from = MarathonLevelStarts[levelIndex];
        size_t to = levelIndex + 1 < 3 ? MarathonLevelStarts[levelIndex + 1] : whole.blocks.size();
        expected[levelIndex].assign(whole.blocks.begin() + static_cast<std::ptrdiff_t>(from),
                                    whole.blocks.begin() + static_cast<std::ptrdiff_t>(to));
    }
    // The first two levels end with a reconnect, which gets a disconnect of the level's last camera.
    expected[0].push_back(addedDisconnect({13, 23, 0}));
    // The third level gets no such block here, because it must end just as the input does.
    expected[1].push_back(addedDisconnect({31, 41, 0}));

    for (size_t levelIndex = 0; levelIndex < 3; ++levelIndex) {
        SCOPED_TRACE(partNames[levelIndex]);
        const Bytes part = dir.readFile(partNames[levelIndex]);
        // The walk and the block comparison below would both show bytes left over from the old
        // file in the second part.
        WalkReport walk = walkDemo(part);
        EXPECT_TRUE(walk.clean) << walk.problem;
        const DemoParts parts = demoParts(part);
        EXPECT_EQ(parts.headerLine, whole.headerLine);
        EXPECT_EQ(parts.blocks, expected[levelIndex]);
        // Each part ends where its level does, as -s shows.
        RunResult stats = runVistrim(dir, {"-s", partNames[levelIndex]});
        EXPECT_EQ(stats.status, 0) << stats.err;
        const std::string split = marathonSplitLines()[levelIndex];
        // The blanks on both sides pin the match to the column of the level's own time. Without
        // the first, "9.500" would be found inside "19.500"; the second rules out the running
        // total, which ends the line.
        std::string endTime = " ";
        endTime += endTimeOf(stats.out);
        endTime += ' ';
        EXPECT_NE(split.find(endTime), std::string::npos) << split << "\n" << stats.out;
    }
}

// With -c every part loses its center prints, so the switch acts on all levels and not just on the
// first. The single serverinfo shows that each part still holds one level.
TEST_P(MarathonTest, TheOtherSwitchesActOnTheParts) {
    RunResult run = runVistrim(dir, {"--split", "-c", "run.dem"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.readFile("run.dem"), input);
    for (const char* name : {"run-01-e1m1.dem", "run-02-e1m2.dem", "run-03-e1m3.dem"}) {
        const std::vector<WalkedMessage> messages = walkMessages(dir.readFile(name));
        EXPECT_EQ(countOf(messages, IdCenterPrint), 0u) << name;
        EXPECT_EQ(countOf(messages, IdServerInfo), 1u) << name;
    }
}

// "out" has no ".dem" to drop, yet the parts get one. No file is made under the bare name "out".
TEST_P(MarathonTest, WithAnOutfileThePartsAreNamedAfterIt) {
    RunResult run = runVistrim(dir, {"--split", "run.dem", "out"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, crlf({"processing run.dem", "writing to out-01-e1m1.dem", "writing to out-02-e1m2.dem",
                             "writing to out-03-e1m3.dem"}));
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"out-01-e1m1.dem", "out-02-e1m2.dem", "out-03-e1m3.dem",
                                                         "run.dem", "tmp_err.$$$"}));
    EXPECT_EQ(dir.readFile("run.dem"), input);
}

TEST_P(MarathonTest, AFailureLeavesTheFinishedPartsAndTheInput) {
    // The third level's last block runs past its end.
    std::vector<Block> blocks = marathonBlocks(GetParam());
    // One byte less makes the block's last message incomplete. Blocks 0 to 12 stay whole, so the
    // failure comes only after two levels are written.
    blocks[13].payload.pop_back();
    const Bytes damaged = demoFile(blocks);
    dir.writeFile("run.dem", damaged);
    RunResult run = runVistrim(dir, {"--split", "run.dem"});
    EXPECT_EQ(run.status, 1);
    // The number counts from 0 through the whole input, not within the level: the block is the
    // fourth of its level but is reported as 13.
    EXPECT_EQ(run.err, crlf({"vistrim: run.dem: damaged block 13"}));
    // The level that fails gets no "writing to" line. The error takes its place and appears in
    // both the output and the error stream.
    EXPECT_EQ(run.out, crlf({"processing run.dem", "writing to run-01-e1m1.dem", "writing to run-02-e1m2.dem",
                             "error: vistrim: run.dem: damaged block 13"}));
    EXPECT_EQ(dir.fileNames(),
              (std::vector<std::string>{"run-01-e1m1.dem", "run-02-e1m2.dem", "run.dem", "tmp.$$$", "tmp_err.$$$"}));
    EXPECT_EQ(dir.readFile("run.dem"), damaged);
    // The part of the level that failed stays in the temporary output, as a rewrite's does.
    EXPECT_EQ(demoParts(dir.readFile("tmp.$$$")).blocks,
              std::vector<Block>(blocks.begin() + 10, blocks.begin() + 13));
    // A finished part is a complete demo already, so a later failure neither removes nor cuts it.
    EXPECT_TRUE(walkDemo(dir.readFile("run-02-e1m2.dem")).clean);
}

// Outfile "run", level 1 and map e1m1 give run-01-e1m1.dem, which is the input's own name. The run
// must refuse with status 1 and leave the file's bytes alone.
TEST_P(MarathonTest, APartNeverReplacesItsInput) {
    dir.writeFile("run-01-e1m1.dem", input);
    RunResult run = runVistrim(dir, {"--split", "run-01-e1m1.dem", "run"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, crlf({"vistrim: will not write a part over its input run-01-e1m1.dem"}));
    EXPECT_EQ(dir.readFile("run-01-e1m1.dem"), input);
}

// Each TEST_P above runs once per protocol. The parameter's name becomes the end of the test's
// name, so it must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(ThirdLevel, MarathonTest, testing::Values(Protocol666, Protocol999Flags82),
                         [](const testing::TestParamInfo<LaterProtocol>& info) { return info.param.name; });

// ---- Where a level starts and what its time is.

struct LevelCase {
    const char* name;
    std::vector<Block> blocks;
    // The expected split lines: level number, map name, the level's own time and the running
    // total.
    std::vector<std::string> splits;
    // The number of files that --split must make, which also tells the check below which part is
    // the last.
    size_t parts;
};

TEST(Levels, SplitsAndPartsOfSmallDemos) {
    const LevelCase cases[] = {
        {"one level", {block({level("e1m1"), time(1.4f)}), block({time(9.5f)}), block({disconnect()})},
         {"split  1  e1m1         9.500      9.500"}, 1},
        {"a level without time", {block({level("e1m1"), time(3.0f)}), block({level("e1m2")})},
         {"split  1  e1m1         3.000      3.000", "split  2  e1m2         0.000      3.000"}, 2},
        {"blocks before the first serverinfo belong to the first level",
         {block({time(2.0f)}), block({level("e1m1")}), block({time(5.0f)}), block({level("e1m2"), time(1.5f)})},
         {"split  1  e1m1         5.000      5.000", "split  2  e1m2         1.500      6.500"}, 2},
        {"two serverinfos in one block start one level", {block({level("e1m1"), time(2.0f), level("start")})},
         {"split  1  start        2.000      2.000"}, 1},
        {"what comes before the serverinfo in its block belongs to the next level",
         {block({level("e1m1"), time(4.0f)}), block({time(4.5f), intermission(), level("e1m2")}),
          block({time(7.0f)})},
         {"split  1  e1m1         4.000      4.000", "split  2  e1m2         4.500      8.500"}, 2},
        {"a time of 0 at the intermission is no end yet",
         {block({level("e1m1"), time(0.0f), intermission()}), block({time(2.0f), finale("The end")}),
          block({time(3.0f)})},
         {"split  1  e1m1         2.000      2.000"}, 1},
        {"a serverinfo without models keeps the map name",
         {block({level("e1m1"), time(2.25f)}), block({serverinfo(15, 1, 0, "No models", {}, {}), time(3.0f)})},
         {"split  1  e1m1         2.250      2.250", "split  2  e1m1         3.000      5.250"}, 2},
        {"no serverinfo at all", {block({time(2.0f)})}, {"split  1               2.000      2.000"}, 1},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Bytes input = demoFile(c.blocks);
        dir.writeFile("a.dem", input);
        RunResult splits = runVistrim(dir, {"--splits", "a.dem"});
        EXPECT_EQ(splits.status, 0) << splits.err;
        EXPECT_EQ(splitLinesOf(splits.out), c.splits);

        RunResult split = runVistrim(dir, {"--split", "a.dem"});
        EXPECT_EQ(split.status, 0) << split.err;
        std::vector<Block> joined;
        size_t parts = 0;
        for (const std::string& name : dir.fileNames()) {
            if (name.rfind("a-", 0) != 0) continue;
            ++parts;
            std::vector<Block> blocks = demoParts(dir.readFile(name)).blocks;
            if (!blocks.empty() && isAddedDisconnect(blocks.back()) &&
                !(parts == c.parts && isAddedDisconnect(c.blocks.back()))) {
                blocks.pop_back();
            }
            joined.insert(joined.end(), blocks.begin(), blocks.end());
        }
        EXPECT_EQ(parts, c.parts);
        EXPECT_EQ(joined, c.blocks);
        EXPECT_EQ(dir.readFile("a.dem"), input);
        // The names found before the pass are those of the parts it wrote.
        std::vector<std::string> written;
        for (const std::string& name : dir.fileNames()) {
            if (name.rfind("a-", 0) == 0) written.push_back(name);
        }
        EXPECT_EQ(planParts(dir.file("a.dem").string(), "a.dem", {}).names, written);
    }
}

// From level 100 on, "split" and the number still stand apart, and the parts' numbers take as
// many digits as the last level's, so that their names sort in level order.
TEST(Levels, AHundredLevelsAndMore) {
    for (int count : {99, 100}) {
        SCOPED_TRACE(count);
        std::vector<Block> blocks;
        for (int number = 1; number <= count; ++number) {
            blocks.push_back(block({level("e3m2"), time(static_cast<float>(number))}));
        }
        TempDir dir;
        dir.writeFile("m.dem", demoFile(blocks));
        RunResult splits = runVistrim(dir, {"--splits", "m.dem"});
        ASSERT_EQ(splits.status, 0) << splits.err;
        const std::vector<std::string> lines = splitLinesOf(splits.out);
        ASSERT_EQ(lines.size(), static_cast<size_t>(count));
        EXPECT_EQ(lines[8], "split  9  e3m2         9.000     45.000");
        EXPECT_EQ(lines[98], "split 99  e3m2        99.000   4950.000");
        if (count == 100) {
            EXPECT_EQ(lines[99], "split 100  e3m2       100.000   5050.000");
        }

        RunResult split = runVistrim(dir, {"--split", "m.dem"});
        ASSERT_EQ(split.status, 0) << split.err;
        std::vector<std::string> parts;
        for (const std::string& name : dir.fileNames()) {
            if (name.rfind("m-", 0) == 0) parts.push_back(name);
        }
        // In the order of their names, the parts hold the levels in order.
        ASSERT_EQ(parts.size(), static_cast<size_t>(count));
        EXPECT_EQ(parts.front(), count == 100 ? "m-001-e3m2.dem" : "m-01-e3m2.dem");
        EXPECT_EQ(parts.back(), count == 100 ? "m-100-e3m2.dem" : "m-99-e3m2.dem");
        for (size_t index = 0; index < parts.size(); ++index) {
            EXPECT_EQ(demoParts(dir.readFile(parts[index])).blocks.front(), blocks[index]) << parts[index];
        }
    }
}

// ---- A part never replaces a demo of the run

// m.dem holds e2m3 and e2m4; each case gives its part of one of them a second name, that of a
// demo the run reads or the outfile. The run is refused before anything is written.
TEST(Levels, APartThatWouldReplaceADemoOfTheRunIsRefusedFirst) {
    const Bytes input = demoFile({block({level("e2m3"), time(1.4f)}), block({time(5.0f)}),
                                  block({level("e2m4"), time(1.4f)}), block({time(3.0f)}), block({disconnect()})});
    const Bytes other = demoFile({block({nop()})});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* otherDemo;  // written beside m.dem, when not null
        const char* linkFrom;   // a second name of an existing file, when not null
        const char* linkTo;
        std::string message;
    };
    const Case cases[] = {
        {"the -a demo", {"--split", "-am-01-e2m3.dem", "m.dem"}, "m-01-e2m3.dem", nullptr, nullptr,
         "vistrim: will not write the part m-01-e2m3.dem over the -a demo m-01-e2m3.dem"},
        {"the -h demo, a level further on", {"--split", "-hm-02-e2m4", "m.dem"}, "m-02-e2m4.dem", nullptr, nullptr,
         "vistrim: will not write the part m-02-e2m4.dem over the -h demo m-02-e2m4.dem"},
        {"the demo that -p plays next", {"--split", "-pm-02-e2m4", "m.dem"}, "m-02-e2m4.dem", nullptr, nullptr,
         "vistrim: will not write the part m-02-e2m4.dem over the -p demo m-02-e2m4.dem"},
        {"the input by another name", {"--split", "m.dem"}, nullptr, "m.dem", "m-02-e2m4.dem",
         "vistrim: will not write a part over its input m-02-e2m4.dem"},
        {"the outfile by another name", {"--split", "m.dem", "o"}, "o.dem", "o.dem", "o-01-e2m3.dem",
         "vistrim: will not write the part o-01-e2m3.dem over the outfile o.dem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.writeFile("m.dem", input);
        if (c.otherDemo != nullptr) dir.writeFile(c.otherDemo, other);
        if (c.linkFrom != nullptr) std::filesystem::create_hard_link(dir.file(c.linkFrom), dir.file(c.linkTo));
        std::vector<std::string> before = dir.fileNames();
        before.push_back("tmp_err.$$$");
        std::sort(before.begin(), before.end());

        RunResult run = runVistrim(dir, c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, crlf({c.message}));
        EXPECT_EQ(run.out, crlf({"processing m.dem", "error: " + c.message}));
        EXPECT_EQ(dir.fileNames(), before);
        EXPECT_EQ(dir.readFile("m.dem"), input);
        if (c.otherDemo != nullptr) {
            EXPECT_EQ(dir.readFile(c.otherDemo), other);
        }
    }
}

// ---- The real recordings

std::vector<std::string> realAndLaterPaths() {
    std::vector<std::string> paths;
    for (const std::string& name : realDemoNames()) paths.push_back(realDemoPath(name));
    for (const std::string& name : laterDemoNames()) paths.push_back(laterDemoPath(name));
    return paths;
}

// The parts of every recording, joined again without the disconnects added, give it back byte
// for byte; every level's split is what -s says of its part alone, and the totals add up.
TEST(MarathonRecordings, PartsJoinToTheInputAndSplitsAreTheirEndTimes) {
    VISTRIM_SKIP_WITHOUT_REAL_DEMOS();
    for (const std::string& path : realAndLaterPaths()) {
        SCOPED_TRACE(path);
        TempDir dir;
        const Bytes input = readWholeFile(path);
        dir.writeFile("run.dem", input);
        RunResult splits = runVistrim(dir, {"--splits", "run.dem"});
        ASSERT_EQ(splits.status, 0) << splits.err;
        const std::vector<std::string> lines = splitLinesOf(splits.out);
        const std::vector<std::string> maps = factsOf(input).mapNames;
        // Both lists are indexed by level below, so a difference in length has to end the test
        // here.
        ASSERT_EQ(lines.size(), maps.size());

        RunResult split = runVistrim(dir, {"--split", "run.dem"});
        ASSERT_EQ(split.status, 0) << split.err;
        const DemoParts whole = demoParts(input);
        // Each part repeats the header line, but the join needs it only once, so it is taken from
        // the input and the parts add blocks alone.
        Bytes joined = whole.headerLine;
        // Whole milliseconds, so that the totals of many levels add up without rounding errors.
        long long totalMilliseconds = 0;
        for (size_t levelIndex = 0; levelIndex < lines.size(); ++levelIndex) {
            const std::string name = partName("run.dem", static_cast<int32_t>(levelIndex + 1), maps[levelIndex]);
            const Bytes part = dir.readFile(name);
            const DemoParts parts = demoParts(part);
            // Guards the calls of back() and pop_back() below, which need at least one block.
            ASSERT_FALSE(parts.blocks.empty()) << name;
            EXPECT_EQ(parts.headerLine, whole.headerLine) << name;
            bool startsWithServerinfo = false;
            WalkReport walk = walkDemo(part, [&](size_t blockIndex, const Message& message) {
                // The serverinfo may stand anywhere in the first block, since other messages can
                // come before it, but it must not come in a later one.
                if (blockIndex == 0 && message.id == IdServerInfo) startsWithServerinfo = true;
            });
            EXPECT_TRUE(walk.clean) << name << ": " << walk.problem;
            EXPECT_TRUE(startsWithServerinfo) << name;
            std::vector<Block> blocks = parts.blocks;
            const bool lastLevel = levelIndex + 1 == lines.size();
            // Every part must end with a disconnect that --split added, and it is removed before
            // the join. The one exception is the last level of a recording that already ends with
            // such a block, which stays as it is.
            if (!lastLevel || !isAddedDisconnect(whole.blocks.back())) {
                ASSERT_TRUE(isAddedDisconnect(blocks.back())) << name;
                blocks.pop_back();
            }
            for (const Block& block : blocks) appendBytes(joined, blockBytes(block));

            RunResult stats = runVistrim(dir, {"-s", name});
            ASSERT_EQ(stats.status, 0) << stats.err;
            const std::string endTime = endTimeOf(stats.out);
            // The product can fall just below the whole number, where cutting off the fraction
            // would lose a millisecond, so it is rounded.
            const long long milliseconds = std::llround(std::strtod(endTime.c_str(), nullptr) * 1000.0);
            totalMilliseconds += milliseconds;
            char expected[160];
            // Level 1 of e1m1 at 9.500 gives "split  1  e1m1         9.500      9.500". A map name
            // longer than eight characters is not cut but pushes the times to the right.
            std::snprintf(expected, sizeof expected, "split%3zu  %-8s %9s %10s", levelIndex + 1,
                          maps[levelIndex].c_str(), endTime.c_str(), millisecondsText(totalMilliseconds).c_str());
            EXPECT_EQ(lines[levelIndex], expected);
        }
        // Compared as a plain condition, which keeps the bytes of both demos out of the failure
        // message.
        EXPECT_TRUE(joined == input) << "the parts joined differ from the input";
        EXPECT_EQ(dir.readFile("run.dem"), input);
    }
}

}  // namespace
}  // namespace vistrim::test
