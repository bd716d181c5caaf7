// Each run has a folder of its own: base/, the engine's -basedir (id1/ with links to the free
// data's entries, the demo and the engine's start-up script), and home/, which the engine sees in place of the
// home folder of the password file, where the plain engine reads and writes its settings.
#include "tests/support/engine_playback.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "tests/support/engine_slots.h"
#include "tests/support/process_group.h"
#include "tests/support/run_vistrim.h"

namespace vistrim::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* PlainEngineBinary = "/usr/games/quakespasm";
// Both engines quit within a tenth of a second of SIGTERM.
constexpr double StopGraceSeconds = 3;
constexpr double DisplayStartSeconds = 20;
// The frame count follows a Host_Error at once, when the engine drops the demo.
constexpr double AfterHostErrorSeconds = 1;
// A timed run here takes at most about 7 seconds for a megabyte; the rest is room for a loaded machine.
constexpr double BaseTimeoutSeconds = 30;
constexpr double TimeoutSecondsPerMegabyte = 15;

std::string engineBinary(Engine engine) { return engine == Engine::Plain ? PlainEngineBinary : VISTRIM_PORT_A_ENGINE; }

fs::path gameDataFolder() { return fs::path(sharedDir()) / "gamedata" / "id1"; }

std::string passwordHome() {
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

bool onSearchPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Empty when this process may make a mount namespace of its own (tried once, in a child).
const std::string& mountNamespaceProblem() {
    static const std::string problem = [] {
        const pid_t pid = fork();
        if (pid == 0) {
            if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                _exit(errno & 0x7f);
            _exit(0);
        }
        if (pid < 0) return std::string("cannot fork: ") + std::strerror(errno);
        int waitStatus = 0;
        while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0) return std::string();
        return std::string(WIFEXITED(waitStatus) ? std::strerror(WEXITSTATUS(waitStatus)) : "the probe crashed");
    }();
    return problem;
}

// The name the engine plays the copy by: the demo's own, with anything but letters, digits, `_`
// and `-` made `_`.
std::string playbackName(const fs::path& demo) {
    std::string name = demo.stem().string();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
    }
    return name.empty() ? "demo" : name;
}

constexpr const char* StartupScript = "quake.rc";

bool prepareBase(const fs::path& base, const fs::path& demo, const std::string& name, std::string& error) {
    const fs::path id1 = base / "id1";
    std::error_code failure;
    fs::create_directories(id1, failure);
    // The free data has no start-up script (the file name is the engine's own), and without one
    // the engine never runs its command line's commands.
    std::ofstream(id1 / StartupScript) << "stuffcmds\n";
    const fs::path data = fs::canonical(gameDataFolder(), failure);
    for (auto it = fs::directory_iterator(data, failure); !failure && it != fs::directory_iterator();
         it.increment(failure)) {
        const fs::path link = id1 / it->path().filename();
        if (!fs::exists(link)) fs::create_symlink(it->path(), link, failure);
        if (failure) break;
    }
    if (!failure) fs::copy_file(demo, id1 / (name + ".dem"), failure);
    if (failure) error = "cannot lay out the engine's folder " + base.string() + ": " + failure.message();
    return !failure;
}

std::string readTextFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> filesUnder(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file(error)) files.push_back(it->path().lexically_relative(folder).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

enum class ReadOutcome { Data, Idle, Closed };

// Reads what is there on `fd`, waiting at most `milliseconds` for it.
ReadOutcome readSome(int fd, int milliseconds, std::string& text) {
    pollfd polled{fd, POLLIN, 0};
    const int ready = poll(&polled, 1, std::max(milliseconds, 0));
    if (ready < 0) return errno == EINTR ? ReadOutcome::Idle : ReadOutcome::Closed;
    if (ready == 0) return ReadOutcome::Idle;
    char buffer[65536];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
        text.append(buffer, static_cast<size_t>(got));
        return ReadOutcome::Data;
    }
    return got < 0 && errno == EINTR ? ReadOutcome::Idle : ReadOutcome::Closed;
}

// The wait of one poll before `moment`: at most a tenth of a second, so that the clock is looked at often.
int pollWait(Clock::time_point moment) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(moment - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 100));
}

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

struct Display {
    ProcessGroup group;
    std::string number;
};

