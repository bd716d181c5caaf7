// The real recordings: every one walks cleanly, is found by a pattern over its
// folder, and comes back block for block through a rewrite with an open time range.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/demo_builder.h"
#include "tests/support/later_fixtures.h"
#include "tests/support/run_vistrim.h"
#include "tests/support/walk_check.h"

namespace vistrim::test {
namespace {

// The real recordings, then the later ones, by path.
std::vector<std::filesystem::path> realAndLaterDemos() {
    std::vector<std::filesystem::path> demos;
    for (const std::string& name : realDemoNames()) demos.push_back(realDemoPath(name));
    for (const std::string& name : laterDemoNames()) demos.push_back(laterDemoPath(name));
    return demos;
}

TEST(RealRecordings, EveryOneWalksCleanly) {
    VISTRIM_SKIP_WITHOUT_REAL_DEMOS();
    std::vector<std::filesystem::path> demos = realAndLaterDemos();
    demos.push_back(realDemosDir() + "/foreign/f666medu.dem");
    for (const auto& path : demos) {
        if (!std::filesystem::exists(path)) continue;
        WalkReport report = walkDemo(readWholeFile(path));
        EXPECT_TRUE(report.clean) << path << ": " << report.problem;
        EXPECT_GT(report.messages, report.blocks) << path;
    }
}

TEST(RealRecordings, OpenRangeGivesBackEveryBlock) {
    VISTRIM_SKIP_WITHOUT_REAL_DEMOS();
    for (const auto& path : realAndLaterDemos()) {
        TempDir dir;
        RunResult run = runVistrim(dir, {"-0:", path.string(), "out.dem"});
        ASSERT_EQ(run.status, 0) << path << run.err;
        Bytes input = readWholeFile(path);
        std::vector<Block> expected = readBlocks(input);
        // Blocks with an empty payload are left out; the rest stays byte for byte.
        std::erase_if(expected, [](const Block& block) { return block.payload.empty(); });
        size_t inputHeader = 0;
        size_t outputHeader = 0;
        Bytes output = dir.readFile("out.dem");
        std::vector<Block> actual = readBlocks(output, &outputHeader);
        readBlocks(input, &inputHeader);
        EXPECT_EQ(Bytes(output.begin(), output.begin() + outputHeader), Bytes(input.begin(), input.begin() + inputHeader))
            << path;
        ASSERT_EQ(actual.size(), expected.size()) << path;
        EXPECT_TRUE(actual == expected) << path;
    }
}

TEST(RealRecordings, PatternOverTheFolderFindsEveryFileInNameOrder) {
    VISTRIM_SKIP_WITHOUT_REAL_DEMOS();
    TempDir dir;
    RunResult run = runVistrim(dir, {"-s", realDemosDir() + "/*.dem", "report.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string report = dir.readText("report.txt");
    size_t from = 0;
    for (const std::string& name : realDemoNames()) {
        std::string line = "// processing " + realDemoPath(name) + "\r\n";
        size_t at = report.find(line, from);
        ASSERT_NE(at, std::string::npos) << name;
        from = at + line.size();
    }
    EXPECT_EQ(run.out, "");
}

// The later recordings through the rewrites that restructure blocks: each output walks
// cleanly in its own protocols, and what -f20 merges and -o fades stays in step.
TEST(LaterRecordings, FrameRateAndFadeOutGiveDemosThatWalkCleanly) {
    const std::vector<std::string> names = laterDemoNames();
    if (names.empty()) GTEST_SKIP() << "the later recordings are missing: no folder " << laterDemosDir();
    for (const std::string& name : names) {
        const std::string path = laterDemoPath(name);
        for (const char* switches : {"-f20", "-o", "-o3"}) {
            TempDir dir;
            RunResult run = runVistrim(dir, {switches, path, "out.dem"});
            ASSERT_EQ(run.status, 0) << path << " " << switches << ": " << run.err;
            Bytes output = dir.readFile("out.dem");
            WalkReport report = walkDemo(output);
            EXPECT_TRUE(report.clean) << path << " " << switches << ": " << report.problem;
            EXPECT_GT(report.blocks, 0u) << path << " " << switches;
            EXPECT_FALSE(dir.exists("tmp.###")) << path << " " << switches;
        }
    }
}

}  // namespace
}  // namespace vistrim::test
