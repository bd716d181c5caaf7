#include "listing/value_formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/floats.h"
#include "common/text_output.h"
#include "listing/name_table.h"
#include "tests/support/demo_builder.h"

namespace vistrim {
namespace {

struct FloatCase {
    float value;
    const char* text;
};

// The tables also use it negated: unary minus flips only the sign bit, and that bit is what
// separates "-nan" from "nan".
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Infinity = std::numeric_limits<float>::infinity();

// The text is nine decimals cut to ten characters, with one more for a minus sign and one more for
// the leading zero of a magnitude below 1. So 1.40625 gives "1.40625000" and -0.75 gives
// "-0.750000000".
TEST(FormatValue, Examples) {
    const FloatCase cases[] = {
        {1.40625f, "1.40625000"},
        {-3.5f, "-3.50000000"},
        {0.5f, "0.500000000"},
        {-0.75f, "-0.750000000"},
        {178.59375f, "178.593750"},
        {4095.875f, "4095.87500"},
        {22.0f, "22.0000000"},
        {0.0f, "0.000000000"},
        {200.0f / 255.0f, "0.784313738"},
        {-180.0f, "-180.000000"},
        {0.015625f, "0.015625000"},
        // Ties at the ninth decimal go to the even digit.
        {0.0009765625f, "0.000976562"},   // 2^-10
        {0.0029296875f, "0.002929688"},   // 3 * 2^-10
        {-0.0009765625f, "-0.000976562"},
        // Denormals round to zero; the sign stays as printf writes it.
        {1.4e-45f, "0.000000000"},
        {-1.4e-45f, "-0.000000000"},
        {999999936.0f, "999999936."},  // the largest value below 10^9: the point is the tenth character
        {NaN, "nan"},
        {-NaN, "-nan"},
        {Infinity, "inf"},
        {-Infinity, "-inf"},
        // From 10^9 up the values are whole numbers, written with all their digits.
        {1e9f, "1000000000"},
        {-3e10f, "-30000001024"},
    };
    for (const FloatCase& c : cases) EXPECT_EQ(formatValue(c.value), c.text) << "value " << c.value;
}

// Nonzero magnitudes below 0.0001 are multiplied by ten until they reach 1, and the number of
// steps becomes the exponent. 0.0001f lies just under the limit and takes five steps; each product
// is rounded to a float again, which is why the text says 9.99999905 and not the closer
// 9.99999975. Negative zero loses its sign here, unlike in formatValue.
TEST(FormatCamera, Examples) {
    const FloatCase cases[] = {
        {90.0f, "90.0000000"},
        {-12.345678f, "-12.3456783"},
        {0.5f, "0.500000000"},
        {0.0f, "0.000000000"},
        {-0.0f, "0.000000000"},
        {0.001f, "0.001000000"},
        {0.0001f, "9.99999905e-05"},
        {-0.0000025f, "-2.49999976e-06"},
        {359.99998f, "359.999969"},
        // The digit after the kept text rounds half up, not to even.
        {1234567.125f, "1234567.13"},
        {0.0001f * 1.5f, "0.000150000"},
        // Scales of 10 and more show all their digits.
        {1e-10f, "9.99999905e-11"},
        {-3e-12f, "-2.99999976e-12"},
        {1.4e-45f, "1.40129852e-45"},
        {NaN, "nan"},
        {-NaN, "-nan"},
        {Infinity, "inf"},
        {-Infinity, "-inf"},
        {4e9f, "4000000000"},
    };
    for (const FloatCase& c : cases) EXPECT_EQ(formatCamera(c.value), c.text) << "value " << c.value;
}

// Hours and minutes are split off and the rest is seconds with eight decimals; the letter names
// the largest part written. 3725.5 leaves 125.5 after one hour and 5.5 after two minutes, giving
// "1:02:5.50000000h". Minutes get two digits only behind hours and are left out when zero, so
// 3600.25 is "1:0.25000000h". From 65536 hours on the time stays in plain seconds.
TEST(FormatTime, Examples) {
    // The random comparison further down draws neither negative times nor infinities nor NaN, so
    // these rows hold the expected texts for them.
    const FloatCase cases[] = {
        {0.5f, "0.50000000s"},
        {7.0f, "7.00000000s"},
        {12.1f, "12.10000038s"},
        {65.25f, "1:5.25000000m"},
        {3725.5f, "1:02:5.50000000h"},
        {3600.25f, "1:0.25000000h"},
        {59.999996f, "59.99999619s"},
        {0.0f, "0.00000000s"},
        {600.0f, "10:0.00000000m"},
        {3900.0f, "1:05:0.00000000h"},
        {36000.0f, "10:0.00000000h"},
        {235929584.0f, "65535:59:44.00000000h"},
        // A half at the eighth decimal rounds away from zero.
        {0.001953125f, "0.00195313s"},  // 2^-9
        {NaN, "nan"},
        {-NaN, "-nan"},
        {Infinity, "inf"},
        {-Infinity, "-inf"},
        {-65.25f, "-1:5.25000000m"},
        {65536.0f * 3600.0f, "235929600.00000000s"},
    };
    for (const FloatCase& c : cases) EXPECT_EQ(formatTime(c.value), c.text) << "value " << c.value;
}

// formatBinaryFraction's text, as a string.
std::string binaryFraction(int32_t numerator, unsigned fractionBits) {
    char text[FormatRoom];
    // The call is evaluated as an argument before the string is built, so text is already filled
    // when its first characters are copied.
    return std::string(text, formatBinaryFraction(numerator, fractionBits, text));
}

TEST(FormatBinaryFraction, Examples) {
    struct Case {
        int32_t numerator;
        unsigned fractionBits;
        const char* text;
    };
    // The value is numerator / 2^fractionBits: -4733 with 3 bits is -4733 / 8 = -591.625. The rows
    // with 45 and 5 bits are angle steps, since 360 / 256 equals 45 / 32.
    const Case cases[] = {
        {0, 3, "0.000000000"},
        {-3, 3, "-0.375000000"},
        {-4733, 3, "-591.625000"},
        {32767, 3, "4095.87500"},
        {-32768, 3, "-4096.00000"},
        {45, 5, "1.40625000"},
        {-128 * 45, 5, "-180.000000"},
        {-1, 4, "-0.062500000"},
        {1, 9, "0.001953125"},
        {255, 0, "255.000000"},
        {123456789, 0, "123456792."},  // past 2^24 the float, as formatValue writes it
        {1, 10, "0.000976562"},        // past nine bits: formatValue rounds the tie to even
    };
    for (const Case& c : cases) EXPECT_EQ(binaryFraction(c.numerator, c.fractionBits), c.text) << c.numerator;
}

TEST(FormatBinaryFraction, AgreesWithFormatValueOnEveryShortAndByteForm) {
    // Every two-byte coordinate, every one-byte angle step, and the whole numbers and sixteenths
    // and sixty-fourths of the bytes and shorts.
    for (int32_t value = -32768; value <= 32767; ++value) {
        // Nine bits is the most that nine decimals can hold exactly, as 1 / 512 is 0.001953125.
        // Each value has at most 16 significant bits, so the float on the other side is exact too
        // and both texts start from the same number.
        for (unsigned bits : {0u, 3u, 4u, 6u, 9u}) {
            ASSERT_EQ(binaryFraction(value, bits), formatValue(std::ldexp(static_cast<float>(value), -static_cast<int>(bits))))
                << value << " / 2^" << bits;
        }
    }
    for (int32_t step = -128; step <= 127; ++step) {
        // 45 / 32 of a degree is one 256th of a circle; step * 45 stays a whole number, while the
        // right side reaches the same angle in floats.
        ASSERT_EQ(binaryFraction(step * 45, 5), formatValue(static_cast<float>(step) * (1.0f / 256.0f) * 360.0f)) << step;
    }
    // Around 2^24, where the integers give way to the float.
    for (int32_t value = (1 << 24) - 40; value <= (1 << 24) + 40; ++value) {
        // Above 2^24 a float no longer holds every odd integer: 16777217 becomes 16777216 in the
        // cast, and formatBinaryFraction has to show that rounded number as well.
        ASSERT_EQ(binaryFraction(value, 0), formatValue(static_cast<float>(value))) << value;
        ASSERT_EQ(binaryFraction(-value, 0), formatValue(static_cast<float>(-value))) << value;
    }
}

TEST(PutNumberLineEnd, AgreesWithFormatIntegerAndLeavesTheEndRight) {
    std::vector<int64_t> values;
    for (int64_t value = -20; value <= 5000; ++value) values.push_back(value);
    // The first two stand on either side of the step from eight to nine digits, 4294967295 is the
    // largest unsigned 32-bit number, and INT64_MIN has a magnitude that no int64_t can hold, so
    // plain negation would overflow.
    for (int64_t value : {int64_t{99999999}, int64_t{100000000}, int64_t{4294967295}, INT64_MAX, INT64_MIN})
        values.push_back(value);
    for (int64_t value : values) {
        // INT64_MIN is the longest text with 20 characters, and the line end adds three, so at
        // most 23 of the 32 are needed.
        char expected[32];
        const size_t length = formatInteger(value, expected);
        // Copies three characters and no terminating zero; both sides are compared by length, so
        // nothing after the line end matters.
        std::memcpy(expected + length, ";\r\n", 3);
        char line[32];
        const char* end = putNumberLineEnd(line, value);
        ASSERT_EQ(std::string(line, static_cast<size_t>(end - line)), std::string(expected, length + 3)) << value;
    }
}

// The arguments are the value, the number of decimals and the least width, filled with spaces on
// the left; a longer text is not cut. 12.625 and 12.375 are exact in binary, so they are true ties
// and go to 12.62 and 12.38.
TEST(FixedDecimals, RoundsTiesToEvenAndPads) {
    EXPECT_EQ(fixedDecimals(0.0625, 3, 5), "0.062");
    EXPECT_EQ(fixedDecimals(12.625, 2, 0), "12.62");
    EXPECT_EQ(fixedDecimals(12.375, 2, 0), "12.38");
    EXPECT_EQ(fixedDecimals(1.5, 3, 8), "   1.500");
    EXPECT_EQ(fixedDecimals(-2.5, 0, 3), " -2");
    EXPECT_EQ(fixedDecimals(123456.0, 1, 3), "123456.0");
    EXPECT_EQ(fixedDecimals(12.625L, 2, 6), " 12.62");
    // Narrowed to a double this would read 0.10000000000000000555, so the row passes only where
    // long double is wider than double and the value keeps that width throughout.
    EXPECT_EQ(fixedDecimals(0.1L, 20, 0), "0.10000000000000000000");
}

std::string escaped(std::vector<uint8_t> bytes) {
    std::string text;
    {
        // The block destroys out before text is returned, so the string is read only once the
        // output has finished with it.
        TextOutput out(&text);
        escapeText(out, bytes.data(), bytes.size());
    }
    return text;
}

// Quote and backslash get a backslash in front, a newline becomes \n, and the other control bytes
// tested become a backslash with three octal digits: 27 is 033. Bytes from 127 up pass through
// unchanged.
TEST(EscapeText, Table) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* text;
    } const cases[] = {
        {{34}, "\\\""},
        {{92}, "\\\\"},
        {{10}, "\\n"},
        {{9}, "\\011"},
        {{27}, "\\033"},
        {{1}, "\\001"},
        {{31}, "\\037"},
        {{127}, "\x7f"},
        {{200}, "\xc8"},
        {{32}, " "},
        {{}, ""},
        {{'a', 34, 'b', 92, 10, 13, 'c', 255}, "a\\\"b\\\\\\n\\015c\xff"},
    };
    for (const Case& c : cases) EXPECT_EQ(escaped(c.bytes), c.text);
}

