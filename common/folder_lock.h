// One run at a time in a folder: the temporary files have fixed names, so a run holds a lock for
// its current directory from its start to its end: a lock on a file that every run keeps there,
// and on POSIX systems also an advisory lock on the directory itself where the run may read it.
// The system drops the lock when the process ends, however it ends, so a run that was killed holds
// back no later one.
#pragma once

namespace vistrim {

enum class FolderLockState {
    Held,         // this run holds the lock
    Busy,         // another run holds it
    Unavailable,  // no lock can be had (neither the folder nor its kept file, or no locks on its file system)
};

// The lock of the current directory; released when the record goes or the process ends.
struct FolderLock {
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock if no other run holds it. keptFile names the file that every run keeps in
    // the folder; it is made when missing, never emptied.
    FolderLockState tryTake(const char* keptFile);
    // Waits until the other run has ended and takes the lock.
    FolderLockState take(const char* keptFile);

    int fd = -1;        // the kept file
    int folderFd = -1;  // the directory itself, on POSIX systems
};

}  // namespace vistrim
