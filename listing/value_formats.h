// The fixed text forms of the listing: numbers, clock times, escaped strings,
// hexadecimal bytes, the name lists of serverinfo and the numbered bit groups.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "listing/name_table.h"

namespace vistrim {

class TextOutput;

// Room the number forms need at out.
inline constexpr size_t FormatRoom = 64;

// The eight decimal digits of a value below 10^8, leading zeros included, as the numbers
// 0 to 9 in the bytes of the result, the first digit in the lowest byte. Each step splits
// every lane of the word in two at once: into two groups of four digits, then four pairs,
// then eight digits; the multiplications divide by 100 and by 10 exactly below 10^4 and 100.
inline uint64_t eightDigits(uint32_t value) {
    uint64_t quads = (value / 10000) | (static_cast<uint64_t>(value % 10000) << 32);
    uint64_t hundreds = ((quads * 10486) >> 20) & 0x0000007F0000007Full;
    uint64_t pairs = hundreds | ((quads - hundreds * 100) << 16);
    uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;
    return tens | ((pairs - tens * 10) << 8);
}

// Writes the eight bytes of eightDigits as characters, the lowest byte first.
inline void storeDigitBytes(char* out, uint64_t digits) {
    digits |= 0x3030303030303030ull;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &digits, 8);
    } else {
        for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(digits >> (8 * i));
    }
}

// The decimal digits of value at out, which has room for 24 bytes (at least eight are
// always written); returns the length.
inline size_t formatUnsigned(uint64_t value, char* out) {
    if (value < 100000000) {
        uint64_t digits = eightDigits(static_cast<uint32_t>(value));
        // Leading zero digits are the low zero bytes; the top byte's bit stops the count at seven.
        int zeros = std::countr_zero(digits | (uint64_t{1} << 56)) / 8;
        storeDigitBytes(out, digits >> (8 * zeros));
        return static_cast<size_t>(8 - zeros);
    }
    size_t length = formatUnsigned(value / 100000000, out);
    storeDigitBytes(out + length, eightDigits(static_cast<uint32_t>(value % 100000000)));
    return length + 8;
}

// As formatUnsigned, with a minus sign before a negative value (room for 24 bytes).
inline size_t formatInteger(int64_t value, char* out) {
    if (value >= 0) return formatUnsigned(static_cast<uint64_t>(value), out);
    out[0] = '-';
    return 1 + formatUnsigned(static_cast<uint64_t>(0) - static_cast<uint64_t>(value), out + 1);
}

