#include "common/files.h"

#include <cstring>

#include "common/errors.h"
#include "common/system_files.h"

namespace vistrim {

std::string systemPath(std::string_view name) {
    std::string path(name);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// ---------------------------------------------------------------- InputFile

InputFile::~InputFile() {
    if (fd_ >= 0) closeQuietly(fd_);
}

void InputFile::open(std::string_view name) {
    if (fd_ >= 0) close();
    name_ = std::string(name);
    fd_ = openForReading(name_, size_);
    if (!buffer_) buffer_.reset(new uint8_t[BufferSize]);
    next_ = end_ = 0;
    filePosition_ = 0;
}

void InputFile::close() {
    if (fd_ < 0) return;
    int fd = fd_;
    fd_ = -1;
    next_ = end_ = 0;
    closeFile(fd, name_);
}

void InputFile::refill(size_t wanted) {
    // Keep what is left at the front, then read as much as the buffer holds.
    size_t left = end_ - next_;
    if (left > 0 && next_ > 0) std::memmove(buffer_.get(), buffer_.get() + next_, left);
    next_ = 0;
    end_ = left;
    while (end_ < wanted) {
        size_t got = readSome(fd_, buffer_.get() + end_, BufferSize - end_, name_);
        if (got == 0) failShortRead(name_);
        end_ += got;
        filePosition_ += static_cast<int64_t>(got);
    }
}

void InputFile::readBeyondBuffer(void* into, size_t count) {
    uint8_t* out = static_cast<uint8_t*>(into);
    size_t buffered = end_ - next_;
    std::memcpy(out, buffer_.get() + next_, buffered);
    out += buffered;
    count -= buffered;
    next_ = end_ = 0;
    if (count >= BufferSize / 2) {
        // Large pieces go straight into the caller's memory.
        while (count > 0) {
            size_t got = readSome(fd_, out, count, name_);
            if (got == 0) failShortRead(name_);
            out += got;
            count -= got;
            filePosition_ += static_cast<int64_t>(got);
        }
        return;
    }
    refill(count);
    std::memcpy(out, buffer_.get(), count);
    next_ = count;
}

const uint8_t* InputFile::readInPlaceBeyondBuffer(size_t count, uint8_t* spare) {
    if (count > BufferSize) {
        readBeyondBuffer(spare, count);
        return spare;
    }
    refill(count);
    next_ = count;
    return buffer_.get();
}

void InputFile::seekElsewhere(int64_t position) {
    seekTo(fd_, position, name_);
    next_ = end_ = 0;
    filePosition_ = position;
}

// ---------------------------------------------------------------- OutputFile

OutputFile::~OutputFile() {
    if (fd_ < 0) return;
    // Leaving early on an error: write out what is buffered, ignoring a failure.
    writeQuietly(fd_, buffer_.get(), used_);
    closeQuietly(fd_);
}

void OutputFile::create(std::string_view name) {
    if (fd_ >= 0) close();
    name_ = std::string(name);
    fd_ = createForWriting(name_);
    if (!buffer_) buffer_.reset(new uint8_t[BufferSize]);
    used_ = 0;
    written_ = 0;
}

void OutputFile::flush() {
    // What could not be stored is dropped, so that the destructor does not retry it.
    size_t count = used_;
    used_ = 0;
    written_ += static_cast<int64_t>(count);
    writeAll(fd_, buffer_.get(), count, name_);
}

void OutputFile::cutBackTo(int64_t size) {
    if (size >= written_) {
        const int64_t buffered = size - written_;
        if (buffered < static_cast<int64_t>(used_)) used_ = static_cast<size_t>(buffered);
        return;
    }
    // Bytes the system did not store (after a failed write) are not made up as zeros.
    used_ = 0;
    written_ = size;
    cutFileTo(fd_, size, name_);
}

void OutputFile::writeBeyondBuffer(const void* bytes, size_t count) {
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    flush();
    if (count >= BufferSize) {
        written_ += static_cast<int64_t>(count);
        writeAll(fd_, in, count, name_);
        return;
    }
    std::memcpy(buffer_.get(), in, count);
    used_ = count;
}

void OutputFile::close() {
    if (fd_ < 0) return;
    flush();
    int fd = fd_;
    fd_ = -1;
    closeFile(fd, name_);
}

}  // namespace vistrim
