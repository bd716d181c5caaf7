// Plays a demo in a real engine with `timedemo`, under a display server of the run's own, on the
// free game data beside the project, and tells how the playback went: the harness of the tests
// that check that what vistrim writes plays to its end.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vistrim::test {

enum class Engine {
    Plain,  // Debian's quakespasm: protocols 15, 666 and 999, not the extension prefix
    PortA,  // the port built from ../shared/engines/port-a, which reads the prefix too
};

struct PlaybackOptions {
    // How long the engine may take from its start to the frame count; 0 scales it to the demo's size.
    double timeoutSeconds = 0;
};

struct PlaybackResult {
    bool finished = false;  // the timed run printed "N frames S seconds F fps"
    long frames = 0;        // N: the blocks played after the sign-on; -1 when no frame played
    bool timedOut = false;  // the engine was still playing at the time limit
    bool exitedByItself = false;  // the engine ended before it was stopped (a crash, a fatal error)
    int exitStatus = -1;          // its exit status, or 128 + the signal that ended it
    bool killed = false;          // it outlived SIGTERM and was killed
    double engineSeconds = 0;     // from the engine's start until it was gone
    std::string console;          // standard output and standard error, as printed
    std::vector<std::string> hostErrors;  // the "Host_Error: ..." lines
    // Other lines that tell of a problem: 'Unknown command "..."', "SZ_GetSpace", "... not found",
    // "ERROR: ...".
    std::vector<std::string> problems;
    std::string setupError;  // why the run could not be made (no display, no engine start)
    // The files the engine left in the empty folder it saw in place of the home folder, by their
    // paths in it, in byte order.
    std::vector<std::string> homeFiles;
    // What the run made, all gone when playDemo returns: the process groups of the display
    // server and the engine, and the run's folder.
    std::vector<pid_t> processGroups;
    std::filesystem::path runFolder;
};

std::string engineName(Engine engine);

// Why `engine` cannot play demos here (the free game data, the engine, the display server, or a
// mount namespace for the engine's private home folder missing); empty when it can.
std::string playbackUnavailable(Engine engine);

// Plays the demo at `demo` (a copy of it, named after it) and stops the engine and its display
// server once the frame count, a Host_Error, the engine's end or the time limit comes. At most a
// few engines play at once on the machine; a run waits for its turn.
PlaybackResult playDemo(Engine engine, const std::filesystem::path& demo, const PlaybackOptions& options = {});

// Finished with at least one frame played, no Host_Error and no problem line.
bool playedToEnd(const PlaybackResult& result);
// How the run went, with the problem lines and the end of the console, for a failure message.
std::string summary(const PlaybackResult& result);
// Checks that the run left no process and no folder behind.
void expectLeftNothing(const PlaybackResult& result);

// Skips the current test when the engine cannot play demos here, saying why.
#define VISTRIM_SKIP_WITHOUT_ENGINE(engine)                                                          \
    do {                                                                                            \
        if (const std::string why = ::vistrim::test::playbackUnavailable(engine); !why.empty())     \
            GTEST_SKIP() << why;                                                                    \
    } while (false)

}  // namespace vistrim::test
