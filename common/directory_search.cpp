#include "common/directory_search.h"

#include <algorithm>

#include "common/files.h"
#include "common/wildcard_match.h"

namespace vistrim {

namespace {

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace

bool matchesWildcard(std::string_view pattern, std::string_view name) {
    return matchesFoldedWildcard<char>(lowerAscii(pattern), lowerAscii(name));
}

std::vector<std::string> findFiles(std::string_view pattern) {
    std::string directory = directoryPart(pattern);
    std::string_view namePattern = pattern.substr(directory.size());
    std::vector<std::string> names;
    for (std::string& name : namesInDirectory(directory)) {
        // The test goes through the same path the driver will open, so a name
        // the driver could not open is not offered.
        if (namesMatch(namePattern, name) && isRegularFile(directory + name)) names.push_back(std::move(name));
    }
    // std::string compares its characters as unsigned bytes.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vistrim
