// The paths that the program hands to Windows. A path of 260 characters or more goes in the
// extended-length form ("\\?\C:\...", "\\?\UNC\server\share\..."), which reaches past that old
// limit of the system on every Windows; but the system takes that form as it stands, so the
// program first resolves the path as the system would have: the folder a name is taken in, "/"
// as "\", "." and "..", and the dots and blanks that the system drops at the end of a name.
// Plain text work, built and tested on every system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vistrim {

// From this length on, a name or its full path needs the extended-length form.
inline constexpr size_t LongPathLength = 260;

// Whether the name is taken in the current folder of its drive ("D:x.dem", "D:").
bool isDriveRelative(std::u16string_view name);

// The full path of a name as the system resolves it. `base` is the absolute folder that the
// name is taken in: the current folder, or for a drive-relative name the current folder of its
// drive. A name that no root can be found for comes back as it is.
std::u16string fullPathOf(std::u16string_view name, std::u16string_view base);

// What the system is given for a name: the name with every "/" turned into "\", or, when the
// name or its full path has LongPathLength characters or more, the extended-length form of its
// full path. A name in a device or extended-length form already ("\\.\", "\\?\") goes as typed.
std::u16string systemPathOf(std::u16string_view name, std::u16string_view base);

}  // namespace vistrim
