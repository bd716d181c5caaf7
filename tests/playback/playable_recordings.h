// The recordings beside the project that the free game data lets an engine play to their end,
// each with the engine that reads it and the frame count of its timed run there: the reference
// that the demos made from it are measured against.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/support/engine_playback.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {

struct PlayableRecording {
    const char* folder;  // under ../shared/demos
    const char* name;
    Engine engine;
    long frames;
    // The whole second of its first time: its time ranges are taken from there.
    int clockStart;
};

// Protocols 15 and 666, in the plain engine. The maps of the first two are the free data's own.
inline constexpr PlayableRecording PlainRecordings[] = {
    {"real", "lqe1m3.dem", Engine::Plain, 5533, 1292},
    {"real", "qfme1m3.dem", Engine::Plain, 4592, 0},
    {"real", "bgbot1.dem", Engine::Plain, 3601, 0},
    {"later", "p666med.dem", Engine::Plain, 7173, 0},
    {"later", "f666medu.dem", Engine::Plain, 4042, 0},
};

// With the extension prefix, in port A.
inline constexpr PlayableRecording PrefixRecordings[] = {
    {"pext", "a15pext.dem", Engine::PortA, 1356, 0},
    {"pext", "a999pext.dem", Engine::PortA, 1356, 0},
    {"pext", "a999midrec.dem", Engine::PortA, 1361, 0},
    {"pext", "b666pext.dem", Engine::PortA, 1359, 0},
};

inline std::filesystem::path recordingPath(const PlayableRecording& recording) {
    return std::filesystem::path(sharedDemosDir(recording.folder)) / recording.name;
}

// A test name for the recording: its name without ".dem".
inline std::string recordingLabel(const PlayableRecording& recording) {
    return std::filesystem::path(recording.name).stem().string();
}

// Test listings show a recording by its name.
inline void PrintTo(const PlayableRecording& recording, std::ostream* out) { *out << recording.name; }

// Skips the current test where `engine` cannot play, or where the runner prefix of the suite is
// set: the suite run through vistrim.exe (make test-windows) checks that it writes the same
// files as the native build, whose outputs `make test` plays.
#define VISTRIM_SKIP_UNLESS_PLAYBACK(engine)                                                         \
    do {                                                                                            \
        VISTRIM_SKIP_UNDER_RUNNER("the playback tests play the native build's outputs, in make test"); \
        VISTRIM_SKIP_WITHOUT_ENGINE(engine);                                                        \
    } while (false)

// The same, and where the recording is missing.
#define VISTRIM_SKIP_UNLESS_PLAYABLE(recording)                                                      \
    do {                                                                                            \
        VISTRIM_SKIP_UNLESS_PLAYBACK((recording).engine);                                           \
        if (!std::filesystem::is_regular_file(::vistrim::test::recordingPath(recording)))           \
            GTEST_SKIP() << "the recording is missing: no " << ::vistrim::test::recordingPath(recording); \
    } while (false)

}  // namespace vistrim::test
