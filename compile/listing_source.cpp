#include "compile/listing_source.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/errors.h"
#include "common/files.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vistrim {

namespace {

// The line feeds from `from` to `to`, sixteen or eight bytes at a time. In a word, a byte that
// is a line feed is a zero byte of the word xor line feeds, and each zero byte leaves its high
// bit alone set.
int64_t lineFeedsIn(const char* from, const char* to) {
    constexpr uint64_t LineFeeds = 0x0A0A0A0A0A0A0A0Aull;
    constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7Full;
    int64_t count = 0;
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    for (; to - from >= 16; from += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        count += std::popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lineFeed))));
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

}  // namespace

ListingSource::ListingSource() : buffer_(new char[Capacity + 1]) {
    window_ = end_ = buffer_.get();
    *end_ = '\0';
    exhausted_ = true;
}

ListingSource::~ListingSource() {
    if (fd_ >= 0) ::close(fd_);
}

void ListingSource::openFile(std::string_view name) {
    name_ = std::string(name);
    const int fd = ::open(systemPath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failFileOperation(FileOperation::Open, name_, errno);
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int err = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        failFileOperation(FileOperation::Open, name_, err);
    }
    fd_ = fd;
    exhausted_ = false;
    window_ = end_ = buffer_.get();
    end_ += readMore(end_, Capacity);
    *end_ = '\0';
}

void ListingSource::openMemory(const uint8_t* bytes, size_t size) {
    memory_ = bytes;
    memoryLeft_ = size;
    exhausted_ = false;
    window_ = end_ = buffer_.get();
    end_ += readMore(end_, Capacity);
    *end_ = '\0';
}

size_t ListingSource::readMore(char* into, size_t room) {
    size_t got = 0;
    if (fd_ < 0) {
        got = std::min(room, memoryLeft_);
        if (got != 0) std::memcpy(into, memory_, got);
        memory_ += got;
        memoryLeft_ -= got;
        if (memoryLeft_ == 0) exhausted_ = true;
        return got;
    }
    // Fill the room, so that a short read of a pipe is not taken for the end of the text.
    while (got < room) {
        const ssize_t read = ::read(fd_, into + got, room - got);
        if (read < 0) {
            if (errno == EINTR) continue;
            failFileOperation(FileOperation::Read, name_, errno);
        }
        if (read == 0) {
            exhausted_ = true;
            break;
        }
        got += static_cast<size_t>(read);
    }
    return got;
}

bool ListingSource::advance(const char*& at, TextMark* marks, size_t markCount) {
    if (exhausted_) return false;
    for (size_t i = 0; i < markCount; ++i) {
        if (marks[i].line == 0 && marks[i].at != nullptr && marks[i].at < at) marks[i].line = lineOf(marks[i].at);
    }
    linesBefore_ += lineFeedsIn(window_, at);
    const size_t kept = static_cast<size_t>(end_ - at);
    const ptrdiff_t moved = window_ - at;
    std::memmove(window_, at, kept);
    for (size_t i = 0; i < markCount; ++i) {
        if (marks[i].line == 0 && marks[i].at != nullptr) marks[i].at += moved;
    }
    at = window_;
    end_ = window_ + kept;
    const size_t got = readMore(end_, Capacity - kept);
    end_ += got;
    *end_ = '\0';
    return got != 0;
}

int64_t ListingSource::lineOf(const char* at) const {
    return linesBefore_ + 1 + lineFeedsIn(window_, at);
}

}  // namespace vistrim
