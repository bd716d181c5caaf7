// Starts a program in a process group of its own (optionally in a mount namespace of its own,
// with folders bound over others) and stops a group by its id, never by a program's name.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vistrim::test {

struct BindMount {
    std::string source;
    std::string target;
    bool readOnly = false;
};

struct GroupStart {
    std::vector<std::string> argv;         // argv[0] is looked up on the search path
    std::vector<std::string> environment;  // the program's whole environment, "NAME=value"
    // Made in a mount namespace of the program's own, which no other process sees; with none the
    // program shares the caller's.
    std::vector<BindMount> mounts;
    std::string workingDir;  // the program's current folder; the caller's when empty
    int outputFd = -1;       // becomes standard output and standard error (/dev/null when -1)
    int passedFd = -1;       // handed on as descriptor 3 when not -1
};

// A started group: the leader's process id is the group's id.
struct ProcessGroup {
    pid_t id = -1;
    bool leaderReaped = false;
    int leaderStatus = -1;  // once reaped: the exit status, or 128 + the signal that ended it
    bool killed = false;    // SIGTERM was not enough
};

// Starts the program; on failure the group's id is -1 and `error` says why.
ProcessGroup startInGroup(const GroupStart& start, std::string& error);
// Reaps the leader if it has ended, without waiting; true when it is reaped.
bool leaderEnded(ProcessGroup& group);
// Stops every process of the group: SIGTERM, then SIGKILL when anything is still there after
// `graceSeconds`; returns once the leader is reaped and the group is empty (or, for what is
// left to others to reap, after a few seconds more).
void stopGroup(ProcessGroup& group, double graceSeconds);
// True when no process of the group is left.
bool groupGone(pid_t id);

// The caller's environment without the variables named, followed by `added`.
std::vector<std::string> environmentWith(const std::vector<std::string>& removed,
                                         const std::vector<std::string>& added);

}  // namespace vistrim::test