TEST(EscapeText, LongTextPassesThroughTheBuffer) {
    std::vector<uint8_t> bytes(3 * TextOutput::Capacity, 'x');
    // Index Capacity is the first byte after one buffer's worth of text, so the four-character
    // escape falls right at that boundary.
    bytes[TextOutput::Capacity] = 9;
    // One x fewer than there are bytes, because the tab took the place of one. The replace below
    // removes nothing and only inserts the escape, so the whole text is 3 * Capacity + 3 long.
    std::string expected(3 * TextOutput::Capacity - 1, 'x');
    expected.replace(TextOutput::Capacity, 0, "\\011");
    EXPECT_EQ(escaped(bytes), expected);
}

TEST(HexByte, UpperCaseDigits) {
    struct Case {
        uint8_t value;
        const char* text;
    } const cases[] = {{0x00, "00"}, {0x0A, "0A"}, {0x22, "22"}, {0x5F, "5F"}, {0xAB, "AB"}, {0xFF, "FF"}};
    for (const Case& c : cases) {
        // Room for exactly two digits: hexByte must not add a terminating zero, and the string
        // below is given its length for the same reason.
        char text[2];
        hexByte(c.value, text);
        EXPECT_EQ(std::string(text, 2), c.text);
    }
}

// A serverinfo name list: the names, each with its zero byte, then the empty name.
std::vector<uint8_t> nameList(const std::vector<std::string>& names) {
    std::vector<uint8_t> list;
    for (const std::string& name : names) {
        list.insert(list.end(), name.begin(), name.end());
        list.push_back(0);
    }
    // With no names this zero is the whole list. An empty string among the names would look the
    // same and end the list early.
    list.push_back(0);
    return list;
}

