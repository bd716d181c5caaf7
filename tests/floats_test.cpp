// The reading of a float from decimal text gives what std::from_chars gives where the standard
// library has it: the nearest float, its end, and out of range past the largest or below the least.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <system_error>

#include "common/floats.h"

namespace vistrim {
namespace {

TEST(Floats, ReadingGivesTheNearestFloatAsFromCharsDoes) {
    struct Case {
        std::string text;
        std::errc error;
        uint32_t bits;  // the value after the read; it starts as 42
        size_t used;
    };
    constexpr uint32_t Untouched = 0x42280000u;
    const Case cases[] = {
        {"1.4", std::errc(), 0x3FB33333u, 3},
        {"-0", std::errc(), 0x80000000u, 2},
        {".5", std::errc(), 0x3F000000u, 2},
        {"1.5x", std::errc(), 0x3FC00000u, 3},
        {"1e", std::errc(), 0x3F800000u, 1},
        {"0x10", std::errc(), 0x00000000u, 1},
        {"3.4028235e38", std::errc(), 0x7F7FFFFFu, 12},
        {"1e-45", std::errc(), 0x00000001u, 5},
        {"0e999", std::errc(), 0x00000000u, 5},
        {"00000.0000", std::errc(), 0x00000000u, 10},
        {"inf", std::errc(), 0x7F800000u, 3},
        {"-infinity", std::errc(), 0xFF800000u, 9},
        {"nan", std::errc(), 0x7FC00000u, 3},
        {"3.4028236e38", std::errc::result_out_of_range, Untouched, 12},
        {"1e39", std::errc::result_out_of_range, Untouched, 4},
        {"-1e39", std::errc::result_out_of_range, Untouched, 5},
        {"1e-50", std::errc::result_out_of_range, Untouched, 5},
        {"-1e-50", std::errc::result_out_of_range, Untouched, 6},
        {"7e-46", std::errc::result_out_of_range, Untouched, 5},
        {"abc", std::errc::invalid_argument, Untouched, 0},
        {"+1", std::errc::invalid_argument, Untouched, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        float value = 42.0f;
        const FloatReading reading = readNearestFloat(c.text.data(), c.text.data() + c.text.size(), value);
        EXPECT_EQ(reading.error, c.error);
        EXPECT_EQ(floatBits(value), c.bits);
        EXPECT_EQ(static_cast<size_t>(reading.end - c.text.data()), c.used);
    }
}

}  // namespace
}  // namespace vistrim
