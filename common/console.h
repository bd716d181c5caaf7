// The program's own text, names included, for a person at a console. The program holds it in
// UTF-8. A Windows console window would read bytes in a code page of its own, so it is given the
// characters instead; a POSIX terminal, a pipe and a file get the bytes. Text from inside a demo
// is bytes everywhere and never comes here. One source file per platform (console_posix.cpp,
// console_windows.cpp).
#pragma once

#include <string_view>

namespace vistrim {

// Whether the descriptor is a console window that is given characters rather than bytes.
bool isConsole(int fd);
// Writes the text to such a console; a failure ends the run as a failed write of `name`.
void writeToConsole(int fd, std::string_view text, std::string_view name);
// Writes the text whole, to a console as its characters and anywhere else as its bytes; false
// when less was written, with nothing reported.
bool writeTextQuietly(int fd, std::string_view text);

}  // namespace vistrim
