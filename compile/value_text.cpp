#include "compile/value_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "common/floats.h"
#include "listing/value_formats.h"

namespace vistrim {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of eight decimal digits at `at`, if all eight are digits: each step adds pairs of
// neighbouring lanes of the word, from single digits to pairs, fours and all eight.
bool eightDigitsAt(const char* at, uint64_t& value) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    const uint64_t digits = word - 0x3030303030303030ull;
    // Every byte from '0' to '9': no byte below '0' borrows, and none above '9' reaches 10.
    if (((word & 0xF0F0F0F0F0F0F0F0ull) | (((digits + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) !=
        0x3030303030303030ull) {
        return false;
    }
    uint64_t pairs = (digits * 10) + (digits >> 8);
    pairs = (((pairs & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
             (((pairs >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
    value = pairs;
    return true;
}

int digitCount(uint64_t value) {
    int count = 1;
    while (value >= 10) {
        value /= 10;
        ++count;
    }
    return count;
}

unsigned __int128 powerOfTen(int exponent) {
    static constexpr uint64_t Small[] = {1,           10,           100,           1000,           10000,
                                         100000,      1000000,      10000000,      100000000,      1000000000,
                                         10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000,
                                         1000000000000000};
    if (exponent >= 0 && exponent < 16) return Small[exponent];
    unsigned __int128 power = 1;
    for (int i = 0; i < exponent; ++i) power *= 10;
    return power;
}

// value / 10^decimals (decimals from 0 to 9), each a division by a constant, which the compiler
// turns into a multiplication.
uint64_t divideByPowerOfTen(uint64_t value, int decimals) {
    switch (decimals) {
        case 0: return value;
        case 1: return value / 10;
        case 2: return value / 100;
        case 3: return value / 1000;
        case 4: return value / 10000;
        case 5: return value / 100000;
        case 6: return value / 1000000;
        case 7: return value / 10000000;
        case 8: return value / 100000000;
        default: return value / 1000000000;
    }
}

// The words that stand for the floats without digits, as the number forms write them.
bool readWord(std::string_view text, float& value) {
    const uint32_t sign = text.starts_with('-') ? 0x80000000u : 0u;
    const std::string_view word = sign != 0 ? text.substr(1) : text;
    if (word == "nan") {
        value = floatFromBits(sign | 0x7FC00000u);
        return true;
    }
    if (word == "inf") {
        value = floatFromBits(sign | 0x7F800000u);
        return true;
    }
    return false;
}

// The float nearest to the decimal text (which readDecimal has taken).
bool nearestFloat(std::string_view text, float& value) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto [end, error] = readNearestFloat(first, last, value);
    if (end != last) return false;
    if (error == std::errc::result_out_of_range) {
        // Below the least subnormal the nearest float is a zero; beyond the largest there is none.
        Decimal number;
        readDecimal(text, number);
        if (number.digits == 0 || digitCount(number.digits) + number.exponent <= 0) {
            value = number.negative ? -0.0f : 0.0f;
            return true;
        }
        return false;
    }
    return error == std::errc();
}

// How many floats on each side of the nearest one are tried for the one whose form is the text:
// the digits a form drops leave at most a few score floats with the same text.
constexpr int Neighbours = 128;

float stepAway(float value, int steps) {
    // Floats of one sign are ordered as their bits; zero and the sign change are not crossed.
    const uint32_t bits = floatBits(value);
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    const int64_t moved = static_cast<int64_t>(magnitude) + steps;
    if (moved < 0 || moved >= 0x7F800000) return value;
    return floatFromBits((bits & 0x80000000u) | static_cast<uint32_t>(moved));
}

bool sameText(FloatForm form, float value, std::string_view text) {
    char out[FormatRoom];
    const size_t length = form(value, out);
    return std::string_view(out, length) == text;
}

// Whether the form writes enough digits of every float of that magnitude for the nearest float
// to its text to be the float itself: nine significant digits always are.
bool keepsEveryDigit(FloatForm form, float value) {
    const float magnitude = std::fabs(value);
    if (form == static_cast<FloatForm>(formatCamera)) return magnitude >= 0.1f && magnitude < 1.0e9f;
    // From a second on, eight decimals are more than a float of seconds has.
    if (form == static_cast<FloatForm>(formatTime)) return magnitude >= 1.0f && magnitude < 65536.0f * 3600.0f;
    return false;
}

// The float nearest to `nearest` whose form is the text; `nearest` itself when none is near.
float withSameText(FloatForm form, float nearest, std::string_view text) {
    if (form == nullptr || keepsEveryDigit(form, nearest) || sameText(form, nearest, text)) return nearest;
    char out[FormatRoom];
    // A text much shorter or longer is not the form of any float close by: it was written by
    // hand. (A zero's sign takes a character: -0 and the negative floats nearest it differ so.)
    const size_t length = form(nearest, out);
    if (length + 1 < text.size() || length > text.size() + 1) {
        // Where the form changes (the camera form's exponent from 0.0001 down), the float next to
        // the nearest one may have a text of the length of this one.
        if (form(stepAway(nearest, 1), out) != text.size() && form(stepAway(nearest, -1), out) != text.size()) {
            return nearest;
        }
    }
    for (int step = 1; step <= Neighbours; ++step) {
        for (int direction : {1, -1}) {
            const float candidate = stepAway(nearest, direction * step);
            if (sameText(form, candidate, text)) return candidate;
        }
    }
    return nearest;
}

}  // namespace

bool readDecimal(std::string_view text, Decimal& number) {
    number = Decimal{};
    size_t at = 0;
    if (at < text.size() && text[at] == '-') {
        number.negative = true;
        ++at;
    }
    {
        // The listing's own numbers: up to 18 digits around a point, and no exponent.
        uint64_t digits = 0;
        size_t end = at;
        while (end < text.size() && isDigit(text[end])) digits = digits * 10 + static_cast<uint64_t>(text[end++] - '0');
        const size_t whole = end - at;
        size_t decimals = 0;
        if (end < text.size() && text[end] == '.') {
            const size_t first = ++end;
            // Eight digits at once, as the decimals of the listing mostly are.
            uint64_t eight = 0;
            if (text.size() - end >= 8 && whole <= 10 && eightDigitsAt(text.data() + end, eight)) {
                digits = digits * 100000000 + eight;
                end += 8;
            }
            while (end < text.size() && isDigit(text[end])) digits = digits * 10 + static_cast<uint64_t>(text[end++] - '0');
            decimals = end - first;
        }
        if (end == text.size() && whole + decimals > 0 && whole + decimals <= 18) {
            number.digits = digits;
            number.exponent = digits == 0 ? 0 : -static_cast<int32_t>(decimals);
            return true;
        }
    }
    int significant = 0;
    bool anyDigit = false;
    auto take = [&](char c, bool fraction) {
        anyDigit = true;
        const int digit = c - '0';
        if (significant == 0 && digit == 0) {
            if (fraction) --number.exponent;
            return;
        }
        if (significant < 19) {
            number.digits = number.digits * 10 + static_cast<uint64_t>(digit);
            ++significant;
            if (fraction) --number.exponent;
        } else {
            if (digit != 0) number.moreDigits = true;
            if (!fraction) ++number.exponent;
        }
    };
    for (; at < text.size() && isDigit(text[at]); ++at) take(text[at], false);
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && isDigit(text[at]); ++at) take(text[at], true);
    }
    if (!anyDigit) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool negativeExponent = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) negativeExponent = text[at++] == '-';
        if (at == text.size() || !isDigit(text[at])) return false;
        int32_t exponent = 0;
        for (; at < text.size() && isDigit(text[at]); ++at) {
            if (exponent < 100000) exponent = exponent * 10 + (text[at] - '0');
        }
        number.exponent += negativeExponent ? -exponent : exponent;
    }
    if (number.digits == 0) number.exponent = 0;
    return at == text.size();
}

bool readInteger(std::string_view text, int64_t& value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool nearestSteps(const Decimal& number, uint32_t numerator, uint32_t denominator, int64_t least, int64_t most,
                  int64_t& steps) {
    uint64_t magnitude = 0;
    if (number.exponent <= 0 && number.exponent >= -9 && number.digits < (uint64_t{1} << 40) && numerator < (1u << 20) &&
        denominator == 1) [[likely]] {
        // The listing's numbers of whole steps: a few digits after the point, worked out in 64 bits.
        const uint64_t dividend = number.digits * numerator;
        const int decimals = -number.exponent;
        const uint64_t divisor = static_cast<uint64_t>(powerOfTen(decimals));
        uint64_t quotient = divideByPowerOfTen(dividend, decimals);
        const uint64_t remainder = dividend - quotient * divisor;
        if (2 * remainder > divisor || (2 * remainder == divisor && (number.moreDigits || (quotient & 1) != 0))) {
            ++quotient;
        }
        magnitude = quotient;
    } else if (number.exponent <= 0 && number.exponent >= -15 && number.digits < (uint64_t{1} << 40) &&
               numerator < (1u << 20) && denominator < (1u << 10)) {
        const uint64_t dividend = number.digits * numerator;
        const uint64_t divisor = denominator * static_cast<uint64_t>(powerOfTen(-number.exponent));
        uint64_t quotient = dividend / divisor;
        const uint64_t remainder = dividend % divisor;
        if (2 * remainder > divisor || (2 * remainder == divisor && (number.moreDigits || (quotient & 1) != 0))) {
            ++quotient;
        }
        magnitude = quotient;
    } else if (number.digits != 0) {
        const int order = digitCount(number.digits) + number.exponent;  // the value is below 10^order
        // Beyond 10^24 no form has that many steps; below 10^-5 the steps of every form round to 0.
        if (order > 24) return false;
        if (order > -5) {
            unsigned __int128 dividend = static_cast<unsigned __int128>(number.digits) * numerator;
            unsigned __int128 divisor = denominator;
            if (number.exponent >= 0) {
                dividend *= powerOfTen(number.exponent);
            } else {
                divisor *= powerOfTen(-number.exponent);
            }
            unsigned __int128 quotient = dividend / divisor;
            const unsigned __int128 remainder = dividend % divisor;
            // The digits past the 19th make the value a little larger: they decide a tie upwards.
            if (2 * remainder > divisor ||
                (2 * remainder == divisor && (number.moreDigits || (quotient & 1) != 0))) {
                ++quotient;
            }
            if (quotient > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max())) return false;
            magnitude = static_cast<uint64_t>(quotient);
        }
    }
    steps = number.negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return steps >= least && steps <= most;
}

bool readFloat(std::string_view text, FloatForm form, float& value) {
    if (readWord(text, value)) return true;
    Decimal number;
    if (!readDecimal(text, number) || !nearestFloat(text, value)) return false;
    value = withSameText(form, value, text);
    return true;
}

bool readClock(std::string_view text, float& value) {
    if (readWord(text, value)) return true;
    if (text.size() < 2) return false;
    const char unit = text.back();
    std::string_view rest = text.substr(0, text.size() - 1);
    const bool negative = rest.starts_with('-');
    if (negative) rest.remove_prefix(1);
    // Hours and minutes before the seconds, each a whole number ended by ":".
    uint64_t parts[2] = {};
    int partCount = 0;
    for (size_t colon = rest.find(':'); colon != std::string_view::npos; colon = rest.find(':')) {
        if (partCount == 2 || colon == 0) return false;
        uint64_t part = 0;
        for (size_t i = 0; i < colon; ++i) {
            if (!isDigit(rest[i]) || part > 100000000) return false;
            part = part * 10 + static_cast<uint64_t>(rest[i] - '0');
        }
        parts[partCount++] = part;
        rest.remove_prefix(colon + 1);
    }
    const bool formFits = (unit == 's' && partCount == 0) || (unit == 'm' && partCount == 1) ||
                          (unit == 'h' && (partCount == 1 || partCount == 2));
    if (!formFits || rest.starts_with('-')) return false;
    Decimal seconds;
    if (!readDecimal(rest, seconds)) return false;
    uint64_t wholeSeconds = 0;
    if (unit == 'h') wholeSeconds = parts[0] * 3600 + (partCount == 2 ? parts[1] * 60 : 0);
    if (unit == 'm') wholeSeconds = parts[0] * 60;
    // The seconds with the whole hours and minutes added to their digits, as one decimal for
    // the float nearest to it.
    if (seconds.digits == 0) seconds.exponent = 0;
    if (seconds.exponent > 0 || seconds.exponent < -18 || digitCount(seconds.digits) > 18) {
        if (wholeSeconds != 0) return false;
    } else {
        const uint64_t scale = static_cast<uint64_t>(powerOfTen(-seconds.exponent));
        if (wholeSeconds > (std::numeric_limits<uint64_t>::max() - seconds.digits) / scale) return false;
        seconds.digits += wholeSeconds * scale;
    }
    // The listing's own form: eight decimals, and a second or more. Their digits are exact in a
    // double, and the double nearest to them lies much nearer the float they were written from
    // than half a step of that float, whose float is so the float nearest to the text.
    if (seconds.exponent == -8 && seconds.digits < (uint64_t{1} << 53) && seconds.digits >= 100000000 &&
        seconds.digits < 2359296000000000000ull / 100) {
        const float nearest = static_cast<float>(static_cast<double>(seconds.digits) / 1e8);
        value = negative ? -nearest : nearest;
        return true;
    }
    char decimal[48];
    char* const last = decimal + sizeof decimal;
    char* at = decimal;
    if (negative) *at++ = '-';
    at = std::to_chars(at, last, seconds.digits).ptr;
    if (at == last) return false;
    *at++ = 'e';
    at = std::to_chars(at, last, seconds.exponent).ptr;
    float nearest = 0.0f;
    if (!nearestFloat(std::string_view(decimal, static_cast<size_t>(at - decimal)), nearest)) return false;
    value = withSameText(formatTime, nearest, text);
    return true;
}

bool readHexByte(std::string_view text, uint8_t& value) {
    if (text.size() != 4 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    auto [end, error] = std::from_chars(text.data() + 2, text.data() + 4, value, 16);
    return error == std::errc() && end == text.data() + 4;
}

}  // namespace vistrim
