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

// Each writes its text at out (at least FormatRoom bytes) and returns the length.
// The digits are those of the exact single-precision value.
size_t formatValue(float value, char* out);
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
