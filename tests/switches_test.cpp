// The switch parse, the usage text and the default extension.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/switches.h"
#include "common/errors.h"
#include "common/text_output.h"
#include "demo/run_options.h"
#include "tests/support/run_vistrim.h"

namespace vistrim {
namespace {

namespace fs = std::filesystem;

using Params = std::vector<std::string>;

// Pairs a flag's printed name with a pointer to that member, so one loop can read any listed flag
// out of any RunOptions record.
struct NamedFlag {
    const char* name;
    bool RunOptions::*flag;
};

// describe() looks at the flags through this table alone. A flag without an entry here would never
// show in a failure text, and a comparison of two described records would pass even when that flag
// differs. A new bool in RunOptions that a switch sets therefore needs a line here too.
const NamedFlag AllFlags[] = {
    {"centerprintTime", &RunOptions::centerprintTime},
    {"printStats", &RunOptions::printStats},
    {"printImpulses", &RunOptions::printImpulses},
    {"removeCenterprints", &RunOptions::removeCenterprints},
    {"addDisconnect", &RunOptions::addDisconnect},
    {"addBleeding", &RunOptions::addBleeding},
    {"listing", &RunOptions::listing},
    {"changeColor", &RunOptions::changeColor},
    {"addNopBlock", &RunOptions::addNopBlock},
    {"removeFinaleEntities", &RunOptions::removeFinaleEntities},
    {"addRunes", &RunOptions::addRunes},
    {"removeGrenadeCounter", &RunOptions::removeGrenadeCounter},
    {"addPlaydemo", &RunOptions::addPlaydemo},
    {"restrictRange", &RunOptions::restrictRange},
    {"removeOutsideFov", &RunOptions::removeOutsideFov},
    {"extractTagged", &RunOptions::extractTagged},
    {"setFramerate", &RunOptions::setFramerate},
    {"insertHeader", &RunOptions::insertHeader},
    {"removeStatsMessage", &RunOptions::removeStatsMessage},
    {"fadeOut", &RunOptions::fadeOut},
    {"insertFooter", &RunOptions::insertFooter},
    {"dropDamage", &RunOptions::dropDamage},
    {"vcshift", &RunOptions::vcshift},
    {"centerprintBlockTime", &RunOptions::centerprintBlockTime},
    {"blood", &RunOptions::blood},
    {"removeTopMessages", &RunOptions::removeTopMessages},
    {"fixForReelMixer", &RunOptions::fixForReelMixer},
    {"faqproxy", &RunOptions::faqproxy},
    {"dropRepeatedSetview", &RunOptions::dropRepeatedSetview},
    {"removePause", &RunOptions::removePause},
    {"sounds", &RunOptions::sounds},
    {"clearAngles1", &RunOptions::clearAngles1},
    {"bf", &RunOptions::bf},
    {"powerups", &RunOptions::powerups},
    {"ambient", &RunOptions::ambient},
    {"fadein", &RunOptions::fadein},
    {"scaleVolume", &RunOptions::scaleVolume},
    {"fovUntilIntermission", &RunOptions::fovUntilIntermission},
    {"speed", &RunOptions::speed},
    {"lighton", &RunOptions::lighton},
    {"weird", &RunOptions::weird},
    {"printSplits", &RunOptions::printSplits},
    {"splitLevels", &RunOptions::splitLevels},
    {"json", &RunOptions::json},
};

// Without a precision argument, to_chars writes the shortest text that reads back as the same
// float, so two values give equal texts just when they are the same number, with -0 and 0 kept
// apart. std::to_string would round to six decimals and hide small differences, for example 1e-40
// against 0.
std::string exactFloat(float value) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no closing zero, so the end of the text has to come from result.ptr.
    return std::string(text, result.ptr);
}

// The whole record as one text, so that a failure shows every difference, also
// a flag set by mistake.
std::string describe(const RunOptions& o) {
    std::string text = "flags:";
    for (const NamedFlag& entry : AllFlags) {
        // Set flags are named and clear ones left out: a record with listing and addRunes set
        // begins "flags: listing addRunes", in the order of the table rather than the order of the
        // switches.
        if (o.*entry.flag) text += std::string(" ") + entry.name;
    }
    text += "\ncolorValue " + std::to_string(o.colorValue);
    text += "\nplaydemoName '" + o.playdemoName + "'";
    // The floats go through exactFloat so that a range or volume that is off by the last bit still
    // makes the texts differ.
    text += "\nrangeFrom " + exactFloat(o.rangeFrom) + " rangeTo " + exactFloat(o.rangeTo);
    text += "\nextractTag '" + o.extractTag + "'";
    text += "\nframerate " + std::to_string(o.framerate) + " fadeOutSeconds " + std::to_string(o.fadeOutSeconds);
    text += "\nheaderDemo '" + o.headerDemo + "' footerDemo '" + o.footerDemo + "'";
    text += "\nvolumeFactor " + exactFloat(o.volumeFactor);
    return text;
}

// The message of the fatal error that parsing params ends with, or "" when it succeeds.
std::string parseFailure(const Params& params) {
    // The record is thrown away, because the callers look at the message alone. An exception of
    // another type is not caught here and fails the test that called.
    RunOptions options;
    try {
        parseSwitches(params, options);
    } catch (const FatalError& fatal) {
        return fatal.message;
    }
    return "";
}

// ---------------------------------------------------------------- flags that take no value

struct FlagCase {
    // The parameter as typed, dashes included. It is also the source of the test's name, so two
    // entries must not become equal once their dashes are removed.
    const char* param;
    bool RunOptions::*flag;
};

// GoogleTest finds this overload through the type's namespace and uses it when it prints the
// parameter of a failed test. Without it the report would show the raw bytes of the struct.
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.param; }

