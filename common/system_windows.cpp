/*
 * Converts names between the program's code page and the system's UTF-16, each time with one call
 * that measures and a second that fills, and finds the system handle that a runtime descriptor
 * stands for.
 */
#include "common/system_windows.h"

#include <io.h>
#include <windows.h>

namespace vistrim {

std::wstring widePath(std::string_view name) {
    std::wstring path;
    if (name.empty()) return path;
    const int length = static_cast<int>(name.size());
    path.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, name.data(), length, nullptr, 0)));
    MultiByteToWideChar(CP_ACP, 0, name.data(), length, path.data(), static_cast<int>(path.size()));
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

std::string narrowName(const wchar_t* name) {
    std::string text;
    const int length = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
    // The length counts the terminating zero, so 1 is an empty name and 0 a failed conversion.
    if (length <= 1) return text;
    text.resize(static_cast<size_t>(length));
    WideCharToMultiByte(CP_ACP, 0, name, -1, text.data(), length, nullptr, nullptr);
    text.resize(static_cast<size_t>(length - 1));  // without the terminating zero
    return text;
}

void* handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace vistrim
