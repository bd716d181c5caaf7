// Windows only: what the platform layer's source files share. The names the program holds are
// single-byte text in the system's ANSI code page, as the C runtime gives the command line; the
// system takes and gives UTF-16 paths.
#pragma once

#include <string>
#include <string_view>

namespace vistrim {

// The path handed to the system: the name as typed, with every "/" turned into "\".
std::wstring widePath(std::string_view name);
// A name the system gave, as the program holds names; a character that the code page lacks
// becomes "?", which no name can hold, so such a file is never offered.
std::string narrowName(const wchar_t* name);

// The handle behind a descriptor.
void* handleOf(int fd);

// The error for a directory opened as a file (ERROR_DIRECTORY_NOT_SUPPORTED), which the system
// itself gives as "access denied".
inline constexpr unsigned long IsADirectoryError = 336;

}  // namespace vistrim
