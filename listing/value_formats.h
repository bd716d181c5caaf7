// The fixed text forms of the listing: numbers, clock times, escaped strings,
// hexadecimal bytes, the name lists of serverinfo and the numbered bit groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "listing/name_table.h"

namespace vistrim {

class TextOutput;

// Room the number forms need at out.
inline constexpr size_t FormatRoom = 64;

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

// Ends the line of a model number with the model's name as a comment.
void modelComment(TextOutput& out, const NameTable& models, unsigned number);

}  // namespace vistrim
