// The platform layer for files on Windows. Files are opened as handles and kept as the C
// runtime's descriptors, so that a file and a standard stream are alike and the standard streams
// can be bound as the design binds them; every read and write goes to the system directly, in
// binary, and a failure reports the system's own error code.
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>

#include <algorithm>
#include <memory>

#include "common/copy_beside.h"
#include "common/directory_search.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/system_windows.h"
#include "common/system_files.h"

namespace vistrim {

namespace {

// Others may read, write, rename or delete a file while vistrim has it open, as on POSIX systems.
constexpr DWORD ShareWithEveryone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The most that one call of ReadFile or WriteFile is given.
constexpr size_t LargestPiece = 1u << 30;

HANDLE fileHandle(int fd) { return static_cast<HANDLE>(handleOf(fd)); }

// The error of a call of the C runtime that failed on its handle.
DWORD runtimeError() {
    DWORD err = _doserrno;
    return err != 0 ? err : ERROR_INVALID_HANDLE;
}

int descriptorOf(HANDLE handle, std::string_view name, FileOperation operation) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        failFileOperation(operation, name, ERROR_TOO_MANY_OPEN_FILES);
    }
    return fd;
}

bool isDirectory(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// What the system knows of the file that a name leads to, links followed. The file is opened
// for no access at all, so that neither the rights on its contents nor the sharing of others
// stand in the way; a device is no file.
bool fileInformation(std::string_view name, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE handle = CreateFileW(widePath(name).c_str(), 0, ShareWithEveryone, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    return known;
}

}  // namespace

// ---------------------------------------------------------------- descriptors

void preparePlatform() {
    // Nothing is written through the C runtime's streams, but should anything be, its lines end
    // as the program wrote them.
    _setmode(StandardOutput, _O_BINARY);
    _setmode(StandardError, _O_BINARY);
    // A drive without a medium is a failed open, not a dialog that holds up a batch run.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

int openForReading(std::string_view name, int64_t& size) {
    std::wstring path = widePath(name);
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, ShareWithEveryone, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        // The system refuses to open a directory as a file; say what it is.
        if (isDirectory(path)) err = IsADirectoryError;
        failFileOperation(FileOperation::Open, name, static_cast<int>(err));
    }
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(handle, &bytes)) {
        DWORD err = GetLastError();
        CloseHandle(handle);
        failFileOperation(FileOperation::Size, name, static_cast<int>(err));
    }
    size = bytes.QuadPart;
    return descriptorOf(handle, name, FileOperation::Open);
}

int createForWriting(std::string_view name) {
    std::wstring path = widePath(name);
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, ShareWithEveryone, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        if (isDirectory(path)) err = IsADirectoryError;
        failFileOperation(FileOperation::Create, name, static_cast<int>(err));
    }
    return descriptorOf(handle, name, FileOperation::Create);
}

size_t readSome(int fd, void* into, size_t count, std::string_view name) {
    DWORD got = 0;
    if (ReadFile(fileHandle(fd), into, static_cast<DWORD>(std::min(count, LargestPiece)), &got, nullptr)) return got;
    DWORD err = GetLastError();
    if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) return 0;
    failFileOperation(FileOperation::Read, name, static_cast<int>(err));
}

size_t readSomeAt(int fd, void* into, size_t count, int64_t offset, std::string_view name) {
    HANDLE handle = fileHandle(fd);
    // A read at a place moves the file's own place, unlike on other systems: it is put back.
    LARGE_INTEGER before{};
    if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &before, FILE_CURRENT)) {
        failFileOperation(FileOperation::Read, name, static_cast<int>(GetLastError()));
    }
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    place.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    const bool read = ReadFile(handle, into, static_cast<DWORD>(std::min(count, LargestPiece)), &got, &place);
    const DWORD err = read ? ERROR_SUCCESS : GetLastError();
    if (!SetFilePointerEx(handle, before, nullptr, FILE_BEGIN)) {
        failFileOperation(FileOperation::Read, name, static_cast<int>(GetLastError()));
    }
    if (read) return got;
    if (err == ERROR_HANDLE_EOF) return 0;
    failFileOperation(FileOperation::Read, name, static_cast<int>(err));
}

