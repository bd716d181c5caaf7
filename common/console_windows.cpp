// A Windows console window gets the program's text as UTF-16 characters, so that it shows every
// name as it was typed, whatever code page the window reads bytes in.
#include <windows.h>

#include <algorithm>

#include "common/console.h"
#include "common/errors.h"
#include "common/system_files.h"
#include "common/system_windows.h"

namespace vistrim {

namespace {

// The most characters that one call of WriteConsoleW is given.
constexpr size_t LargestPiece = 16384;

// Writes every character; the system's error when it cannot.
DWORD writeCharacters(int fd, std::string_view text) {
    const std::wstring characters = wideText(text);
    HANDLE console = handleOf(fd);
    for (size_t done = 0; done < characters.size();) {
        DWORD put = 0;
        size_t piece = std::min(characters.size() - done, LargestPiece);
        // A pair of surrogates stays in one piece.
        if (piece < characters.size() - done && IS_HIGH_SURROGATE(characters[done + piece - 1])) --piece;
        if (!WriteConsoleW(console, characters.data() + done, static_cast<DWORD>(piece), &put, nullptr)) return GetLastError();
        if (put == 0) return ERROR_WRITE_FAULT;
        done += put;
    }
    return ERROR_SUCCESS;
}

}  // namespace

bool isConsole(int fd) {
    DWORD mode = 0;
    return GetConsoleMode(handleOf(fd), &mode) != 0;
}

void writeToConsole(int fd, std::string_view text, std::string_view name) {
    if (DWORD err = writeCharacters(fd, text); err != ERROR_SUCCESS) {
        failFileOperation(FileOperation::Write, name, static_cast<int>(err));
    }
}

bool writeTextQuietly(int fd, std::string_view text) {
    if (isConsole(fd)) return writeCharacters(fd, text) == ERROR_SUCCESS;
    return writeQuietly(fd, text.data(), text.size());
}

}  // namespace vistrim