std::string listed(std::string_view label, const std::vector<std::string>& names, NameTable& table) {
    std::vector<uint8_t> list = nameList(names);
    std::string text;
    {
        TextOutput out(&text);
        // The writer gets a pointer and no length, so only the empty name at the end stops it. The
        // table belongs to the caller, who can look at it afterwards or pass it to a second list.
        writeNameList(out, label, list.data(), table);
    }
    return text;
}

// Each name takes its length plus three, for two quotes and a space. After "  models " the column
// is 9, then 32, 55 and 78; a fourth name would come to 101 and wraps. A continuation line starts
// at column 3 and ends at 72, with its space kept before the line break.
TEST(WriteNameList, NamesOfTwentyCharactersGoThreeToALine) {
    std::vector<std::string> names;
    for (char letter = 'a'; letter <= 'g'; ++letter) names.push_back(std::string(20, letter));
    NameTable table;
    const std::string a(20, 'a'), b(20, 'b'), c(20, 'c'), d(20, 'd'), e(20, 'e'), f(20, 'f'), g(20, 'g');
    EXPECT_EQ(listed("  models", names, table),
              "  models \"" + a + "\" \"" + b + "\" \"" + c + "\" \r\n" +
              "   \"" + d + "\" \"" + e + "\" \"" + f + "\" \r\n" +
              "   \"" + g + "\";\r\n");
}

