// The entries of a directory on POSIX systems.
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

}  // namespace vistrim
