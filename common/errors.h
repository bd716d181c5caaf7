// The program's two ways of ending early: a condition it detects itself
// (FatalError, reported through the fatal-error path with status 1) and a failed
// file operation (FileError, which carries the exit status and its one-line reason).
// Both are exceptions caught only in main, so that no caller can forget one.
#pragma once

#include <string>
#include <string_view>

namespace vistrim {

struct FatalError {
    std::string message;  // without line end, for example "vistrim: no switches"
};

struct FileError {
    int status;           // 2, 5, 100 or 101
    std::string message;  // "vistrim: cannot open NAME: reason"
};

// Ends the run through the fatal-error path.
[[noreturn]] void fatalError(std::string_view message);

// Exit statuses of failed file operations.
enum class FileOperation { Open, Create, Read, Write, Seek, Size, Close, Delete, Rename };

// Ends the run for a failed system call; err is the system's number for the error (errno, or on
// Windows the code of GetLastError).
[[noreturn]] void failFileOperation(FileOperation operation, std::string_view name, int err);
// A rename: the message names both files.
[[noreturn]] void failRename(std::string_view from, std::string_view to, int err);
// A read that returned fewer bytes than asked for (status 100).
[[noreturn]] void failShortRead(std::string_view name);
// A write that stored fewer bytes than given (status 101).
[[noreturn]] void failShortWrite(std::string_view name);

// The status for the system's error err after a failed operation of the given kind.
int statusForError(FileOperation operation, int err);

// The platform's side (errors_posix.cpp, errors_windows.cpp): the status that an error gives
// whatever failed (0 when the operation decides), and the reason the message gives.
int statusOfSystemError(int err);
std::string reasonOfSystemError(int err);
// The system's number for a file that exists already, for the runs refused before the system
// would fail them.
extern const int FileExistsError;

}  // namespace vistrim
