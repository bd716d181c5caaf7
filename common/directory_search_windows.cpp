// The entries of a directory on Windows. Every entry is asked for and matched by the program's
// own matcher, so that a pattern matches long names alone, as on POSIX systems, and never the
// short names that the system's own search would match too.
#include <windows.h>

#include "common/directory_search.h"
#include "common/system_windows.h"

namespace vistrim {

std::vector<std::string> namesInDirectory(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileExW((widePath(directory) + L"*").c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(narrowName(entry.cFileName));
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return names;
}

}  // namespace vistrim
