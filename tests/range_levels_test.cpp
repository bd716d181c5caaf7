// A time range over a demo of several levels keeps each level whole or not at all in its
// sign-on: a later level that keeps a block in the range keeps its serverinfo and every
// sign-on block with it, and one that keeps none is left out whole.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {
namespace {

// A level: its serverinfo, the sign-on in three blocks (the last one at 1.0 seconds), then a
// block for each time.
std::vector<Block> level(const std::string& map, const std::vector<float>& times) {
    const std::vector<std::string> models = {"maps/" + map + ".bsp", "progs/player.mdl"};
    std::vector<Block> blocks = {
        block({serverinfo(15, 1, 0, map, models, {"misc/talk.wav"}), signonnum(1)}),
        block({spawnbaseline(1, {.modelindex = 2}), signonnum(2)}),
        block({time(1.0f), signonnum(3)}),
    };
    for (float time : times) blocks.push_back(block({vistrim::test::time(time), print(map + "\n")}));
    return blocks;
}

std::vector<Block> joined(const std::vector<std::vector<Block>>& levels) {
    std::vector<Block> blocks;
    for (const std::vector<Block>& level : levels) blocks.insert(blocks.end(), level.begin(), level.end());
    return blocks;
}

// The sign-on of a level and the blocks of the given indices after it.
std::vector<Block> kept(const std::vector<Block>& level, const std::vector<size_t>& frames) {
    std::vector<Block> blocks(level.begin(), level.begin() + 3);
    for (size_t frame : frames) blocks.push_back(level[3 + frame]);
    return blocks;
}

struct LevelsCase {
    std::string name;
    std::string range;
    // The frames kept in each level; none for a level left out whole.
    std::vector<std::vector<size_t>> frames;
    std::vector<bool> levelKept;
};

void PrintTo(const LevelsCase& levelsCase, std::ostream* out) { *out << levelsCase.name; }

class RangeOverLevels : public ::testing::TestWithParam<LevelsCase> {};

TEST_P(RangeOverLevels, KeepsEachLevelWholeOrNotAtAll) {
    const LevelsCase& c = GetParam();
    const std::vector<std::vector<Block>> levels = {
        level("e1m1", {2.0f, 4.0f, 6.0f, 8.0f}),
        level("e1m2", {1.2f, 1.5f, 3.0f, 5.0f}),
        level("e1m3", {2.0f, 9.0f}),
    };
    std::vector<Block> expected;
    for (size_t i = 0; i < levels.size(); ++i) {
        if (!c.levelKept[i]) continue;
        const std::vector<Block> part = kept(levels[i], c.frames[i]);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(rewriteBlocks({c.range}, joined(levels)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangeOverLevels,
    ::testing::Values(
        // The second level's serverinfo comes at the first level's last time, 8, which counts
        // for nothing; its frame at 1.2 is kept with its sign-on, as the start of the first level is.
        LevelsCase{"a_later_level_in_the_range_keeps_its_sign_on", "-3:5", {{1}, {0, 2, 3}, {}}, {true, true, false}},
        LevelsCase{"a_later_level_outside_the_range_is_left_out_whole", "-7:", {{3}, {}, {1}}, {true, false, true}},
        LevelsCase{"the_first_level_keeps_its_sign_on_whatever_the_range", "-20:30", {{}, {}, {}}, {true, false, false}},
        LevelsCase{"a_range_from_the_start_keeps_every_level", "-:2", {{0}, {0, 1}, {0}}, {true, true, true}},
        // The third level's sign-on blocks lie at 5, the second level's last time, in the range.
        LevelsCase{"the_time_of_a_sign_on_keeps_no_level", "-4.5:6", {{2}, {0, 3}, {}}, {true, true, false}}),
    [](const ::testing::TestParamInfo<LevelsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vistrim::test
