#include "common/system_windows.h"

#include <io.h>
#include <windows.h>

#include "common/long_paths.h"
#include "common/utf16.h"

namespace vistrim {

namespace {

std::u16string unitsOf(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// The folder that a name is taken in: the current folder, or the current folder of the drive
// that a name such as "D:x.dem" names. Each call gives the length it wrote, or the length it
// needs when the room is too short.
std::wstring baseFolderOf(const std::u16string& name) {
    const bool ofDrive = isDriveRelative(name);
    const wchar_t drive[] = {ofDrive ? static_cast<wchar_t>(name[0]) : L'\0', L':', L'\0'};
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        const DWORD room = static_cast<DWORD>(folder.size());
        const DWORD length = ofDrive ? GetFullPathNameW(drive, room, folder.data(), nullptr)
                                     : GetCurrentDirectoryW(room, folder.data());
        if (length == 0) return std::wstring();
        folder.resize(length);
        if (length < room) return folder;
    }
}

}  // namespace

std::wstring wideText(std::string_view text) {
    const std::u16string units = utf16Of(text);
    return std::wstring(units.begin(), units.end());
}

std::wstring widePath(std::string_view name) {
    const std::u16string typed = utf16Of(name);
    const std::u16string path = systemPathOf(typed, unitsOf(baseFolderOf(typed)));
    return std::wstring(path.begin(), path.end());
}

std::string narrowName(const wchar_t* name) { return utf8Of(unitsOf(name)); }

void* handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace vistrim
