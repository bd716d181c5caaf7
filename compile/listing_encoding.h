// The encodings a listing may be saved in: the single bytes that -w writes, or, marked by a
// byte order mark at its start as editors save them, UTF-8 and UTF-16 of either byte order,
// whose characters U+0000 to U+00FF stand for those bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vistrim {

enum class TextEncoding : uint8_t { Bytes, Utf8, Utf16Little, Utf16Big };

// The encoding that the first bytes of a text mark, and the length of its mark: Bytes and 0
// when they begin with none. Three bytes are enough to tell.
TextEncoding encodingMarkedBy(const uint8_t* start, size_t size, size_t& markLength);

// The bytes that `size` bytes of the listing's text took in the encoding, for a text that
// was decoded from it.
int64_t encodedLength(TextEncoding encoding, const char* text, size_t size);

// Turns the characters of an encoded text into the listing's bytes, piece by piece: a
// character cut by the end of one piece is finished by the next.
struct TextDecoder {
    TextEncoding encoding = TextEncoding::Bytes;
    // What stopped the decoding: a character that no byte stands for, or bytes that are no
    // character. Empty while there is nothing wrong.
    std::string fault;

    // Decodes the `size` bytes at `in` into `out`, which has room for `room` bytes; gives the
    // bytes written and, in `used`, the bytes of `in` taken. Stops when `out` is full, and at a
    // fault, with the bytes before it written.
    size_t decode(const uint8_t* in, size_t size, char* out, size_t room, size_t& used);
    // At the end of the text: a character cut by it is a fault. False then.
    bool finish();

private:
    uint8_t pending_[4] = {};  // the bytes of a character begun and not finished
    uint8_t pendingCount_ = 0;
    // The character `codePoint` as one byte, or a fault; false for a fault.
    bool put(uint32_t codePoint, char* out, size_t& written);
    size_t decodeUtf8(const uint8_t* in, size_t size, char* out, size_t room, size_t& used);
    size_t decodeUtf16(const uint8_t* in, size_t size, char* out, size_t room, size_t& used);
};

}  // namespace vistrim
