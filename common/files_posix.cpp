// The platform layer for files on POSIX systems.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "common/copy_beside.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/system_files.h"

namespace vistrim {

// ---------------------------------------------------------------- descriptors

void preparePlatform() {
    ::signal(SIGPIPE, SIG_IGN);
    // Past a file size limit (ulimit -f) a write then fails with EFBIG, as on a full disk.
    ::signal(SIGXFSZ, SIG_IGN);
}

// Sets size only on success. The descriptor is closed before a failure is thrown, so the caller
// owns one only when the function returns.
int openForReading(std::string_view name, int64_t& size) {
    int fd = ::open(systemPath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failFileOperation(FileOperation::Open, name, errno);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        int err = errno;
        ::close(fd);
        failFileOperation(FileOperation::Size, name, err);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        failFileOperation(FileOperation::Open, name, EISDIR);
    }
    size = info.st_size;
    return fd;
}

int createForWriting(std::string_view name) {
    int fd = ::open(systemPath(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) failFileOperation(FileOperation::Create, name, errno);
    return fd;
}

// Returns after the first successful read, which may give fewer bytes than count; 0 for a nonzero
// count means the end of the file. A caller that needs an exact number has to loop. Reads
// interrupted by a signal are repeated.
size_t readSome(int fd, void* into, size_t count, std::string_view name) {
    for (;;) {
        ssize_t got = ::read(fd, into, count);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) failFileOperation(FileOperation::Read, name, errno);
    }
}

// Like readSome, but pread takes its own offset and leaves the descriptor's position alone. It
// needs a file that can seek; a pipe fails with ESPIPE.
size_t readSomeAt(int fd, void* into, size_t count, int64_t offset, std::string_view name) {
    for (;;) {
        ssize_t got = ::pread(fd, into, count, offset);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) failFileOperation(FileOperation::Read, name, errno);
    }
}

// Asks about the open descriptor, not a name, so the answer holds for the very file in use; a
// failed fstat counts as no.
bool isOrdinaryFile(int fd) {
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

void writeAll(int fd, const void* bytes, size_t count, std::string_view name) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(fd, from + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            // With SIGPIPE ignored by preparePlatform, a reader that has gone away shows up here
            // as EPIPE, which gives status 101, instead of killing the process.
            failFileOperation(FileOperation::Write, name, errno);
        }
        if (put == 0) failShortWrite(name);
        done += static_cast<size_t>(put);
    }
}