class FlagSwitchTest : public ::testing::TestWithParam<FlagCase> {};

// Compares the whole record with a fresh one in which a single flag is set, so a switch that also
// touches another listed flag or a value fails here.
TEST_P(FlagSwitchTest, SetsOnlyItsFlag) {
    const FlagCase& c = GetParam();
    RunOptions options;
    // The result is the position of the first parameter that is no switch, counted from 1. With
    // one switch and nothing after it, that is 2, one past the end.
    EXPECT_EQ(parseSwitches({c.param}, options), 2);
    RunOptions expected;
    // Member access binds tighter than .*, so this reads c.flag first and then sets that member of
    // expected.
    expected.*c.flag = true;
    EXPECT_EQ(describe(options), describe(expected));
}

const FlagCase FlagCases[] = {
    {"-b", &RunOptions::addBleeding},
    {"-c", &RunOptions::removeCenterprints},
    {"-d", &RunOptions::addDisconnect},
    {"-e", &RunOptions::removeFinaleEntities},
    {"-g", &RunOptions::removeGrenadeCounter},
    {"-i", &RunOptions::printImpulses},
    {"-j", &RunOptions::clearAngles1},
    {"-m", &RunOptions::removeTopMessages},
    {"-n", &RunOptions::addNopBlock},
    {"-q", &RunOptions::removeStatsMessage},
    {"-r", &RunOptions::addRunes},
    {"-s", &RunOptions::printStats},
    {"-t", &RunOptions::centerprintTime},
    {"-v", &RunOptions::removeOutsideFov},
    {"-w", &RunOptions::listing},
    {"-I", &RunOptions::fovUntilIntermission},
    {"-P", &RunOptions::removePause},
    {"-T", &RunOptions::centerprintBlockTime},
    {"-@", &RunOptions::fixForReelMixer},
    {"--damage", &RunOptions::dropDamage},
    {"--vcshift", &RunOptions::vcshift},
    {"--blood", &RunOptions::blood},
    {"--faqproxy", &RunOptions::faqproxy},
    {"--setview", &RunOptions::dropRepeatedSetview},
    {"--sounds", &RunOptions::sounds},
    {"--bf", &RunOptions::bf},
    {"--powerups", &RunOptions::powerups},
    {"--ambient", &RunOptions::ambient},
    {"--fadein", &RunOptions::fadein},
    {"--speed", &RunOptions::speed},
    {"--lighton", &RunOptions::lighton},
    {"--weird", &RunOptions::weird},
    {"--splits", &RunOptions::printSplits},
    {"--split", &RunOptions::splitLevels},
    {"--json", &RunOptions::json},
};

// GoogleTest allows just letters, digits and underscores in a test name, so the name is built from
// the switch: "--json" becomes "json" and "-@" becomes "at". Case is kept, which holds "-t" and
// "-T" apart.
INSTANTIATE_TEST_SUITE_P(Switches, FlagSwitchTest, ::testing::ValuesIn(FlagCases),
                         [](const ::testing::TestParamInfo<FlagCase>& info) {
                             std::string name;
                             for (const char* c = info.param.param; *c != '\0'; ++c) {
                                 if (*c == '@') {
                                     name += "at";
                                 } else if (*c != '-') {
                                     name += *c;
                                 }
                             }
                             return name;
                         });