bool isOrdinaryFile(int fd) { return GetFileType(fileHandle(fd)) == FILE_TYPE_DISK; }

void writeAll(int fd, const void* bytes, size_t count, std::string_view name) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    HANDLE handle = fileHandle(fd);
    size_t done = 0;
    while (done < count) {
        DWORD put = 0;
        if (!WriteFile(handle, from + done, static_cast<DWORD>(std::min(count - done, LargestPiece)), &put, nullptr)) {
            failFileOperation(FileOperation::Write, name, static_cast<int>(GetLastError()));
        }
        if (put == 0) failShortWrite(name);
        done += put;
    }
}

bool writeQuietly(int fd, const void* bytes, size_t count) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    HANDLE handle = fileHandle(fd);
    size_t done = 0;
    while (done < count) {
        DWORD put = 0;
        if (!WriteFile(handle, from + done, static_cast<DWORD>(std::min(count - done, LargestPiece)), &put, nullptr) ||
            put == 0) {
            return false;
        }
        done += put;
    }
    return true;
}

void seekTo(int fd, int64_t position, std::string_view name) {
    LARGE_INTEGER to;
    to.QuadPart = position;
    if (!SetFilePointerEx(fileHandle(fd), to, nullptr, FILE_BEGIN)) {
        failFileOperation(FileOperation::Seek, name, static_cast<int>(GetLastError()));
    }
}

void cutFileTo(int fd, int64_t size, std::string_view name) {
    HANDLE handle = fileHandle(fd);
    LARGE_INTEGER length;
    LARGE_INTEGER at;
    at.QuadPart = size;
    LARGE_INTEGER none{};
    if (!GetFileSizeEx(handle, &length) ||
        (length.QuadPart > size && (!SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) || !SetEndOfFile(handle))) ||
        !SetFilePointerEx(handle, none, nullptr, FILE_END)) {
        failFileOperation(FileOperation::Write, name, static_cast<int>(GetLastError()));
    }
}

void closeFile(int fd, std::string_view name) {
    if (_close(fd) != 0) failFileOperation(FileOperation::Close, name, static_cast<int>(runtimeError()));
}

void closeQuietly(int fd) { _close(fd); }

void duplicateOnto(int source, int target, std::string_view name) {
    if (_dup2(source, target) != 0) failFileOperation(FileOperation::Open, name, static_cast<int>(runtimeError()));
}

// ---------------------------------------------------------------- names

