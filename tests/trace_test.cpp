// --trace: a JSON line for each block with the time, level, the player's position as --speed
// follows it, the speed since the last block whose time moved on, the health and whether the
// level's play has ended; alone, with other reports, with --json, on damaged demos, with the
// extension prefix, and on the real recordings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/pext_fixtures.h"
#include "tests/support/player_fixtures.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {
namespace {

std::string traceLine(int block, const std::string& time, int level, const std::string& place,
                      const std::string& speed, const std::string& health, bool ended = false) {
    return "{\"block\":" + std::to_string(block) + ",\"time\":" + time + ",\"level\":" + std::to_string(level) +
           "," + place + ",\"speed\":" + speed + ",\"health\":" + health +
           ",\"ended\":" + (ended ? "true" : "false") + "}";
}

const std::string Nowhere = "\"x\":null,\"y\":null,\"z\":null";

std::string at(const std::string& x, const std::string& y, const std::string& z) {
    return "\"x\":" + x + ",\"y\":" + y + ",\"z\":" + z;
}

// Two levels: the player walks, stands, teleports, reaches the intermission, and the next
// level's clock starts again. Positions are in eighths of a unit.
std::vector<Block> twoLevels() {
    return {
        block({level("e1m1", {"progs/player.mdl"}), signonnum(1)}),
        block({signonnum(2), time(1.4f), clientdata({}), playerAt(0, 0, 0)}),
        block({time(1.5f), playerAt(30 * 8, 40 * 8, 0)}),                       // 50 units in 0.1 s
        block({nop(), playerAt(30 * 8, 70 * 8, 0)}),                            // no time stamp
        block({time(1.7f), playerAt(30 * 8, 100 * 8, 0)}),                      // 60 units in 0.2 s
        block({time(2.0f), setangle(0, 0, 0), playerAt(500 * 8, 100 * 8, 0),   // the jump does not count
               playerAt(500 * 8, 130 * 8, 0)}),                                 // 30 units in 0.3 s
        block({time(2.5f), clientdata({.health = 60}), intermission()}),
        block({level("e1m2", {"progs/player.mdl"})}),
        block({time(1.4f), playerAt(0, 0, 0)}),                                 // the clock went back
        block({time(1.6f), playerAt(0, 10 * 8, 0)}),                            // 10 units in 0.2 s
    };
}

std::vector<std::string> twoLevelsTrace() {
    return {
        traceLine(0, "0.000", 1, Nowhere, "null", "null"),
        traceLine(1, "1.400", 1, at("0.000", "0.000", "0.000"), "null", "100"),
        traceLine(2, "1.500", 1, at("30.000", "40.000", "0.000"), "500.00", "100"),
        traceLine(3, "1.500", 1, at("30.000", "70.000", "0.000"), "null", "100"),
        traceLine(4, "1.700", 1, at("30.000", "100.000", "0.000"), "300.00", "100"),
        traceLine(5, "2.000", 1, at("500.000", "130.000", "0.000"), "100.00", "100"),
        traceLine(6, "2.500", 1, at("500.000", "130.000", "0.000"), "0.00", "60", true),
        traceLine(7, "2.500", 2, at("500.000", "130.000", "0.000"), "null", "60"),
        traceLine(8, "1.400", 2, at("0.000", "0.000", "0.000"), "null", "60"),
        traceLine(9, "1.600", 2, at("0.000", "10.000", "0.000"), "50.00", "60"),
    };
}

std::string crlfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

RunResult traceRun(const std::vector<std::string>& switches, const Bytes& demo) {
    TempDir dir;
    dir.writeFile("a.dem", demo);
    std::vector<std::string> args = switches;
    args.push_back("a.dem");
    return runVistrim(dir, args);
}

TEST(Trace, ALineForEachBlock) {
    RunResult run = traceRun({"--trace"}, demoFile(twoLevels()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> expected = twoLevelsTrace();
    expected.insert(expected.begin(), "// processing a.dem");
    expectSameLines(run.out, crlfLines(expected));
}

// With --json only JSON is printed: the trace lines of the demo, then its object.
TEST(Trace, WithOtherReportsAndWithJson) {
    const std::vector<Block> blocks = twoLevels();
    const std::vector<std::string> trace = twoLevelsTrace();
    struct Case {
        std::vector<std::string> switches;
        std::vector<std::string> expected;
    };
    std::vector<std::string> withSplits = {"// processing a.dem"};
    withSplits.insert(withSplits.end(), trace.begin(), trace.begin() + 7);
    withSplits.push_back("split  1  e1m1         2.500      2.500");
    withSplits.insert(withSplits.end(), trace.begin() + 7, trace.end());
    withSplits.push_back("split  2  e1m2         1.600      4.100");
    std::vector<std::string> json = trace;
    json.push_back("{\"file\":\"a.dem\"}");
    std::vector<std::string> jsonSpeed = trace;
    jsonSpeed.push_back("{\"file\":\"a.dem\",\"speed\":{\"distance\":140.00,\"time\":2.50,\"speed\":127.27}}");
    const Case cases[] = {
        {{"--splits", "--trace"}, withSplits},
        {{"--json", "--trace"}, json},
        {{"--trace", "--speed", "--json"}, jsonSpeed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches[0] + " " + c.switches[1]);
        RunResult run = traceRun(c.switches, demoFile(blocks));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        expectSameLines(run.out, crlfLines(c.expected));
    }
}

TEST(Trace, IsAReportThatNoRewriteTakes) {
    for (const std::vector<std::string>& switches :
         {std::vector<std::string>{"--trace", "-c"}, {"--trace", "-2:3"}, {"-n", "--trace"}}) {
        RunResult run = traceRun(switches, demoFile(twoLevels()));
        EXPECT_EQ(run.status, 1) << switches[0] << switches[1];
        EXPECT_EQ(run.err, "vistrim: incompatible switches\r\n");
    }
}

// The lines of the blocks before the damaged one stay.
TEST(Trace, ADamagedDemoEndsAfterTheLinesOfTheBlocksBeforeIt) {
    std::vector<Block> blocks = twoLevels();
    blocks[2] = block({time(1.5f), raw({wire::IdPrint, 'n', 'o', ' ', 'e', 'n', 'd'})});
    RunResult run = traceRun({"--trace"}, demoFile(blocks));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vistrim: a.dem: damaged block 2\r\n");
    const std::vector<std::string> trace = twoLevelsTrace();
    expectSameLines(run.out, crlfLines({"// processing a.dem", trace[0], trace[1], "error: vistrim: a.dem: damaged block 2"}));
}

// With the extension prefix the player follows entity 1's deltas, from its baseline, and the
// health is the stat of the table, known from the first updateentities on.
TEST(Trace, WithTheExtensionPrefixTheDeltasAndTheStats) {
    const PextProtocol& p = PortA999;
    auto player = [](std::optional<std::pair<double, double>> xy, std::optional<double> z) {
        Delta delta;
        if (xy) delta.originXY = std::pair<double, double>{xy->first * 8, xy->second * 8};
        if (z) delta.originZ = *z * 8;
        return DeltaUpdate{.entity = 1, .delta = delta};
    };
    const std::vector<Block> blocks = {
        block({pextServerinfo(p, "Level", {"maps/e1m1.bsp", "progs/player.mdl"}, {"misc/talk.wav"}),
               spawnbaseline3(p, 1, {.originXY = {{800, 0}}, .originZ = 0, .model = 2}), signonnum(1)}),
        block({signonnum(3), updatestatbyte(0, 90), updateentities(p, 1.4f, {player({}, 16)})}),
        block({updatestatbyte(0, 75), updateentities(p, 2.0f, {player({{130, 40}}, {})})}),
    };
    RunResult run = traceRun({"--trace"}, demoFile(blocks));
    EXPECT_EQ(run.status, 0) << run.err;
    expectSameLines(run.out, crlfLines({"// processing a.dem", traceLine(0, "0.000", 1, Nowhere, "null", "null"),
                                        traceLine(1, "1.400", 1, at("100.000", "0.000", "16.000"), "null", "90"),
                                        traceLine(2, "2.000", 1, at("130.000", "40.000", "16.000"), "83.33", "75")}));
}

// Every block of every real recording has its line, in order, and the levels are those of --splits.
TEST(Trace, RealRecordingsHaveALineForEachBlockAndTheLevelsOfTheSplits) {
    VISTRIM_SKIP_WITHOUT_REAL_DEMOS();
    for (const std::string& name : realDemoNames()) {
        SCOPED_TRACE(name);
        TempDir dir;
        const Bytes demo = readWholeFile(realDemoPath(name));
        dir.writeFile("a.dem", demo);
        RunResult trace = runVistrim(dir, {"--trace", "a.dem"});
        RunResult splits = runVistrim(dir, {"--splits", "a.dem"});
        ASSERT_EQ(trace.status, 0) << trace.err;
        ASSERT_EQ(splits.status, 0) << splits.err;
        const std::vector<std::string> lines = linesOf(trace.out);
        const size_t blocks = readBlocks(demo).size();
        ASSERT_EQ(lines.size(), blocks + 1);
        for (size_t i = 0; i < blocks; ++i) {
            ASSERT_EQ(lines[i + 1].rfind("{\"block\":" + std::to_string(i) + ",\"time\":", 0), 0u) << lines[i + 1];
        }
        const size_t levels = linesOf(splits.out).size() - 1;
        const std::string last = lines.back();
        EXPECT_NE(last.find(",\"level\":" + std::to_string(levels) + ","), std::string::npos) << last;
    }
}

}  // namespace
}  // namespace vistrim::test
