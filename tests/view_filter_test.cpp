// The view filter (-v, -I), run end to end: each case places an entity relative to the view
// and says whether its update stays in the rewritten demo.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/edits_fixtures.h"
#include "tests/support/run_vistrim.h"
#include "tests/support/walk_check.h"

namespace vistrim::test {
namespace {

// Models: 1 the world, 2 and 3 the map's submodels, 4 the player, 5 a monster.
Bytes level() {
    return serverinfo(15, 1, 0, "Level", {"maps/e1m1.bsp", "*1", "*2", "progs/player.mdl", "progs/soldier.mdl"},
                      {"misc/talk.wav"});
}
constexpr uint8_t LastSubmodel = 3;
constexpr uint8_t PlayerModel = 4;
constexpr uint8_t MonsterModel = 5;

// 100 world units in raw coordinates.
constexpr int16_t Far = 800;

std::array<float, 3> facing(float yaw) { return {0.0f, yaw, 0.0f}; }

EntityUpdate at(uint16_t entity, int16_t x, int16_t y) {
    return EntityUpdate{.entity = entity, .frame = 3, .origin_x = x, .origin_y = y, .origin_z = 24};
}

struct FovCase {
    std::string name;
    std::vector<std::string> switches = {"-v"};
    float cameraYaw = 0.0f;
    bool afterIntermission = false;
    Coords viewOrigin = {};            // of entity 1, the view entity
    uint8_t baselineModel = MonsterModel;
    Coords baselineOrigin = {};        // of entity 5
    std::vector<Bytes> before = {};    // messages of the tested block before the update
    EntityUpdate update = {};
    bool kept = true;
};

void PrintTo(const FovCase& each, std::ostream* out) { *out << each.name; }

// The level, the baselines and, when asked, an intermission, then the block with the update.
std::vector<Block> fovDemo(const FovCase& each, bool withUpdate) {
    std::vector<Block> blocks = {
        block({level(), setview(1), spawnbaseline(1, {.modelindex = PlayerModel}),
               spawnbaseline(5, {.modelindex = each.baselineModel, .origin = each.baselineOrigin}),
               spawnbaseline(1500, {.modelindex = MonsterModel})},
              facing(each.cameraYaw))};
    if (each.afterIntermission) blocks.push_back(block({time(5.0f), intermission()}, facing(each.cameraYaw)));
    std::vector<Bytes> tested = {updateentity(at(1, each.viewOrigin.x, each.viewOrigin.y))};
    tested.insert(tested.end(), each.before.begin(), each.before.end());
    if (withUpdate) tested.push_back(updateentity(each.update));
    blocks.push_back(block(tested, facing(each.cameraYaw)));
    return blocks;
}

class ViewFilterTest : public testing::TestWithParam<FovCase> {};

TEST_P(ViewFilterTest, KeepsOrDropsTheUpdate) {
    const FovCase& each = GetParam();
    EXPECT_EQ(rewriteBlocks(each.switches, fovDemo(each, true)), fovDemo(each, each.kept));
}

std::vector<FovCase> fovCases() {
    return {
        {.name = "straight_ahead_stays", .update = at(5, Far, 0)},
        {.name = "straight_behind_at_100_units_is_dropped", .update = at(5, -Far, 0), .kept = false},
        {.name = "at_85_degrees_is_dropped_before_the_intermission", .update = at(5, 70, 797), .kept = false},
        {.name = "at_85_degrees_stays_after_the_intermission", .afterIntermission = true, .update = at(5, 70, 797)},
        {.name = "at_75_degrees_stays", .update = at(5, 207, 773)},
        {.name = "behind_but_closer_than_600_raw_units_stays", .cameraYaw = 180.0f, .update = at(5, 400, -150)},
        {.name = "behind_at_600_raw_units_stays", .cameraYaw = 180.0f, .update = at(5, 450, -150)},
        {.name = "behind_at_601_raw_units_is_dropped", .cameraYaw = 180.0f, .update = at(5, 451, -150), .kept = false},
        {.name = "world_model_baseline_stays", .baselineModel = 1, .update = at(5, -Far, 0)},
        {.name = "submodel_baseline_stays", .baselineModel = LastSubmodel, .update = at(5, -Far, 0)},
        {.name = "model_after_the_submodels_is_dropped", .baselineModel = PlayerModel, .update = at(5, -Far, 0),
         .kept = false},
        {.name = "without_origin_judged_by_a_baseline_behind",
         .baselineOrigin = {-Far, 0, 0},
         .update = {.entity = 5, .frame = 7},
         .kept = false},
        {.name = "without_origin_judged_by_a_baseline_ahead",
         .baselineOrigin = {Far, 0, 0},
         .update = {.entity = 5, .frame = 7}},
        {.name = "origin_x_from_the_update_and_y_from_the_baseline",
         .baselineOrigin = {-Far, 0, 0},
         .update = {.entity = 5, .origin_x = Far}},
        {.name = "dx_0_to_the_left_is_at_90_degrees", .cameraYaw = 90.0f, .update = at(5, 0, Far)},
        {.name = "dx_0_to_the_right_is_at_minus_90_degrees", .cameraYaw = 90.0f, .update = at(5, 0, -Far),
         .kept = false},
        {.name = "a_yaw_of_270_faces_minus_90", .cameraYaw = 270.0f, .update = at(5, 0, -Far)},
        {.name = "a_yaw_past_a_whole_turn_is_brought_below_180", .cameraYaw = 810.0f, .update = at(5, 0, Far)},
        {.name = "a_yaw_below_minus_180_is_not_raised", .cameraYaw = -700.0f, .update = at(5, Far, 291),
         .kept = false},
        {.name = "a_yaw_below_minus_360_is_folded_once", .cameraYaw = -600.0f, .update = at(5, -Far, 0)},
        {.name = "a_yaw_that_is_not_a_number_keeps_what_is_behind",
         .cameraYaw = std::numeric_limits<float>::quiet_NaN(),
         .update = at(5, -Far, 0)},
        {.name = "an_infinite_yaw_keeps_what_is_behind",
         .cameraYaw = std::numeric_limits<float>::infinity(),
         .update = at(5, -Far, 0)},
        {.name = "a_yaw_of_minus_infinity_drops_what_is_ahead",
         .cameraYaw = -std::numeric_limits<float>::infinity(),
         .update = at(5, Far, 0),
         .kept = false},
        {.name = "behind_after_the_intermission_is_dropped", .afterIntermission = true, .update = at(5, -Far, 0),
         .kept = false},
        {.name = "I_stops_the_filter_at_the_intermission",
         .switches = {"-v", "-I"},
         .afterIntermission = true,
         .update = at(5, -Far, 0)},
        {.name = "I_filters_before_the_intermission", .switches = {"-v", "-I"}, .update = at(5, -Far, 0),
         .kept = false},
        {.name = "setangle_yaw_byte_64_faces_90_degrees", .before = {setangle(0, 64, 0)}, .update = at(5, 0, Far)},
        {.name = "setangle_yaw_byte_64_turns_away_from_0_degrees",
         .before = {setangle(0, 64, 0)},
         .update = at(5, Far, 0),
         .kept = false},
        {.name = "differences_wrap_in_16_bits", .viewOrigin = {30000, 0, 0}, .update = at(5, -30000, 0)},
        {.name = "the_view_entity_update_moves_the_view",
         .before = {setview(7), updateentity(at(7, -2 * Far, 0))},
         .update = at(5, -Far, 0)},
        {.name = "the_view_entity_is_never_dropped", .before = {setview(7)}, .update = at(7, -Far, 0)},
        {.name = "entity_1_is_never_dropped",
         .before = {setview(7), updateentity(at(7, 0, 0))},
         .update = at(1, -Far, 0)},
        {.name = "entities_above_1023_are_never_dropped", .update = at(1500, -Far, 0)},
    };
}

std::vector<Block> withNopBlock(std::vector<Block> blocks) {
    blocks.insert(blocks.begin(), block({nop()}));
    return blocks;
}

std::string fovName(const testing::TestParamInfo<FovCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EntityUpdate, ViewFilterTest, testing::ValuesIn(fovCases()), fovName);

TEST(ViewFilterWithoutV, KeepsEveryUpdate) {
    // -n alone adds its nop block and leaves the entity behind the view alone.
    FovCase behind{.name = "behind", .update = at(5, -Far, 0)};
    EXPECT_EQ(rewriteBlocks({"-n"}, fovDemo(behind, true)), withNopBlock(fovDemo(behind, true)));
}

// After the intermission the view keeps the yaw it had before the last setangle, or the yaw of
// the last block before the intermission when the camera shows that very yaw.
TEST(ViewFilterYaw, AfterTheIntermissionFollowsTheYawBeforeTheSetangle) {
    const std::vector<Block> input = {
        block({level(), setview(1), spawnbaseline(5, {.modelindex = MonsterModel}), updateentity(at(1, 0, 0))},
              facing(90.0f)),
        block({time(5.0f), intermission()}, facing(90.0f)),
        // The camera differs from the yaw before the setangle (0, none yet): the view is 0.
        block({updateentity(at(5, Far, 0)), updateentity(at(5, -Far, 0))}, facing(180.0f)),
        // The camera shows that yaw: the view is the last yaw before the intermission, 90.
        block({updateentity(at(5, 0, Far)), updateentity(at(5, 0, -Far))}, facing(0.0f)),
        // A setangle turns the view to 180 for the rest of its block.
        block({setangle(0, -128, 0), updateentity(at(5, -Far, 0)), updateentity(at(5, Far, 0))}, facing(45.0f)),
    };
    const std::vector<Block> expected = {
        input[0],
        input[1],
        block({updateentity(at(5, Far, 0))}, facing(180.0f)),
        block({updateentity(at(5, 0, Far))}, facing(0.0f)),
        block({setangle(0, -128, 0), updateentity(at(5, -Far, 0))}, facing(45.0f)),
    };
    EXPECT_EQ(rewriteBlocks({"-v"}, input), expected);
}

// ---- the real recordings

const char* const FovDemos[] = {"kagero.dem", "e4m2kit.dem", "oozdm5.dem", "qcbe1m2.dem"};

TEST(RealDemos, VMakesDemosSmallerAndDropsOnlyEntityUpdates) {
    VISTRIM_SKIP_WITHOUT_REAL_DEMOS();
    for (const char* name : FovDemos) {
        SCOPED_TRACE(name);
        const Bytes original = readWholeFile(realDemoPath(name));
        const Bytes rewritten = rewriteDemoAt({"-v"}, realDemoPath(name));
        EXPECT_LT(rewritten.size(), original.size());
        const std::vector<WalkedMessage> before = walkMessages(original);
        const std::vector<WalkedMessage> after = walkMessages(rewritten);
        // What stays comes in the same order, byte for byte; what goes is entity updates only.
        const KeptAndDropped match = keptAndDropped(before, after);
        EXPECT_EQ(match.kept, after.size());
        EXPECT_GT(match.dropped, 0u);
    }
}

}  // namespace
}  // namespace vistrim::test
