// The folder lock on POSIX systems.
#include "common/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vistrim {

namespace {

// The directory itself is locked, so that no file of the folder is made or touched for it.
bool openFolder(int& fd) {
    if (fd >= 0) return true;
    fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0;
}

FolderLockState lockWith(int fd, int operation) {
    for (;;) {
        if (::flock(fd, operation) == 0) return FolderLockState::Held;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? FolderLockState::Busy : FolderLockState::Unavailable;
    }
}

}  // namespace

FolderLock::~FolderLock() {
    if (fd >= 0) ::close(fd);
}

FolderLockState FolderLock::tryTake(const char* /*keptFile*/) {
    if (!openFolder(fd)) return FolderLockState::Unavailable;
    return lockWith(fd, LOCK_EX | LOCK_NB);
}

FolderLockState FolderLock::take(const char* /*keptFile*/) {
    if (!openFolder(fd)) return FolderLockState::Unavailable;
    return lockWith(fd, LOCK_EX);
}

}  // namespace vistrim
