// The matching of a name against the last part of a file pattern, for names of any kind of
// character (the bytes of POSIX names, the code points of Windows names), both folded to one
// case beforehand.
#pragma once

#include <string_view>

namespace vistrim {

// "*" matches any run of characters and "?" any one; every other character stands for itself.
// A name that begins with "." matches only a pattern that begins with ".".
template <typename Char>
bool matchesFoldedWildcard(std::basic_string_view<Char> pattern, std::basic_string_view<Char> name) {
    constexpr auto npos = std::basic_string_view<Char>::npos;
    // Dot files stay hidden from patterns that do not ask for them.
    if (!name.empty() && name[0] == Char('.') && (pattern.empty() || pattern[0] != Char('.'))) return false;

    // Greedy matching that backs up only to the latest "*": every earlier "*"
    // could have absorbed the same characters, so one restart point suffices and
    // the work stays within the pattern's length times the name's.
    size_t p = 0;
    size_t n = 0;
    size_t starAt = npos;
    size_t resumeName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == Char('*')) {
            starAt = p++;
            resumeName = n;
        } else if (p < pattern.size() && (pattern[p] == Char('?') || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starAt != npos) {
            p = starAt + 1;
            n = ++resumeName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == Char('*')) ++p;
    return p == pattern.size();
}

}  // namespace vistrim
