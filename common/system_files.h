// The calls into the system that the buffered files, the standard streams and the error channel
// are made of, with one source file per platform (files_posix.cpp, files_windows.cpp). A file is
// a descriptor on every platform; each failure ends the run as a failed file operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vistrim {

inline constexpr int StandardOutput = 1;
inline constexpr int StandardError = 2;

// Readies the process before anything is written: bytes pass through the standard streams
// unchanged, a closed pipe or a write past the file size limit is a failed write rather than the
// end of the program, and a failed file operation is reported to the program, never to the user
// in a dialog.
void preparePlatform();

// Opens an existing file for reading and gives its size.
int openForReading(std::string_view name, int64_t& size);
// Creates or empties a file for writing.
int createForWriting(std::string_view name);
// Reads up to count bytes; 0 only at the end of the file.
size_t readSome(int fd, void* into, size_t count, std::string_view name);
// Reads up to count bytes from the place `offset` of the file; 0 only at its end. The place
// where readSome reads next stays as it was.
size_t readSomeAt(int fd, void* into, size_t count, int64_t offset, std::string_view name);
// Whether the file can be read again from any place of it: an ordinary file, not a pipe.
bool isOrdinaryFile(int fd);
// Writes every byte; false when the system stored less, with nothing reported.
bool writeQuietly(int fd, const void* bytes, size_t count);
void seekTo(int fd, int64_t position, std::string_view name);
// Drops every byte from `size` on when the file is longer, and goes on writing at its end.
void cutFileTo(int fd, int64_t size, std::string_view name);
void closeFile(int fd, std::string_view name);
void closeQuietly(int fd);
// Makes `target` a duplicate of `source`, closing what `target` was; a failure ends the run as a
// failed open of `name`.
void duplicateOnto(int source, int target, std::string_view name);

}  // namespace vistrim