// The counterpart of writeAll for callers that must not get an exception: a failure gives false,
// and the bytes stored before it stay written. A count of 0 gives true without a system call.
bool writeQuietly(int fd, const void* bytes, size_t count) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(fd, from + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

void seekTo(int fd, int64_t position, std::string_view name) {
    if (::lseek(fd, position, SEEK_SET) < 0) failFileOperation(FileOperation::Seek, name, errno);
}

void cutFileTo(int fd, int64_t size, std::string_view name) {
    struct stat info;
    if (::fstat(fd, &info) != 0) failFileOperation(FileOperation::Write, name, errno);
    // Only ever shortens: a file of 80 bytes cut to 100 stays at 80, where a bare ftruncate would
    // add 20 zeros.
    if (info.st_size > size && ::ftruncate(fd, size) != 0) failFileOperation(FileOperation::Write, name, errno);
    // Moves to the new end, since the old position may lie beyond it and the next write would
    // leave a gap.
    if (::lseek(fd, 0, SEEK_END) < 0) failFileOperation(FileOperation::Write, name, errno);
}

void closeFile(int fd, std::string_view name) {
    if (::close(fd) != 0) failFileOperation(FileOperation::Close, name, errno);
}

void closeQuietly(int fd) { ::close(fd); }

// dup2 closes whatever target referred to and makes it share source's open file, position
// included. The source descriptor stays open and remains the caller's to close.
void duplicateOnto(int source, int target, std::string_view name) {
    if (::dup2(source, target) < 0) failFileOperation(FileOperation::Open, name, errno);
}

// ---------------------------------------------------------------- names

bool isRegularFile(std::string_view name) {
    struct stat info;
    return ::stat(systemPath(name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool nameExists(std::string_view name) {
    struct stat info;
    // lstat looks at the link itself, so a symbolic link that leads nowhere still counts as a name
    // in use.
    return ::lstat(systemPath(name).c_str(), &info) == 0;
}

bool isSameFile(std::string_view first, std::string_view second) {
    struct stat firstInfo;
    struct stat secondInfo;
    return ::stat(systemPath(first).c_str(), &firstInfo) == 0 && ::stat(systemPath(second).c_str(), &secondInfo) == 0 &&
           firstInfo.st_dev == secondInfo.st_dev && firstInfo.st_ino == secondInfo.st_ino;
}

void deleteFile(std::string_view name) {
    if (::unlink(systemPath(name).c_str()) != 0) failFileOperation(FileOperation::Delete, name, errno);
}

void deleteIfExists(std::string_view name) {
    std::string path = systemPath(name);
    // A file that is missing or unreadable stops here without an error; only a failed unlink after
    // a successful open ends the run.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::close(fd);
    if (::unlink(path.c_str()) != 0) failFileOperation(FileOperation::Delete, name, errno);
}

void checkReplaceable(std::string_view target) {
    struct stat info;
    // A target that cannot be examined, such as one that does not exist yet, passes; a real
    // obstacle shows up in the later steps.
    if (::stat(systemPath(target).c_str(), &info) != 0) return;
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        failFileOperation(FileOperation::Delete, target, EACCES);
    }
}

void removeIfAbandoned(const std::filesystem::path& copy) {
    int fd = ::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    // A run writing the copy holds its lock until the copy stands in its target's place; the
    // lock of a killed run went with it.
    struct stat opened;
    struct stat named;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(copy.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
        ::unlink(copy.c_str());
    }
    ::close(fd);
}

namespace {

// "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt" gives "/". The path must already have its
// backslashes turned by systemPath.
std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Whether the copy just made under `name` is ours: locked by this run, so that no other run takes
// it for one that a killed run left, and still in its folder under that name (another run may
// have removed it between its creation and the lock). A file system without locks counts it ours.
bool holdsItsName(int fd, const std::string& name) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
    struct stat opened;
    struct stat named;
    return ::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// Creates the copy beside target, after the copies that killed runs left there are removed.
int createCopyBeside(const std::string& targetPath, std::string& temporary) {
    const std::string folder = directoryOf(targetPath);
    removeAbandonedCopies(folder);
    // The process number keeps the names of runs at once apart; a name taken is passed over.
    const uint64_t first = static_cast<uint64_t>(::getpid()) << 12;
    for (uint64_t attempt = 0;; ++attempt) {
        temporary = folder + "/" + copyName(first + attempt);
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) failFileOperation(FileOperation::Create, temporary, errno);
        if (holdsItsName(fd, temporary)) return fd;
        ::close(fd);
    }
}

// Copies source next to target under a name of its own, flushed to disk, and renames it over
// target; used when the two lie on different file systems. The copy stays open, and so locked,
// until it stands in target's place.
void replaceAcrossFileSystems(std::string_view source, std::string_view target, const std::string& targetPath,
                              mode_t mode) {
    std::string temporary;
    int out = createCopyBeside(targetPath, temporary);
    InputFile in;
    in.open(source);
    auto buffer = std::make_unique<uint8_t[]>(1 << 16);
    int64_t left = in.size();
    while (left > 0) {
        size_t piece = static_cast<size_t>(std::min<int64_t>(left, 1 << 16));
        in.read(buffer.get(), piece);
        size_t done = 0;
        while (done < piece) {
            ssize_t put = ::write(out, buffer.get() + done, piece - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                int err = put < 0 ? errno : ENOSPC;
                ::close(out);
                ::unlink(temporary.c_str());
                failFileOperation(FileOperation::Write, temporary, err);
            }
            done += static_cast<size_t>(put);
        }
        left -= static_cast<int64_t>(piece);
    }
    in.close();
    if (::fchmod(out, mode) != 0 || ::fsync(out) != 0) {
        int err = errno;
        ::close(out);
        ::unlink(temporary.c_str());
        failFileOperation(FileOperation::Write, temporary, err);
    }
    if (::rename(temporary.c_str(), targetPath.c_str()) != 0) {
        int err = errno;
        ::close(out);
        ::unlink(temporary.c_str());
        failRename(source, target, err);
    }
    if (::close(out) != 0) failFileOperation(FileOperation::Close, target, errno);
    deleteFile(source);
}

}  // namespace

void replaceFile(std::string_view source, std::string_view target) {
    checkReplaceable(target);
    std::string sourcePath = systemPath(source);
    std::string targetPath = systemPath(target);
    struct stat info;
    mode_t mode = 0;
    bool targetExists = ::stat(targetPath.c_str(), &info) == 0;
    if (targetExists) {
        // Keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file
        // type: 0100644 becomes 0644.
        mode = info.st_mode & 07777;
        if (::chmod(sourcePath.c_str(), mode) != 0) failFileOperation(FileOperation::Rename, source, errno);
    } else {
        struct stat sourceInfo;
        if (::stat(sourcePath.c_str(), &sourceInfo) != 0) failFileOperation(FileOperation::Rename, source, errno);
        mode = sourceInfo.st_mode & 07777;
    }
    // Within one file system this replaces the target in a single step, and no data is copied.
    if (::rename(sourcePath.c_str(), targetPath.c_str()) == 0) return;
    int err = errno;
    if (err != EXDEV) failRename(source, target, err);
    replaceAcrossFileSystems(source, target, targetPath, mode);
}

int64_t freeSpaceHere() {
    std::error_code error;
    std::filesystem::space_info space = std::filesystem::space(".", error);
    if (error) return -1;
    // available is what an unprivileged process may use, which can be less than the free space.
    return static_cast<int64_t>(space.available);
}

}  // namespace vistrim
