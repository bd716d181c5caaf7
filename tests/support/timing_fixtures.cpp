#include "tests/support/timing_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/support/walk_check.h"

namespace vistrim::test {

Bytes fadeText(const std::string& level) { return stufftext("v_cshift 0 0 0 " + level + "\n"); }

Block blackBlock(float time, Camera viewAngles) {
    return block({vistrim::test::time(time), stufftext("v_cshift 0 0 0 255\n")}, viewAngles);
}

float plusSeconds(float time, double seconds) { return static_cast<float>(static_cast<double>(time) + seconds); }

RunResult rewriteInDir(const TempDir& dir, const std::vector<std::string>& switches, const Bytes& input) {
    dir.writeFile("in.dem", input);
    std::vector<std::string> args = switches;
    args.push_back("in.dem");
    args.push_back("out.dem");
    return runVistrim(dir, args);
}

std::vector<Block> rewriteToBlocks(const std::vector<std::string>& switches, const std::vector<Block>& input) {
    TempDir dir;
    RunResult run = rewriteInDir(dir, switches, demoFile(input));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    if (run.status != 0) return {};
    EXPECT_FALSE(dir.exists("tmp.###")) << "the time index is left behind";
    return readBlocks(dir.readFile("out.dem"));
}

Bytes rewriteRealRecording(const std::vector<std::string>& switches, const std::string& name) {
    TempDir dir;
    std::vector<std::string> args = switches;
    args.push_back(realDemosDir() + "/" + name);
    args.push_back("out.dem");
    RunResult run = runVistrim(dir, args);
    EXPECT_EQ(run.status, 0) << name << ": " << run.out << run.err;
    if (run.status != 0) return {};
    return dir.readFile("out.dem");
}

Bytes readRealRecording(const std::string& name) {
    std::ifstream in(realDemosDir() + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::vector<std::string> SampleRecordings = {"fbxdm4.dem", "obots2.dem", "cbot1.dem",   "mike2.dem",
                                                    "jbote1m4.dem", "lqe1m3.dem", "e4m2kit.dem"};

std::vector<float> timesOf(const std::vector<Block>& blocks) {
    std::vector<float> times;
    WalkReport report = walkDemo(demoFile(blocks), [&](size_t, const Message& message) {
        if (message.id == IdTime) times.push_back(message.real(Field::Time));
    });
    EXPECT_TRUE(report.clean) << report.problem;
    return times;
}

}  // namespace vistrim::test
