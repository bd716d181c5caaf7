// The folder lock on POSIX systems: the directory itself where the run may open it, and the file
// that every run keeps there in any case, so that a run that may write to the folder but not read
// it (mode 0333), and a run of root beside it, still share one lock. Every run takes them in the
// same order, the directory first, so that none waits for one while holding the other that
// another run needs first.
#include "common/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vistrim {

namespace {

// Locking the directory makes and touches no file of the folder.
bool openFolder(int& fd) {
    if (fd >= 0) return true;
    fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0;
}

// The file is made when it is missing, as the run would make it at once, but never emptied: it
// may be the one that a running run has bound its error channel to. It is opened for writing,
// which the file systems that emulate flock with record locks ask of an exclusive lock.
bool openKeptFile(int& fd, const char* keptFile) {
    if (fd >= 0) return true;
    fd = ::open(keptFile, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    return fd >= 0;
}

FolderLockState lockWith(int fd, int operation) {
    for (;;) {
        if (::flock(fd, operation) == 0) return FolderLockState::Held;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? FolderLockState::Busy : FolderLockState::Unavailable;
    }
}

// Held when this run holds every lock it could take and at least one of them; a lock held by
// another run stops it at once, before the next is tried.
FolderLockState takeBoth(FolderLock& lock, const char* keptFile, int operation) {
    const FolderLockState folder =
        openFolder(lock.folderFd) ? lockWith(lock.folderFd, operation) : FolderLockState::Unavailable;
    if (folder == FolderLockState::Busy) return folder;
    const FolderLockState file =
        openKeptFile(lock.fd, keptFile) ? lockWith(lock.fd, operation) : FolderLockState::Unavailable;
    if (file == FolderLockState::Busy) return file;
    const bool held = folder == FolderLockState::Held || file == FolderLockState::Held;
    return held ? FolderLockState::Held : FolderLockState::Unavailable;
}

}  // namespace

FolderLock::~FolderLock() {
    if (fd >= 0) ::close(fd);
    if (folderFd >= 0) ::close(folderFd);
}

FolderLockState FolderLock::tryTake(const char* keptFile) { return takeBoth(*this, keptFile, LOCK_EX | LOCK_NB); }

FolderLockState FolderLock::take(const char* keptFile) { return takeBoth(*this, keptFile, LOCK_EX); }

}  // namespace vistrim
