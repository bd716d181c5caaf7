// A POSIX terminal takes bytes, as names on POSIX systems are bytes.
#include "common/console.h"

#include "common/files.h"
#include "common/system_files.h"

namespace vistrim {

bool isConsole(int) { return false; }

void writeToConsole(int fd, std::string_view text, std::string_view name) { writeAll(fd, text.data(), text.size(), name); }

bool writeTextQuietly(int fd, std::string_view text) { return writeQuietly(fd, text.data(), text.size()); }

}  // namespace vistrim
