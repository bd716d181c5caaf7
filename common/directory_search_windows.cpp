// The entries of a directory on Windows. Every entry is asked for and matched by the program's
// own matcher, so that a pattern matches long names alone, as on POSIX systems, and never the
// short names that the system's own search would match too. Names are matched as the system
// compares them: each character a code point, letters of every script in either case.
#include <windows.h>

#include "common/directory_search.h"
#include "common/long_paths.h"
#include "common/system_windows.h"
#include "common/utf16.h"
#include "common/wildcard_match.h"

namespace vistrim {

namespace {

// The name in capitals as the system's own table has them, the one that it compares file names
// by (not a language's rules), as code points.
std::u32string foldedCharacters(std::string_view name) {
    std::wstring wide = wideText(name);
    if (!wide.empty()) {
        std::wstring upper(wide.size(), L'\0');
        const int length = static_cast<int>(wide.size());
        if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), length, upper.data(), length, nullptr,
                          nullptr, 0) == length) {
            wide = std::move(upper);
        }
    }
    return codePointsOf(std::u16string(wide.begin(), wide.end()));
}

}  // namespace

std::vector<std::string> namesInDirectory(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    HANDLE search =
        FindFirstFileExW(widePath(directory + "*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(narrowName(entry.cFileName));
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return names;
}

bool namesMatch(std::string_view pattern, std::string_view name) {
    return matchesFoldedWildcard<char32_t>(foldedCharacters(pattern), foldedCharacters(name));
}

std::string directoryPart(std::string_view pattern) {
    size_t last = pattern.find_last_of("\\/");
    if (last == std::string_view::npos && isDriveRelative(utf16Of(pattern.substr(0, 2)))) last = 1;
    return last == std::string_view::npos ? std::string() : std::string(pattern.substr(0, last + 1));
}

}  // namespace vistrim