// A name too long for any line is still written whole: the break comes before it, never inside it.
// The listing shows all 100 characters while the table keeps the first 40.
TEST(WriteNameList, LongFirstNameStartsOnTheNextLine) {
    const std::string longName(100, 'm');
    NameTable table;
    EXPECT_EQ(listed("  models", {longName, "b"}, table),
              "  models \r\n   \"" + longName + "\" \r\n   \"b\";\r\n");
    EXPECT_EQ(table.get(1), longName.substr(0, 40));
    EXPECT_EQ(table.get(2), "b");
}

TEST(WriteNameList, WrapsWhenTheNameWouldReachColumnEighty) {
    NameTable table;
    const std::string fits(67, 'x');   // 9 + 67 + 3 is 79
    const std::string reaches(68, 'y');  // 9 + 68 + 3 is 80
    EXPECT_EQ(listed("  sounds", {fits}, table), "  sounds \"" + fits + "\";\r\n");
    EXPECT_EQ(listed("  sounds", {reaches}, table), "  sounds \r\n   \"" + reaches + "\";\r\n");
}

TEST(WriteNameList, EmptyListIsOneLine) {
    NameTable table;
    // The empty name that ends a list is not stored, so a list without names leaves entry 1 as it
    // was.
    table.set(1, "kept");
    EXPECT_EQ(listed("  sounds", {}, table), "  sounds;\r\n");
    EXPECT_EQ(table.get(1), "kept");
}

