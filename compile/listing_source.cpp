#include "compile/listing_source.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/errors.h"
#include "common/files.h"
#include "common/system_files.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vistrim {

// The line feeds from `from` to `to`, sixteen or eight bytes at a time. In a word, a byte that
// is a line feed is a zero byte of the word xor line feeds, and each zero byte leaves its high
// bit alone set.
int64_t lineFeedsIn(const char* from, const char* to) {
    constexpr uint64_t LineFeeds = 0x0A0A0A0A0A0A0A0Aull;
    constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7Full;
    int64_t count = 0;
#if defined(__SSE2__)
    // Each lane counts its line feeds down from 0 for up to 255 pieces, then the lanes are summed.
    const __m128i lineFeed = _mm_set1_epi8('\n');
    while (to - from >= 16) {
        __m128i counts = _mm_setzero_si128();
        for (int pieces = 0; pieces < 255 && to - from >= 16; ++pieces, from += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(chunk, lineFeed));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
#endif
    for (; to - from >= 8; from += 8) {
        uint64_t word;
        std::memcpy(&word, from, 8);
        const uint64_t x = word ^ LineFeeds;
        count += std::popcount(~(((x & Low7) + Low7) | x | Low7));
    }
    for (; from < to; ++from) count += *from == '\n' ? 1 : 0;
    return count;
}

// Past the zero byte that ends the window, room for a reader of words eight bytes at a time.
constexpr size_t Slack = 64;

ListingSource::ListingSource() {
    static const char Nothing[1 + Slack] = {};
    window_ = end_ = const_cast<char*>(Nothing);
    exhausted_ = true;
}

char* ListingSource::buffer() {
    if (!buffer_) buffer_.reset(new char[Capacity + 1 + Slack]());
    return buffer_.get();
}

ListingSource::~ListingSource() {
    if (fd_ >= 0) closeQuietly(fd_);
}

void ListingSource::openFile(std::string_view name, const ListingStart& start) {
    name_ = std::string(name);
    int64_t size = 0;
    fd_ = openForReading(name_, size);
    const bool rereadable = isOrdinaryFile(fd_);
    if (start.fileOffset != 0) seekTo(fd_, start.fileOffset, name_);
    windowOffset_ = start.textOffset;
    linesBefore_ = start.linesBefore;
    decoder_ = TextDecoder{};
    decoder_.encoding = start.encoding;
    countsLines_ = !rereadable || start.encoding != TextEncoding::Bytes;
    if (start.encoding != TextEncoding::Bytes) raw_.reset(new uint8_t[Capacity]);
    rawStart_ = rawEnd_ = 0;
    rawEnded_ = false;
    exhausted_ = false;
    window_ = end_ = buffer();
    end_ += readMore(end_, Capacity);
    if (start.fileOffset == 0) takeMark();
    *end_ = '\0';
}

void ListingSource::openMemory(const uint8_t* bytes, size_t size, std::string_view name) {
    name_ = std::string(name);
    memoryStart_ = memory_ = bytes;
    memoryLeft_ = size;
    rawStart_ = rawEnd_ = 0;
    rawEnded_ = false;
    exhausted_ = false;
    window_ = end_ = buffer();
    end_ += readMore(end_, Capacity);
    takeMark();
    *end_ = '\0';
}

void ListingSource::openWindow(const char* text, size_t size) {
    memoryStart_ = reinterpret_cast<const uint8_t*>(text);
    memory_ = memoryStart_ + size;
    memoryLeft_ = 0;
    windowOffset_ = 0;
    window_ = const_cast<char*>(text);
    end_ = window_ + size;
    exhausted_ = true;
    decoder_ = TextDecoder{};
    countsLines_ = false;
}

void ListingSource::takeMark() {
    size_t markLength = 0;
    const TextEncoding encoding =
        encodingMarkedBy(reinterpret_cast<const uint8_t*>(window_), static_cast<size_t>(end_ - window_), markLength);
    if (encoding == TextEncoding::Bytes) return;
    // The window holds encoded bytes: they go to the decoder, and their text takes the window.
    decoder_.encoding = encoding;
    countsLines_ = true;
    raw_.reset(new uint8_t[Capacity]);
    rawStart_ = 0;
    rawEnd_ = static_cast<size_t>(end_ - window_) - markLength;
    std::memcpy(raw_.get(), window_ + markLength, rawEnd_);
    exhausted_ = false;
    end_ = window_;
    end_ += readMore(end_, Capacity);
}

size_t ListingSource::readRaw(uint8_t* into, size_t room) {
    size_t got = 0;
    if (fd_ < 0) {
        got = std::min(room, memoryLeft_);
        if (got != 0) std::memcpy(into, memory_, got);
        memory_ += got;
        memoryLeft_ -= got;
        if (memoryLeft_ == 0) rawEnded_ = true;
        return got;
    }
    // Fill the room, so that a short read of a pipe is not taken for the end of the text.
    while (got < room) {
        const size_t read = readSome(fd_, into + got, room - got, name_);
        if (read == 0) {
            rawEnded_ = true;
            break;
        }
        got += read;
    }
    return got;
}

size_t ListingSource::readMore(char* into, size_t room) {
    if (decoder_.encoding != TextEncoding::Bytes) return readDecoded(into, room);
    const size_t got = readRaw(reinterpret_cast<uint8_t*>(into), room);
    exhausted_ = rawEnded_;
    return got;
}

size_t ListingSource::readDecoded(char* into, size_t room) {
    size_t got = 0;
    while (got < room && decoder_.fault.empty()) {
        if (rawStart_ == rawEnd_) {
            if (rawEnded_) {
                // A fault at the end waits, as any other, until the text before it is read.
                if (decoder_.finish()) exhausted_ = true;
                break;
            }
            rawStart_ = 0;
            rawEnd_ = readRaw(raw_.get(), Capacity);
            continue;
        }
        size_t used = 0;
        got += decoder_.decode(raw_.get() + rawStart_, rawEnd_ - rawStart_, into + got, room - got, used);
        rawStart_ += used;
    }
    return got;
}

bool ListingSource::advance(const char*& at, TextMark* marks, size_t markCount) {
    if (exhausted_) return false;
    const int64_t dropped = at - window_;
    for (size_t i = 0; i < markCount; ++i) {
        if (marks[i].offset < 0 && marks[i].at != nullptr && marks[i].at < at) {
            marks[i].offset = windowOffset_ + (marks[i].at - window_);
            if (countsLines_) marks[i].line = lineOf(marks[i].at);
        }
    }
    if (countsLines_) linesBefore_ += lineFeedsIn(window_, at);
    windowOffset_ += dropped;
    const size_t kept = static_cast<size_t>(end_ - at);
    std::memmove(window_, at, kept);
    for (size_t i = 0; i < markCount; ++i) {
        if (marks[i].offset < 0 && marks[i].at != nullptr) marks[i].at -= dropped;
    }
    at = window_;
    end_ = window_ + kept;
    const size_t got = readMore(end_, Capacity - kept);
    end_ += got;
    *end_ = '\0';
    // The text is read up to a character that stands for no byte, and the reader wants more.
    if (got == 0 && !decoder_.fault.empty()) {
        fatalError("vistrim: " + name_ + ":" + std::to_string(lineOf(end_)) + ": " + decoder_.fault);
    }
    return got != 0;
}

int64_t ListingSource::lineAtOffset(int64_t offset) const {
    if (countsLines_) {
        int64_t lines = 1 + linesBefore_;
        if (offset > windowOffset_) lines += lineFeedsIn(window_, window_ + (offset - windowOffset_));
        return lines;
    }
    if (fd_ < 0) {
        const char* start = reinterpret_cast<const char*>(memoryStart_);
        return 1 + lineFeedsIn(start, start + offset);
    }
    int64_t lines = 1;
    auto piece = std::make_unique<char[]>(1 << 16);
    const int64_t before = std::min(offset, windowOffset_);
    for (int64_t done = 0; done < before;) {
        const size_t wanted = static_cast<size_t>(std::min<int64_t>(before - done, 1 << 16));
        const size_t read = readSomeAt(fd_, piece.get(), wanted, done, name_);
        if (read == 0) break;  // the line is only for a message; a text that shrank gives a smaller one
        lines += lineFeedsIn(piece.get(), piece.get() + read);
        done += static_cast<int64_t>(read);
    }
    if (offset > windowOffset_) lines += lineFeedsIn(window_, window_ + (offset - windowOffset_));
    return lines;
}

}  // namespace vistrim
