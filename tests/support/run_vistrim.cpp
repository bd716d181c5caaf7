// Runs programs for the end-to-end tests: no shell, standard output and standard error read
// together so that neither pipe can fill up and stall the program.
#include "tests/support/run_vistrim.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vistrim::test {
namespace {

namespace fs = std::filesystem;

// What the child tells its parent when it cannot become the program.
struct StartFailure {
    // The child writes this struct as raw bytes and the parent reads it back, so it must stay free
    // of pointers and owned memory.
    int stage;  // StageChdir or StageExec
    int error;
};
constexpr int StageChdir = 1;
constexpr int StageExec = 2;

// An end of -1 is closed or was never opened; closeIfOpen and the read loop rely on that.
struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
};

Pipe makePipe() {
    int ends[2];
    // Close-on-exec keeps these descriptors out of the program. The start pipe depends on it: its
    // closing at the exec is what tells the parent that the program has started.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot create a pipe: " << std::strerror(errno);
        return {};
    }
    return {ends[0], ends[1]};
}

// Setting -1 makes a second call harmless and marks the stream as ended for the loop in
// runProgram.
void closeIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Standard input comes from an unnamed temporary file, so the program may read it or not.
int inputFile(const std::string& input) {
    FILE* file = std::tmpfile();
    if (!file) {
        ADD_FAILURE() << "cannot create the input file: " << std::strerror(errno);
        return -1;
    }
    if (!input.empty() && std::fwrite(input.data(), 1, input.size(), file) != input.size()) {
        ADD_FAILURE() << "cannot write the input file";
    }
    // The buffered text must reach the file before the stream is bypassed through its descriptor.
    std::fflush(file);
    // The duplicate keeps the unnamed file alive after fclose. It shares the file position, which
    // stands at the end after the writing, hence the seek back to 0; without it the program would
    // read nothing.
    const int fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    std::fclose(file);
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) ADD_FAILURE() << "cannot rewind the input file";
    return fd;
}

std::string describe(const std::string& binary, const std::vector<std::string>& args) {
    std::string text = binary;
    for (const std::string& arg : args) text += " '" + arg + "'";
    return text;
}

}  // namespace

// ---- TempDir.

TempDir::TempDir() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) base = "/tmp";
    // mkdtemp replaces the six X characters in place, so the path is taken from the pattern only
    // after the call.
    std::string pattern = (base / "vistrim-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot create a temporary directory " << pattern << ": " << std::strerror(errno);
    }
    path = pattern;
}

TempDir::~TempDir() {
    // A test may have taken away write or read access; give it back so that everything goes.
    std::error_code error;
    // The top directory comes first, since the iterator cannot open it without read access.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(path, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // A directory gets its access back before the increment steps into it. Symbolic links are
        // passed over because the change would go to their target, which may lie outside this
        // directory.
        if (it->is_directory(error) && !it->is_symlink(error)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }
    fs::remove_all(path, error);
}

fs::path TempDir::file(const std::string& name) const { return path / name; }

void TempDir::writeFile(const std::string& name, const Bytes& bytes) const {
    const fs::path target = file(name);
    std::error_code error;
    // An error here is not reported by itself; opening the file then fails and the check at the
    // end catches it.
    fs::create_directories(target.parent_path(), error);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the last bytes, so a write that fails only then, as on a full disk, still
    // shows in the check.
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << target;
}

void TempDir::writeText(const std::string& name, std::string_view text) const { writeFile(name, bytesOf(text)); }

Bytes TempDir::readFile(const std::string& name) const { return readWholeFile(file(name)); }

std::string TempDir::readText(const std::string& name) const { return textOf(readFile(name)); }

std::vector<std::string> TempDir::fileNames() const { return fileNamesIn(path); }

bool TempDir::exists(const std::string& name) const {
    std::error_code error;
    // The link itself is examined, not its target, so a dangling symbolic link counts as existing.
    return fs::symlink_status(file(name), error).type() != fs::file_type::not_found && !error;
}

// ---- InFreshDirectory.

void InFreshDirectory::SetUp() {
    // The TempDir constructor can only record a failure, so the directory is checked before the
    // process moves into it.
    ASSERT_TRUE(fs::is_directory(dir.path)) << dir.path;
    previous = fs::current_path();
    fs::current_path(dir.path);
}

// Runs before the member `dir` is destroyed, so the process has left the directory by the time it
// is removed.
void InFreshDirectory::TearDown() { fs::current_path(previous); }