TEST(WriteNameList, FillsTheTableFromOneAndKeepsEntriesAbove) {
    NameTable table;
    listed("  models", {"maps/e1m1.bsp", "*1", "progs/player.mdl", "progs/eyes.mdl"}, table);
    // The shorter list overwrites entries 1 and 2 only. The table is not cleared first, so 3 and 4
    // still hold names from the list before.
    listed("  models", {"maps/e1m2.bsp", "*1"}, table);
    EXPECT_EQ(table.get(0), "");
    EXPECT_EQ(table.get(1), "maps/e1m2.bsp");
    EXPECT_EQ(table.get(2), "*1");
    EXPECT_EQ(table.get(3), "progs/player.mdl");
    EXPECT_EQ(table.get(4), "progs/eyes.mdl");
    EXPECT_EQ(table.get(5), "");
}

// A new table has 256 entries, numbered 0 to 255. Names past the last entry are still written to
// the listing, and asking for their numbers gives an empty name.
TEST(WriteNameList, ListsEveryNameButStoresOnlyWhatTheTableHolds) {
    const std::vector<std::string> names = test::numberedNames("n", 300);
    NameTable table;
    std::string text = listed("  sounds", names, table);
    EXPECT_NE(text.find(" \"n300\";\r\n"), std::string::npos);
    EXPECT_EQ(table.get(255), "n255");
    EXPECT_EQ(table.get(256), "");
}

TEST(WriteNameList, StoresOnlyBelowTheGivenNumberInAGrownTable) {
    // A protocol-15 list keeps to entries 1 to 255 even when a later protocol grew the table.
    const std::vector<std::string> names = test::numberedNames("n", 300);
    NameTable table;
    table.resize(1000);
    // Entry 280 lies inside the grown table and within the 300 names, so only the bound passed to
    // writeNameList keeps it from becoming "n280".
    table.set(280, "from an earlier file");
    std::vector<uint8_t> list = nameList(names);
    std::string text;
    {
        TextOutput out(&text);
        writeNameList(out, "  models", list.data(), table, NameTable::DefaultCount);
    }
    EXPECT_EQ(table.get(255), "n255");
    EXPECT_EQ(table.get(280), "from an earlier file");
    EXPECT_NE(text.find(" \"n300\";\r\n"), std::string::npos);
}

std::string bits(std::string_view label, uint32_t set, int count) {
    std::string text;
    {
        TextOutput out(&text);
        writeBitList(out, label, set, count);
    }
    return text;
}

// Bit k is written as k + 1, so 5, which is bits 0 and 2, gives "1 3". An empty set writes nothing
// at all, but a set whose bits all lie at or above count still writes its label, as 0b100 with
// count 2 shows.
TEST(WriteBitList, Cases) {
    EXPECT_EQ(bits("  ammotype", 5, 4), "  ammotype 1 3;\r\n");
    EXPECT_EQ(bits("  ammotype", 0, 4), "");
    EXPECT_EQ(bits("  keys", 0b101, 2), "  keys 1;\r\n");
    EXPECT_EQ(bits("  keys", 0b100, 2), "  keys;\r\n");
    EXPECT_EQ(bits("  weapon", 1u << 8, 9), "  weapon 9;\r\n");
    EXPECT_EQ(bits("  weapons", 0x1FF, 9), "  weapons 1 2 3 4 5 6 7 8 9;\r\n");
}

