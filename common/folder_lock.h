// One run at a time in a folder: the temporary files have fixed names, so a run holds a lock for
// its current directory from its start to its end: on POSIX systems an advisory lock on the
// directory itself, on Windows a lock on a file that every run keeps there. The system drops the
// lock when the process ends, however it ends, so a run that was killed holds back no later one.
#pragma once

namespace vistrim {

enum class FolderLockState {
    Held,         // this run holds the lock
    Busy,         // another run holds it
    Unavailable,  // the folder cannot be locked (it cannot be opened, or its file system has no locks)
};

// The lock of the current directory; released when the record goes or the process ends.
struct FolderLock {
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock if no other run holds it. keptFile names the file that every run keeps in
    // the folder, for the systems that lock a file rather than the directory.
    FolderLockState tryTake(const char* keptFile);
    // Waits until the other run has ended and takes the lock.
    FolderLockState take(const char* keptFile);

    int fd = -1;
};

}  // namespace vistrim
