// The text of a listing as the compiler reads it: a window of the file (or of bytes in memory)
// read in large pieces, ended by a zero byte, that moves on when the reader needs more, and the
// line numbers of the places in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vistrim {

// A place in the text that the reader may need the line of after the window has moved past it.
struct TextMark {
    const char* at = nullptr;  // in the window, while line is 0
    int64_t line = 0;
};

class ListingSource {
public:
    static constexpr size_t Capacity = size_t{1} << 20;

    ListingSource();
    ~ListingSource();
    ListingSource(const ListingSource&) = delete;
    ListingSource& operator=(const ListingSource&) = delete;

    // Reads the file of that name; a failure ends the run naming it.
    void openFile(std::string_view name);
    // Reads bytes in memory, which must stay until the end.
    void openMemory(const uint8_t* bytes, size_t size);

    // The window: the text from begin() to end(), where a zero byte follows it.
    const char* begin() const { return window_; }
    const char* end() const { return end_; }
    // No text follows the window.
    bool exhausted() const { return exhausted_; }

    // Drops the text before `at`, moves the rest to the front of the window and reads more after
    // it; `at` and the marks that are still in the window follow the text, and the lines of the
    // marks before `at` are found first. False when nothing more came.
    bool advance(const char*& at, TextMark* marks, size_t markCount);

    // The line, counted from 1, of a place in the window.
    int64_t lineOf(const char* at) const;
    int64_t lineOf(const TextMark& mark) const { return mark.line != 0 ? mark.line : lineOf(mark.at); }

private:
    size_t readMore(char* into, size_t room);

    std::unique_ptr<char[]> buffer_;
    char* window_ = nullptr;
    char* end_ = nullptr;
    bool exhausted_ = false;
    int fd_ = -1;
    std::string name_;
    const uint8_t* memory_ = nullptr;
    size_t memoryLeft_ = 0;
    int64_t linesBefore_ = 0;  // line feeds in the text dropped from the window
};

}  // namespace vistrim
