// The text of a listing as the compiler reads it: a window of the file (or of bytes in memory)
// read in large pieces, decoded where a byte order mark says so, ended by a zero byte, that
// moves on when the reader needs more, and the line numbers of the places in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "compile/listing_encoding.h"

namespace vistrim {

// A place in the text that the reader may need the line of after the window has moved past it.
struct TextMark {
    const char* at = nullptr;  // in the window, while offset is -1
    int64_t offset = -1;       // from the start of the text, once the window has moved past it
    int64_t line = 0;          // then also its line, where the text cannot be read again
};

// Where reading a listing's file starts.
struct ListingStart {
    int64_t fileOffset = 0;
    int64_t textOffset = 0;   // in the listing's text: the same as fileOffset for a listing of bytes
    int64_t linesBefore = 0;  // the line feeds before it, in an encoded listing
    // At the file's start, the one that its mark names; elsewhere the one found there.
    TextEncoding encoding = TextEncoding::Bytes;
};

// The line feeds from `from` to `to`.
int64_t lineFeedsIn(const char* from, const char* to);

class ListingSource {
public:
    static constexpr size_t Capacity = size_t{1} << 20;

    ListingSource();
    ~ListingSource();
    ListingSource(const ListingSource&) = delete;
    ListingSource& operator=(const ListingSource&) = delete;

    // Reads the file of that name from `start` on; a failure ends the run naming it. Lines still
    // count from the file's start. A listing saved as UTF-8 or UTF-16 with a byte order mark is
    // read as the bytes its characters stand for; a character that stands for none ends the run
    // with "vistrim: NAME:LINE: " and what it is, when the text up to it has been read.
    void openFile(std::string_view name, const ListingStart& start = {});
    // Reads bytes in memory, which must stay until the end; name names them in a fault.
    void openMemory(const uint8_t* bytes, size_t size, std::string_view name = {});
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
        return countsLines_ ? mark.line : lineAtOffset(mark.offset);
    }

private:
    char* buffer();  // made when a text is first read into it
    size_t readMore(char* into, size_t room);
    size_t readRaw(uint8_t* into, size_t room);
    size_t readDecoded(char* into, size_t room);
    // Finds the mark at the start of the text in the window, and decodes the window's text.
    void takeMark();
    // The line at that offset: the line feeds before it are counted in the text from its start,
    // read again, or as the window moved past them where the text cannot be read again (a pipe)
    // or is decoded.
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
    // The line feeds are counted as the window moves: where the text cannot be read again (a
    // pipe) or where it is decoded.
    bool countsLines_ = false;
    int64_t linesBefore_ = 0;     // line feeds before the window, where they are counted
    TextDecoder decoder_;
    std::unique_ptr<uint8_t[]> raw_;  // the encoded bytes read and not yet decoded
    size_t rawStart_ = 0;
    size_t rawEnd_ = 0;
    bool rawEnded_ = false;
};

}  // namespace vistrim