TEST(ModelComment, Cases) {
    NameTable models;
    // Number 0 gets a bare line end although its entry has a name, so the number itself decides.
    // An unset entry or a number beyond the table still gets the comment marks, followed by an
    // empty name.
    models.set(0, "never listed");
    models.set(1, "progs/player.mdl");
    models.set(2, "*1");
    struct Case {
        unsigned number;
        const char* text;
    } const cases[] = {
        {0, ";\r\n"},
        {1, "; // progs/player.mdl\r\n"},
        {2, ";\r\n"},
        {3, "; // \r\n"},
        {300, "; // \r\n"},
    };
    for (const Case& c : cases) {
        std::string text;
        {
            TextOutput out(&text);
            modelComment(out, models, c.number);
        }
        EXPECT_EQ(text, c.text) << "model " << c.number;
    }
}

TEST(NameTable, CutsNamesAndIgnoresNumbersBeyondItsSize) {
    NameTable table;
    EXPECT_EQ(table.size(), 256u);
    table.set(7, std::string(50, 'q'));
    // 256 is the first number outside a new table: set drops the name without growing the table,
    // and get answers with an empty one.
    table.set(256, "beyond");
    EXPECT_EQ(table.get(7), std::string(40, 'q'));
    EXPECT_EQ(table.get(256), "");
    EXPECT_EQ(table.get(8), "");
}

TEST(NameTable, ResizeKeepsTheEntries) {
    NameTable table;
    table.set(255, "last");
    table.resize(65536);
    table.set(65535, "later");
    EXPECT_EQ(table.get(255), "last");
    EXPECT_EQ(table.get(65535), "later");
    // 65536 entries is the ceiling, and asking for more leaves the table at that size.
    table.resize(100000);
    EXPECT_EQ(table.size(), 65536u);
}

// The first L characters of printf's nine decimals of the same value.
std::string printfValue(float value) {
    char text[80];
    std::snprintf(text, sizeof text, "%.9f", static_cast<double>(value));
    // -0.75 keeps 12 characters and 178.59375 keeps 10. Negative zero is not below 0, so it gets
    // no extra place for its sign and ends one decimal short. The cut suits magnitudes below 10^9
    // only, since larger numbers could lose whole digits.
    size_t length = 10 + (value < 0 ? 1 : 0) + (std::fabs(value) < 1 ? 1 : 0);
    return std::string(text, length);
}

// Random bit patterns with magnitudes below 10^9, denormals included.
std::vector<float> randomFloats(uint32_t seed, int count, int largestBiasedExponent) {
    std::mt19937 generator(seed);
    std::vector<float> values;
    while (static_cast<int>(values.size()) < count) {
        uint32_t bits = generator();
        uint32_t exponent = generator() % static_cast<uint32_t>(largestBiasedExponent + 1);
        float value = floatFromBits((bits & 0x807FFFFFu) | (exponent << 23));
        if (std::fabs(value) < 1e9f) values.push_back(value);
    }
    return values;
}

