// The playback harness on the recordings themselves: each playable recording plays to its end in
// its engine with its reference frame count, the prefix recordings fail in the plain engine as
// that engine says, a damaged demo does not hang a run, a run leaves nothing behind, and the
// engines share a machine-wide limit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/playback/playable_recordings.h"
#include "tests/support/engine_playback.h"
#include "tests/support/engine_slots.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {
namespace {

namespace fs = std::filesystem;

class PlayableRecordingTest : public ::testing::TestWithParam<PlayableRecording> {};

TEST_P(PlayableRecordingTest, PlaysToItsEndWithItsFrameCount) {
    const PlayableRecording& recording = GetParam();
    VISTRIM_SKIP_UNLESS_PLAYABLE(recording);
    const PlaybackResult result = playDemo(recording.engine, recordingPath(recording));
    EXPECT_TRUE(playedToEnd(result)) << summary(result);
    EXPECT_EQ(result.frames, recording.frames) << summary(result);
    EXPECT_FALSE(result.exitedByItself) << summary(result);
    expectLeftNothing(result);
}

std::string nameOf(const ::testing::TestParamInfo<PlayableRecording>& info) { return recordingLabel(info.param); }

INSTANTIATE_TEST_SUITE_P(Plain, PlayableRecordingTest, ::testing::ValuesIn(PlainRecordings), nameOf);
INSTANTIATE_TEST_SUITE_P(Prefix, PlayableRecordingTest, ::testing::ValuesIn(PrefixRecordings), nameOf);

// The version the plain engine finds in place of a protocol: the extension pair that comes first.
struct PrefixInPlainEngine {
    PlayableRecording recording;
    const char* version;
};

const PrefixInPlainEngine PrefixVersions[] = {
    {PrefixRecordings[0], "1480938566"},  // the set-1 pair
    {PrefixRecordings[1], "1480938566"},
    {PrefixRecordings[2], "843404358"},  // the set-2 pair alone
    {PrefixRecordings[3], "843404358"},
};

void PrintTo(const PrefixInPlainEngine& test, std::ostream* out) { *out << test.recording.name; }

class PrefixInPlainEngineTest : public ::testing::TestWithParam<PrefixInPlainEngine> {};

TEST_P(PrefixInPlainEngineTest, StopsAtTheServerVersion) {
    PlayableRecording recording = GetParam().recording;
    recording.engine = Engine::Plain;
    VISTRIM_SKIP_UNLESS_PLAYABLE(recording);
    const PlaybackResult result = playDemo(Engine::Plain, recordingPath(recording));
    const std::string expected =
        std::string("Host_Error: Server returned version ") + GetParam().version + ", not 15 or 666 or 999";
    EXPECT_EQ(result.hostErrors, std::vector<std::string>{expected}) << summary(result);
    EXPECT_TRUE(result.finished) << summary(result);
    EXPECT_EQ(result.frames, -1) << summary(result);
    EXPECT_FALSE(playedToEnd(result));
    expectLeftNothing(result);
}

INSTANTIATE_TEST_SUITE_P(Prefix, PrefixInPlainEngineTest, ::testing::ValuesIn(PrefixVersions),
                         [](const ::testing::TestParamInfo<PrefixInPlainEngine>& info) {
                             return recordingLabel(info.param.recording);
                         });

// A copy of the first `size` bytes of a recording, in `dir`.
fs::path cutShort(const TempDir& dir, const PlayableRecording& recording, size_t size) {
    Bytes bytes = readWholeFile(recordingPath(recording));
    bytes.resize(std::min(bytes.size(), size));
    dir.writeFile("cut.dem", bytes);
    return dir.file("cut.dem");
}

TEST(PlaybackHarness, ADemoCutInABlockEndsThere) {
    const PlayableRecording& recording = PlainRecordings[0];
    VISTRIM_SKIP_UNLESS_PLAYABLE(recording);
    TempDir dir;
    const PlaybackResult result = playDemo(recording.engine, cutShort(dir, recording, 500000));
    EXPECT_TRUE(result.finished) << summary(result);
    EXPECT_FALSE(result.timedOut) << summary(result);
    EXPECT_GT(result.frames, 0) << summary(result);
    EXPECT_LT(result.frames, recording.frames) << summary(result);
    expectLeftNothing(result);
}

// The engine refuses a demo without a complete header line and waits at its console: only the
// time limit ends the run.
TEST(PlaybackHarness, ADemoCutInItsHeaderLineIsStoppedAtTheTimeLimit) {
    const PlayableRecording& recording = PlainRecordings[0];
    VISTRIM_SKIP_UNLESS_PLAYABLE(recording);
    TempDir dir;
    const PlaybackResult result = playDemo(recording.engine, cutShort(dir, recording, 2), {.timeoutSeconds = 4});
    EXPECT_TRUE(result.timedOut) << summary(result);
    EXPECT_FALSE(result.finished) << summary(result);
    EXPECT_FALSE(result.exitedByItself) << summary(result);
    EXPECT_EQ(result.problems, std::vector<std::string>{"ERROR: demo \"cut.dem\" is invalid"}) << summary(result);
    // The time limit, then SIGTERM, which the engine heeds well before SIGKILL would follow.
    EXPECT_GE(result.engineSeconds, 4);
    EXPECT_LT(result.engineSeconds, 7);
    EXPECT_FALSE(result.killed) << summary(result);
    expectLeftNothing(result);
}

// The plain engine keeps its settings in ~/.quakespasm, port A its console history in its current
// folder: the one writes into the empty folder that hides the home folder, the other into the
// run's folder, and the caller's folders stay as they were.
struct FoldersCase {
    PlayableRecording recording;
    std::vector<std::string> homeFiles;
};

void PrintTo(const FoldersCase& test, std::ostream* out) { *out << test.recording.name; }

const FoldersCase FoldersCases[] = {
    {PlainRecordings[0], {".quakespasm/history.txt", ".quakespasm/id1/config.cfg"}},
    {PrefixRecordings[0], {}},
};

class CallersFoldersTest : public ::testing::TestWithParam<FoldersCase> {};

TEST_P(CallersFoldersTest, AreLeftAsTheyWere) {
    const PlayableRecording& recording = GetParam().recording;
    VISTRIM_SKIP_UNLESS_PLAYABLE(recording);
    TempDir current;
    const fs::path previous = fs::current_path();
    fs::current_path(current.path);
    const PlaybackResult result = playDemo(recording.engine, recordingPath(recording));
    fs::current_path(previous);
    ASSERT_TRUE(playedToEnd(result)) << summary(result);
    EXPECT_EQ(result.homeFiles, GetParam().homeFiles);
    EXPECT_EQ(current.fileNames(), std::vector<std::string>{}) << "in the current folder";
}

INSTANTIATE_TEST_SUITE_P(EachEngine, CallersFoldersTest, ::testing::ValuesIn(FoldersCases),
                         [](const ::testing::TestParamInfo<FoldersCase>& info) {
                             return info.param.recording.engine == Engine::Plain ? std::string("Plain")
                                                                                 : std::string("PortA");
                         });

TEST(EngineSlots, NoMoreThanTheirCountAreHeldAtOnceAcrossProcesses) {
    TempDir dir;
    EngineSlot first = tryEngineSlot(dir.path, 2);
    EngineSlot second = tryEngineSlot(dir.path, 2);
    ASSERT_TRUE(first.held());
    ASSERT_TRUE(second.held());
    EXPECT_FALSE(tryEngineSlot(dir.path, 2).held());
    const pid_t child = fork();
    if (child == 0) _exit(tryEngineSlot(dir.path, 2).held() ? 1 : 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process took a third slot";
    first = EngineSlot();
    EXPECT_TRUE(tryEngineSlot(dir.path, 2).held());
}

}  // namespace
}  // namespace vistrim::test
