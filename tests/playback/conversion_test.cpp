// Every prefix recording converted with --protocol into 15, 666 and 999 plays to its end in the
// plain engine, with no Host_Error, no unknown command and no overflow on the console and the
// frame count that port A gives for the recording itself; and so does what the main rewriting
// switches write from each conversion.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/playback/playable_recordings.h"
#include "tests/support/engine_playback.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {
namespace {

namespace fs = std::filesystem;

const uint32_t Targets[] = {15, 666, 999};

// A recording converted in `dir` into `name`; empty when the run failed.
fs::path converted(const TempDir& dir, const PlayableRecording& recording, uint32_t target, const std::string& name,
                   const std::vector<std::string>& switches = {}) {
    dir.writeFile(recording.name, readWholeFile(recordingPath(recording)));
    std::vector<std::string> args = {"--protocol", std::to_string(target)};
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back(recording.name);
    args.push_back(name);
    const RunResult run = runVistrim(dir, args);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return run.status == 0 ? dir.file(name) : fs::path();
}

class ConvertedRecording : public ::testing::TestWithParam<std::tuple<PlayableRecording, uint32_t>> {};

TEST_P(ConvertedRecording, PlaysInThePlainEngineWithTheFramesOfTheRecording) {
    PlayableRecording recording = std::get<0>(GetParam());
    const long portAFrames = recording.frames;
    recording.engine = Engine::Plain;
    VISTRIM_SKIP_UNLESS_PLAYABLE(recording);
    TempDir dir;
    const fs::path demo = converted(dir, recording, std::get<1>(GetParam()), "converted.dem");
    ASSERT_FALSE(demo.empty());
    const PlaybackResult result = playDemo(Engine::Plain, demo);
    EXPECT_TRUE(playedToEnd(result)) << summary(result);
    EXPECT_EQ(result.hostErrors, std::vector<std::string>{}) << summary(result);
    EXPECT_EQ(result.problems, std::vector<std::string>{}) << summary(result);
    EXPECT_EQ(result.frames, portAFrames) << summary(result);
    expectLeftNothing(result);
}

std::string conversionName(const ::testing::TestParamInfo<ConvertedRecording::ParamType>& info) {
    return recordingLabel(std::get<0>(info.param)) + "_to_" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Prefix, ConvertedRecording,
                         ::testing::Combine(::testing::ValuesIn(PrefixRecordings), ::testing::ValuesIn(Targets)),
                         conversionName);

// The main rewriting switches together with --protocol, and the conversion spliced onto itself.
struct ConvertedRewrite {
    const char* label;
    std::vector<std::string> switches;  // beside --protocol; "split" writes the parts
};

void PrintTo(const ConvertedRewrite& rewrite, std::ostream* out) { *out << rewrite.label; }

const std::vector<ConvertedRewrite>& convertedRewrites() {
    static const std::vector<ConvertedRewrite> rewrites = {
        {"c", {"-c"}},          {"f20", {"-f20"}},      {"o3", {"-o3"}},         {"range_2_15", {"-2:15"}},
        {"range_10_", {"-10"}}, {"split", {"--split"}}, {"append", {"-afooter.dem"}}, {"prepend", {"-hheader.dem"}},
    };
    return rewrites;
}

class ConvertedRewritePlays : public ::testing::TestWithParam<std::tuple<PlayableRecording, uint32_t, ConvertedRewrite>> {};

TEST_P(ConvertedRewritePlays, ToItsEnd) {
    PlayableRecording recording = std::get<0>(GetParam());
    const uint32_t target = std::get<1>(GetParam());
    const ConvertedRewrite& rewrite = std::get<2>(GetParam());
    recording.engine = Engine::Plain;
    VISTRIM_SKIP_UNLESS_PLAYABLE(recording);
    TempDir dir;
    // The demos spliced in are copied as they are: the conversion of the recording itself.
    const fs::path copy = converted(dir, recording, target, "copy.dem");
    ASSERT_FALSE(copy.empty());
    fs::copy_file(copy, dir.file("footer.dem"));
    fs::copy_file(copy, dir.file("header.dem"));
    std::vector<fs::path> outputs;
    if (rewrite.switches[0] == "--split") {
        dir.writeFile(recording.name, readWholeFile(recordingPath(recording)));
        const RunResult run = runVistrim(dir, {"--protocol", std::to_string(target), "--split", recording.name});
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string& name : dir.fileNames()) {
            if (name.starts_with(recordingLabel(recording) + "-")) outputs.push_back(dir.file(name));
        }
    } else {
        outputs.push_back(converted(dir, recording, target, "out.dem", rewrite.switches));
    }
    ASSERT_FALSE(outputs.empty());
    for (const fs::path& output : outputs) {
        ASSERT_FALSE(output.empty());
        const PlaybackResult result = playDemo(Engine::Plain, output);
        EXPECT_TRUE(playedToEnd(result)) << output.filename() << ": " << summary(result);
        EXPECT_EQ(result.problems, std::vector<std::string>{}) << summary(result);
        if (rewrite.label == std::string("append")) {
            EXPECT_GT(result.frames, recording.frames) << summary(result);
        }
        expectLeftNothing(result);
    }
}

INSTANTIATE_TEST_SUITE_P(Prefix, ConvertedRewritePlays,
                         ::testing::Combine(::testing::ValuesIn(PrefixRecordings), ::testing::ValuesIn(Targets),
                                            ::testing::ValuesIn(convertedRewrites())),
                         [](const auto& info) {
                             return recordingLabel(std::get<0>(info.param)) + "_to_" +
                                    std::to_string(std::get<1>(info.param)) + "_" + std::get<2>(info.param).label;
                         });

}  // namespace
}  // namespace vistrim::test
