/*
 * Builds fade messages and blocks, steps a time in double precision, and reads times back by
 * writing blocks to a demo and walking it.
 */
#include "tests/support/timing_fixtures.h"

#include <gtest/gtest.h>

#include "tests/support/walk_check.h"

namespace vistrim::test {

Bytes fadeText(const std::string& level) { return stufftext("v_cshift 0 0 0 " + level + "\n"); }

Block blackBlock(float time, Camera viewAngles) {
    // The full name is needed because the parameter time hides the function.
    return block({vistrim::test::time(time), stufftext("v_cshift 0 0 0 255\n")}, viewAngles);
}

float plusSeconds(float time, double seconds) { return static_cast<float>(static_cast<double>(time) + seconds); }

const std::vector<std::string> SampleRecordings = {"fbxdm4.dem", "obots2.dem", "cbot1.dem",   "mike2.dem",
                                                    "jbote1m4.dem", "lqe1m3.dem", "e4m2kit.dem"};

std::vector<float> timesOf(const std::vector<Block>& blocks) {
    std::vector<float> times;
    WalkReport report = walkDemo(demoFile(blocks), [&](size_t, const Message& message) {
        if (message.id == IdTime) times.push_back(message.real(Field::Time));
    });
    // Does not stop the test: after a failed walk the times found so far are still returned.
    EXPECT_TRUE(report.clean) << report.problem;
    return times;
}

}  // namespace vistrim::test