// ---------------------------------------------------------------- parses that succeed

struct ParseCase {
    const char* name;
    Params params;
    // Counted from 1, as in FlagSwitchTest: {"-c", "demo"} gives 2 because the second parameter is
    // the file. When every parameter is a switch it is the number of parameters plus one, so an
    // empty list gives 1.
    int firstFileParam;
    // A plain function pointer, so the lambdas in the table must not capture. They can still use
    // Fifty, which has static storage. Fields that a lambda leaves alone must keep the defaults of
    // a fresh RunOptions.
    void (*expect)(RunOptions&);  // turns a fresh record into the expected one
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// Starts from a record that is already dirty, then checks both the returned position and the full
// contents.
TEST_P(ParseTest, FillsTheOptions) {
    const ParseCase& c = GetParam();
    RunOptions options;
    // Anything left in the record before the parse is cleared.
    options.listing = true;
    // A text field is spoiled as well as a flag, since clearing the flags alone would leave this
    // value behind. In cases without -x it would then show up in the described record.
    options.extractTag = "stale";
    EXPECT_EQ(parseSwitches(c.params, options), c.firstFileParam);
    RunOptions expected;
    c.expect(expected);
    EXPECT_EQ(describe(options), describe(expected));
}

// Fifty distinct letters, so that a cut at 40 shows exactly which end was kept. Both strings stand
// above ParseCases because that table uses them while it is initialised, and objects of one source
// file are initialised in order of definition.
const std::string Fifty = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";
const std::string ThreeHundred(300, 'n');

const ParseCase ParseCases[] = {
    {"no_parameters", {}, 1, [](RunOptions&) {}},
    {"letters_combine", {"-cdt"}, 2,
     [](RunOptions& o) { o.removeCenterprints = o.addDisconnect = o.centerprintTime = true; }},
    {"parameters_combine", {"-c", "-n", "-q"}, 4,
     [](RunOptions& o) { o.removeCenterprints = o.addNopBlock = o.removeStatsMessage = true; }},
    {"framerate_then_letter", {"-f25s"}, 2,
     [](RunOptions& o) {
         // The digits after f end at the first character that is not one, and parsing goes on with
         // the letters behind them: "-f25s" is a rate of 25 and then the switch s.
         o.setFramerate = o.printStats = true;
         o.framerate = 25;
     }},
    {"framerate_without_digits", {"-fs"}, 2,
     [](RunOptions& o) {
         o.setFramerate = o.printStats = true;
         // Without digits the rate is 20, and the s that follows is still read as a switch of its
         // own.
         o.framerate = 20;
     }},
    {"framerate_wraps", {"-f70000"}, 2,
     [](RunOptions& o) {
         o.setFramerate = true;
         // The number is kept in 16 bits: 70000 - 65536 = 4464.
         o.framerate = 4464;
     }},
    {"framerate_zero_mended_later", {"-f0", "-f25"}, 3,
     [](RunOptions& o) {
         // A zero rate is not refused where it is read. The check comes after the last switch, so
         // a later -f can replace the zero; FailureCases holds the opposite order, where the zero
         // comes last.
         o.setFramerate = true;
         o.framerate = 25;
     }},
    {"framerate_later_wins", {"-f10c", "-f30"}, 3,
     [](RunOptions& o) {
         o.setFramerate = o.removeCenterprints = true;
         o.framerate = 30;
     }},
    {"fadeout_without_digits", {"-o"}, 2, [](RunOptions& o) { o.fadeOut = true; }},
    {"fadeout_seconds_then_letter", {"-o12n"}, 2,
     [](RunOptions& o) {
         o.fadeOut = o.addNopBlock = true;
         // The seconds are read like the rate of -f: the digits 12 are taken and n is the next
         // switch.
         o.fadeOutSeconds = 12;
     }},
    {"fadeout_wraps", {"-o65537"}, 2,
     [](RunOptions& o) {
         o.fadeOut = true;
         // The same 16-bit wrap as for the frame rate: 65537 - 65536 = 1.
         o.fadeOutSeconds = 1;
     }},
    {"extract_tag", {"-xfoo"}, 2,
     [](RunOptions& o) {
         o.extractTagged = true;
         o.extractTag = "foo";
     }},
    {"extract_tag_takes_rest", {"-xc-d:5"}, 2,
     [](RunOptions& o) {
         o.extractTagged = true;
         // The tag is everything up to the end of the parameter, so the c, the dash and the colon
         // in it are neither switches nor a range.
         o.extractTag = "c-d:5";
     }},
    {"extract_tag_cut_to_40", {"-x" + Fifty}, 2,
     [](RunOptions& o) {
         o.extractTagged = true;
         // Of the fifty letters the first 40 stay. The rest is dropped without an error and is not
         // read as more switches.
         o.extractTag = Fifty.substr(0, 40);
     }},
    {"extract_tag_empty", {"-x"}, 2, [](RunOptions& o) { o.extractTagged = true; }},
    {"extract_tag_later_wins", {"-xfoo", "-xbar"}, 3,
     [](RunOptions& o) {
         o.extractTagged = true;
         o.extractTag = "bar";
     }},
    {"playdemo_name", {"-pintro.dem"}, 2,
     [](RunOptions& o) {
         o.addPlaydemo = true;
         o.playdemoName = "intro.dem";
     }},
    {"playdemo_without_name", {"-p"}, 2, [](RunOptions& o) { o.addPlaydemo = true; }},
    {"playdemo_name_cut_to_255", {"-p" + ThreeHundred}, 2,
     [](RunOptions& o) {
         o.addPlaydemo = true;
         // The playdemo name has its own limit of 255 characters, so 45 of the 300 are dropped. It
         // gets no ".dem", unlike the demo names of -a and -h.
         o.playdemoName = std::string(255, 'n');
     }},
    {"range_from_to", {"-10:20"}, 2,
     [](RunOptions& o) {
         o.restrictRange = true;
         o.rangeFrom = 10;
         o.rangeTo = 20;
     }},
    {"range_from_only", {"-10"}, 2,
     [](RunOptions& o) {
         o.restrictRange = true;
         o.rangeFrom = 10;
         // A range without an end, with or without the colon, runs to 1000000.
         o.rangeTo = 1000000;
     }},
    {"range_to_only", {"-:20"}, 2,
     [](RunOptions& o) {
         o.restrictRange = true;
         o.rangeFrom = 0;
         o.rangeTo = 20;
     }},
    {"range_after_letter", {"-s:5"}, 2,
     [](RunOptions& o) {
         o.printStats = o.restrictRange = true;
         // A colon may follow letters in the same parameter. Here s is read first, then ":5"
         // becomes a range that starts at the default.
         o.rangeTo = 5;
     }},
    {"range_open_end", {"-20:"}, 2,
     [](RunOptions& o) {
         o.restrictRange = true;
         o.rangeFrom = 20;
         o.rangeTo = 1000000;
     }},
    {"range_colon_alone", {"-:"}, 2,
     [](RunOptions& o) {
         o.restrictRange = true;
         o.rangeTo = 1000000;
     }},
    {"range_fractions", {"-1.5:2.25"}, 2,
     [](RunOptions& o) {
         o.restrictRange = true;
         o.rangeFrom = 1.5f;
         o.rangeTo = 2.25f;
     }},
    {"range_exponent", {"-5e1:1E2"}, 2,
     [](RunOptions& o) {
         o.restrictRange = true;
         // The e belongs to the number and is not taken as the switch -e: 5e1 is 50 and 1E2 is
         // 100.
         o.rangeFrom = 50;
         o.rangeTo = 100;
     }},
    {"range_bad_end_is_zero", {"-10:x"}, 2,
     [](RunOptions& o) {
         o.restrictRange = true;
         o.rangeFrom = 10;
         // An end that is present but is no number becomes 0, whereas a missing end becomes
         // 1000000. Neither is an error.
         o.rangeTo = 0;
     }},
    {"range_second_colon_spoils_end", {"-10:20:30"}, 2,
     [](RunOptions& o) {
         o.restrictRange = true;
         o.rangeFrom = 10;
         // The first colon splits the text, so the end is "20:30" as a whole. That is no number
         // and gives 0, not 20.
         o.rangeTo = 0;
     }},
    {"range_bad_start_is_zero", {"-1x:5"}, 2,
     [](RunOptions& o) {
         o.restrictRange = true;
         // "1x" is not read as 1 with a tail: the start as a whole is no number and stays 0, while
         // the end is still read.
         o.rangeTo = 5;
     }},
    {"range_with_listing", {"-w10:20"}, 2,
     [](RunOptions& o) {
         // Digits after a letter that takes no value start a range in the same way as digits right
         // after the dash.
         o.listing = o.restrictRange = true;
         o.rangeFrom = 10;
         o.rangeTo = 20;
     }},
    {"range_swallows_letters", {"-10c"}, 2,
     [](RunOptions& o) { o.restrictRange = true; }},
    {"lone_dash_skipped", {"-", "-c"}, 3, [](RunOptions& o) { o.removeCenterprints = true; }},
    {"lone_dash_alone", {"-"}, 2, [](RunOptions&) {}},
    {"file_ends_switches", {"-c", "demo", "-k", "-s"}, 2, [](RunOptions& o) { o.removeCenterprints = true; }},
    {"file_first", {"demo", "-w"}, 1, [](RunOptions&) {}},
    {"empty_parameter_is_a_file", {"-c", "", "-k"}, 2, [](RunOptions& o) { o.removeCenterprints = true; }},
};

INSTANTIATE_TEST_SUITE_P(Switches, ParseTest, ::testing::ValuesIn(ParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- numbers

struct ColorCase {
    const char* param;
    // What remains after the value is cut to its low eight bits, so between 0 and 255.
    int colorValue;
};

void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.param; }

class ColorTest : public ::testing::TestWithParam<ColorCase> {};

// Follows each colour with a second parameter, which shows that the number takes the rest of its
// own parameter and nothing of the next one.
TEST_P(ColorTest, KeepsLowEightBits) {
    const ColorCase& c = GetParam();
    RunOptions options;
    // The number ends the parameter; the next one is read again.
    EXPECT_EQ(parseSwitches({c.param, "-n"}, options), 3);
    EXPECT_TRUE(options.changeColor);
    EXPECT_TRUE(options.addNopBlock);
    // Matters for "-uc": the c is part of the number text, which is invalid and gives 0, and must
    // not act as the switch -c.
    EXPECT_FALSE(options.removeCenterprints);
    EXPECT_EQ(options.colorValue, c.colorValue) << c.param;
}

// A text that is a valid 32-bit number is cut to eight bits: 300 - 256 = 44, -1 gives 255, and
// -2147483647 gives 1. A text that is no number, or one that does not fit in 32 bits, gives 0
// while changeColor is still set. Leading zeros do not count towards the size.
const ColorCase ColorCases[] = {
    {"-u3", 3},
    {"-uz", 0},
    {"-u300", 44},
    {"-u-1", 255},
    {"-u+7", 7},
    {"-u", 0},
    {"-u3x", 0},           // the whole text must be a number
    {"-u 3", 0},
    {"-u+-3", 0},
    {"-u-", 0},
    {"-u0x10", 0},
    {"-u2147483647", 255},
    {"-u-2147483647", 1},
    {"-u2147483648", 0},   // beyond 32 bits: not wrapped, refused
    {"-u4294967297", 0},
    {"-u00000000000000000012", 12},
    {"-uc", 0},            // the rest is the number, not more letters
};

// No name function is given, because texts such as "-u 3" and "-u+7" hold characters a test name
// may not have. GoogleTest numbers the cases instead, and PrintTo shows the text.
INSTANTIATE_TEST_SUITE_P(Switches, ColorTest, ::testing::ValuesIn(ColorCases));

// One text and the float it must give. The same table is run through -V and through both ends of a
// range, so the three places must read numbers alike.
struct RealCase {
    const char* text;
    float value;
};

// The quotes make the empty text and the cases with a leading or trailing space visible in a
// report.
void PrintTo(const RealCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class RealTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealTest, VolumeFactor) {
    const RealCase& c = GetParam();
    RunOptions options;
    parseSwitches({std::string("-V") + c.text}, options);
    EXPECT_TRUE(options.scaleVolume);
    // Compared through exactFloat and not with EXPECT_FLOAT_EQ, which accepts neighbouring floats
    // and so would miss a wrong rounding in the last bit.
    EXPECT_EQ(exactFloat(options.volumeFactor), exactFloat(c.value)) << "-V" << c.text;
}

TEST_P(RealTest, RangeStartAndEnd) {
    const RealCase& c = GetParam();
    // A range switch must begin with a digit or ":"; other texts are read as its end.
    bool startsRange = c.text[0] >= '0' && c.text[0] <= '9';
    RunOptions options;
    // Behind the colon any text can stand, also one with a sign or a letter first, so every case
    // can be tried as an end.
    parseSwitches({std::string("-:") + c.text}, options);
    EXPECT_TRUE(options.restrictRange);
    EXPECT_EQ(exactFloat(options.rangeFrom), "0");
    // The empty text is left out because "-:" means an open end, which is 1000000 and not the 0
    // that the table holds for an empty number.
    if (c.text[0] != '\0') {
        EXPECT_EQ(exactFloat(options.rangeTo), exactFloat(c.value)) << "-:" << c.text;
    }
    if (startsRange) {
        // Uses the same record again, which works because each parse clears it first. The fixed
        // end of 7 shows that a bad start, such as "1e" or "1.5x", does not spoil the end behind
        // the colon.
        parseSwitches({std::string("-") + c.text + ":7"}, options);
        EXPECT_EQ(exactFloat(options.rangeFrom), exactFloat(c.value)) << "-" << c.text << ":7";
        EXPECT_EQ(exactFloat(options.rangeTo), "7");
    }
}

// The whole text must be a decimal number, with an optional sign and exponent; anything else gives
// 0, including hexadecimal, "inf", "nan" and spaces. Values too large for a float, such as 1e39,
// also give 0, while the largest float and the tiny 1e-40 are kept.
const RealCase RealCases[] = {
    {"1.5", 1.5f},
    {"2", 2.0f},
    {"2.", 2.0f},
    {".5", 0.5f},
    {"+4", 4.0f},
    {"-3E-1", -0.3f},
    {"+.5e-1", 0.05f},
    {"1e2", 100.0f},
    {"0.1", 0.1f},
    {"3.4028235e38", 3.4028235e38f},
    {"1e-40", 1e-40f},
    // Just below the midpoint of two floats: rounding through double would land
    // on the midpoint and go up to the even neighbour.
    {"1.0000001788139343261718749", 0x1.000002p0f},
    {"", 0.0f},
    {".", 0.0f},
    {"1e", 0.0f},
    {"1e+", 0.0f},
    {"e5", 0.0f},
    {"0x10", 0.0f},
    {"inf", 0.0f},
    {"nan", 0.0f},
    {" 1", 0.0f},
    {"1 ", 0.0f},
    {"1.5x", 0.0f},
    {"1,5", 0.0f},
    {"--1", 0.0f},
    {"+-1", 0.0f},
    {"1.2.3", 0.0f},
    {"1e39", 0.0f},
    {"3.5e38", 0.0f},
};

INSTANTIATE_TEST_SUITE_P(Switches, RealTest, ::testing::ValuesIn(RealCases));

// ---------------------------------------------------------------- errors

struct FailureCase {
    const char* name;
    Params params;
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

// A parse that succeeds would give "" from parseFailure and so fail here, since every expected
// message has text.
TEST_P(FailureTest, EndsWithMessage) {
    const FailureCase& c = GetParam();
    EXPECT_EQ(parseFailure(c.params), c.message);
}

// Letter switches are named by the letter alone, as in "-ck", where c is accepted and k is
// reported. Once a double dash is involved the whole parameter is named. The last entries fix the
// order of the checks: a bad switch is reported where it stands, a zero frame rate only after all
// switches are read.
const FailureCase FailureCases[] = {
    {"unknown_letter", {"-k"}, "vistrim: unknown switch k"},
    {"unknown_after_known", {"-ck"}, "vistrim: unknown switch k"},
    {"letters_are_case_sensitive", {"-F"}, "vistrim: unknown switch F"},
    {"dot_is_no_range", {"-.5"}, "vistrim: unknown switch ."},
    {"long_switch_case_sensitive", {"--Damage"}, "vistrim: unknown switch --Damage"},
    {"long_switch_after_letters", {"-s--damage"}, "vistrim: unknown switch -s--damage"},
    {"long_switch_with_tail", {"--damages"}, "vistrim: unknown switch --damages"},
    {"two_dashes", {"--"}, "vistrim: unknown switch --"},
    {"first_error_wins", {"-c", "-k", "-z"}, "vistrim: unknown switch k"},
    {"framerate_zero", {"-f0"}, "vistrim: invalid frame rate 0"},
    {"framerate_wraps_to_zero", {"-f65536"}, "vistrim: invalid frame rate 0"},
    {"framerate_zero_after_good", {"-f25", "-f0", "demo"}, "vistrim: invalid frame rate 0"},
    {"switch_error_before_framerate", {"-f0", "-k"}, "vistrim: unknown switch k"},
};

INSTANTIATE_TEST_SUITE_P(Switches, FailureTest, ::testing::ValuesIn(FailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- -a and -h

// A fresh directory made current for the test, with the splice demos it needs.
class SpliceDemoTest : public test::InFreshDirectory {};

// Everything after the a is the name, so "-abc" asks for the demo bc and does not set the switches
// b and c. The file has to exist first, because the parse itself looks for it.
TEST_F(SpliceDemoTest, FooterNameGetsExtension) {
    makeFile("bc.dem");
    RunOptions options;
    EXPECT_EQ(parseSwitches({"-abc"}, options), 2);
    EXPECT_TRUE(options.insertFooter);
    EXPECT_EQ(options.footerDemo, "bc.dem");
    EXPECT_FALSE(options.insertHeader);
}

TEST_F(SpliceDemoTest, DefaultNames) {
    makeFile("footer.dem");
    makeFile("header.dem");
    RunOptions options;
    // Two switches and no file, so the position is 3. Each bare letter falls back to its own
    // default name.
    EXPECT_EQ(parseSwitches({"-a", "-h"}, options), 3);
    EXPECT_TRUE(options.insertFooter);
    EXPECT_TRUE(options.insertHeader);
    EXPECT_EQ(options.footerDemo, "footer.dem");
    EXPECT_EQ(options.headerDemo, "header.dem");
}

// An a at the end of a group of letters has an empty name and means the default footer demo, just
// like "-a" alone.
TEST_F(SpliceDemoTest, LetterBeforeEmptyName) {
    makeFile("footer.dem");
    RunOptions options;
    parseSwitches({"-sa"}, options);
    EXPECT_TRUE(options.printStats);
    EXPECT_TRUE(options.insertFooter);
    EXPECT_EQ(options.footerDemo, "footer.dem");
}

// The backslash name finds the file that was made with a forward slash, yet the option keeps the
// backslash. "end.seq" already has an extension and gets no second one, and a name of 200 letters
// comes through uncut.
TEST_F(SpliceDemoTest, NameKeptAsTyped) {
    fs::create_directory("intro");
    makeFile("intro/start.dem");
    makeFile("end.seq");
    const std::string longName(200, 'f');
    makeFile(longName + ".dem");
    RunOptions options;
    parseSwitches({"-hintro\\start", "-aend.seq"}, options);
    EXPECT_EQ(options.headerDemo, "intro\\start.dem");
    EXPECT_EQ(options.footerDemo, "end.seq");
    parseSwitches({"-a" + longName}, options);
    EXPECT_EQ(options.footerDemo, longName + ".dem");
}

// The files made here are traps: bc.dem would satisfy "-aBC" if case were ignored and "-a*" if
// wildcards were expanded, x.dem would satisfy "-h?", and dir.dem exists but is a directory. Since
// the demo is looked up while its switch is read, its message comes before the one for "-f0" and
// before that for a bad switch further on.
TEST_F(SpliceDemoTest, MissingDemos) {
    makeFile("bc.dem");
    makeFile("x.dem");
    fs::create_directory("dir.dem");
    const FailureCase cases[] = {
        {"missing", {"-anothere"}, "vistrim: nothere.dem not found"},
        {"default_footer", {"-a"}, "vistrim: footer.dem not found"},
        {"default_header", {"-h"}, "vistrim: header.dem not found"},
        {"other_switches_would_fail_later", {"-wa"}, "vistrim: footer.dem not found"},
        {"no_case_folding", {"-aBC"}, "vistrim: BC.dem not found"},
        {"no_wildcards", {"-a*"}, "vistrim: *.dem not found"},
        {"no_single_wildcard", {"-h?"}, "vistrim: ?.dem not found"},
        {"directory_is_no_demo", {"-adir"}, "vistrim: dir.dem not found"},
        {"not_found_before_frame_rate", {"-f0", "-hmissing"}, "vistrim: missing.dem not found"},
        {"first_error_wins", {"-amissing", "-k"}, "vistrim: missing.dem not found"},
    };
    // These cases run in one test because they share the directory, so the case name is added to
    // the failure text to tell them apart.
    for (const FailureCase& c : cases) EXPECT_EQ(parseFailure(c.params), c.message) << c.name;
}

// A link counts when it leads to a file, and the option keeps the link's name, not its target's.
// The second link points to gone.dem, which is not made, so it is reported as not found.
TEST_F(SpliceDemoTest, SymbolicLinkToDemoCounts) {
    makeFile("real.dem");
    fs::create_symlink("real.dem", "link.dem");
    fs::create_symlink("gone.dem", "broken.dem");
    RunOptions options;
    parseSwitches({"-alink"}, options);
    EXPECT_EQ(options.footerDemo, "link.dem");
    EXPECT_EQ(parseFailure({"-abroken"}), "vistrim: broken.dem not found");
}

// ---------------------------------------------------------------- usage text

TEST(UsageTest, NineteenLines) {
    // Declared outside the inner scope because the TextOutput holds a pointer to it and must end
    // first. The comparison below then sees the text after the writer is gone.
    std::string captured;
    {
        TextOutput out(&captured);
        writeUsage(out);
    }
    // Compared byte for byte, including the CR LF line ends and the padding of the two columns.
    // Some switches that parse, such as -j, -I and --json, are not listed in this text.
    const std::string expected =
        "vistrim [-{bcdegimnqrstTvw}] [-[from]:[to]] [-a[demo]] [-f[fps]] [-h[demo]]\r\n"
        "        [-o[sec]] [-p[demo]] [-u<color>] [-x<string>] [files [outfile]]\r\n"
        "\r\n"
        " -a: Insert demo.dem before disconnect  -b: Add bleeding to player model\r\n"
        " -c: Remove centerprinted messages      -d: Add a disconnect at the end\r\n"
        " -e: Remove entities during finale      -f: Set framerate to fps (default 20)\r\n"
        " -g: Remove grenade counter messages    -h: Insert demo.dem at start of files\r\n"
        " -i: Print impulses for RunTally        -m: Remove messages at top of screen\r\n"
        " -n: Add a nop block at the start       -o: Fade-out, cut intermission to sec\r\n"
        " -p: Add playdemo before disconnect     -q: Remove RunTally message\r\n"
        " -r: Add runes to player's inventory    -s: Print statistics and time\r\n"
        " -t: Centerprint time on every frame    -T: Centerprint blocknum and time\r\n"
        " -u: Change player's uniform to color   -v: Remove entities outside fov\r\n"
        " -w: Produce lmpc-style output          -x: Extract messages tagged by <string>\r\n"
        " -@: Fix demos for Reel Mixer           -[from]:[to]: Restrict output to range\r\n"
        "\r\n"
        "Wildcards in files are ok. Default is *.dem. Specifying outfile will only\r\n"
        "work if a single demo is given through `files'. If outfile is not given\r\n"
        "the input files will be changed. Multiple switches can be combined.\r\n";
    EXPECT_EQ(captured, expected);
}

// ---------------------------------------------------------------- default extension

struct ExtensionCase {
    // Held as std::string and not as a pointer, because the last case builds its 300-letter name
    // while the table is initialised.
    std::string name;
    std::string expected;
};

void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class DefaultExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

// addDefaultExtension changes its argument in place, so it works on a copy and the case stays as
// it was for the report.
TEST_P(DefaultExtensionTest, AddsDemWithoutDotInLastComponent) {
    const ExtensionCase& c = GetParam();
    std::string name = c.name;
    addDefaultExtension(name);
    EXPECT_EQ(name, c.expected);
}

// Both slashes separate components, and only a dot behind the last one counts: "a.b/c" gets ".dem"
// although it has a dot, "a/b.c\\d.e" does not. An empty last component still gets the extension,
// so "dir/" becomes "dir/.dem" and the empty name becomes ".dem". There is no length limit.
const ExtensionCase ExtensionCases[] = {
    {"demo", "demo.dem"},
    {"demo.dem", "demo.dem"},
    {"demo.txt", "demo.txt"},
    {"*", "*.dem"},
    {"a.b\\c", "a.b\\c.dem"},
    {"a.b/c", "a.b/c.dem"},
    {"a\\b.c/d", "a\\b.c/d.dem"},
    {"a/b.c\\d.e", "a/b.c\\d.e"},
    {"dir\\", "dir\\.dem"},
    {"dir/", "dir/.dem"},
    {"", ".dem"},
    {"x.y.z", "x.y.z"},
    {"C:demo", "C:demo.dem"},
    {std::string(300, 'a'), std::string(300, 'a') + ".dem"},
};

// Numbered cases again, since names with slashes, dots or "*" cannot be test names. The prefix
// Switches can be shared by all the suites because the suite name is part of the full test name.
INSTANTIATE_TEST_SUITE_P(Switches, DefaultExtensionTest, ::testing::ValuesIn(ExtensionCases));

}  // namespace
}  // namespace vistrim
