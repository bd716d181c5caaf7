// --protocol on every shared recording, with and without the prefix, into each plain protocol:
// the demo written shows, frame by frame, what its input shows (every entity's model, frame, skin,
// colormap, effects and origin within the target's step, and the player's state), walks cleanly
// in the target, lists without an unknown group of its own, and is the input itself where the
// input is in the target already; a target that cannot hold a recording refuses it, as named.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/client_frames.h"
#include "tests/support/run_vistrim.h"
#include "tests/support/walk_check.h"

namespace vistrim::test {
namespace {

struct RecordingTarget {
    std::string folder;  // under ../shared/demos
    std::string name;
    uint32_t target = 15;
};

void PrintTo(const RecordingTarget& param, std::ostream* out) {
    *out << param.folder << "/" << param.name << " to " << param.target;
}

std::vector<RecordingTarget> recordingTargets() {
    std::vector<RecordingTarget> params;
    for (const char* folder : {"pext", "later", "real"}) {
        for (const std::string& name : demoNamesIn(sharedDemosDir(folder))) {
            for (uint32_t target : {15u, 666u, 999u}) params.push_back({folder, name, target});
        }
    }
    // Without any recording the suite still has its one test, which skips.
    if (params.empty()) params.push_back({"pext", "", 15});
    return params;
}

// The recordings that a target cannot hold, and why.
const std::map<std::pair<std::string, uint32_t>, std::string> Refusals = {
    {{"p999e2.dem", 15}, "block 0: 456 model names: protocol 15 holds at most 255"},
    {{"p999e3.dem", 15}, "block 0: 330 model names: protocol 15 holds at most 255"},
};

// The serverinfo's protocol of each level, and whether any carries the prefix.
struct Levels {
    std::vector<uint32_t> protocols;
    bool prefix = false;
};
Levels levelsOf(const Bytes& demo) {
    Levels levels;
    walkDemo(demo, [&](size_t, const Message& message) {
        if (message.id != IdServerInfo) return;
        ProtocolState state;
        applyServerInfo(state, message, "demo");
        levels.protocols.push_back(state.protocol);
        levels.prefix = levels.prefix || state.extended();
    });
    return levels;
}

class RecordingConversion : public ::testing::TestWithParam<RecordingTarget> {};

TEST_P(RecordingConversion, ShowsWhatTheInputShows) {
    const RecordingTarget& param = GetParam();
    const std::string path = sharedDemosDir(param.folder) + "/" + param.name;
    if (param.name.empty() || !isFolder(sharedDemosDir(param.folder))) {
        GTEST_SKIP() << "the shared recordings are missing: no folder " << sharedDemosDir(param.folder);
    }
    const Bytes input = readWholeFile(path);
    TempDir dir;
    dir.writeFile("in.dem", input);
    const std::string target = std::to_string(param.target);
    const RunResult run = runVistrim(dir, {"--protocol", target, "in.dem", "out.dem"});

    const auto refusal = Refusals.find({param.name, param.target});
    if (refusal != Refusals.end()) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "vistrim: cannot convert in.dem to protocol " + target + ": " + refusal->second + "\r\n");
        EXPECT_EQ(run.out, crlf({"processing in.dem"}));
        EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"in.dem", "tmp_err.$$$"}));
        EXPECT_EQ(dir.readFile("in.dem"), input);
        return;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with(crlf({"processing in.dem", "writing to outfile out.dem"}))) << run.out;
    const Bytes output = dir.readFile("out.dem");

    const WalkReport walked = walkDemo(output);
    EXPECT_TRUE(walked.clean) << walked.problem;
    const Levels before = levelsOf(input);
    const Levels after = levelsOf(output);
    EXPECT_FALSE(after.prefix);
    EXPECT_EQ(after.protocols, std::vector<uint32_t>(before.protocols.size(), param.target));
    // A demo in the target already is copied as it stands.
    if (!before.prefix && before.protocols == after.protocols) {
        EXPECT_EQ(output, input);
    }

    const std::vector<ShownFrame> expected = before.prefix ? viewerFrames(input, param.target)
                                                           : plainFrames(input, param.target);
    const std::vector<ShownFrame> actual = plainFrames(output);
    EXPECT_GT(expected.size(), 100u);
    EXPECT_EQ(firstFrameDifference(expected, actual), "");

    // The only unknown groups are those of id 34, which the recordings themselves hold.
    const RunResult listed = runVistrim(dir, {"-w", "out.dem", "listing.txt"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::string listing = dir.readText("listing.txt");
    for (size_t at = listing.find(" unknown {"); at != std::string::npos; at = listing.find(" unknown {", at + 1)) {
        EXPECT_EQ(listing.compare(listing.find('\n', at) + 1, 11, "  id 0x22;\r"), 0) << listing.substr(at, 80);
    }
}

INSTANTIATE_TEST_SUITE_P(Shared, RecordingConversion, ::testing::ValuesIn(recordingTargets()),
                         [](const ::testing::TestParamInfo<RecordingTarget>& info) {
                             std::string name = info.param.folder + "_" + info.param.name + "_" +
                                                std::to_string(info.param.target);
                             for (char& c : name) {
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace vistrim::test
