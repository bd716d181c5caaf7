// The reading of the listing's text at the level of bytes: what each byte is to the reader,
// the ends of words, strings and signs found sixteen bytes at a time, the index of the words of
// the grammar, and the hash of a text that the kept texts are found by.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vistrim {

// What each byte is to the reader, as bits: a byte of a word, white space, a byte that ends a value.
enum ByteClass : uint8_t { WordByte = 1, SpaceByte = 2, EndsValue = 4, EndsText = 8 };
inline constexpr auto ByteClasses = [] {
    std::array<uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || (c >= 'A' && c <= 'Z')) classes[c] |= WordByte;
    }
    for (unsigned char c : {' ', '\r', '\n', '\t', '\f', '\v'}) classes[c] |= SpaceByte | EndsValue;
    for (unsigned char c : {';', '{', '}', '"', '/', '\0'}) classes[c] |= EndsValue;
    for (unsigned char c : {'"', '\\', '\n', '\0'}) classes[c] |= EndsText;
    return classes;
}();
inline bool isWordByte(char c) { return (ByteClasses[static_cast<uint8_t>(c)] & WordByte) != 0; }
inline bool isSpace(char c) { return (ByteClasses[static_cast<uint8_t>(c)] & SpaceByte) != 0; }
inline bool endsToken(char c) { return (ByteClasses[static_cast<uint8_t>(c)] & EndsValue) != 0; }

// The first byte from `at` on that ends a run of a string's plain bytes: a quote, a backslash,
// a line feed or a zero byte. The window's zero byte ends every run, and the bytes after it may
// be read.
inline const char* textRunEnd(const char* at) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    for (;; at += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                             _mm_or_si128(_mm_cmpeq_epi8(chunk, lineFeed), _mm_cmpeq_epi8(chunk, zero)));
        const unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (marks != 0) return at + std::countr_zero(marks);
    }
#else
    while ((ByteClasses[static_cast<uint8_t>(*at)] & EndsText) == 0) ++at;
    return at;
#endif
}

// The first `sign` in the `room` bytes from `at` (of which at least sixteen more may be read
// past the room), or null.
inline const char* findSign(const char* at, size_t room, char sign) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(sign);
    for (size_t done = 0; done < room; done += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + done));
        const unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
        if (marks == 0) continue;
        const size_t found = done + static_cast<size_t>(std::countr_zero(marks));
        return found < room ? at + found : nullptr;
    }
    return nullptr;
#else
    return static_cast<const char*>(std::memchr(at, sign, room));
#endif
}

// The end of the word at `at`: the first byte that is no letter, digit or underscore. The
// window's zero byte ends every word, and the bytes after it may be read.
inline const char* wordEnd(const char* at) {
#if defined(__SSE2__)
    const __m128i caseBit = _mm_set1_epi8(0x20);
    for (;; at += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        // Bytes from 128 up are negative here, and so none of the ranges.
        const __m128i lower = _mm_or_si128(chunk, caseBit);
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                             _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(chunk, _mm_set1_epi8('0' - 1)),
                                            _mm_cmplt_epi8(chunk, _mm_set1_epi8('9' + 1)));
        const __m128i wordBytes = _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('_')));
        const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(wordBytes)) & 0xFFFFu;
        if (others != 0) return at + std::countr_zero(others);
    }
#else
    while (isWordByte(*at)) ++at;
    return at;
#endif
}

// The first eight bytes of a word at `text` (where at least eight bytes may be read), the bytes
// past its end as zeros.
inline uint64_t headOf(const char* text, size_t length, size_t from) {
    if (length <= from) return 0;
    uint64_t word;
    std::memcpy(&word, text + from, 8);
    const size_t count = length - from;
    return count >= 8 ? word : word & ((uint64_t{1} << (8 * count)) - 1);
}

// A word found by its length and its first bytes, for the keywords and the labels of one
// message. The word looked for must be followed by at least sixteen bytes that may be read.
template <size_t Slots>
struct WordIndex {
    struct Slot {
        uint64_t head[2] = {};
        uint32_t length = 0;  // 0 for a free slot
        int16_t value = -1;
        const char* rest = nullptr;  // the word, for the bytes past the sixteenth
    };
    Slot slots[Slots] = {};

    static size_t slotOf(uint64_t head, uint64_t second, size_t length) {
        const uint64_t mixed = (head * 0x9E3779B97F4A7C15ull) ^ (second * 0xC2B2AE3D27D4EB4Full) ^ length;
        return static_cast<size_t>((mixed ^ (mixed >> 29)) * 0x165667B19E3779F9ull >> 40) % Slots;
    }
    void add(std::string_view word, int value) {
        char padded[48] = {};
        word.copy(padded, std::min(word.size(), sizeof padded - 16));
        const uint64_t head = headOf(padded, word.size(), 0);
        size_t slot = slotOf(head, headOf(padded, word.size(), 8), word.size());
        while (slots[slot].length != 0) slot = (slot + 1) % Slots;
        slots[slot] = Slot{{head, headOf(padded, word.size(), 8)}, static_cast<uint32_t>(word.size()),
                           static_cast<int16_t>(value), word.data()};
    }
    int find(const char* word, size_t length) const {
        if (length == 0) return -1;
        const uint64_t head = headOf(word, length, 0);
        const uint64_t second = headOf(word, length, 8);
        for (size_t slot = slotOf(head, second, length);; slot = (slot + 1) % Slots) {
            const Slot& entry = slots[slot];
            if (entry.length == 0) return -1;
            if (entry.length == length && entry.head[0] == head && entry.head[1] == second &&
                (length <= 16 || std::memcmp(entry.rest + 16, word + 16, length - 16) == 0)) {
                return entry.value;
            }
        }
    }
    int find(std::string_view word) const { return find(word.data(), word.size()); }
};

// A hash of a text of at least eight bytes, two words at a time in two lanes.
inline uint64_t textHash(const char* text, size_t length) {
    uint64_t first = length * 0x9E3779B97F4A7C15ull;
    uint64_t second = 0xC2B2AE3D27D4EB4Full;
    size_t at = 0;
    for (; at + 16 <= length; at += 16) {
        uint64_t words[2];
        std::memcpy(words, text + at, 16);
        first = (first + words[0]) * 0x9E3779B97F4A7C15ull;
        second = (second + words[1]) * 0xC2B2AE3D27D4EB4Full;
    }
    uint64_t last[2];
    std::memcpy(&last[0], text + (length >= 16 ? length - 16 : 0), 8);
    std::memcpy(&last[1], text + length - 8, 8);
    first = (first ^ (first >> 29) ^ last[0]) * 0xC2B2AE3D27D4EB4Full;
    second = (second ^ (second >> 31) ^ last[1]) * 0x9E3779B97F4A7C15ull;
    return first ^ (second >> 17) ^ (second << 47);
}

}  // namespace vistrim
