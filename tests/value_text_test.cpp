// The listing's value texts read back: decimals to whole steps, to the nearest float, or to the
// float whose text they are; clock times, hexadecimal bytes and whole numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "common/floats.h"
#include "compile/value_text.h"
#include "listing/value_formats.h"

namespace vistrim {
namespace {

// A Decimal stands for digits * 10^exponent, so "9.99999905e-05" has eight decimals and exponent
// -5 - 8 = -13. At most 19 significant digits are kept, not counting leading zeros; whole digits
// dropped after them raise the exponent. moreDigits is set only if something other than zero was
// dropped, as the last row shows.
TEST(ValueText, DecimalsAreTheirDigitsAndExponent) {
    struct Case {
        std::string text;
        bool negative;
        uint64_t digits;
        int32_t exponent;
        bool moreDigits = false;
    };
    const Case cases[] = {
        {"12.5", false, 125, -1},
        {"-0.001000", true, 1000, -6},
        {".5", false, 5, -1},
        {"5.", false, 5, 0},
        {"0", false, 0, 0},
        {"9.99999905e-05", false, 999999905, -13},
        {"1.5E+3", false, 15, 2},
        {"00012", false, 12, 0},
        {"1234567890123456789012", false, 1234567890123456789, 3, true},
        {"0.12345678901234567891", false, 1234567890123456789, -19, true},
        {"1.00000000000000000000000", false, 1000000000000000000, -18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Decimal number;
        ASSERT_TRUE(readDecimal(c.text, number));
        EXPECT_EQ(number.negative, c.negative);
        EXPECT_EQ(number.digits, c.digits);
        EXPECT_EQ(number.exponent, c.exponent);
        EXPECT_EQ(number.moreDigits, c.moreDigits);
    }
    // The whole text has to be a number with at least one digit, and an exponent needs digits too.
    // A plus sign is accepted in the exponent but not in front.
    for (const char* text : {"", "-", ".", "1e", "1e+", "1.2.3", "+1", "0x10", "1 2", "nan", "1,5", "--1"}) {
        Decimal number;
        EXPECT_FALSE(readDecimal(text, number)) << text;
    }
}

// The result is the number times steps / units, rounded: 178.59375 * 256 / 360 is exactly 127. In
// the row with 21 digits, the kept digits alone give the tie 8.5, and only moreDigits lifts the
// result to 9.
TEST(ValueText, StepsAreTheNearestWholeNumberTiesToEven) {
    struct Case {
        std::string text;
        uint32_t steps;
        uint32_t units;
        int64_t expected;
    };
    const Case cases[] = {
        {"4095.87500", 8, 1, 32767},
        {"-4096.00000", 8, 1, -32768},
        {"1.0625", 8, 1, 8},     // 8.5: to the even 8
        {"1.1875", 8, 1, 10},    // 9.5: to the even 10
        {"-1.0625", 8, 1, -8},
        {"1.06250000000000000001", 8, 1, 9},  // past the tie by digits beyond the 19th
        {"1.06249999", 8, 1, 8},
        {"178.593750", 256, 360, 127},
        {"-180.000000", 256, 360, -128},
        {"1.40625000", 256, 360, 1},
        {"0.703125", 256, 360, 0},  // half a step: to the even 0
        {"0.00549316406", 65536, 360, 1},
        {"0.784313738", 255, 1, 200},
        {"0.00001", 8, 1, 0},
        {"1e2", 16, 1, 1600},
        {"-134217727.9375", 16, 1, -2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Decimal number;
        ASSERT_TRUE(readDecimal(c.text, number));
        int64_t steps = 0;
        ASSERT_TRUE(nearestSteps(number, c.steps, c.units, INT32_MIN, INT32_MAX, steps));
        EXPECT_EQ(steps, c.expected);
    }
    // Each result falls outside the given range: 4096 * 8 is 32768, one above the limit, -4096.125
    // * 8 is -32769, one below, and 180 degrees is step 128 where 127 is the last. nearestSteps
    // refuses these and does not clamp them.
    for (const char* text : {"4096", "-4096.125", "1e30", "180"}) {
        Decimal number;
        ASSERT_TRUE(readDecimal(text, number));
        int64_t steps = 0;
        const bool angle = std::string(text) == "180";
        EXPECT_FALSE(nearestSteps(number, angle ? 256 : 8, angle ? 360 : 1, angle ? -128 : -32768, angle ? 127 : 32767,
                                  steps))
            << text;
    }
}

uint32_t bitsOf(float value) { return floatBits(value); }

// Floats of every magnitude the listing meets, tiny and huge ones and both signs among them.
std::vector<float> sampleFloats() {
    std::mt19937 random(12345);
    std::vector<float> floats;
    for (int i = 0; i < 20000; ++i) {
        // A factor between 1 and 2 times a power of two from -40 to 40 spreads the samples evenly
        // over magnitudes from about 9e-13 to 2e12. Zero never comes up and has its own test
        // below.
        const float magnitude = std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(random),
                                           std::uniform_int_distribution<int>(-40, 40)(random));
        floats.push_back(i % 2 == 0 ? magnitude : -magnitude);
    }
    return floats;
}

TEST(ValueText, EveryTextOfAFloatFormReadsBackToAFloatOfTheSameText) {
    struct Form {
        const char* name;
        // The type picks the overload that fills a buffer and returns the length, not the one that
        // returns a string.
        FloatForm form;
        // Nine significant digits are enough to identify a float. From 0.1 on both forms show that
        // many; below it leading zeros can use up decimals, and several floats may share one text.
        float allDigitsFrom;  // from this magnitude on the text holds every digit the float has
    };
    const Form forms[] = {{"formatValue", formatValue, 0.1f}, {"formatCamera", formatCamera, 0.1f}};
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        for (float value : sampleFloats()) {
            char text[FormatRoom];
            const std::string_view written(text, form.form(value, text));
            float back = 0.0f;
            // readFloat is given the form as well, because the float it returns has to produce
            // this very text in that form.
            ASSERT_TRUE(readFloat(written, form.form, back)) << written;
            // A second buffer is needed, since written is only a view into the first.
            char again[FormatRoom];
            ASSERT_EQ(std::string_view(again, form.form(back, again)), written) << value;
            if (std::fabs(value) >= form.allDigitsFrom) {
                ASSERT_EQ(bitsOf(back), bitsOf(value)) << written;
            }
        }
    }
}

TEST(ValueText, EveryClockTimeReadsBackToATimeOfTheSameText) {
    for (float value : sampleFloats()) {
        if (std::fabs(value) > 1.0e8f) continue;
        const std::string written = formatTime(value);
        float back = 0.0f;
        ASSERT_TRUE(readClock(written, back)) << written;
        ASSERT_EQ(formatTime(back), written);
        // From a second on, the eight decimals hold every digit of the float.
        if (std::fabs(value) >= 1.0f) {
            ASSERT_EQ(bitsOf(back), bitsOf(value)) << written;
        }
    }
}

TEST(ValueText, ClockFormsAndTheirUnits) {
    struct Case {
        std::string text;
        float value;
    };
    // The last part is always seconds and the letter says what the first one is: "1:5.25000000m"
    // is 60 + 5.25, while "1:0.25000000h" is 3600 + 0.25 with the minutes left out.
    const Case cases[] = {
        {"0.50000000s", 0.5f},      {"7.00000000s", 7.0f},           {"12.10000038s", 12.1f},
        {"1:5.25000000m", 65.25f},  {"1:02:5.50000000h", 3725.5f},  {"1:0.25000000h", 3600.25f},
        {"-1:5.25000000m", -65.25f}, {"2.5s", 2.5f},                {"0:1.5m", 1.5f},
    };
    for (const Case& c : cases) {
        float value = 0.0f;
        ASSERT_TRUE(readClock(c.text, value)) << c.text;
        EXPECT_EQ(bitsOf(value), bitsOf(c.value)) << c.text;
    }
    // The number of parts must suit the letter: s takes seconds alone, m one part before them, h
    // one or two. A minus sign may stand only at the very front.
    for (const char* text : {"5.0", "1:5.0s", "5.0h", "5.0m", "1:2:3:4.0h", ":5.0m", "1:-5.0m", "1:2:5.0m", "s", "1.5x",
                             "a:5.0m"}) {
        float value = 0.0f;
        EXPECT_FALSE(readClock(text, value)) << text;
    }
}

TEST(ValueText, WordsStandForTheFloatsWithoutDigits) {
    struct Case {
        std::string text;
        uint32_t bits;
    };
    // The two NaN texts differ in the sign bit alone. Clock times use the same words, without a
    // unit letter.
    const Case cases[] = {{"nan", 0x7FC00000u}, {"-nan", 0xFFC00000u}, {"inf", 0x7F800000u}, {"-inf", 0xFF800000u}};
    for (const Case& c : cases) {
        float value = 0.0f;
        ASSERT_TRUE(readFloat(c.text, formatValue, value)) << c.text;
        EXPECT_EQ(bitsOf(value), c.bits) << c.text;
        ASSERT_TRUE(readClock(c.text, value)) << c.text;
        EXPECT_EQ(bitsOf(value), c.bits) << c.text;
    }
    // Only the exact lower-case words count. 1e39 is above the largest float, about 3.4e38, and is
    // refused, not turned into infinity.
    for (const char* text : {"NaN", "infinity", "1e39", "0x1p3", "", "1.5 "}) {
        float value = 0.0f;
        EXPECT_FALSE(readFloat(text, formatValue, value)) << text;
    }
}

// -0 has a text of its own; the negative floats nearest it have another, one character longer,
// and the nearest of them stands for that one.
TEST(ValueText, NegativeZeroAndTheNegativeFloatsNearIt) {
    struct Case {
        std::string text;
        FloatForm form;
        uint32_t bits;
    };
    // formatValue writes -0 in 11 characters and tiny negative values in 12, so the extra zero
    // alone leads to 0x80000001, the negative float nearest to zero. The camera form writes both
    // zeros alike, and its text reads back as the positive one.
    const Case cases[] = {
        {"-0.00000000", formatValue, 0x80000000u},
        {"-0.000000000", formatValue, 0x80000001u},
        {"0.000000000", formatCamera, 0x00000000u},
    };
    for (const Case& c : cases) {
        // Starts away from zero, so a reader that left it untouched could not pass.
        float value = 1.0f;
        ASSERT_TRUE(readFloat(c.text, c.form, value)) << c.text;
        EXPECT_EQ(bitsOf(value), c.bits) << c.text;
    }
    float value = 1.0f;
    // The clock reader takes this text for the smallest negative float, not for negative zero.
    ASSERT_TRUE(readClock("-0.00000000s", value));
    EXPECT_EQ(bitsOf(value), 0x80000001u);
    ASSERT_TRUE(readClock("0.00000000s", value));
    EXPECT_EQ(bitsOf(value), 0u);
}

// The float nearest to 0.0001 lies below it, where the camera form writes an exponent; the
// float above it is the one whose text is "0.000100000".
TEST(ValueText, ACameraTextNextToWhereTheFormChanges) {
    float value = 0.0f;
    ASSERT_TRUE(readFloat("0.000100000", formatCamera, value));
    EXPECT_EQ(formatCamera(value), "0.000100000");
    EXPECT_GT(value, 0.0001f);
}

TEST(ValueText, ATextWrittenByHandIsTheNearestFloat) {
    float value = 0.0f;
    // formatValue writes 0.1f as "0.100000001", so no float has this shorter text and the nearest
    // one is taken.
    ASSERT_TRUE(readFloat("0.1", formatValue, value));
    EXPECT_EQ(bitsOf(value), bitsOf(0.1f));
    // The smallest float is about 1.4e-45, and 1e-45 is more than half of it, so it rounds up to
    // bit pattern 1. 1e-50 rounds to zero and is still accepted.
    ASSERT_TRUE(readFloat("1e-45", formatCamera, value));
    EXPECT_EQ(bitsOf(value), 1u);
    ASSERT_TRUE(readFloat("1e-50", formatCamera, value));
    EXPECT_EQ(bitsOf(value), 0u);
}

TEST(ValueText, HexadecimalBytesAndWholeNumbers) {
    uint8_t byte = 0;
    ASSERT_TRUE(readHexByte("0x1F", byte));
    EXPECT_EQ(byte, 0x1F);
    ASSERT_TRUE(readHexByte("0xff", byte));
    EXPECT_EQ(byte, 0xFF);
    // The prefix 0x and exactly two digits are required; the digits may be in either case.
    for (const char* text : {"1F", "0x1", "0x123", "0xG0", "0x", "x1F"}) EXPECT_FALSE(readHexByte(text, byte)) << text;

    int64_t value = 0;
    ASSERT_TRUE(readInteger("-2147483648", value));
    EXPECT_EQ(value, -2147483648LL);
    ASSERT_TRUE(readInteger("007", value));
    EXPECT_EQ(value, 7);
    // Leading zeros are fine, but a plus sign, a point, an exponent or trailing letters are not.
    // The number with 20 nines does not fit in an int64_t and is refused.
    for (const char* text : {"", "-", "+5", "5.0", "1e3", "99999999999999999999", "12a"}) {
        EXPECT_FALSE(readInteger(text, value)) << text;
    }
}

}  // namespace
}  // namespace vistrim