TEST(FormatValue, AgreesWithPrintfOnRandomFloats) {
    int mismatches = 0;
    for (float value : randomFloats(12345, 400000, 156)) {
        if (formatValue(value) != printfValue(value) && ++mismatches <= 10)
            ADD_FAILURE() << floatBits(value) << ": " << formatValue(value) << " against "
                          << printfValue(value);
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(FormatValue, AgreesWithPrintfOnEveryTieAtTheNinthDecimal) {
    // The odd multiples of 2^-10 are exactly the values whose ninth decimal is a tie.
    for (uint32_t odd = 1; odd < (1u << 21); odd += 2) {
        float value = std::ldexp(static_cast<float>(odd), -10);
        ASSERT_EQ(formatValue(value), printfValue(value)) << odd;
        ASSERT_EQ(formatValue(-value), printfValue(-value)) << odd;
    }
}

// The camera form done on printf's text, step by step.
std::string printfCamera(float value) {
    int scale = 0;
    // Zero must stay out of the loop, as multiplying it by ten would never reach 1.
    if (value != 0 && std::fabs(static_cast<double>(value)) < 0.0001) {
        do {
            ++scale;
            // Rounding back to float at every step is part of the expected digits; scaling once by
            // a power of ten would give different last places.
            value = static_cast<float>(static_cast<double>(value) * 10.0);
        } while (std::fabs(value) < 1);
    }
    char text[80];
    // Thirteen decimals leave at least one digit behind the kept text, which holds nine decimals
    // at most, and that digit decides the rounding.
    std::snprintf(text, sizeof text, "%.13f", static_cast<double>(value));
    size_t length = 10 + (value < 0 ? 1 : 0) + (std::fabs(value) < 1 ? 1 : 0);
    std::string kept(text, length);
    if (text[length] >= '5') {
        // Carries the rounding leftwards, stepping over the point and turning nines to zeros:
        // "0.199999999" followed by a 7 becomes "0.200000000".
        for (size_t i = length; i-- > 0;) {
            if (kept[i] == '.') continue;
            if (kept[i] != '9') {
                ++kept[i];
                break;
            }
            kept[i] = '0';
        }
    }
    // Only negative zero gives this eight-decimal text, since negative values get one character
    // more.
    if (kept == "-0.00000000") kept = "0.000000000";
    if (scale != 0) kept += (scale < 10 ? "e-0" : "e-") + std::to_string(scale);
    return kept;
}

TEST(FormatCamera, AgreesWithPrintfOnRandomFloats) {
    int mismatches = 0;
    for (float value : randomFloats(777, 400000, 156)) {
        if (formatCamera(value) != printfCamera(value) && ++mismatches <= 10)
            ADD_FAILURE() << floatBits(value) << ": " << formatCamera(value) << " against "
                          << printfCamera(value);
    }
    EXPECT_EQ(mismatches, 0);
}

// The clock form done in floating point, with printf writing the seconds.
std::string printfTime(float t) {
    // The cast cuts off the fraction and needs a time from 0 to below 65536 hours; outside that
    // range its result is undefined.
    unsigned hours = static_cast<uint16_t>(t / 3600.0L);
    t = static_cast<float>(t - hours * 3600.0L);
    int minutes = static_cast<int>(t / 60.0L);
    t = static_cast<float>(t - minutes * 60.0L);
    long double y = t * 100000000.0L;
    long double whole = std::floor(y);
    // Adds one when the fraction is a half or more. For 2^-9, y is 195312.5, so whole is 195312
    // and the result 195313, printed as 0.00195313.
    y = whole + std::floor((y - whole) * 2);
    char seconds[80];
    std::snprintf(seconds, sizeof seconds, "%.8Lf", y / 100000000.0L);
    std::string text;
    if (hours != 0) text += std::to_string(hours) + ":";
    if (minutes != 0) text += (hours != 0 && minutes < 10 ? "0" : "") + std::to_string(minutes) + ":";
    return text + seconds + (hours != 0 ? "h" : minutes != 0 ? "m" : "s");
}

TEST(FormatTime, AgreesWithFloatingPointStepsOnRandomTimes) {
    std::mt19937 generator(4242);
    // The upper end keeps the hours within the 16 bits that printfTime casts to.
    std::uniform_real_distribution<float> hours(0.0f, 65535.0f * 3600.0f);
    std::uniform_real_distribution<float> minutes(0.0f, 7200.0f);
    std::uniform_real_distribution<float> seconds(0.0f, 60.0f);
    int mismatches = 0;
    for (int i = 0; i < 300000; ++i) {
        // Takes the three ranges in turn. Times drawn from the long range alone would rarely be
        // short, and above 2^24 seconds floats have no fraction left to test.
        float value = i % 3 == 0 ? hours(generator) : i % 3 == 1 ? minutes(generator) : seconds(generator);
        if (formatTime(value) != printfTime(value) && ++mismatches <= 10)
            ADD_FAILURE() << value << ": " << formatTime(value) << " against " << printfTime(value);
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace vistrim
