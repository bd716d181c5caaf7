// The thin platform layer for files: buffered reading and writing of raw bytes,
// positions, sizes, deletion and replacement. Every failure ends the run with a
// FileError naming the file as the program holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace vistrim {

// The path handed to the system: every "\" of the name as typed becomes "/".
std::string systemPath(std::string_view name);

// A file opened for reading through a buffer of its own.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    void open(std::string_view name);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }

    // Reads exactly count bytes; a short read ends the run with status 100.
    void read(void* into, size_t count) {
        if (count <= end_ - next_) {  // the common case, inline, so that small fixed counts are plain loads
            std::memcpy(into, buffer_.get() + next_, count);
            next_ += count;
            return;
        }
        readBeyondBuffer(into, count);
    }
    // Reads count bytes (at most spare's room, which holds count bytes) and returns where they
    // stand: in the buffer when they fit it, else in spare. They stay there until the next
    // call on this file.
    const uint8_t* readInPlace(size_t count, uint8_t* spare) {
        if (count <= end_ - next_) {
            const uint8_t* at = buffer_.get() + next_;
            next_ += count;
            return at;
        }
        return readInPlaceBeyondBuffer(count, spare);
    }
    // Reads one byte.
    uint8_t readByte() {
        if (next_ == end_) refill(1);
        return buffer_[next_++];
    }
    int64_t position() const { return filePosition_ - static_cast<int64_t>(end_ - next_); }
    void seek(int64_t position) {
        if (position == this->position()) return;
        // A seek inside the buffered bytes only moves within the buffer.
        const int64_t bufferStart = filePosition_ - static_cast<int64_t>(end_);
        if (position >= bufferStart && position <= filePosition_ && end_ > 0) {
            next_ = static_cast<size_t>(position - bufferStart);
            return;
        }
        seekElsewhere(position);
    }
    int64_t size() const { return size_; }
    bool atEnd() const { return position() >= size_; }

private:
    void refill(size_t wanted);
    void readBeyondBuffer(void* into, size_t count);
    const uint8_t* readInPlaceBeyondBuffer(size_t count, uint8_t* spare);
    void seekElsewhere(int64_t position);

    static constexpr size_t BufferSize = 1 << 16;
    int fd_ = -1;
    std::string name_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t next_ = 0;
    size_t end_ = 0;
    int64_t filePosition_ = 0;  // position of the system file, just after the buffered bytes
    int64_t size_ = 0;
};

// A file created (or emptied) for writing through a buffer of its own.
// Whatever is buffered when the object goes away is written out, so that a run
// that ends on an error leaves the file holding everything written to it.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void create(std::string_view name);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }

    void write(const void* bytes, size_t count) {
        if (count <= BufferSize - used_) {  // the common case, inline, as in InputFile::read
            std::memcpy(buffer_.get() + used_, bytes, count);
            used_ += count;
            return;
        }
        writeBeyondBuffer(bytes, count);
    }
    void flush();
    // Bytes written to it so far, those still buffered included.
    int64_t size() const { return written_ + static_cast<int64_t>(used_); }
    // Drops every byte after the first `size`, as if they had never been written; the file
    // is never made longer by it.
    void cutBackTo(int64_t size);

private:
    void writeBeyondBuffer(const void* bytes, size_t count);
    static constexpr size_t BufferSize = 1 << 16;
    int fd_ = -1;
    std::string name_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t used_ = 0;
    int64_t written_ = 0;  // handed to the system
};

// Writes every byte to the descriptor; a failed or short write ends the run naming `name`.
void writeAll(int fd, const void* bytes, size_t count, std::string_view name);

// True when the very name is an existing regular file (symbolic links followed).
bool isRegularFile(std::string_view name);

// True when anything has that name: a file, a folder, or a symbolic link, even one that leads nowhere.
bool nameExists(std::string_view name);

// True when both names lead to the same existing file (symbolic links followed).
bool isSameFile(std::string_view first, std::string_view second);

// Deletes the file; a failure ends the run.
void deleteFile(std::string_view name);

// Deletes the file if it can be opened; a file that cannot be opened is left alone.
void deleteIfExists(std::string_view name);

// Puts source in the place of target in one step, so that the old target stays
// until the new file is complete in its place. The new file takes the permission
// bits of the one it replaces; a target that nobody may write is not replaced
// (the run ends as a failed delete of the target does).
// checkReplaceable runs the read-only test alone, before anything is printed.
void checkReplaceable(std::string_view target);
void replaceFile(std::string_view source, std::string_view target);

// Bytes available to the user in the current directory; -1 when unknown.
int64_t freeSpaceHere();

}  // namespace vistrim
