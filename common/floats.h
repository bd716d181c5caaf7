// The bits of a single-precision number and its reading from decimal text, alike with every
// standard library the program is built with (some lack std::bit_cast, or from_chars for floats).
#pragma once

#include <cstdint>
#include <cstring>
#include <system_error>

#include <fast_float/fast_float.h>

namespace vistrim {

inline uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float floatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

struct FloatReading {
    const char* end;
    std::errc error;
};

// The float nearest to the number at the start of [first, last), rounded once, ties to even, as
// std::from_chars reads it: a decimal number, or inf, infinity or nan, with an optional minus
// sign. As there, a finite number beyond the largest float or a non-zero one below the least
// subnormal is out of range, and value is left as it was.
inline FloatReading readNearestFloat(const char* first, const char* last, float& value) {
    float nearest = 0.0f;
    const fast_float::from_chars_result result = fast_float::from_chars(first, last, nearest);
    if (result.ec != std::errc()) return {result.ptr, result.ec};
    // After a successful read there is at least one character past the sign.
    const char* number = *first == '-' ? first + 1 : first;
    const bool named = (*number | 0x20) == 'i' || (*number | 0x20) == 'n';
    bool outOfRange = !named && (floatBits(nearest) & 0x7FFFFFFFu) == 0x7F800000u;
    if (!named && nearest == 0.0f) {
        for (const char* digit = number; digit != result.ptr && (*digit | 0x20) != 'e'; ++digit) {
            if (*digit >= '1' && *digit <= '9') outOfRange = true;
        }
    }
    if (outOfRange) return {result.ptr, std::errc::result_out_of_range};
    value = nearest;
    return {result.ptr, std::errc()};
}

}  // namespace vistrim
