// Text written to standard output (or, in tests, to memory) through one large
// buffer. Lines end in a carriage return and a line feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace vistrim {

class TextOutput {
public:
    // Writes to the file descriptor, naming it as given in error messages.
    TextOutput(int fd, std::string name);
    // Collects the text in memory (for tests).
    explicit TextOutput(std::string* capture);
    ~TextOutput();
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;

    void put(char c) {
        if (used_ == Capacity) drain();
        buffer_[used_++] = c;
    }
    void put(std::string_view text) {
        if (text.empty()) return;  // an empty view may carry a null pointer
        if (text.size() > Capacity - used_) {
            putLong(text);
            return;
        }
        std::memcpy(buffer_.get() + used_, text.data(), text.size());
        used_ += text.size();
    }
    void put(const void* bytes, size_t count) { put(std::string_view(static_cast<const char*>(bytes), count)); }
    void lineEnd() { put("\r\n"); }
    void line(std::string_view text) {
        put(text);
        lineEnd();
    }
    // Text of the program's own that holds a file name, in UTF-8, such as a progress line: a
    // console shows its characters, anything else gets its bytes as put() gives them. Text from
    // inside a demo goes through put(), as bytes everywhere.
    void putName(std::string_view text);
    void nameLine(std::string_view text) {
        putName(text);
        lineEnd();
    }
    void putUnsigned(uint64_t value);
    void putSigned(int64_t value);

    // Room for at least count bytes at the end of the buffer; commit() says how many were used.
    char* reserve(size_t count) {
        if (Capacity - used_ < count) drain();
        return buffer_.get() + used_;
    }
    void commit(size_t count) { used_ += count; }

    // Writes out what is buffered; a failed write ends the run with status 101.
    void flush();
    // Drops what is buffered (after a write failed, so that nothing retries it).
    void discard() { used_ = 0; }

    static constexpr size_t Capacity = 1 << 18;

private:
    void drain();
    void putLong(std::string_view text);

    int fd_ = -1;
    std::string name_;
    std::string* capture_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
};

}  // namespace vistrim
