// Windows only: what the platform layer's source files share. The program holds names and its
// own texts in UTF-8; the system takes and gives them in UTF-16, converted here and nowhere else.
#pragma once

#include <string>
#include <string_view>

namespace vistrim {

// UTF-8 text in the system's UTF-16.
std::wstring wideText(std::string_view text);
// The path handed to the system for a name as typed: every "/" turned into "\", and a name
// whose full path is too long for the system's old limit in the extended-length form.
std::wstring widePath(std::string_view name);
// A name the system gave, as the program holds names.
std::string narrowName(const wchar_t* name);

// The handle behind a descriptor.
void* handleOf(int fd);

// The error for a directory opened as a file (ERROR_DIRECTORY_NOT_SUPPORTED), which the system
// itself gives as "access denied".
inline constexpr unsigned long IsADirectoryError = 336;

}  // namespace vistrim
