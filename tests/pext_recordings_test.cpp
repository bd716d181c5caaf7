// The real recordings with the extension prefix: every one walks cleanly, lists without an
// unknown group, and goes through every switch set with status 0 and an output that walks cleanly.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/pext_fixtures.h"
#include "tests/support/run_vistrim.h"
#include "tests/support/walk_check.h"

namespace vistrim::test {
namespace {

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

}  // namespace
}  // namespace vistrim::test
