// The real recordings with the extension prefix: every one walks cleanly, lists without an
// unknown group, goes through every switch set with status 0 and an output that walks cleanly,
// reports its map, its last time and the health of god mode, and is cut by a time range at the
// times of its updateentities.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/pext_fixtures.h"
#include "tests/support/run_vistrim.h"
#include "tests/support/walk_check.h"

namespace vistrim::test {
namespace {

// The time of the last updateentities of each block (or that of a block before it), as the
// pass follows the demo's time; 0 before the first.
std::vector<float> blockTimes(const Bytes& file) {
    std::vector<float> times(readBlocks(file).size(), 0.0f);
    float time = 0.0f;
    size_t lastBlock = 0;
    walkDemo(file, [&](size_t block, const Message& message) {
        for (size_t between = lastBlock; between < block; ++between) times[between] = time;
        lastBlock = block;
        if (message.id == IdUpdateEntities || message.id == IdTime) time = message.real(Field::Time);
        times[block] = time;
    });
    for (size_t after = lastBlock; after < times.size(); ++after) times[after] = time;
    return times;
}

TEST(PextRecordings, EveryOneWalksCleanly) {
    VISTRIM_SKIP_WITHOUT_PEXT_DEMOS();
    for (const std::string& name : pextDemoNames()) {
        size_t updates = 0;
        WalkReport report = walkDemo(readWholeFile(pextDemoPath(name)), [&](size_t, const Message& message) {
            if (message.id == IdUpdateEntities) ++updates;
        });
        EXPECT_TRUE(report.clean) << name << ": " << report.problem;
        EXPECT_GT(updates, 1000u) << name;
    }
}

TEST(PextRecordings, ListWithoutAnUnknownGroup) {
    VISTRIM_SKIP_WITHOUT_PEXT_DEMOS();
    for (const std::string& name : pextDemoNames()) {
        TempDir dir;
        RunResult run = runVistrim(dir, {"-w", pextDemoPath(name), "listing.txt"});
        ASSERT_EQ(run.status, 0) << name << ": " << run.err;
        const std::string listing = dir.readText("listing.txt");
        EXPECT_EQ(listing.find(" unknown {"), std::string::npos) << name;
        EXPECT_NE(listing.find(" entitydelta {"), std::string::npos) << name;
        EXPECT_TRUE(listing.ends_with("}\r\n")) << name;
    }
}

// Every rewriting switch alone, in the combinations that restructure blocks, and the reports.
TEST(PextRecordings, EverySwitchSetGivesADemoThatWalksCleanly) {
    VISTRIM_SKIP_WITHOUT_PEXT_DEMOS();
    const std::vector<std::vector<std::string>> rewrites = {
        {"-c"},      {"-n"},        {"-d"},      {"-p"},       {"-e"},         {"-g"},        {"-m"},
        {"-q"},      {"-r"},        {"-j"},      {"-u3"},      {"-@"},         {"-P"},        {"-V0.5"},
        {"-V2"},     {"--damage"},  {"--vcshift"}, {"--blood"}, {"--setview"}, {"--sounds"},  {"--bf"},
        {"--powerups"}, {"--ambient"}, {"--fadein"}, {"--lighton"}, {"--weird"}, {"-t"},      {"-T"},
        {"-v"},      {"-vI"},       {"-f20"},    {"-f5"},      {"-o"},         {"-o3"},       {"-b"},
        {"-2:10"},   {"-0:"},       {"--faqproxy"}, {"-cdnt"}, {"-f20", "-o2", "-b"},
    };
    for (const std::string& name : pextDemoNames()) {
        const std::string path = pextDemoPath(name);
        for (const std::vector<std::string>& switches : rewrites) {
            std::string shown;
            for (const std::string& each : switches) shown += each + " ";
            TempDir dir;
            std::vector<std::string> args = switches;
            args.push_back(path);
            args.push_back("out.dem");
            RunResult run = runVistrim(dir, args);
            ASSERT_EQ(run.status, 0) << name << " " << shown << run.err;
            const WalkReport report = walkDemo(dir.readFile("out.dem"));
            EXPECT_TRUE(report.clean) << name << " " << shown << report.problem;
            EXPECT_GT(report.blocks, 100u) << name << " " << shown;
            EXPECT_FALSE(dir.exists("tmp.###")) << name << " " << shown;
        }
        for (const char* report : {"-s", "-i", "--speed", "-xtag", "-w"}) {
            TempDir dir;
            RunResult run = runVistrim(dir, {report, path, "report.txt"});
            EXPECT_EQ(run.status, 0) << name << " " << report << run.err;
        }
    }
}

TEST(PextRecordings, StatsReportTheMapTheLastTimeAndGodModesHealth) {
    VISTRIM_SKIP_WITHOUT_PEXT_DEMOS();
    for (const std::string& name : pextDemoNames()) {
        const std::string path = pextDemoPath(name);
        const std::vector<float> times = blockTimes(readWholeFile(path));
        ASSERT_FALSE(times.empty()) << name;
        TempDir dir;
        RunResult run = runVistrim(dir, {"-s", path, "report.txt"});
        ASSERT_EQ(run.status, 0) << name << run.err;
        const std::vector<std::string> lines = linesOf(dir.readText("report.txt"));
        ASSERT_EQ(lines.size(), 12u) << name;
        const std::string map = name == "b666pext.dem" ? "e1m2" : "e1m1";
        EXPECT_EQ(lines[1], "< " + map + " >") << name;
        EXPECT_EQ(lines[2], "Start stats:") << name;
        EXPECT_TRUE(lines[3].starts_with(" Health:100 ")) << name << ": " << lines[3];
        char end[32];
        std::snprintf(end, sizeof end, "End:  (%.3f)", std::trunc(static_cast<double>(times.back()) * 1000.0) / 1000.0);
        EXPECT_EQ(lines[7], end) << name;
        EXPECT_TRUE(lines[8].starts_with(" Health:100 ")) << name << ": " << lines[8];
    }
}

// The messages of each block that later ones build on: the entity deltas and, with prediction
// info, the stats.
std::vector<Bytes> carriedMessages(const Bytes& file) {
    std::vector<Bytes> carried(readBlocks(file).size());
    walkDemo(file, [&](size_t block, const Message& message) {
        const bool stat = message.id == IdUpdateStat || message.id == IdUpdateStatByte ||
                          message.id == IdUpdateStatFloat || message.id == IdUpdateStatString;
        const bool delta = message.id == IdUpdateEntities || message.id == IdSpawnBaseline3 ||
                           (message.id == IdSpawnBinary && message.has(Field::Delta));
        if (delta || (stat && message.protocol.predictionInfo())) {
            carried[block].insert(carried[block].end(), message.bytes, message.bytes + message.size);
        }
    });
    return carried;
}

// The blocks written are those before 1.4 seconds and those whose time, that of their last
// updateentities, lies in the range; each comes back as it was, and the deltas and stats of the
// blocks left out come in blocks of their own ahead of the next one written.
TEST(PextRecordings, ATimeRangeCutsAtTheTimesOfUpdateEntities) {
    VISTRIM_SKIP_WITHOUT_PEXT_DEMOS();
    for (const std::string& name : pextDemoNames()) {
        const std::string path = pextDemoPath(name);
        const Bytes input = readWholeFile(path);
        const std::vector<Block> blocks = readBlocks(input);
        const std::vector<float> times = blockTimes(input);
        const std::vector<Bytes> carried = carriedMessages(input);
        const std::vector<Block> output = readBlocks(rewriteDemoAt({"-5:10"}, path));
        size_t next = 0;
        size_t inRange = 0;
        Bytes carriedSince;
        for (size_t i = 0; i < blocks.size(); ++i) {
            const bool kept = static_cast<double>(times[i]) < 1.4 || (times[i] >= 5.0f && times[i] <= 10.0f);
            if (!kept) {
                carriedSince.insert(carriedSince.end(), carried[i].begin(), carried[i].end());
                continue;
            }
            if (blocks[i].payload.empty()) continue;
            Bytes ahead;
            while (next < output.size() && !(output[next] == blocks[i])) {
                EXPECT_LE(output[next].payload.size(), 65535u) << name;
                ahead.insert(ahead.end(), output[next].payload.begin(), output[next].payload.end());
                ++next;
            }
            ASSERT_LT(next, output.size()) << name << ": block " << i << " is not written";
            EXPECT_TRUE(ahead == carriedSince) << name << ": before block " << i;
            carriedSince.clear();
            ++next;
            inRange += times[i] >= 5.0f;
        }
        EXPECT_EQ(next, output.size()) << name;
        ASSERT_GT(inRange, 100u) << name;
    }
}

}  // namespace
}  // namespace vistrim::test