// The texts of the numbers below SmallNumberCount with the ";\r\n" that ends a line after
// them, eight bytes each: the text, then its length in the last byte. Copying all eight bytes
// and stepping by the length is cheaper than working the digits out.
inline constexpr unsigned SmallNumberCount = 4096;  // every whole part of a two-byte coordinate
struct SmallNumberTexts {
    char entries[SmallNumberCount][8];
};
inline constexpr SmallNumberTexts SmallNumbers = [] {
    SmallNumberTexts texts{};
    for (unsigned number = 0; number < SmallNumberCount; ++number) {
        char* entry = texts.entries[number];
        char digits[4] = {};  // at most four
        int count = 0;
        for (unsigned rest = number; count == 0 || rest != 0; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
        for (int i = 0; i < count; ++i) entry[i] = digits[count - 1 - i];
        entry[count] = ';';
        entry[count + 1] = '\r';
        entry[count + 2] = '\n';
        entry[7] = static_cast<char>(count + 3);
    }
    return texts;
}();

// The digits of value at out, which has room for 24 bytes (at least eight are always written);
// returns their end.
inline char* putNumber(char* out, int64_t value) {
    if (static_cast<uint64_t>(value) < SmallNumberCount) {
        const char* entry = SmallNumbers.entries[value];
        std::memcpy(out, entry, 8);
        return out + entry[7] - 3;  // without the line end that follows in the table
    }
    return out + formatInteger(value, out);
}

// The digits of value and ";\r\n" at out, which has room for 28 bytes (at least eight are
// always written); returns the end of the line.
inline char* putNumberLineEnd(char* out, int64_t value) {
    if (static_cast<uint64_t>(value) < SmallNumberCount) {
        const char* entry = SmallNumbers.entries[value];
        std::memcpy(out, entry, 8);
        return out + entry[7];
    }
    out += formatInteger(value, out);
    std::memcpy(out, ";\r\n", 3);
    return out + 3;
}

// Each writes its text at out (at least FormatRoom bytes) and returns the length.
// The digits are those of the exact single-precision value.
size_t formatValue(float value, char* out);

// The nine decimals of every multiple of 2^-9 below 1, sixteen bytes apart so that one copy
// moves a whole entry.
inline constexpr unsigned FractionBits = 9;
struct FractionTexts {
    char entries[1u << FractionBits][16];
};
inline constexpr FractionTexts Fractions = [] {
    FractionTexts texts{};
    for (uint32_t part = 0; part < (1u << FractionBits); ++part) {
        uint32_t decimals = part * (1000000000u >> FractionBits);
        for (int i = 8; i >= 0; --i, decimals /= 10) texts.entries[part][i] = static_cast<char>('0' + decimals % 10);
    }
    return texts;
}();

// The value text (as formatValue writes it) of numerator / 2^fractionBits, at out (at least
// FormatRoom bytes); returns the length. For the values sent as whole numbers of a binary
// fraction, which need no rounding: formatValue's text of them is worked out from the integers.
inline size_t formatBinaryFraction(int32_t numerator, unsigned fractionBits, char* out) {
    const uint32_t magnitude = numerator < 0 ? 0u - static_cast<uint32_t>(numerator) : static_cast<uint32_t>(numerator);
    // Past 2^24 the float would not be exact, and past nine bits the decimals would not end.
    if (magnitude >= (1u << 24) || fractionBits > FractionBits) [[unlikely]] {
        return formatValue(static_cast<float>(numerator) / static_cast<float>(uint64_t{1} << fractionBits), out);
    }
    const uint32_t whole = magnitude >> fractionBits;
    const uint32_t part = magnitude & ((1u << fractionBits) - 1);
    char* at = out;
    if (numerator < 0) *at++ = '-';
    at = putNumber(at, whole);
    *at = '.';
    std::memcpy(at + 1, Fractions.entries[part << (FractionBits - fractionBits)], 16);
    // As formatValue: the whole text is at least this long, and what follows is dropped.
    return 10 + (numerator < 0 ? 1 : 0) + (whole == 0 ? 1 : 0);
}
size_t formatCamera(float value, char* out);
size_t formatTime(float value, char* out);
std::string formatValue(float value);
std::string formatCamera(float value);
std::string formatTime(float value);

// Fixed notation, rounded to nearest with ties to even on the exact binary value,
// right-aligned with spaces to minWidth.
std::string fixedDecimals(double value, int decimals, int minWidth = 0);
std::string fixedDecimals(long double value, int decimals, int minWidth = 0);

// The bytes of a string field, without its zero byte, with quotes, backslashes
// and control bytes escaped.
void escapeText(TextOutput& out, const uint8_t* text, size_t length);

// Two upper-case hexadecimal digits.
void hexByte(uint8_t value, char* out);

// list points at the first name of a name list whose ending empty name lies inside
// the message. Writes the label and the names wrapped before column 80, and stores
// each name, numbered from 1, in table.
void writeNameList(TextOutput& out, std::string_view label, const uint8_t* list, NameTable& table,
                   unsigned storedBelow = NameTable::DefaultCount);

// " n" for each number n from 1 to count (at most 32) whose bit, n - 1, is set; returns the end.
// Room for three bytes a number.
inline char* putBitNumbers(char* out, uint32_t set, int count) {
    if (count <= 0) return out;
    if (count < 32) set &= (1u << count) - 1;
    for (; set != 0; set &= set - 1) {
        const unsigned number = static_cast<unsigned>(std::countr_zero(set)) + 1;
        *out++ = ' ';
        if (number >= 10) *out++ = static_cast<char>('0' + number / 10);
        *out++ = static_cast<char>('0' + number % 10);
    }
    return out;
}

// The label and the numbers 1 to count whose bits are set, or nothing when set is 0.
void writeBitList(TextOutput& out, std::string_view label, uint32_t set, int count);
// The same line at out, which has room for bitListRoom bytes; returns the length.
size_t formatBitList(std::string_view label, uint32_t set, int count, char* out);
inline size_t bitListRoom(std::string_view label, int count) {
    return label.size() + 24 + 3 * static_cast<size_t>(count);
}

// Ends the line of a model number with the model's name as a comment.
void modelComment(TextOutput& out, const NameTable& models, unsigned number);
// The same end of line at out, which has room for ModelCommentRoom bytes; returns the length.
size_t formatModelComment(const NameTable& models, unsigned number, char* out);
inline constexpr size_t ModelCommentRoom = 8 + NameTable::NameLength;

}  // namespace vistrim
