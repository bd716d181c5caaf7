// The search for the files a pattern names: wildcards in the last component,
// regular files only, names in a fixed order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vistrim {

// "*" matches any run of characters and "?" any one; every other character
// stands for itself, ASCII letters in either case. A name that begins with "."
// matches only a pattern that begins with ".".
bool matchesWildcard(std::string_view pattern, std::string_view name);

// Whether a name matches the last part of a pattern as the system compares names, from the
// platform's side: on POSIX systems as matchesWildcard; on Windows a character is a code point
// of the name's UTF-8, and letters of every script match in either case, as the system's own
// table of capitals pairs them.
bool namesMatch(std::string_view pattern, std::string_view name);

// The names (without directory) of the regular files in the pattern's directory
// whose names match its last component, in byte-wise ascending order. Symbolic
// links count by what they point to. A directory that cannot be read gives none.
std::vector<std::string> findFiles(std::string_view pattern);

// The names of every entry of the directory (empty for the current one), in the system's order,
// from the platform's side (directory_search_posix.cpp, directory_search_windows.cpp); none when
// the directory cannot be read.
std::vector<std::string> namesInDirectory(const std::string& directory);

// The pattern up to and including its last "\" or "/"; empty when it has none. On Windows, a
// drive without a folder after it ("C:*.dem") is the current folder of that drive, so the
// pattern's "C:" is its directory part. From the platform's side.
std::string directoryPart(std::string_view pattern);

}  // namespace vistrim
