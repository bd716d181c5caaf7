// The text of a listing as the compiler reads it: a window of the file (or of bytes in memory)
// read in large pieces, ended by a zero byte, that moves on when the reader needs more, and the
// line numbers of the places in it, which are counted only when asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vistrim {

// A place in the text that the reader may need the line of after the window has moved past it.
struct TextMark {
    const char* at = nullptr;  // in the window, while offset is -1
    int64_t offset = -1;       // from the start of the text, once the window has moved past it
    int64_t line = 0;          // then also its line, where the text cannot be read again
};

class ListingSource {
public:
    static constexpr size_t Capacity = size_t{1} << 20;

    ListingSource();
    ~ListingSource();
    ListingSource(const ListingSource&) = delete;
    ListingSource& operator=(const ListingSource&) = delete;

    // Reads the file of that name from `offset` on; a failure ends the run naming it. Lines still
    // count from the file's start.
    void openFile(std::string_view name, int64_t offset = 0);
    // Reads bytes in memory, which must stay until the end.
    void openMemory(const uint8_t* bytes, size_t size);
    // Reads bytes in memory as they stand, as the whole window: a zero byte must follow them, and
    // at least 32 more bytes that may be read.
    void openWindow(const char* text, size_t size);

    // The window: the text from begin() to end(), where a zero byte follows it, and after it at
    // least 32 more bytes that may be read.
    const char* begin() const { return window_; }
    const char* end() const { return end_; }
    // No text follows the window.
    bool exhausted() const { return exhausted_; }

    // Drops the text before `at`, moves the rest to the front of the window and reads more after
    // it; `at` and the marks that are still in the window follow the text, and the marks before
    // `at` keep their place in the text. False when nothing more came.
    bool advance(const char*& at, TextMark* marks, size_t markCount);

    // The line, counted from 1, of a place in the window, or of a mark.
    int64_t lineOf(const char* at) const { return lineAtOffset(windowOffset_ + (at - window_)); }
    int64_t lineOf(const TextMark& mark) const {
        if (mark.offset < 0) return lineOf(mark.at);
        return rereadable_ || fd_ < 0 ? lineAtOffset(mark.offset) : mark.line;
    }

private:
    char* buffer();  // made when a text is first read into it
    size_t readMore(char* into, size_t room);
    // The line at that offset: the line feeds before it are counted in the text from its start,
    // read again, or as the window moved past them where the text cannot be read again (a pipe).
    int64_t lineAtOffset(int64_t offset) const;

    std::unique_ptr<char[]> buffer_;
    char* window_ = nullptr;  // never written in a window of text in memory
    char* end_ = nullptr;
    bool exhausted_ = false;
    int fd_ = -1;
    std::string name_;
    const uint8_t* memoryStart_ = nullptr;
    const uint8_t* memory_ = nullptr;
    size_t memoryLeft_ = 0;
    int64_t windowOffset_ = 0;    // of the window's first byte in the text
    bool rereadable_ = true;      // the text can be read again from its start
    int64_t linesBefore_ = 0;     // line feeds before the window, counted where it is not
};

}  // namespace vistrim
