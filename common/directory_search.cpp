#include "common/directory_search.h"

#include <algorithm>

#include "common/files.h"

namespace vistrim {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameCharacter(char patternChar, char nameChar) {
    return patternChar == '?' || lowerAscii(patternChar) == lowerAscii(nameChar);
}

}  // namespace

bool matchesWildcard(std::string_view pattern, std::string_view name) {
    // Dot files stay hidden from patterns that do not ask for them.
    if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.')) return false;

    // Greedy matching that backs up only to the latest "*": every earlier "*"
    // could have absorbed the same characters, so one restart point suffices and
    // the work stays within the pattern's length times the name's.
    size_t p = 0;
    size_t n = 0;
    size_t starAt = std::string_view::npos;
    size_t resumeName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeName = n;
        } else if (p < pattern.size() && sameCharacter(pattern[p], name[n])) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resumeName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string directoryPart(std::string_view pattern) {
    size_t last = pattern.find_last_of("\\/");
    return last == std::string_view::npos ? std::string() : std::string(pattern.substr(0, last + 1));
}

std::vector<std::string> findFiles(std::string_view pattern) {
    std::string directory = directoryPart(pattern);
    std::string_view namePattern = pattern.substr(directory.size());
    std::vector<std::string> names;
    for (std::string& name : namesInDirectory(directory)) {
        // The test goes through the same path the driver will open, so a name
        // the driver could not open is not offered.
        if (matchesWildcard(namePattern, name) && isRegularFile(directory + name)) names.push_back(std::move(name));
    }
    // std::string compares its characters as unsigned bytes.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vistrim
