/*
 * Buffered reading and writing over POSIX descriptors, with tests, deletion and replacement of
 * files by name. A reader holds its unread bytes between next_ and end_ and keeps filePosition_
 * just behind them; a writer holds used_ bytes and counts in written_ what it has handed over. The
 * inline members in the header serve requests that fit the buffer and come here for the rest. The
 * buffer is allocated by open or create, so one of these must come before any transfer.
 * Replacement tries a plain rename first and copies only across file systems.
 */
#include "common/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "common/errors.h"

namespace vistrim {

std::string systemPath(std::string_view name) {
    std::string path(name);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// ---------------------------------------------------------------- InputFile

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

void InputFile::open(std::string_view name) {
    if (fd_ >= 0) close();
    name_ = std::string(name);
    int fd = ::open(systemPath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failFileOperation(FileOperation::Open, name_, errno);
    struct stat info;
    if (fstat(fd, &info) != 0) {
        // errno is saved first because close may overwrite it.
        int err = errno;
        ::close(fd);
        failFileOperation(FileOperation::Size, name_, err);
    }
    // The system lets a directory be opened for reading, so it is refused here instead of failing
    // at the first read.
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        failFileOperation(FileOperation::Open, name_, EISDIR);
    }
    // The descriptor is stored only after the checks have passed, so a failed open leaves the
    // object closed.
    fd_ = fd;
    size_ = info.st_size;
    if (!buffer_) buffer_.reset(new uint8_t[BufferSize]);
    next_ = end_ = 0;
    filePosition_ = 0;
}

void InputFile::close() {
    if (fd_ < 0) return;
    int fd = fd_;
    // Cleared before the system call, so that the destructor does not close the same number again
    // when a failure throws.
    fd_ = -1;
    next_ = end_ = 0;
    if (::close(fd) != 0) failFileOperation(FileOperation::Close, name_, errno);
}

// Makes at least wanted unread bytes available from the front of the buffer; wanted must not
// exceed BufferSize. With next_ at 65000, end_ at 65536 and 1000 wanted, the last 536 bytes move
// to the front and up to 65000 more are asked for. The loop stops as soon as wanted is reached,
// since one read may return less than it was asked for.
void InputFile::refill(size_t wanted) {
    // Keep what is left at the front, then read as much as the buffer holds.
    size_t left = end_ - next_;
    if (left > 0 && next_ > 0) std::memmove(buffer_.get(), buffer_.get() + next_, left);
    next_ = 0;
    end_ = left;
    while (end_ < wanted) {
        ssize_t got = ::read(fd_, buffer_.get() + end_, BufferSize - end_);
        if (got < 0) {
            if (errno == EINTR) continue;
            failFileOperation(FileOperation::Read, name_, errno);
        }
        if (got == 0) failShortRead(name_);
        end_ += static_cast<size_t>(got);
        filePosition_ += got;
    }
}

// Called only when count exceeds what is buffered, so the subtraction below cannot wrap. With 5000
// bytes buffered, a request for 40000 leaves 35000, at least half the buffer, and reads them
// directly; a request for 30000 leaves 25000 and goes through refill.
void InputFile::readBeyondBuffer(void* into, size_t count) {
    uint8_t* out = static_cast<uint8_t*>(into);
    size_t buffered = end_ - next_;
    std::memcpy(out, buffer_.get() + next_, buffered);
    out += buffered;
    count -= buffered;
    // The buffer has to count as empty from here: refill would otherwise keep bytes already
    // delivered, and position() would be wrong after a direct read.
    next_ = end_ = 0;
    if (count >= BufferSize / 2) {
        // Large pieces go straight into the caller's memory.
        while (count > 0) {
            ssize_t got = ::read(fd_, out, count);
            if (got < 0) {
                if (errno == EINTR) continue;
                failFileOperation(FileOperation::Read, name_, errno);
            }
            if (got == 0) failShortRead(name_);
            out += got;
            count -= static_cast<size_t>(got);
            filePosition_ += got;
        }
        return;
    }
    refill(count);
    std::memcpy(out, buffer_.get(), count);
    next_ = count;
}

const uint8_t* InputFile::readInPlaceBeyondBuffer(size_t count, uint8_t* spare) {
    if (count > BufferSize) {
        readBeyondBuffer(spare, count);
        return spare;
    }
    // The unread bytes are kept and moved to the front, so the whole piece stands in one run from
    // the start of the buffer.
    refill(count);
    next_ = count;
    return buffer_.get();
}

void InputFile::seekElsewhere(int64_t position) {
    if (::lseek(fd_, position, SEEK_SET) < 0) failFileOperation(FileOperation::Seek, name_, errno);
    // The buffered bytes belong to the old place. With the buffer empty, position() equals
    // filePosition_. Seeking past the end is no error in itself; the next read there ends as a
    // short read.
    next_ = end_ = 0;
    filePosition_ = position;
}

// ---------------------------------------------------------------- OutputFile

OutputFile::~OutputFile() {
    if (fd_ < 0) return;
    // Leaving early on an error: write out what is buffered, ignoring a failure.
    size_t done = 0;
    // Uses the bare system call because writeAll throws, and an exception leaving a destructor
    // would terminate the program.
    while (done < used_) {
        ssize_t put = ::write(fd_, buffer_.get() + done, used_ - done);
        if (put <= 0) break;
        done += static_cast<size_t>(put);
    }
    ::close(fd_);
}

void OutputFile::create(std::string_view name) {
    if (fd_ >= 0) close();
    name_ = std::string(name);
    int fd = ::open(systemPath(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) failFileOperation(FileOperation::Create, name_, errno);
    fd_ = fd;
    if (!buffer_) buffer_.reset(new uint8_t[BufferSize]);
    used_ = 0;
    written_ = 0;
}

void writeAll(int fd, const void* bytes, size_t count, std::string_view name) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(fd, from + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            failFileOperation(FileOperation::Write, name, errno);
        }
        if (put == 0) failShortWrite(name);
        done += static_cast<size_t>(put);
    }
}

void OutputFile::flush() {
    // What could not be stored is dropped, so that the destructor does not retry it.
    size_t count = used_;
    used_ = 0;
    // Counted before the write, so size() stays the same across a flush. After a failed write
    // written_ can therefore be larger than the file, which cutBackTo allows for.
    written_ += static_cast<int64_t>(count);
    writeAll(fd_, buffer_.get(), count, name_);
}

// A cut within the buffered bytes touches memory only. With written_ at 65536 and used_ at 100, a
// size of 65586 leaves 50 bytes buffered, and a size of 65700 changes nothing.
void OutputFile::cutBackTo(int64_t size) {
    if (size >= written_) {
        const int64_t buffered = size - written_;
        if (buffered < static_cast<int64_t>(used_)) used_ = static_cast<size_t>(buffered);
        return;
    }
    // Bytes the system did not store (after a failed write) are not made up as zeros.
    used_ = 0;
    written_ = size;
    struct stat info;
    if (::fstat(fd_, &info) != 0) failFileOperation(FileOperation::Write, name_, errno);
    // The real size is compared first because ftruncate would lengthen a shorter file with zeros.
    if (info.st_size > size && ::ftruncate(fd_, size) != 0) failFileOperation(FileOperation::Write, name_, errno);
    // Cutting does not move the file position; writing on from the old one would leave a gap of
    // zeros.
    if (::lseek(fd_, 0, SEEK_END) < 0) failFileOperation(FileOperation::Write, name_, errno);
}

void OutputFile::writeBeyondBuffer(const void* bytes, size_t count) {
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    // Older bytes must go out first to keep the order. The buffer is empty afterwards, so any
    // count below BufferSize fits.
    flush();
    if (count >= BufferSize) {
        written_ += static_cast<int64_t>(count);
        writeAll(fd_, in, count, name_);
        return;
    }
    std::memcpy(buffer_.get(), in, count);
    used_ = count;
}

void OutputFile::close() {
    if (fd_ < 0) return;
    // If this throws, fd_ is still set and the destructor closes the descriptor; used_ is already
    // 0, so nothing is written twice.
    flush();
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) failFileOperation(FileOperation::Close, name_, errno);
}