// An Xvfb of the run's own, on a display number it chooses itself among the free ones.
Display startDisplay(const fs::path& run, std::string& error) {
    Display display;
    int numberPipe[2];
    if (pipe2(numberPipe, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return display;
    }
    const fs::path log = run / "display.log";
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    GroupStart start;
    // Without -noreset the server resets when the engine leaves, and a SIGTERM then may take a second.
    start.argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"};
    start.environment = environmentWith({}, {});
    start.workingDir = run.string();
    start.outputFd = logFd;
    start.passedFd = numberPipe[1];
    display.group = startInGroup(start, error);
    close(numberPipe[1]);
    if (logFd >= 0) close(logFd);

    std::string text;
    const auto deadline = after(DisplayStartSeconds);
    while (display.group.id > 0 && text.find('\n') == std::string::npos && Clock::now() < deadline) {
        if (readSome(numberPipe[0], pollWait(deadline), text) == ReadOutcome::Closed) break;
    }
    close(numberPipe[0]);
    if (const size_t end = text.find('\n'); end != std::string::npos && end > 0) {
        display.number = text.substr(0, end);
    } else if (display.group.id > 0) {
        error = "the display server gave no display number: " + readTextFile(log);
    }
    return display;
}

// N of "N frames S seconds F fps", the line that ends a timed run; nothing for another line.
std::optional<long> frameCountIn(std::string_view line) {
    const size_t first = line.find_first_not_of(' ');
    const size_t last = line.find_last_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    line = line.substr(first, last + 1 - first);
    long frames = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), frames);
    if (error != std::errc()) return std::nullopt;
    const std::string_view rest(end, static_cast<size_t>(line.data() + line.size() - end));
    if (!rest.starts_with(" frames ") || rest.find(" seconds ") == std::string_view::npos || !rest.ends_with(" fps"))
        return std::nullopt;
    return frames;
}

void readConsoleLine(std::string line, PlaybackResult& result) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find("Host_Error") != std::string::npos) {
        result.hostErrors.push_back(line);
    } else if (line.find("Unknown command \"") != std::string::npos || line.find("SZ_GetSpace") != std::string::npos ||
               line.find(" not found") != std::string::npos || line.starts_with("ERROR: ")) {
        result.problems.push_back(line);
    } else if (const std::optional<long> frames = frameCountIn(line); frames && !result.finished) {
        result.finished = true;
        result.frames = *frames;
    }
}

// Takes the complete lines of the console that came since the last call.
void readConsole(size_t& readUpTo, PlaybackResult& result) {
    for (size_t end; (end = result.console.find('\n', readUpTo)) != std::string::npos; readUpTo = end + 1) {
        readConsoleLine(result.console.substr(readUpTo, end - readUpTo), result);
    }
}

ProcessGroup startEngine(Engine engine, const fs::path& run, const std::string& name, const std::string& display,
                         int outputFd, std::string& error) {
    const std::string home = passwordHome();
    GroupStart start;
    // Line-buffered, so that the frame count comes out when it is printed.
    start.argv = {"stdbuf", "-oL", engineBinary(engine), "-basedir", (run / "base").string(),
                  "-window", "-width", "320", "-height", "240", "+r_norefresh", "1"};
    if (engine == Engine::PortA) {
        // Otherwise it stops at the first missing file to ask a server for it.
        start.argv.insert(start.argv.end(), {"+allow_download", "0"});
    }
    start.argv.insert(start.argv.end(), {"+timedemo", name});
    start.environment = environmentWith({"DISPLAY", "HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"},
                                        {"DISPLAY=:" + display, "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1",
                                         "MESA_SHADER_CACHE_DISABLE=true", "HOME=" + home});
    std::error_code failure;
    const std::string data = fs::canonical(gameDataFolder(), failure).string();
    start.mounts = {{(run / "home").string(), home, false}, {data, data, true}};
    // Port A keeps its console history in its current folder.
    start.workingDir = run.string();
    start.outputFd = outputFd;
    return startInGroup(start, error);
}

// Follows the console until the frame count, a Host_Error (and the frame count that follows it),
// the engine's end or the time limit; false when the engine closed its console.
bool watchEngine(int outputFd, Clock::time_point deadline, size_t& readUpTo, PlaybackResult& result) {
    Clock::time_point hostErrorDeadline = Clock::time_point::max();
    while (!result.finished) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            result.timedOut = true;
            return true;
        }
        if (now >= hostErrorDeadline) return true;
        const auto wait = pollWait(std::min(deadline, hostErrorDeadline));
        if (readSome(outputFd, wait, result.console) == ReadOutcome::Closed) return false;
        readConsole(readUpTo, result);
        if (!result.hostErrors.empty() && hostErrorDeadline == Clock::time_point::max())
            hostErrorDeadline = after(AfterHostErrorSeconds);
    }
    return true;
}

