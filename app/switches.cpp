#include "app/switches.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "common/errors.h"
#include "common/files.h"
#include "common/floats.h"
#include "common/text_output.h"

namespace vistrim {

namespace {

// Longer text after -p is cut to this many characters without a message; -x text is cut to
// MaxExtractTag in the same way.
constexpr size_t MaxText = 255;
constexpr size_t MaxExtractTag = 40;
constexpr uint16_t DefaultFramerate = 20;
// The upper end of a range whose right side is left out: "-100" and "-100:" both give 100 to
// 1000000.
constexpr float RangeEnd = 1000000.0f;

struct LetterSwitch {
    char letter;
    bool RunOptions::*flag;
};

// The letters that only set a flag; they combine freely in one parameter.
constexpr LetterSwitch LetterSwitches[] = {
    {'b', &RunOptions::addBleeding},          {'c', &RunOptions::removeCenterprints},
    {'d', &RunOptions::addDisconnect},        {'e', &RunOptions::removeFinaleEntities},
    {'g', &RunOptions::removeGrenadeCounter}, {'i', &RunOptions::printImpulses},
    {'j', &RunOptions::clearAngles1},         {'m', &RunOptions::removeTopMessages},
    {'n', &RunOptions::addNopBlock},          {'q', &RunOptions::removeStatsMessage},
    {'r', &RunOptions::addRunes},             {'s', &RunOptions::printStats},
    {'t', &RunOptions::centerprintTime},      {'v', &RunOptions::removeOutsideFov},
    {'w', &RunOptions::listing},              {'I', &RunOptions::fovUntilIntermission},
    {'P', &RunOptions::removePause},          {'T', &RunOptions::centerprintBlockTime},
    {'@', &RunOptions::fixForReelMixer},
};

struct LongSwitch {
    // Holds the leading dashes too, because it is compared with the whole parameter. The
    // comparison is for equality, so "--split" and "--splits" may stand in either order.
    std::string_view name;
    bool RunOptions::*flag;
};

constexpr LongSwitch LongSwitches[] = {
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
    {"--trace", &RunOptions::trace},
};

// The header states how many lines there are, so adding or removing one here changes that count
// too.
constexpr const char* UsageLines[] = {
    "vistrim [-{bcdegimnqrstTvw}] [-[from]:[to]] [-a[demo]] [-f[fps]] [-h[demo]]",
    "        [-o[sec]] [-p[demo]] [-u<color>] [-x<string>] [files [outfile]]",
    "",
    " -a: Insert demo.dem before disconnect  -b: Add bleeding to player model",
    " -c: Remove centerprinted messages      -d: Add a disconnect at the end",
    " -e: Remove entities during finale      -f: Set framerate to fps (default 20)",
    " -g: Remove grenade counter messages    -h: Insert demo.dem at start of files",
    " -i: Print impulses for RunTally        -m: Remove messages at top of screen",
    " -n: Add a nop block at the start       -o: Fade-out, cut intermission to sec",
    " -p: Add playdemo before disconnect     -q: Remove RunTally message",
    " -r: Add runes to player's inventory    -s: Print statistics and time",
    " -t: Centerprint time on every frame    -T: Centerprint blocknum and time",
    " -u: Change player's uniform to color   -v: Remove entities outside fov",
    " -w: Produce lmpc-style output          -x: Extract messages tagged by <string>",
    " -@: Fix demos for Reel Mixer           -[from]:[to]: Restrict output to range",
    "",
    "Wildcards in files are ok. Default is *.dem. Specifying outfile will only",
    "work if a single demo is given through `files'. If outfile is not given",
    "the input files will be changed. Multiple switches can be combined.",
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives the position of the first character that is no digit. A result equal to the given position
// means there were no digits, which isDecimalReal relies on.
size_t skipDigits(std::string_view text, size_t position) {
    while (position < text.size() && isDigit(text[position])) ++position;
    return position;
}

// The digits of -f and -o, in 16-bit arithmetic that wraps modulo 65536.
// position moves past the last digit.
uint16_t readDigits(std::string_view text, size_t& position) {
    uint16_t value = 0;
    for (; position < text.size() && isDigit(text[position]); ++position) {
        // The cast does the wrapping: for "65556" the last step is 6555 * 10 + 6 = 65556, which is
        // stored as 20.
        value = static_cast<uint16_t>(value * 10 + (text[position] - '0'));
    }
    return value;
}

// A signed decimal integer within 32 bits; anything else is 0.
int32_t readInteger(std::string_view text) {
    size_t digitsFrom = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    // Turns away an empty text, a lone sign and trailing characters such as "4b". The empty case
    // must return here, since text[0] is read next.
    if (digitsFrom == text.size() || skipDigits(text, digitsFrom) != text.size()) return 0;
    // from_chars takes a minus sign but not a plus sign.
    std::string_view number = text[0] == '+' ? text.substr(1) : text;
    int32_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Digits alone do not ensure a fit: "2147483648" passes the test above, but from_chars reports
    // it out of range and the result is 0.
    return error == std::errc() && end == number.data() + number.size() ? value : 0;
}

// Decimal notation only: [+-]?(D+(\.D*)?|\.D+)([eE][+-]?D+)?, so no blanks, no
// hexadecimal, no inf or nan.
bool isDecimalReal(std::string_view text) {
    size_t position = 0;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) ++position;
    size_t afterWhole = skipDigits(text, position);
    bool hasDigits = afterWhole > position;
    position = afterWhole;
    if (position < text.size() && text[position] == '.') {
        size_t afterFraction = skipDigits(text, position + 1);
        // Digits on either side of the point are enough, so "5." and ".5" pass while "." fails.
        hasDigits = hasDigits || afterFraction > position + 1;
        position = afterFraction;
    }
    if (!hasDigits) return false;
    if (position < text.size() && (text[position] == 'e' || text[position] == 'E')) {
        ++position;
        if (position < text.size() && (text[position] == '+' || text[position] == '-')) ++position;
        size_t afterExponent = skipDigits(text, position);
        // An exponent mark needs at least one digit after it: "1e" and "1e+" are refused.
        if (afterExponent == position) return false;
        position = afterExponent;
    }
    return position == text.size();
}

// A real number rounded once from the decimal text to single precision; text
// that is not a decimal number, or a value beyond single precision, is 0.
float readReal(std::string_view text) {
    if (!isDecimalReal(text)) return 0.0f;
    std::string_view number = text[0] == '+' ? text.substr(1) : text;
    float value = 0.0f;
    auto [end, error] = readNearestFloat(number.data(), number.data() + number.size(), value);
    return error == std::errc() && end == number.data() + number.size() ? value : 0.0f;
}

// text runs from the range switch's first character to the end of the parameter.
void readRange(std::string_view text, RunOptions& options) {
    std::string range(text);
    size_t colon = range.find(':');
    if (colon == std::string::npos) {
        // A single number becomes the form with a colon, so both forms share the code below: "100"
        // is read as "100:".
        range += ':';
        colon = range.size() - 1;
    }
    // Taken after the colon is appended, since appending may move the string's characters.
    std::string_view view(range);
    options.restrictRange = true;
    options.rangeFrom = colon == 0 ? 0.0f : readReal(view.substr(0, colon));
    // The split is at the first colon, so a second one stays in the right part: "10:20:30" leaves
    // "20:30", which is no number, and the range ends at 0.
    options.rangeTo = colon + 1 == view.size() ? RangeEnd : readReal(view.substr(colon + 1));
}

// The -a and -h demos are opened later by this very name, relative to the
// current directory, so the test is exact: no wildcards, no case folding.
std::string spliceDemoName(std::string_view given, const char* fallback) {
    // A bare "-a" gives "footer.dem" and "-aintro" gives "intro.dem", as the extension is added
    // before the file is looked for.
    std::string name = given.empty() ? std::string(fallback) : std::string(given);
    addDefaultExtension(name);
    if (!isRegularFile(name)) fatalError("vistrim: " + name + " not found");
    return name;
}

// A long switch is the whole parameter; it cannot be combined with letters.
void readLongSwitch(const std::string& param, RunOptions& options) {
    for (const LongSwitch& entry : LongSwitches) {
        if (param == entry.name) {
            options.*entry.flag = true;
            return;
        }
    }
    // --help and --version act when the parse reaches them, so earlier switch
    // errors win and later parameters are not read.
    if (param == "--help") {
        options.showHelp = true;
        return;
    }
    if (param == "--version") {
        options.showVersion = true;
        return;
    }
    if (param == "--compile") {
        // Only noted here; runBatch refuses other switches beside it and passes the remaining
        // parameters to runCompile.
        options.compileListing = true;
        return;
    }
    fatalError("vistrim: unknown switch " + param);
}

void readSwitchParameter(const std::string& param, RunOptions& options) {
    std::string_view text(param);
    // A lone "-" has no characters after the dash and so sets nothing.
    size_t position = 1;
    // In this loop "continue" goes on with the next letter, and "return" ends a switch that uses
    // up the rest of the parameter. For "-cf30b", c sets its flag, f reads 30 and leaves position
    // at b, and b sets its flag.
    while (position < text.size()) {
        char letter = text[position];
        ++position;
        bool isFlagLetter = false;
        for (const LetterSwitch& entry : LetterSwitches) {
            if (entry.letter == letter) {
                options.*entry.flag = true;
                isFlagLetter = true;
                break;
            }
        }
        if (isFlagLetter) continue;

        // Empty when the letter is the last character, which each reader below accepts.
        std::string_view rest = text.substr(position);
        switch (letter) {
            case 'f': {
                options.setFramerate = true;
                size_t digitsFrom = position;
                uint16_t value = readDigits(text, position);
                // Whether position moved tells "-f", which gets the default of 20, from "-f0",
                // which keeps 0 and is refused by parseSwitches.
                options.framerate = position > digitsFrom ? value : DefaultFramerate;
                continue;
            }
            case 'o':
                options.fadeOut = true;
                // Without digits this is 0 seconds.
                options.fadeOutSeconds = readDigits(text, position);
                continue;
            case 'u':
                options.changeColor = true;
                // The cast keeps the low 8 bits: "-u300" gives 44 and "-u-1" gives 255. Text that
                // is not wholly a number, as in "-u4b", gives 0.
                options.colorValue = static_cast<uint8_t>(readInteger(rest));
                return;
            case 'V':
                options.scaleVolume = true;
                options.volumeFactor = readReal(rest);
                return;
            case 'p':
                options.addPlaydemo = true;
                // Letters after -p belong to the name, so other switches must come before it in
                // the same parameter.
                options.playdemoName = std::string(rest.substr(0, MaxText));
                return;
            case 'x':
                options.extractTagged = true;
                options.extractTag = std::string(rest.substr(0, MaxExtractTag));
                return;
            case 'a':
                options.insertFooter = true;
                options.footerDemo = spliceDemoName(rest, "footer");
                return;
            case 'h':
                options.insertHeader = true;
                options.headerDemo = spliceDemoName(rest, "header");
                return;
            case '-':
                // A dash after other letters lands here too. The whole parameter is compared, so
                // "-c--json" matches no long name and ends the run.
                readLongSwitch(param, options);
                return;
            default:
                break;
        }
        if (isDigit(letter) || letter == ':') {
            // Steps back one character, because the digit or colon just read is part of the range.
            // In "-f30:60" the -f takes 30 and the range starts at ":60", giving 0 to 60.
            readRange(text.substr(position - 1), options);
            return;
        }
        fatalError(std::string("vistrim: unknown switch ") + letter);
    }
}

// --protocol takes the parameter after it, which holds the protocol's number alone.
void readTargetProtocol(const std::vector<std::string>& params, size_t& index, RunOptions& options) {
    if (index + 1 >= params.size()) fatalError("vistrim: --protocol needs 15, 666 or 999");
    const std::string& value = params[index + 1];
    if (value != "15" && value != "666" && value != "999") fatalError("vistrim: invalid protocol " + value);
    options.targetProtocol = static_cast<uint32_t>(std::stoul(value));
    index += 2;
}

}  // namespace

int parseSwitches(const std::vector<std::string>& params, RunOptions& options) {
    options = RunOptions{};
    size_t index = 0;
    while (index < params.size() && !params[index].empty() && params[index][0] == '-') {
        if (params[index] == "--protocol") {
            readTargetProtocol(params, index, options);
            continue;
        }
        readSwitchParameter(params[index], options);
        ++index;
        if (options.showHelp || options.showVersion) return static_cast<int>(index + 1);
    }
    // Checked after the whole parse, so that a later -f can still mend an -f0.
    if (options.setFramerate && options.framerate == 0) fatalError("vistrim: invalid frame rate 0");
    return static_cast<int>(index + 1);
}

void writeUsage(TextOutput& out) {
    // The text may still be buffered on return; runBatch flushes it.
    for (const char* line : UsageLines) out.line(line);
}

void addDefaultExtension(std::string& name) {
    bool needsExtension = true;
    for (char c : name) {
        if (c == '.') {
            needsExtension = false;
        } else if (c == '\\' || c == '/') {
            // Each separator starts a new part, which cancels dots seen in folder names:
            // "runs.old/first" becomes "runs.old/first.dem", while "first.old" stays as it is.
            needsExtension = true;
        }
    }
    if (needsExtension) name += ".dem";
}

}  // namespace vistrim
