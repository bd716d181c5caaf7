// The child does only async-signal-safe calls between the fork and the exec; a failure on the
// way is told to the parent on a pipe that the exec closes.
#include "tests/support/process_group.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace vistrim::test {
namespace {

struct StartFailure {
    int stage;
    int error;
};

constexpr const char* StageNames[] = {"", "a process group", "a mount namespace", "a private mount tree",
                                      "a bind mount", "a read-only remount", "the change of folder", "the standard files",
                                      "the exec"};
enum Stage { StageGroup = 1, StageNamespace, StagePrivate, StageBind, StageReadOnly, StageChdir, StageFiles, StageExec };

std::vector<char*> pointersTo(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

[[noreturn]] void failInChild(int pipeEnd, int stage) {
    const StartFailure failure{stage, errno};
    (void)!write(pipeEnd, &failure, sizeof failure);
    _exit(127);
}

}  // namespace

ProcessGroup startInGroup(const GroupStart& start, std::string& error) {
    ProcessGroup group;
    std::vector<std::string> argvWords = start.argv;
    std::vector<std::string> envWords = start.environment;
    std::vector<char*> argv = pointersTo(argvWords);
    std::vector<char*> envp = pointersTo(envWords);
    const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    int startPipe[2];
    if (nullFd < 0 || pipe2(startPipe, O_CLOEXEC) != 0) {
        error = std::string("cannot set up the start of ") + start.argv[0] + ": " + std::strerror(errno);
        if (nullFd >= 0) close(nullFd);
        return group;
    }

    const pid_t pid = fork();
    if (pid == 0) {
        if (setpgid(0, 0) != 0) failInChild(startPipe[1], StageGroup);
        if (!start.mounts.empty()) {
            if (unshare(CLONE_NEWNS) != 0) failInChild(startPipe[1], StageNamespace);
            // Without this a mount made here could reach the caller's tree through shared propagation.
            if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) failInChild(startPipe[1], StagePrivate);
            for (const BindMount& bind : start.mounts) {
                if (mount(bind.source.c_str(), bind.target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
                    failInChild(startPipe[1], StageBind);
                if (bind.readOnly && mount("none", bind.target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                                           nullptr) != 0)
                    failInChild(startPipe[1], StageReadOnly);
            }
        }
        if (!start.workingDir.empty() && chdir(start.workingDir.c_str()) != 0) failInChild(startPipe[1], StageChdir);
        const int output = start.outputFd >= 0 ? start.outputFd : nullFd;
        if (dup2(nullFd, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0 ||
            (start.passedFd >= 0 && dup2(start.passedFd, 3) < 0))
            failInChild(startPipe[1], StageFiles);
        if (start.passedFd == 3) fcntl(3, F_SETFD, 0);  // dup2 onto itself keeps close-on-exec
        execvpe(argv[0], argv.data(), envp.data());
        failInChild(startPipe[1], StageExec);
    }
    close(nullFd);
    close(startPipe[1]);
    if (pid < 0) {
        error = std::string("cannot fork to start ") + start.argv[0] + ": " + std::strerror(errno);
        close(startPipe[0]);
        return group;
    }
    setpgid(pid, pid);  // also here, so that the group exists before anyone signals it
    group.id = pid;

    StartFailure failure{0, 0};
    ssize_t got;
    do {
        got = read(startPipe[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(startPipe[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        int waitStatus = 0;
        while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
        }
        error = std::string("cannot start ") + start.argv[0] + ": " + StageNames[failure.stage] + " failed: " +
                std::strerror(failure.error);
        group = ProcessGroup();
    }
    return group;
}

bool leaderEnded(ProcessGroup& group) {
    if (group.id <= 0 || group.leaderReaped) return true;
    int waitStatus = 0;
    const pid_t got = waitpid(group.id, &waitStatus, WNOHANG);
    if (got == group.id) {
        group.leaderReaped = true;
        group.leaderStatus = statusOf(waitStatus);
    } else if (got < 0 && errno == ECHILD) {
        group.leaderReaped = true;
    }
    return group.leaderReaped;
}

void stopGroup(ProcessGroup& group, double graceSeconds) {
    if (group.id <= 0) return;
    using Clock = std::chrono::steady_clock;
    const auto goneBy = [&](Clock::time_point deadline) {
        for (;;) {
            if (leaderEnded(group) && groupGone(group.id)) return true;
            if (Clock::now() >= deadline) return false;
            pause(10);
        }
    };
    // Once the leader is reaped and the group empty, its id may be taken by others: signal no more.
    if (leaderEnded(group) && groupGone(group.id)) return;
    kill(-group.id, SIGTERM);
    if (goneBy(Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(graceSeconds))))
        return;
    group.killed = true;
    kill(-group.id, SIGKILL);
    goneBy(Clock::now() + std::chrono::seconds(5));
}

bool groupGone(pid_t id) { return kill(-id, 0) != 0 && errno == ESRCH; }

std::vector<std::string> environmentWith(const std::vector<std::string>& removed,
                                         const std::vector<std::string>& added) {
    std::vector<std::string> words;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string word = *entry;
        const std::string name = word.substr(0, word.find('='));
        bool drop = false;
        for (const std::string& unwanted : removed) drop = drop || name == unwanted;
        if (!drop) words.push_back(word);
    }
    words.insert(words.end(), added.begin(), added.end());
    return words;
}

}  // namespace vistrim::test
