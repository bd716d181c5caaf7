// The value texts of the listing read back into the values they were written from: whole
// numbers, decimals as whole steps of a fixed-point form, floats in the forms of the listing's
// numbers, camera angles and clock times, and hexadecimal bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vistrim {

// A decimal number, [-]D+(.D*)?([eE][+-]?D+)? or [-].D+(...): digits times ten to the exponent.
struct Decimal {
    bool negative = false;
    uint64_t digits = 0;      // its first 19 significant digits
    int32_t exponent = 0;
    bool moreDigits = false;  // a digit other than 0 came after them
};
bool readDecimal(std::string_view text, Decimal& number);

// A whole number, [-]D+, within 64 bits.
bool readInteger(std::string_view text, int64_t& value);

// The whole number nearest to number times numerator / denominator, ties to even; false when it
// lies outside least to most.
bool nearestSteps(const Decimal& number, uint32_t numerator, uint32_t denominator, int64_t least, int64_t most,
                  int64_t& steps);

// How the listing writes a float: formatValue, formatCamera or formatTime.
using FloatForm = size_t (*)(float, char*);

// The float that the text stands for: the one nearest to its decimal value, or, when the text
// is what `form` writes for some float but not for the nearest one, the float nearest to it that
// the form writes as the text (the form drops digits that the float has). "nan", "-nan", "inf"
// and "-inf" are the quiet not-a-numbers of either sign and the infinities. False for a text that
// is no decimal number or lies beyond the floats.
bool readFloat(std::string_view text, FloatForm form, float& value);

// A time in the clock form of formatTime: [-][H:][M:]S.D* with the unit letter h, m or s that
// says which parts are there (h: H:S or H:M:S; m: M:S; s: S), or a not-a-number or infinity.
bool readClock(std::string_view text, float& value);

// "0x" and two hexadecimal digits.
bool readHexByte(std::string_view text, uint8_t& value);

}  // namespace vistrim
