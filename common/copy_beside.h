// The copy that replaces a file from another file system is written beside its target under a
// name of its own, and renamed over the target once complete. A run killed during the copy leaves
// it behind; the next copy into that folder removes every such copy that no run is writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vistrim {

inline constexpr std::string_view CopyNamePrefix = ".vistrim-copy-";
inline constexpr std::string_view CopyNameSuffix = ".$$$";
inline constexpr size_t CopyNameDigits = 6;

// The name of a copy: the prefix, the number (taken modulo 36 to the 6th) as six digits and
// lower-case letters, the suffix.
std::string copyName(uint64_t number);
// Whether a file's name (without its folder) has that form.
bool isCopyName(std::string_view fileName);

// Removes from the folder every file named as a copy that no run is writing; whatever cannot be
// read or removed stays as it is.
void removeAbandonedCopies(const std::filesystem::path& folder);
// The system's part: removes the file unless a run holds it open for its copy (files_posix.cpp,
// files_windows.cpp).
void removeIfAbandoned(const std::filesystem::path& copy);

}  // namespace vistrim
