// The statuses and reasons of Windows error codes. An error that POSIX systems know as well is
// worded as they word it, so that a script reads the same line from either build; any other
// error gives the system's own text.
#include <windows.h>

#include <string>

#include "common/errors.h"
#include "common/system_windows.h"
#include "common/utf16.h"

namespace vistrim {

const int FileExistsError = ERROR_FILE_EXISTS;

namespace {

struct KnownError {
    DWORD code;
    int status;  // 0 when the failed operation decides
    const char* reason;
};

constexpr KnownError KnownErrors[] = {
    {ERROR_FILE_NOT_FOUND, 2, "No such file or directory"},
    {ERROR_PATH_NOT_FOUND, 2, "No such file or directory"},
    {ERROR_INVALID_DRIVE, 2, "No such file or directory"},
    {ERROR_BAD_NETPATH, 2, "No such file or directory"},
    {ERROR_BAD_NET_NAME, 2, "No such file or directory"},
    {ERROR_ACCESS_DENIED, 5, "Permission denied"},
    {ERROR_SHARING_VIOLATION, 5, nullptr},
    {ERROR_LOCK_VIOLATION, 5, nullptr},
    {ERROR_WRITE_PROTECT, 5, "Read-only file system"},
    {ERROR_DISK_FULL, 101, "No space left on device"},
    {ERROR_HANDLE_DISK_FULL, 101, "No space left on device"},
    {ERROR_FILE_TOO_LARGE, 101, "File too large"},
    {ERROR_FILE_EXISTS, 0, "File exists"},
    {ERROR_ALREADY_EXISTS, 0, "File exists"},
    {IsADirectoryError, 0, "Is a directory"},
    {ERROR_BROKEN_PIPE, 0, "Broken pipe"},
    {ERROR_NO_DATA, 0, "Broken pipe"},
};

const KnownError* knownError(int err) {
    for (const KnownError& known : KnownErrors) {
        if (known.code == static_cast<DWORD>(err)) return &known;
    }
    return nullptr;
}

// The system's text for the error, without its closing full stop and line end.
std::string systemText(DWORD err) {
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0, text,
                                  sizeof text / sizeof text[0], nullptr);
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L'.' ||
                          text[length - 1] == L' ')) {
        --length;
    }
    if (length == 0) return "error " + std::to_string(err);
    return utf8Of(std::u16string(text, text + length));
}

}  // namespace

int statusOfSystemError(int err) {
    const KnownError* known = knownError(err);
    return known != nullptr ? known->status : 0;
}

std::string reasonOfSystemError(int err) {
    const KnownError* known = knownError(err);
    if (known != nullptr && known->reason != nullptr) return known->reason;
    return systemText(static_cast<DWORD>(err));
}

}  // namespace vistrim