// ---------------------------------------------------------------- names

bool isRegularFile(std::string_view name) {
    struct stat info;
    return ::stat(systemPath(name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool nameExists(std::string_view name) {
    struct stat info;
    return ::lstat(systemPath(name).c_str(), &info) == 0;
}

bool isSameFile(std::string_view first, std::string_view second) {
    struct stat firstInfo;
    struct stat secondInfo;
    // Inode numbers are unique only within one file system, so the device has to match too.
    return ::stat(systemPath(first).c_str(), &firstInfo) == 0 && ::stat(systemPath(second).c_str(), &secondInfo) == 0 &&
           firstInfo.st_dev == secondInfo.st_dev && firstInfo.st_ino == secondInfo.st_ino;
}

void deleteFile(std::string_view name) {
    if (::unlink(systemPath(name).c_str()) != 0) failFileOperation(FileOperation::Delete, name, errno);
}

void deleteIfExists(std::string_view name) {
    std::string path = systemPath(name);
    // Opening serves as the test: unlink needs rights on the directory, not on the file, and could
    // remove a file that cannot be read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::close(fd);
    if (::unlink(path.c_str()) != 0) failFileOperation(FileOperation::Delete, name, errno);
}

void checkReplaceable(std::string_view target) {
    struct stat info;
    if (::stat(systemPath(target).c_str(), &info) != 0) return;
    // The mode bits are tested because rename asks for write permission on the directory alone and
    // would replace a read-only file. Mode 0444 is refused, 0644 passes.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        failFileOperation(FileOperation::Delete, target, EACCES);
    }
}

namespace {

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Copies source next to target under a temporary name, flushed to disk, and
// renames it over target; used when the two lie on different file systems.
void replaceAcrossFileSystems(std::string_view source, std::string_view target, const std::string& targetPath,
                              mode_t mode) {
    // The copy stands in the target's directory so that the final rename stays within one file
    // system. mkstemp replaces the six X in place, so temporary then holds the real name.
    std::string temporary = directoryOf(targetPath) + "/.vistrim-XXXXXX";
    int out = ::mkstemp(temporary.data());
    if (out < 0) failFileOperation(FileOperation::Create, temporary, errno);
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
                // A write that stores nothing sets no errno and is reported as a full disk.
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
    // mkstemp creates the file for its owner alone, so the wanted mode is set here. The data is
    // synced before the rename, so that the target's name does not come to stand for contents
    // still unwritten.
    if (::fchmod(out, mode) != 0 || ::fsync(out) != 0) {
        int err = errno;
        ::close(out);
        ::unlink(temporary.c_str());
        failFileOperation(FileOperation::Write, temporary, err);
    }
    if (::close(out) != 0) failFileOperation(FileOperation::Close, temporary, errno);
    if (::rename(temporary.c_str(), targetPath.c_str()) != 0) {
        int err = errno;
        ::unlink(temporary.c_str());
        failRename(source, target, err);
    }
    // Last, so that the source exists until the target is in place.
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
        mode = info.st_mode & 07777;
        // Done before the rename, so the new file does not appear under the target's name with
        // other permission bits.
        if (::chmod(sourcePath.c_str(), mode) != 0) failFileOperation(FileOperation::Rename, source, errno);
    } else {
        struct stat sourceInfo;
        if (::stat(sourcePath.c_str(), &sourceInfo) != 0) failFileOperation(FileOperation::Rename, source, errno);
        mode = sourceInfo.st_mode & 07777;
    }
    if (::rename(sourcePath.c_str(), targetPath.c_str()) == 0) return;
    int err = errno;
    // EXDEV means that the two names lie on different file systems, the one case that copying can
    // solve.
    if (err != EXDEV) failRename(source, target, err);
    replaceAcrossFileSystems(source, target, targetPath, mode);
}

int64_t freeSpaceHere() {
    std::error_code error;
    std::filesystem::space_info space = std::filesystem::space(".", error);
    if (error) return -1;
    return static_cast<int64_t>(space.available);
}

}  // namespace vistrim