// Plays on a display that is up, and stops the engine.
void playOn(Engine engine, const fs::path& run, const std::string& name, const std::string& display, double timeout,
            PlaybackResult& result) {
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        result.setupError = std::string("cannot make a pipe: ") + std::strerror(errno);
        return;
    }
    const auto started = Clock::now();
    ProcessGroup group = startEngine(engine, run, name, display, output[1], result.setupError);
    close(output[1]);
    if (group.id > 0) {
        result.processGroups.push_back(group.id);
        size_t readUpTo = 0;
        if (!watchEngine(output[0], after(timeout), readUpTo, result)) {
            // A closed console is the engine's end; give it the moment to be reaped.
            const auto ended = after(StopGraceSeconds);
            while (!leaderEnded(group) && Clock::now() < ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        result.exitedByItself = leaderEnded(group);
        stopGroup(group, StopGraceSeconds);
        result.engineSeconds = std::chrono::duration<double>(Clock::now() - started).count();
        result.exitStatus = group.leaderStatus;
        result.killed = group.killed;
        // What the engine printed on its way out counts as well.
        while (readSome(output[0], 1000, result.console) == ReadOutcome::Data) {
        }
        if (!result.console.empty() && result.console.back() != '\n') result.console += '\n';
        readConsole(readUpTo, result);
    }
    close(output[0]);
}

}  // namespace

std::string engineName(Engine engine) { return engine == Engine::Plain ? "the plain engine" : "port A"; }

std::string playbackUnavailable(Engine engine) {
    if (!isFolder(gameDataFolder().string())) return "the free game data is missing: no folder " + gameDataFolder().string();
    const std::string binary = engineBinary(engine);
    if (access(binary.c_str(), X_OK) != 0) {
        return engine == Engine::Plain
                   ? "the plain engine is not installed: no " + binary + " (Debian's quakespasm; make test installs it)"
                   : "port A is not built: no " + binary +
                         " (make test builds it with ../shared/engines/port-a/build.sh)";
    }
    if (!onSearchPath("Xvfb")) return "no display server: Xvfb is not on the search path (Debian's xvfb; make test installs it)";
    if (!onSearchPath("stdbuf")) return "stdbuf is not on the search path";
    const std::string home = passwordHome();
    if (!isFolder(home)) return "the home folder of the password file (" + home + ") is missing";
    if (const std::string& problem = mountNamespaceProblem(); !problem.empty())
        return "cannot hide the home folder from the engine: no mount namespace (" + problem + "; it needs root)";
    return "";
}

PlaybackResult playDemo(Engine engine, const fs::path& demo, const PlaybackOptions& options) {
    PlaybackResult result;
    result.setupError = playbackUnavailable(engine);
    if (!result.setupError.empty()) return result;
    TempDir run;
    result.runFolder = run.path;
    const std::string name = playbackName(demo);
    std::error_code failure;
    fs::create_directories(run.path / "home", failure);
    if (!prepareBase(run.path / "base", demo, name, result.setupError)) return result;
    const double size = static_cast<double>(fs::file_size(demo, failure));
    const double timeout = options.timeoutSeconds > 0 ? options.timeoutSeconds
                                                      : BaseTimeoutSeconds + TimeoutSecondsPerMegabyte * size / 1e6;

    const EngineSlot slot = waitForEngineSlot(result.setupError);
    if (!slot.held()) return result;
    Display display = startDisplay(run.path, result.setupError);
    if (display.group.id > 0) result.processGroups.push_back(display.group.id);
    if (display.number.empty()) {
        stopGroup(display.group, StopGraceSeconds);
        return result;
    }

    playOn(engine, run.path, name, display.number, timeout, result);
    stopGroup(display.group, StopGraceSeconds);
    result.homeFiles = filesUnder(run.path / "home");
    return result;
}

bool playedToEnd(const PlaybackResult& result) {
    return result.setupError.empty() && result.finished && result.frames > 0 && result.hostErrors.empty() &&
           result.problems.empty();
}

std::string summary(const PlaybackResult& result) {
    std::ostringstream text;
    if (!result.setupError.empty()) text << "not played: " << result.setupError << "\n";
    if (result.finished) {
        text << "frame count " << result.frames;
    } else {
        text << "no frame count";
    }
    if (result.timedOut) text << "; still playing at the time limit";
    if (result.exitedByItself) text << "; the engine ended by itself with status " << result.exitStatus;
    if (result.killed) text << "; it outlived SIGTERM and was killed";
    text << "\n";
    for (const std::string& line : result.hostErrors) text << line << "\n";
    for (const std::string& line : result.problems) text << line << "\n";
    // The end of the console, without the sounds that the free data lacks.
    std::vector<std::string> lines;
    std::istringstream console(result.console);
    for (std::string line; std::getline(console, line);) {
        if (!line.starts_with("Couldn't load ")) lines.push_back(line);
    }
    constexpr size_t Shown = 15;
    text << "console, last lines:\n";
    for (size_t i = lines.size() > Shown ? lines.size() - Shown : 0; i < lines.size(); ++i) text << "  " << lines[i] << "\n";
    return text.str();
}

void expectLeftNothing(const PlaybackResult& result) {
    for (const pid_t group : result.processGroups) {
        EXPECT_TRUE(groupGone(group)) << "process group " << group << " is still there";
    }
    std::error_code error;
    EXPECT_FALSE(fs::exists(result.runFolder, error)) << result.runFolder << " is left behind";
}

}  // namespace vistrim::test
