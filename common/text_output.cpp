#include "common/text_output.h"

#include "common/console.h"
#include "common/errors.h"
#include "common/files.h"

namespace vistrim {

TextOutput::TextOutput(int fd, std::string name) : fd_(fd), name_(std::move(name)), buffer_(new char[Capacity]) {}

TextOutput::TextOutput(std::string* capture) : capture_(capture), buffer_(new char[Capacity]) {}

TextOutput::~TextOutput() {
    // Anything still buffered is written by the last flush of main; a capture keeps it too.
    if (capture_ != nullptr) capture_->append(buffer_.get(), used_);
}

void TextOutput::drain() { flush(); }

void TextOutput::flush() {
    if (capture_ != nullptr) {
        capture_->append(buffer_.get(), used_);
        used_ = 0;
        return;
    }
    // What could not be written is dropped, so that nothing retries it.
    size_t count = used_;
    used_ = 0;
    writeAll(fd_, buffer_.get(), count, name_);
}

void TextOutput::putName(std::string_view text) {
    // Asked each time, as a report's outfile takes the place of standard output during the run.
    if (capture_ != nullptr || !isConsole(fd_)) {
        put(text);
        return;
    }
    flush();
    writeToConsole(fd_, text, name_);
}

void TextOutput::putLong(std::string_view text) {
    while (!text.empty()) {
        // The buffer is emptied only while text is still waiting, so a text that ends exactly at
        // Capacity stays buffered.
        if (used_ == Capacity) drain();
        size_t piece = std::min(text.size(), Capacity - used_);
        std::memcpy(buffer_.get() + used_, text.data(), piece);
        used_ += piece;
        text.remove_prefix(piece);
    }
}

void TextOutput::putUnsigned(uint64_t value) {
    // Twenty digits hold the largest value, 18446744073709551615. They come out lowest first and
    // are reversed on copying.
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char* out = reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    commit(static_cast<size_t>(count));
}

void TextOutput::putSigned(int64_t value) {
    if (value < 0) {
        put('-');
        // Negated as unsigned, since the smallest int64_t has no positive counterpart:
        // -9223372036854775808 gives 9223372036854775808 here.
        putUnsigned(static_cast<uint64_t>(0) - static_cast<uint64_t>(value));
    } else {
        putUnsigned(static_cast<uint64_t>(value));
    }
}

}  // namespace vistrim
