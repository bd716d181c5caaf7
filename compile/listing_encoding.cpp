#include "compile/listing_encoding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vistrim {

namespace {

std::string codePointText(uint32_t codePoint) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(codePoint));
    return text;
}

std::string byteTexts(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "%s0x%02X", i == 0 ? "" : " ", bytes[i]);
        text += byte;
    }
    return text;
}

bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

TextEncoding encodingMarkedBy(const uint8_t* start, size_t size, size_t& markLength) {
    markLength = 0;
    if (size >= 3 && start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF) {
        markLength = 3;
        return TextEncoding::Utf8;
    }
    if (size >= 2 && start[0] == 0xFF && start[1] == 0xFE) {
        markLength = 2;
        return TextEncoding::Utf16Little;
    }
    if (size >= 2 && start[0] == 0xFE && start[1] == 0xFF) {
        markLength = 2;
        return TextEncoding::Utf16Big;
    }
    return TextEncoding::Bytes;
}

int64_t encodedLength(TextEncoding encoding, const char* text, size_t size) {
    switch (encoding) {
        case TextEncoding::Bytes: return static_cast<int64_t>(size);
        case TextEncoding::Utf8: {
            // The bytes from 0x80 on came from characters of two bytes, the others from one.
            const auto high = std::count_if(text, text + size, [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
            return static_cast<int64_t>(size) + high;
        }
        case TextEncoding::Utf16Little:
        case TextEncoding::Utf16Big: return 2 * static_cast<int64_t>(size);
    }
    return static_cast<int64_t>(size);
}

bool TextDecoder::put(uint32_t codePoint, char* out, size_t& written) {
    if (codePoint > 0xFF) {
        fault = "character " + codePointText(codePoint) + " is none of the listing's bytes, U+0000 to U+00FF";
        return false;
    }
    out[written++] = static_cast<char>(codePoint);
    return true;
}

size_t TextDecoder::decode(const uint8_t* in, size_t size, char* out, size_t room, size_t& used) {
    if (!fault.empty()) {
        used = 0;
        return 0;
    }
    switch (encoding) {
        case TextEncoding::Bytes: {
            const size_t count = std::min(size, room);
            if (count != 0) std::memcpy(out, in, count);
            used = count;
            return count;
        }
        case TextEncoding::Utf8: return decodeUtf8(in, size, out, room, used);
        case TextEncoding::Utf16Little:
        case TextEncoding::Utf16Big: return decodeUtf16(in, size, out, room, used);
    }
    used = 0;
    return 0;
}

size_t TextDecoder::decodeUtf8(const uint8_t* in, size_t size, char* out, size_t room, size_t& used) {
    size_t written = 0;
    size_t at = 0;
    while (written < room && at < size) {
        if (pendingCount_ == 0) {
            // The characters of one byte, as one run.
            const size_t limit = at + std::min(size - at, room - written);
            size_t run = at;
            while (run < limit && in[run] < 0x80) ++run;
            std::memcpy(out + written, in + at, run - at);
            written += run - at;
            at = run;
            if (at == size || written == room) break;
        }
        pending_[pendingCount_++] = in[at++];
        const uint8_t lead = pending_[0];
        const bool wrongLead = lead < 0xC2 || lead > 0xF4;
        if (wrongLead || (pendingCount_ > 1 && !isContinuation(pending_[pendingCount_ - 1]))) {
            fault = "bytes that are no UTF-8 character: " + byteTexts(pending_, pendingCount_);
            break;
        }
        const size_t length = lead >= 0xF0 ? 4 : (lead >= 0xE0 ? 3 : 2);
        if (pendingCount_ < length) continue;
        uint32_t codePoint = lead & (0x7Fu >> length);
        for (size_t i = 1; i < length; ++i) codePoint = (codePoint << 6) | (pending_[i] & 0x3Fu);
        const uint32_t least = length == 2 ? 0x80 : (length == 3 ? 0x800 : 0x10000);
        if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            fault = "bytes that are no UTF-8 character: " + byteTexts(pending_, pendingCount_);
            break;
        }
        pendingCount_ = 0;
        if (!put(codePoint, out, written)) break;
    }
    used = at;
    return written;
}

size_t TextDecoder::decodeUtf16(const uint8_t* in, size_t size, char* out, size_t room, size_t& used) {
    const bool little = encoding == TextEncoding::Utf16Little;
    auto unitOf = [little](const uint8_t* bytes) {
        return little ? static_cast<uint32_t>(bytes[0] | (bytes[1] << 8)) : static_cast<uint32_t>((bytes[0] << 8) | bytes[1]);
    };
    size_t written = 0;
    size_t at = 0;
    while (written < room && at < size) {
        if (pendingCount_ == 0) {
            // The code units below 0x100, each a byte, as one run.
            while (written < room && size - at >= 2) {
                const uint32_t unit = unitOf(in + at);
                if (unit > 0xFF) break;
                out[written++] = static_cast<char>(unit);
                at += 2;
            }
            if (at == size || written == room) break;
        }
        pending_[pendingCount_++] = in[at++];
        if (pendingCount_ % 2 != 0) continue;
        const uint32_t unit = unitOf(pending_ + pendingCount_ - 2);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (pendingCount_ == 2 && high) continue;  // the second half of the pair follows
        if (pendingCount_ == 4 && !low) {
            fault = "a half of a UTF-16 surrogate pair alone: " + codePointText(unitOf(pending_));
            break;
        }
        if (pendingCount_ == 2 && low) {
            fault = "a half of a UTF-16 surrogate pair alone: " + codePointText(unit);
            break;
        }
        const uint32_t codePoint =
            pendingCount_ == 4 ? 0x10000 + ((unitOf(pending_) - 0xD800) << 10) + (unit - 0xDC00) : unit;
        pendingCount_ = 0;
        if (!put(codePoint, out, written)) break;
    }
    used = at;
    return written;
}

bool TextDecoder::finish() {
    if (!fault.empty()) return false;
    if (pendingCount_ == 0) return true;
    fault = encoding == TextEncoding::Utf8 ? "UTF-8 text that ends within a character"
                                           : "UTF-16 text that ends within a character";
    return false;
}

}  // namespace vistrim
