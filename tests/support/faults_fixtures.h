// Helpers for the tests of interrupted and failing runs: a demo large enough to be caught
// halfway through its rewrite, a run of vistrim in the background that a test can watch and
// signal, and a small file system mounted for one test.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/demo_builder.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {

// The short level with `extraBlocks` blocks of entity updates (about 60 KB each) before its
// disconnect block; the rewrite of a few hundred of them takes long enough to be interrupted.
Bytes largeLevelDemo(size_t extraBlocks);

// Whether `part` is the beginning of `whole`.
bool isPrefixOf(const Bytes& part, const Bytes& whole);

// The size of a file, or -1 when it is missing.
long long fileSize(const std::filesystem::path& path);

// What the child sets up between the fork and the exec.
struct ChildLimits {
    long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes; -1 leaves it alone
    // With a limit, SIGXFSZ is ignored, as a caller does that wants a failed write past the limit;
    // false leaves it as a shell's `ulimit -f` does, at its default, which ends the program.
    bool ignoreFileSizeSignal = true;
};

// vistrim started in `dir` with `args`, its standard output and standard error going into files
// of its own folder, so that nothing fills up while the test watches. A run still going when the
// record goes away is killed.
struct BackgroundRun {
    BackgroundRun(const TempDir& dir, const std::vector<std::string>& args, ChildLimits limits = {});
    // The same for a whole command in any folder: its first word is the program, looked up on the
    // search path (such as a prefix that drops rights, and the program after it).
    BackgroundRun(const std::filesystem::path& folder, const std::vector<std::string>& command,
                  ChildLimits limits = {});
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    // True while the program has not ended (an ended program is reaped and its status kept).
    bool running();
    // Polls until the file `name` in the run's folder holds at least `bytes` bytes; false when the
    // program ended first or `timeoutSeconds` passed.
    bool waitForFile(const std::string& name, long long bytes, double timeoutSeconds = 10.0);
    // Sends the signal; for SIGSTOP, returns once the program has stopped (the signal is taken
    // some time after it is sent, in which the program may still write).
    void signal(int signalNumber);
    // Waits for the end (killing the program after `timeoutSeconds`, which fails the test) and
    // gives what it printed and its status (128 + the signal for a program ended by one).
    RunResult wait(int timeoutSeconds = 30);

    std::filesystem::path folder;
    TempDir logs;
    pid_t pid = -1;
    bool ended = false;
    int waitStatus = 0;
};

// A tmpfs of `size` (as the mount option gives it, "64k") mounted on `where` for one test and
// unmounted with the record; `failure` says why it could not be mounted.
struct SmallFileSystem {
    SmallFileSystem(const std::filesystem::path& where, const std::string& size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Remounts it read-only; false (with `failure` set) when that fails.
    bool makeReadOnly();

    std::filesystem::path mountPoint;
    bool mounted = false;
    std::string failure;
};

#define VISTRIM_SKIP_UNLESS_MOUNTED(small)                                                                \
    do {                                                                                                  \
        if (!(small).mounted) GTEST_SKIP() << "cannot mount a small tmpfs to test on: " << (small).failure; \
    } while (false)

}  // namespace vistrim::test
