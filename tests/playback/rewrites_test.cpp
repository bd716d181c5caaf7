// What the main rewriting switches write from each playable recording plays to its end in the
// recording's engine, with no Host_Error and no problem line on the console: -c, -f20, -o3,
// time ranges, each part of --split, and the recording spliced onto itself with -a and -h.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/playback/playable_recordings.h"
#include "tests/support/engine_playback.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {
namespace {

namespace fs = std::filesystem;

enum class RewriteKind {
    Switch,     // the switch alone
    TimeRange,  // from..to seconds after the recording's clock start; to -1: to the end
    Split,      // --split, every part
    Append,     // -a with a copy of the recording
    Prepend,    // -h with a copy of the recording
};

struct Rewrite {
    const char* label;
    RewriteKind kind;
    const char* switchText = "";
    int from = 0;
    int to = -1;
};

const Rewrite Rewrites[] = {
    {"c", RewriteKind::Switch, "-c"},
    {"f20", RewriteKind::Switch, "-f20"},
    {"o3", RewriteKind::Switch, "-o3"},
    {"range_2_15", RewriteKind::TimeRange, "", 2, 15},
    {"range_5_10", RewriteKind::TimeRange, "", 5, 10},
    {"range_10_20", RewriteKind::TimeRange, "", 10, 20},
    {"range_15_end", RewriteKind::TimeRange, "", 15, -1},
    {"range_1_5", RewriteKind::TimeRange, "", 1, 5},
    {"split", RewriteKind::Split},
    {"append_itself", RewriteKind::Append},
    {"prepend_itself", RewriteKind::Prepend},
};

void PrintTo(const Rewrite& rewrite, std::ostream* out) { *out << rewrite.label; }

std::vector<std::string> switchesFor(const PlayableRecording& recording, const Rewrite& rewrite) {
    switch (rewrite.kind) {
        case RewriteKind::Switch:
            return {rewrite.switchText};
        case RewriteKind::TimeRange: {
            std::string range = "-" + std::to_string(recording.clockStart + rewrite.from) + ":";
            if (rewrite.to >= 0) range += std::to_string(recording.clockStart + rewrite.to);
            return {range};
        }
        case RewriteKind::Split:
            return {"--split"};
        case RewriteKind::Append:
            return {"-afooter.dem"};
        case RewriteKind::Prepend:
            return {"-hheader.dem"};
    }
    return {};
}

// Runs vistrim on a copy of the recording in `dir` and gives the demos it wrote.
std::vector<fs::path> rewrite(const TempDir& dir, const PlayableRecording& recording, const Rewrite& rewrite) {
    const Bytes input = readWholeFile(recordingPath(recording));
    dir.writeFile(recording.name, input);
    if (rewrite.kind == RewriteKind::Append) dir.writeFile("footer.dem", input);
    if (rewrite.kind == RewriteKind::Prepend) dir.writeFile("header.dem", input);
    std::vector<std::string> args = switchesFor(recording, rewrite);
    args.push_back(recording.name);
    if (rewrite.kind != RewriteKind::Split) args.push_back("out.dem");
    const RunResult run = runVistrim(dir, args);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    if (run.status != 0) return {};
    if (rewrite.kind != RewriteKind::Split) return {dir.file("out.dem")};
    std::vector<fs::path> parts;
    const std::string partPrefix = recordingLabel(recording) + "-";
    for (const std::string& name : dir.fileNames()) {
        if (name.starts_with(partPrefix) && name.ends_with(".dem")) parts.push_back(dir.file(name));
    }
    return parts;
}

class RewritePlaysTest : public ::testing::TestWithParam<std::tuple<PlayableRecording, Rewrite>> {};

TEST_P(RewritePlaysTest, ToItsEnd) {
    const auto& [recording, rewriteCase] = GetParam();
    VISTRIM_SKIP_UNLESS_PLAYABLE(recording);
    TempDir dir;
    const std::vector<fs::path> outputs = rewrite(dir, recording, rewriteCase);
    ASSERT_FALSE(outputs.empty()) << "vistrim wrote no demo";
    for (const fs::path& output : outputs) {
        const PlaybackResult result = playDemo(recording.engine, output);
        EXPECT_TRUE(playedToEnd(result)) << output.filename() << ": " << summary(result);
        // The copy spliced in before the disconnect plays as well.
        if (rewriteCase.kind == RewriteKind::Append) {
            EXPECT_GT(result.frames, recording.frames) << summary(result);
        }
        expectLeftNothing(result);
    }
}

std::string nameOf(const ::testing::TestParamInfo<RewritePlaysTest::ParamType>& info) {
    return recordingLabel(std::get<0>(info.param)) + "_" + std::get<1>(info.param).label;
}

INSTANTIATE_TEST_SUITE_P(Plain, RewritePlaysTest,
                         ::testing::Combine(::testing::ValuesIn(PlainRecordings), ::testing::ValuesIn(Rewrites)), nameOf);
INSTANTIATE_TEST_SUITE_P(Prefix, RewritePlaysTest,
                         ::testing::Combine(::testing::ValuesIn(PrefixRecordings), ::testing::ValuesIn(Rewrites)),
                         nameOf);

}  // namespace
}  // namespace vistrim::test
