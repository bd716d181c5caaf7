#include "tests/support/faults_fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "tests/support/driver_fixtures.h"

namespace vistrim::test {

namespace fs = std::filesystem;

Bytes largeLevelDemo(size_t extraBlocks) {
    // One body of entity updates, shared by every extra block; each block has a time of its own.
    Bytes body;
    // The entity stays within 1 to 255 (i = 254 gives 255, i = 255 gives 1), so the word form is
    // not used. The origin casts wrap on purpose of range: origin_x goes from 32760 to -32768 at i
    // = 4096.
    for (int i = 0; body.size() < 60000; ++i) {
        appendBytes(body, updateentity({.entity = static_cast<uint16_t>(1 + i % 255),
                                        .origin_x = static_cast<int16_t>(i * 8),
                                        .origin_y = static_cast<int16_t>(-i * 8),
                                        .angles_2 = static_cast<int8_t>(i),
                                        .origin_z = 24}));
    }
    std::vector<Block> level = shortLevel("e1m1");
    // The block with the disconnect is set aside and put back after the extra ones, so the demo
    // still ends with it.
    const Block last = level.back();
    level.pop_back();
    for (size_t i = 0; i < extraBlocks; ++i) {
        Block extra = block({time(2.0f + static_cast<float>(i) * 0.1f)}, {0.0f, 90.0f, 0.0f});
        appendBytes(extra.payload, body);
        level.push_back(extra);
    }
    level.push_back(last);
    return demoFile("-1", level);
}

// The size test must come first, because std::equal reads as many bytes of `whole` as `part` has.
// An empty part counts as a prefix.
bool isPrefixOf(const Bytes& part, const Bytes& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

long long fileSize(const fs::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<long long>(info.st_size);
}

// ---- BackgroundRun.

namespace {

std::vector<std::string> vistrimCommand(const std::vector<std::string>& args) {
    std::vector<std::string> words = vistrimRunner();
    words.push_back(vistrimBinary());
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

}  // namespace

BackgroundRun::BackgroundRun(const TempDir& dir, const std::vector<std::string>& args, ChildLimits limits)
    : BackgroundRun(dir.path, vistrimCommand(args), limits) {}

BackgroundRun::BackgroundRun(const fs::path& runFolder, const std::vector<std::string>& command, ChildLimits limits)
    : folder(runFolder) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string directory = folder.string();
    const std::string outPath = logs.file("out").string();
    const std::string errPath = logs.file("err").string();

    pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to the exec; an ignored signal stays ignored
        // across it.
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
            _exit(126);
        }
        if (limits.fileSizeLimit >= 0) {
            struct sigaction ignore{};
            ignore.sa_handler = SIG_IGN;
            if (limits.ignoreFileSizeSignal) ::sigaction(SIGXFSZ, &ignore, nullptr);
            const rlimit limit{static_cast<rlim_t>(limits.fileSizeLimit), static_cast<rlim_t>(limits.fileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        if (::chdir(directory.c_str()) != 0) _exit(126);
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) ADD_FAILURE() << "cannot fork to run vistrim: " << std::strerror(errno);
}

// Kills a child that is still going and reaps it, so that no process outlives the test or stays
// behind as a zombie.
BackgroundRun::~BackgroundRun() {
    if (pid > 0 && running()) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
        }
    }
}

bool BackgroundRun::running() {
    if (pid <= 0 || ended) return false;
    pid_t got;
    do {
        got = ::waitpid(pid, &waitStatus, WNOHANG);
    } while (got < 0 && errno == EINTR);
    // An error from waitpid also counts as the end; otherwise the loops that poll running() could
    // go on without a child.
    if (got == pid || got < 0) ended = true;
    return !ended;
}

bool BackgroundRun::waitForFile(const std::string& name, long long bytes, double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    const fs::path path = folder / name;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fileSize(path) >= bytes) return true;
        if (!running()) return false;
        const timespec pause{0, 200000};  // 0.2 ms
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

void BackgroundRun::signal(int signalNumber) {
    if (pid <= 0 || ended) return;
    ::kill(pid, signalNumber);
    if (signalNumber != SIGSTOP) return;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid, &status, WUNTRACED);
    } while (got < 0 && errno == EINTR);
    if (got == pid && !WIFSTOPPED(status)) {
        ended = true;
        waitStatus = status;
    }
}

RunResult BackgroundRun::wait(int timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // The loop goes on after the kill until running() has reaped the child, so the result
            // then carries the status of its real end.
            ADD_FAILURE() << "vistrim was still running after " << timeoutSeconds << " seconds and was killed";
            ::kill(pid, SIGKILL);
        }
        const timespec pause{0, 1000000};  // 1 ms
        ::nanosleep(&pause, nullptr);
    }
    // 127 remains if the fork failed. A death by signal gives 128 plus its number, as in a shell:
    // SIGKILL, 9, gives 137.
    RunResult result{127, logs.readText("out"), logs.readText("err")};
    if (pid > 0 && WIFEXITED(waitStatus)) result.status = WEXITSTATUS(waitStatus);
    if (pid > 0 && WIFSIGNALED(waitStatus)) result.status = 128 + WTERMSIG(waitStatus);
    return result;
}

// ---- SmallFileSystem.

SmallFileSystem::SmallFileSystem(const fs::path& where, const std::string& size) : mountPoint(where) {
    std::error_code error;
    // The error is not looked at: an existing directory is fine, and one that could not be made
    // shows in the mount below.
    fs::create_directory(mountPoint, error);
    const std::string options = "size=" + size;
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) == 0) {
        mounted = true;
    } else {
        // Mounting needs privileges the test may lack, so the reason is kept for the caller and
        // nothing fails here.
        failure = std::strerror(errno);
    }
}

SmallFileSystem::~SmallFileSystem() {
    // MNT_DETACH takes the mount out of the tree even while files on it are still open.
    if (mounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
}

bool SmallFileSystem::makeReadOnly() {
    // A remount keeps the files already there; later writes to them fail with EROFS.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0) return true;
    failure = std::strerror(errno);
    return false;
}

}  // namespace vistrim::test