// The relative name lands in the current directory, so SetUp must have run.
void InFreshDirectory::makeFile(const std::string& name) { std::ofstream(name) << "x"; }

// ---- Running.

RunResult runVistrim(const TempDir& dir, const std::vector<std::string>& args, const std::string& input) {
    return runVistrimIn(dir.path, args, input);
}

RunResult runVistrimIn(const fs::path& workingDir, const std::vector<std::string>& args, const std::string& input) {
    return runProgram(workingDir, vistrimRunner(), vistrimBinary(), args, input);
}

RunResult runWithStandardOutputTo(const TempDir& dir, const std::string& target, const std::vector<std::string>& args) {
    // After the script, sh takes the next word as $0 and the rest as $@. With the runner "env
    // wine64", $0 is env and $@ holds wine64, the binary and its parameters. The exec replaces the
    // shell, so the status is the program's own. The target becomes part of the script text and
    // must be a single word that the shell takes literally.
    std::vector<std::string> prefix = {"sh", "-c", "exec \"$0\" \"$@\" >" + target};
    const std::vector<std::string> runner = vistrimRunner();
    prefix.insert(prefix.end(), runner.begin(), runner.end());
    return runProgram(dir.path, prefix, vistrimBinary(), args);
}

RunResult rewriteInDir(const TempDir& dir, const std::vector<std::string>& switches, const Bytes& input) {
    dir.writeFile("in.dem", input);
    std::vector<std::string> args = switches;
    args.push_back("in.dem");
    args.push_back("out.dem");
    return runVistrim(dir, args);
}

std::vector<Block> rewriteBlocks(const std::vector<std::string>& switches, const std::vector<Block>& input) {
    TempDir dir;
    RunResult run = rewriteInDir(dir, switches, demoFile(input));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, crlf({"processing in.dem", "writing to outfile out.dem"}));
    // A failed run may have left no outfile, so the checks below are skipped.
    if (run.status != 0) return {};
    EXPECT_FALSE(dir.exists("tmp.###")) << "the time index is left behind";
    // The blocks are read into memory here because the directory disappears on return.
    return readBlocks(dir.readFile("out.dem"));
}

// The program runs in the fresh directory, so a relative path would be looked up there and not
// where the test runs.
Bytes rewriteDemoAt(const std::vector<std::string>& switches, const std::string& path) {
    TempDir dir;
    std::vector<std::string> args = switches;
    args.push_back(path);
    args.push_back("out.dem");
    RunResult run = runVistrim(dir, args);
    EXPECT_EQ(run.status, 0) << path << ": " << run.out << run.err;
    if (run.status != 0) return {};
    return dir.readFile("out.dem");
}