bool isRegularFile(std::string_view name) {
    BY_HANDLE_FILE_INFORMATION info;
    return fileInformation(name, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool nameExists(std::string_view name) {
    return GetFileAttributesW(widePath(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isSameFile(std::string_view first, std::string_view second) {
    BY_HANDLE_FILE_INFORMATION firstInfo;
    BY_HANDLE_FILE_INFORMATION secondInfo;
    return fileInformation(first, firstInfo) && fileInformation(second, secondInfo) &&
           firstInfo.dwVolumeSerialNumber == secondInfo.dwVolumeSerialNumber &&
           firstInfo.nFileIndexHigh == secondInfo.nFileIndexHigh && firstInfo.nFileIndexLow == secondInfo.nFileIndexLow;
}

void deleteFile(std::string_view name) {
    if (!DeleteFileW(widePath(name).c_str())) {
        failFileOperation(FileOperation::Delete, name, static_cast<int>(GetLastError()));
    }
}

void deleteIfExists(std::string_view name) {
    std::wstring path = widePath(name);
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, ShareWithEveryone, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    CloseHandle(handle);
    if (!DeleteFileW(path.c_str())) failFileOperation(FileOperation::Delete, name, static_cast<int>(GetLastError()));
}

void checkReplaceable(std::string_view target) {
    DWORD attributes = GetFileAttributesW(widePath(target).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        failFileOperation(FileOperation::Delete, target, ERROR_ACCESS_DENIED);
    }
}

// A run writing a copy holds it open, shared with nobody, so that it cannot be deleted meanwhile.
void removeIfAbandoned(const std::filesystem::path& copy) { DeleteFileW(copy.c_str()); }

namespace {

// What the new file takes over from the one it replaces. The archive attribute is always set,
// as for any file written anew, so that a backup sees the new demo.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

DWORD attributesAfter(DWORD replaced) { return (replaced & KeptAttributes) | FILE_ATTRIBUTE_ARCHIVE; }

// Copies source next to target under a name of its own, flushed to disk, and moves that over
// target; used when the two lie on different volumes, which no single move bridges in one step.
void replaceAcrossVolumes(std::string_view source, std::string_view target, DWORD attributes) {
    const std::string folder = directoryPart(target);
    removeAbandonedCopies(folder.empty() ? std::filesystem::path(L".") : std::filesystem::path(widePath(folder)));
    std::string temporary;
    HANDLE out = INVALID_HANDLE_VALUE;
    // The process number keeps the names of runs at once apart; a name taken is passed over.
    const uint64_t first = static_cast<uint64_t>(GetCurrentProcessId()) << 12;
    for (uint64_t attempt = 0; out == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = folder + copyName(first + attempt);
        out = CreateFileW(widePath(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
        if (out == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            failFileOperation(FileOperation::Create, temporary, static_cast<int>(GetLastError()));
        }
    }
    const std::wstring temporaryPath = widePath(temporary);
    auto giveUp = [&](FileOperation operation, DWORD err) {
        CloseHandle(out);
        DeleteFileW(temporaryPath.c_str());
        failFileOperation(operation, temporary, static_cast<int>(err));
    };
    InputFile in;
    in.open(source);
    auto buffer = std::make_unique<uint8_t[]>(1 << 16);
    int64_t left = in.size();
    while (left > 0) {
        DWORD piece = static_cast<DWORD>(std::min<int64_t>(left, 1 << 16));
        in.read(buffer.get(), piece);
        DWORD put = 0;
        if (!WriteFile(out, buffer.get(), piece, &put, nullptr)) giveUp(FileOperation::Write, GetLastError());
        if (put != piece) giveUp(FileOperation::Write, ERROR_DISK_FULL);
        left -= piece;
    }
    in.close();
    if (!FlushFileBuffers(out)) giveUp(FileOperation::Write, GetLastError());
    if (!CloseHandle(out)) failFileOperation(FileOperation::Close, temporary, static_cast<int>(GetLastError()));
    if (!MoveFileExW(temporaryPath.c_str(), widePath(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DWORD err = GetLastError();
        DeleteFileW(temporaryPath.c_str());
        failRename(source, target, static_cast<int>(err));
    }
    deleteFile(source);
}

}  // namespace

void replaceFile(std::string_view source, std::string_view target) {
    checkReplaceable(target);
    std::wstring sourcePath = widePath(source);
    std::wstring targetPath = widePath(target);
    DWORD sourceAttributes = GetFileAttributesW(sourcePath.c_str());
    if (sourceAttributes == INVALID_FILE_ATTRIBUTES) {
        failFileOperation(FileOperation::Rename, source, static_cast<int>(GetLastError()));
    }
    DWORD targetAttributes = GetFileAttributesW(targetPath.c_str());
    DWORD attributes = targetAttributes != INVALID_FILE_ATTRIBUTES ? attributesAfter(targetAttributes) : sourceAttributes;
    if (attributes != sourceAttributes && !SetFileAttributesW(sourcePath.c_str(), attributes)) {
        failFileOperation(FileOperation::Rename, source, static_cast<int>(GetLastError()));
    }
    // One rename on the volume: the old demo stays whole until the new one stands in its place.
    if (MoveFileExW(sourcePath.c_str(), targetPath.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
    DWORD err = GetLastError();
    // What stays behind in the current folder is found as it was, not hidden.
    SetFileAttributesW(sourcePath.c_str(), sourceAttributes);
    if (err != ERROR_NOT_SAME_DEVICE) failRename(source, target, static_cast<int>(err));
    replaceAcrossVolumes(source, target, attributes);
}

int64_t freeSpaceHere() {
    // The current directory itself is asked, not the root of its drive, so that a volume
    // mounted on a folder counts with its own space, and a quota with what it leaves the user.
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(L".", &available, nullptr, nullptr)) return -1;
    return static_cast<int64_t>(std::min<ULONGLONG>(available.QuadPart, INT64_MAX));
}

}  // namespace vistrim
