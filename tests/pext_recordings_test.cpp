// The real recordings with the extension prefix: every one walks cleanly, lists without an
// unknown group, goes through every switch set with status 0 and an output that walks cleanly,
// reports its map, its last time and the health of god mode, and is cut by a time range at the
// times of its updateentities.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/client_view.h"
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

// The blocks of each level's sign-on: from its serverinfo up to the block that brings signonnum 3
// or the first entities of a frame.
std::vector<bool> signOnBlocks(const Bytes& file) {
    std::vector<bool> signOn(readBlocks(file).size(), false);
    bool inSignOn = false;
    size_t ends = SIZE_MAX;
    walkDemo(file, [&](size_t block, const Message& message) {
        if (block > ends) inSignOn = false, ends = SIZE_MAX;
        if (message.id == IdServerInfo) inSignOn = true, ends = SIZE_MAX;
        if (inSignOn) signOn[block] = true;
        const bool signOnEnd = (message.id == IdSignonNum && message.integer(Field::Value) >= 3) ||
                               message.id == IdUpdateEntities || isEntityUpdate(message.id);
        if (inSignOn && signOnEnd) ends = block;
    });
    return signOn;
}

// A range writes every sign-on block, the blocks before 1.4 seconds and those whose time, that
// of their last updateentities, lies in the range, each as it was. Ahead of the first one after
// blocks left out come blocks of at most 64,000 bytes that hand on the state those built, so
// that after every block written the client holds every entity and stat as the input has them.
TEST(PextRecordings, ATimeRangeHandsOnTheStateAtTheCut) {
    VISTRIM_SKIP_WITHOUT_PEXT_DEMOS();
    struct Range {
        const char* range;
        float from;
        float to;
    };
    const Range ranges[] = {{"-5:10", 5.0f, 10.0f}, {"-2:15", 2.0f, 15.0f}, {"-15:", 15.0f, 1e6f}};
    for (const std::string& name : pextDemoNames()) {
        const std::string path = pextDemoPath(name);
        const Bytes input = readWholeFile(path);
        const std::vector<Block> blocks = readBlocks(input);
        const std::vector<float> times = blockTimes(input);
        const std::vector<bool> signOn = signOnBlocks(input);
        const std::vector<ClientView> inputViews = viewsAfterBlocks(input);
        for (const Range& range : ranges) {
            const std::string what = name + " " + range.range;
            const Bytes outputFile = rewriteDemoAt({range.range}, path);
            const std::vector<Block> output = readBlocks(outputFile);
            const std::vector<ClientView> outputViews = viewsAfterBlocks(outputFile);
            size_t next = 0;
            size_t inRange = 0;
            for (size_t i = 0; i < blocks.size(); ++i) {
                const bool within = times[i] >= range.from && times[i] <= range.to;
                const bool kept = signOn[i] || static_cast<double>(times[i]) < 1.4 || within;
                if (!kept || blocks[i].payload.empty()) continue;
                while (next < output.size() && !(output[next] == blocks[i])) {
                    EXPECT_LE(output[next].payload.size(), 64000u) << what;
                    ++next;
                }
                ASSERT_LT(next, output.size()) << what << ": block " << i << " is not written";
                if (within) {
                    EXPECT_EQ(firstDifference(inputViews[i], outputViews[next]), "") << what << ": after block " << i;
                    ++inRange;
                }
                ++next;
            }
            EXPECT_EQ(next, output.size()) << what;
            EXPECT_GT(inRange, 100u) << what;
        }
    }
}

}  // namespace
}  // namespace vistrim::test