// Forks a child that changes directory, connects its standard streams and becomes the program,
// while the parent learns over a separate pipe whether that worked. The parent then collects both
// outputs until they close or time runs out, and only afterwards waits for the exit status.
RunResult runProgram(const fs::path& workingDir, const std::vector<std::string>& prefix, const std::string& binary,
                     const std::vector<std::string>& args, const std::string& input, int timeoutSeconds) {
    // Status 127 stands until a real one is known, so failures of the setup, the fork or the wait
    // return it.
    RunResult result{127, "", ""};
    const std::string command = describe(binary, args);

    // Everything the child needs is made before the fork.
    std::vector<std::string> words = prefix;
    words.push_back(binary);
    words.insert(words.end(), args.begin(), args.end());
    // The pointers refer to the strings in `words`, which must not change or go away before the
    // exec.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string directory = workingDir.string();
    // Without a prefix the binary is taken as a path; with one, its first word is searched for on
    // PATH.
    const bool searchPath = !prefix.empty();

    int inputFd = inputFile(input);
    Pipe outPipe = makePipe();
    Pipe errPipe = makePipe();
    Pipe startPipe = makePipe();
    if (inputFd < 0 || outPipe.readEnd < 0 || errPipe.readEnd < 0 || startPipe.readEnd < 0) {
        // Any of these may have failed alone, so all are passed to closeIfOpen, which ignores
        // those at -1.
        for (int* fd : {&inputFd, &outPipe.readEnd, &outPipe.writeEnd, &errPipe.readEnd, &errPipe.writeEnd,
                        &startPipe.readEnd, &startPipe.writeEnd}) {
            closeIfOpen(*fd);
        }
        result.err = "cannot set up the run of " + command;
        return result;
    }

    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to the exec.
        StartFailure failure{StageChdir, 0};
        // The directory changes before the exec, so a relative binary path is resolved from the
        // working directory of the run.
        if (chdir(directory.c_str()) == 0) {
            // The copies made by dup2 do not carry close-on-exec, so 0, 1 and 2 stay open in the
            // program while the originals close.
            dup2(inputFd, 0);
            dup2(outPipe.writeEnd, 1);
            dup2(errPipe.writeEnd, 2);
            if (searchPath) {
                execvp(argv[0], argv.data());
            } else {
                execv(argv[0], argv.data());
            }
            // Reached only when the exec failed, since a successful one does not return.
            failure.stage = StageExec;
        }
        // Saved at once, before the write below can change errno.
        failure.error = errno;
        (void)!write(startPipe.writeEnd, &failure, sizeof failure);
        // Unlike exit, this runs no exit handlers and does not flush the stdio buffers copied from
        // the parent, whose pending output would otherwise appear twice.
        _exit(127);
    }
    // The parent must drop its write ends: a pipe reports its end only when every writer has
    // closed it, so the reads below would otherwise wait for an end that never comes.
    closeIfOpen(inputFd);
    closeIfOpen(outPipe.writeEnd);
    closeIfOpen(errPipe.writeEnd);
    closeIfOpen(startPipe.writeEnd);
    if (pid < 0) {
        ADD_FAILURE() << "cannot fork to run " << command << ": " << std::strerror(errno);
        for (int* fd : {&outPipe.readEnd, &errPipe.readEnd, &startPipe.readEnd}) closeIfOpen(*fd);
        result.err = "cannot fork";
        return result;
    }

    // The start pipe closes at the exec; a report on it means the program never ran.
    StartFailure failure{0, 0};
    ssize_t got;
    do {
        // Blocks until the exec closes the pipe, which reads as 0 bytes, or until the child's
        // report arrives.
        got = read(startPipe.readEnd, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    closeIfOpen(startPipe.readEnd);
    const bool started = got != static_cast<ssize_t>(sizeof failure);

    // The time limit counts from the start of the program, on a clock that changes to the system
    // time do not move.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool timedOut = false;
    // Holds a pointer to the descriptor, so that closing through it sets the pipe's own member to
    // -1, which the loop condition tests.
    struct Stream {
        int* fd;
        std::string* text;
    };
    Stream streams[] = {{&outPipe.readEnd, &result.out}, {&errPipe.readEnd, &result.err}};
    // Ends when both outputs are closed, not when the program exits; a process it started that
    // still holds one of them keeps the loop going up to the deadline.
    while (outPipe.readEnd >= 0 || errPipe.readEnd >= 0) {
        pollfd polled[2];
        nfds_t count = 0;
        for (const Stream& stream : streams) {
            if (*stream.fd >= 0) polled[count++] = pollfd{*stream.fd, POLLIN, 0};
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Checked on each round before the poll, so a program that keeps printing is stopped as
        // well.
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        // Waits at most a second at a time: with 300000 ms left it polls for 1000, with 250 left
        // for 250. A poll that finds nothing returns 0, and the next round checks the deadline
        // again.
        const int ready = poll(polled, count, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            ADD_FAILURE() << "poll failed while running " << command << ": " << std::strerror(errno);
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            // Any event counts, not just readable data: a closed pipe may report only a hang-up,
            // and the read has to happen to see its end.
            if (polled[i].revents == 0) continue;
            for (const Stream& stream : streams) {
                if (*stream.fd != polled[i].fd) continue;
                char buffer[65536];
                // One read for each reported event; a second could block while the other stream
                // fills up.
                const ssize_t n = read(*stream.fd, buffer, sizeof buffer);
                if (n > 0) {
                    stream.text->append(buffer, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    closeIfOpen(*stream.fd);
                }
            }
        }
    }
    // Still open here only after a timeout or a failed poll.
    closeIfOpen(outPipe.readEnd);
    closeIfOpen(errPipe.readEnd);
    if (timedOut) {
        // Must come before the wait, which would otherwise last as long as the program. What it
        // printed so far stays in the result.
        kill(pid, SIGKILL);
        ADD_FAILURE() << command << " was still running after " << timeoutSeconds << " seconds and was killed";
    }

    int waitStatus = 0;
    // Also collects a child that never became the program, so that no zombie remains.
    while (waitpid(pid, &waitStatus, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "cannot wait for " << command << ": " << std::strerror(errno);
            return result;
        }
    }
    if (!started) {
        const char* what = failure.stage == StageChdir ? "cannot change to " : "cannot run ";
        result.status = 127;
        // With a prefix, argv[0] is the runner's first word, so the message names what could not
        // be started rather than the binary behind it.
        result.err = std::string(what) + (failure.stage == StageChdir ? directory : argv[0]) + ": " +
                     std::strerror(failure.error);
        ADD_FAILURE() << result.err << " (for " << command << ")";
        return result;
    }
    if (WIFEXITED(waitStatus)) {
        result.status = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        // A program ended by SIGKILL, signal 9, gives 137.
        result.status = 128 + WTERMSIG(waitStatus);
    }
    return result;
}

// ---- Places.

std::string vistrimBinary() {
    const char* program = std::getenv("VISTRIM_TEST_PROGRAM");
    // A variable that is set but empty counts as not set.
    return program != nullptr && *program != '\0' ? program : VISTRIM_BINARY;
}

std::vector<std::string> vistrimRunner() {
    std::vector<std::string> words;
    const char* runner = std::getenv("VISTRIM_TEST_RUNNER");
    // A string_view must not be built from a null pointer, so a missing variable becomes an empty
    // text.
    std::string_view text = runner != nullptr ? runner : "";
    // Cuts one word off the front on each round. Runs of blanks count as one separator and
    // trailing blanks add no word; quotes have no meaning, so a word cannot contain a blank.
    while (!text.empty()) {
        const size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        // For the last word find gives npos, the largest value, and the minimum turns it into the
        // rest of the text.
        const size_t end = std::min(text.find(' '), text.size());
        words.emplace_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return words;
}

bool underRunner() { return !vistrimRunner().empty(); }

bool windowsProgram() {
    std::string extension = fs::path(vistrimBinary()).extension().string();
    // The cast to unsigned char is required because tolower is undefined for negative values other
    // than EOF.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return underRunner() && extension == ".exe";
}

// Resolves "." and ".." in the text alone, without looking at the disk.
std::string sourceDir() { return fs::path(VISTRIM_SOURCE_DIR).lexically_normal().string(); }

std::string sharedDir() { return fs::path(VISTRIM_SHARED_DIR).lexically_normal().string(); }

std::string sharedDemosDir(const std::string& folder) { return (fs::path(sharedDir()) / "demos" / folder).string(); }

bool isFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

std::string realDemosDir() { return sharedDemosDir("real"); }

bool haveRealDemos() { return isFolder(realDemosDir()); }

std::vector<std::string> realDemoNames() { return demoNamesIn(realDemosDir()); }

std::string realDemoPath(const std::string& name) { return realDemosDir() + "/" + name; }

std::vector<std::string> demoNamesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // A missing folder sets the error and the loop does not run, which gives an empty list without
    // failing the test, unlike fileNamesIn.
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The length test leaves out a file named just ".dem"; the ending is matched with its
        // case, so "a.DEM" is passed over.
        if (it->is_regular_file(error) && name.size() > 4 && name.ends_with(".dem")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// ---- Files and texts.

std::vector<std::string> fileNamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    if (error) ADD_FAILURE() << "cannot list " << folder << ": " << error.message();
    // Directories are listed in no fixed order, so the names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
}

Bytes readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    // Stream buffer iterators take each byte as it is, while formatted reading would skip white
    // space.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string crlf(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (std::string_view line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // For "a\r\nb" the end is found at 1, "a" is stored and the start moves to 3; "b" is then
    // added as the rest. "a\r\n" gives one line, not an empty second one, and a lone line feed
    // stays inside its line.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

void expectSameLines(const std::string& actual, const std::string& expected) {
    if (actual == expected) return;
    std::vector<std::string> got = linesOf(actual);
    std::vector<std::string> want = linesOf(expected);
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        if (got[i] != want[i]) {
            ADD_FAILURE() << "line " << i + 1 << " differs\n  actual:   [" << got[i] << "]\n  expected: [" << want[i]
                          << "]";
            return;
        }
    }
    // Equal counts with no differing line leave only the final CR LF, which linesOf does not show:
    // "a" and "a\r\n" both give the one line "a".
    if (got.size() == want.size()) {
        ADD_FAILURE() << "the texts differ only in the CR LF after their last line";
        return;
    }
    // The shorter count is also the index of the first extra line: with 5 lines against 3, line
    // index 3 of the longer text is shown.
    ADD_FAILURE() << "the text has " << got.size() << " lines, expected " << want.size() << "; first extra: ["
                  << (got.size() > want.size() ? got[want.size()] : want[got.size()]) << "]";
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace vistrim::test
