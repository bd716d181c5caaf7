// The entries of a directory on POSIX systems, where a name is its bytes: a letter beyond ASCII
// matches only itself, and "C:" is an ordinary part of a name.
#include <dirent.h>

#include "common/directory_search.h"
#include "common/files.h"

namespace vistrim {

std::vector<std::string> namesInDirectory(const std::string& directory) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(directory.empty() ? "." : systemPath(directory).c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
    ::closedir(listing);
    return names;
}

bool namesMatch(std::string_view pattern, std::string_view name) { return matchesWildcard(pattern, name); }

std::string directoryPart(std::string_view pattern) {
    size_t last = pattern.find_last_of("\\/");
    return last == std::string_view::npos ? std::string() : std::string(pattern.substr(0, last + 1));
}

}  // namespace vistrim
