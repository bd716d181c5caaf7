// The folder lock on Windows, where a directory cannot be locked: the lock is taken on a file
// that every run keeps in its folder anyway, so that no file is added for it. The locked byte
// lies far past the end of that file, where no read or write of it ever comes.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "common/folder_lock.h"
#include "common/system_windows.h"

namespace vistrim {

namespace {

constexpr DWORD LockedByteHigh = 0x40000000;  // the byte at 2^62

// The file is opened, made when it is missing, but never emptied or changed.
bool openKeptFile(int& fd, const char* keptFile) {
    if (fd >= 0) return true;
    HANDLE handle = CreateFileW(widePath(keptFile).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) CloseHandle(handle);
    return fd >= 0;
}

FolderLockState lockWith(int fd, DWORD flags) {
    OVERLAPPED at{};
    at.OffsetHigh = LockedByteHigh;
    if (LockFileEx(handleOf(fd), LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at)) return FolderLockState::Held;
    return GetLastError() == ERROR_LOCK_VIOLATION ? FolderLockState::Busy : FolderLockState::Unavailable;
}

}  // namespace

FolderLock::~FolderLock() {
    if (fd >= 0) _close(fd);
}

FolderLockState FolderLock::tryTake(const char* keptFile) {
    if (!openKeptFile(fd, keptFile)) return FolderLockState::Unavailable;
    return lockWith(fd, LOCKFILE_FAIL_IMMEDIATELY);
}

FolderLockState FolderLock::take(const char* keptFile) {
    if (!openKeptFile(fd, keptFile)) return FolderLockState::Unavailable;
    return lockWith(fd, 0);
}

}  // namespace vistrim
