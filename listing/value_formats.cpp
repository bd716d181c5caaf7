#include "listing/value_formats.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "common/floats.h"
#include "common/text_output.h"
#include "listing/name_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vistrim {

namespace {

// A finite float as mantissa times 2 to the exponent, and its sign bit.
struct Binary {
    uint32_t mantissa;
    int exponent;
    bool negative;
};

Binary decompose(float value) {
    uint32_t bits = floatBits(value);
    uint32_t biased = (bits >> 23) & 0xFF;
    uint32_t fraction = bits & 0x7FFFFF;
    bool negative = (bits >> 31) != 0;
    if (biased == 0) return {fraction, -149, negative};
    return {fraction | 0x800000, static_cast<int>(biased) - 150, negative};
}

enum class Rounding { HalfEven, HalfUp };

// A magnitude below 10^9 in fixed point: the integer part and the decimals as one
// number below the scale.
struct Fixed {
    uint32_t integer;
    uint64_t decimals;
};

// Rounds the exact magnitude (below 10^9) at the decimal that Scale, a power of ten,
// stands for. The product of the fraction's bits and Scale stays below half the range
// of Wide, so a shift as wide as Wide leaves less than half a unit.
template <uint64_t Scale, Rounding Mode>
Fixed toFixed(Binary value) {
    using Wide = std::conditional_t<(Scale < (uint64_t{1} << 39)), uint64_t, unsigned __int128>;
    constexpr unsigned WideBits = sizeof(Wide) * 8;
    if (value.exponent >= 0) return {value.mantissa << value.exponent, 0};
    unsigned shift = static_cast<unsigned>(-value.exponent);
    uint32_t integer = shift < 32 ? value.mantissa >> shift : 0;
    uint32_t rest = shift < 32 ? value.mantissa & ((1u << shift) - 1) : value.mantissa;
    if (shift >= WideBits) return {integer, 0};
    Wide product = static_cast<Wide>(rest) * Scale;
    uint64_t decimals = static_cast<uint64_t>(product >> shift);  // below Scale, as rest < 2^shift
    Wide remainder = product - (static_cast<Wide>(decimals) << shift);
    Wide half = static_cast<Wide>(1) << (shift - 1);
    bool up = remainder > half || (remainder == half && (Mode == Rounding::HalfUp || (decimals & 1) != 0));
    if (up && ++decimals == Scale) {
        ++integer;
        decimals = 0;
    }
    return {integer, decimals};
}

constexpr std::array<uint64_t, 14> makePowersOfTen() {
    std::array<uint64_t, 14> powers{};
    uint64_t power = 1;
    for (uint64_t& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}
constexpr std::array<uint64_t, 14> PowersOfTen = makePowersOfTen();

// Exactly nine digits of a value below 10^9, leading zeros included; returns the end.
char* writeNineDigits(char* out, uint32_t value) {
    out[0] = static_cast<char>('0' + value / 100000000);
    storeDigitBytes(out + 1, eightDigits(value % 100000000));
    return out + 9;
}

// Exactly count digits (at most nine) of a value below 10^count; nine bytes are written,
// and the end of the count is returned.
char* writeDigits(char* out, uint32_t value, int count) {
    writeNineDigits(out, static_cast<uint32_t>(value * PowersOfTen[9 - count]));
    return out + count;
}

int digitCount(uint32_t value) {
    int count = 1;
    while (count < 10 && value >= PowersOfTen[count]) ++count;
    return count;
}

char* writeUnsigned(char* out, uint32_t value) { return putNumber(out, value); }

size_t copyText(std::string_view text, char* out) {
    std::memcpy(out, text.data(), text.size());
    return text.size();
}

// Not-a-number, infinities, and magnitudes of 10^9 and more, which are whole numbers
// and are written with all their digits.
size_t writeOutOfRange(float value, char* out) {
    if (std::isnan(value)) return copyText(std::signbit(value) ? "-nan" : "nan", out);
    if (std::isinf(value)) return copyText(value < 0 ? "-inf" : "inf", out);
    int length = std::snprintf(out, FormatRoom, "%.0f", static_cast<double>(value));
    return length > 0 ? static_cast<size_t>(length) : 0;
}

constexpr float LargeMagnitude = 1e9f;  // exact in single precision

}  // namespace

size_t formatValue(float value, char* out) {
    if (!(std::fabs(value) < LargeMagnitude)) return writeOutOfRange(value, out);
    Binary binary = decompose(value);
    Fixed fixed = toFixed<1000000000, Rounding::HalfEven>(binary);
    char* at = out;
    if (binary.negative) *at++ = '-';
    at = writeUnsigned(at, fixed.integer);
    *at++ = '.';
    writeNineDigits(at, static_cast<uint32_t>(fixed.decimals));
    // The whole text is at least this long; what follows is dropped.
    return 10 + (value < 0 ? 1 : 0) + (std::fabs(value) < 1 ? 1 : 0);
}

size_t formatCamera(float value, char* out) {
    // Most view angles are zero; -0 comes out the same.
    if ((floatBits(value) << 1) == 0) return copyText("0.000000000", out);
    int scale = 0;
    if (value != 0 && std::fabs(static_cast<double>(value)) < 0.0001) {
        do {
            ++scale;
            value = static_cast<float>(static_cast<double>(value) * 10.0);
        } while (std::fabs(value) < 1);
    }
    if (!(std::fabs(value) < LargeMagnitude)) return writeOutOfRange(value, out);

    Binary binary = decompose(value);
    Fixed fixed = toFixed<10000000000000, Rounding::HalfEven>(binary);
    int sign = binary.negative ? 1 : 0;
    int length = 10 + (value < 0 ? 1 : 0) + (std::fabs(value) < 1 ? 1 : 0);
    // Decimals within the first length characters of the 13-decimal text (none when
    // they end at the point); the digit after them rounds half up.
    int kept = length - sign - digitCount(fixed.integer) - 1;
    if (kept < 0) kept = 0;
    uint64_t dropped = PowersOfTen[13 - kept];
    uint32_t decimals = static_cast<uint32_t>(fixed.decimals / dropped);
    if ((fixed.decimals / (dropped / 10)) % 10 >= 5 && ++decimals == PowersOfTen[kept]) {
        ++fixed.integer;
        decimals = 0;
    }

    char* at = out;
    if (sign != 0) *at++ = '-';
    at = writeUnsigned(at, fixed.integer);
    *at++ = '.';
    at = writeDigits(at, decimals, kept);
    if (at - out == 11 && std::memcmp(out, "-0.00000000", 11) == 0) at = out + copyText("0.000000000", out);
    if (scale != 0) {
        *at++ = 'e';
        *at++ = '-';
        if (scale < 10) *at++ = '0';
        at = writeUnsigned(at, static_cast<uint32_t>(scale));
    }
    return static_cast<size_t>(at - out);
}

size_t formatTime(float value, char* out) {
    if (std::isnan(value) || std::isinf(value)) return writeOutOfRange(value, out);
    if (value < 0) {
        out[0] = '-';
        return 1 + formatTime(-value, out + 1);
    }
    constexpr float HourLimit = 65536.0f * 3600.0f;
    if (value >= HourLimit) {
        int length = std::snprintf(out, FormatRoom - 1, "%.8fs", static_cast<double>(value));
        return length > 0 ? static_cast<size_t>(length) : 0;
    }

    // Each quotient is far from a whole number unless it is one, so double division
    // truncates as the exact quotient would.
    uint16_t hours = static_cast<uint16_t>(static_cast<double>(value) / 3600.0);
    float seconds = static_cast<float>(static_cast<double>(value) - hours * 3600.0);
    int32_t minutes = static_cast<int32_t>(static_cast<double>(seconds) / 60.0);
    seconds = static_cast<float>(static_cast<double>(seconds) - minutes * 60.0);

    char* at = out;
    if (hours != 0) {
        at = writeUnsigned(at, hours);
        *at++ = ':';
    }
    if (minutes != 0) {
        if (hours != 0 && minutes < 10) *at++ = '0';
        at = writeUnsigned(at, static_cast<uint32_t>(minutes));
        *at++ = ':';
    }
    Fixed fixed = toFixed<100000000, Rounding::HalfUp>(decompose(seconds));
    at = writeUnsigned(at, fixed.integer);
    *at++ = '.';
    at = writeDigits(at, static_cast<uint32_t>(fixed.decimals), 8);
    *at++ = hours != 0 ? 'h' : minutes != 0 ? 'm' : 's';
    return static_cast<size_t>(at - out);
}

std::string formatValue(float value) {
    char text[FormatRoom];
    return std::string(text, formatValue(value, text));
}

std::string formatCamera(float value) {
    char text[FormatRoom];
    return std::string(text, formatCamera(value, text));
}

std::string formatTime(float value) {
    char text[FormatRoom];
    return std::string(text, formatTime(value, text));
}

std::string fixedDecimals(double value, int decimals, int minWidth) {
    int length = std::snprintf(nullptr, 0, "%*.*f", minWidth, decimals, value);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, "%*.*f", minWidth, decimals, value);
    return text;
}

std::string fixedDecimals(long double value, int decimals, int minWidth) {
    int length = std::snprintf(nullptr, 0, "%*.*Lf", minWidth, decimals, value);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, "%*.*Lf", minWidth, decimals, value);
    return text;
}

namespace {

// Bytes that need no escape: from the space up, quote and backslash excepted.
bool plainByte(uint8_t byte) { return byte >= 32 && byte != '"' && byte != '\\'; }

// One high bit for each of the eight bytes of word that needs an escape. The lowest one
// marked is always right; above it a borrow may mark more, so only the first is used.
uint64_t escapeMarks(uint64_t word) {
    constexpr uint64_t Ones = 0x0101010101010101ull;
    constexpr uint64_t HighBits = 0x8080808080808080ull;
    auto zeroBytes = [](uint64_t x) { return (x - Ones) & ~x & HighBits; };
    uint64_t control = (word - 32 * Ones) & ~word & HighBits;
    return control | zeroBytes(word ^ ('"' * Ones)) | zeroBytes(word ^ ('\\' * Ones));
}

char* writeEscape(char* at, uint8_t byte) {
    at[0] = '\\';
    if (byte == '"' || byte == '\\') {
        at[1] = static_cast<char>(byte);
        return at + 2;
    }
    if (byte == '\n') {
        at[1] = 'n';
        return at + 2;
    }
    at[1] = '0';
    at[2] = static_cast<char>('0' + (byte >> 3));
    at[3] = static_cast<char>('0' + (byte & 7));
    return at + 4;
}

}  // namespace

void escapeText(TextOutput& out, const uint8_t* text, size_t length) {
    // Pieces small enough that four output bytes for each input byte fit the buffer.
    constexpr size_t Piece = 4096;
    while (length > 0) {
        const size_t piece = length < Piece ? length : Piece;
        char* const start = out.reserve(4 * piece);
        char* at = start;
        size_t i = 0;
#if defined(__SSE2__)
        // Sixteen bytes at a time are copied as they stand, up to the first that needs an escape:
        // a control byte, which a saturating subtraction of 31 takes to zero, a quote or a backslash.
        const __m128i below32 = _mm_set1_epi8(31);
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        while (i + 16 <= piece) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), chunk);
            const __m128i control = _mm_cmpeq_epi8(_mm_subs_epu8(chunk, below32), _mm_setzero_si128());
            const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash));
            const unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, special)));
            if (marks == 0) {
                at += 16;
                i += 16;
                continue;
            }
            const size_t plain = static_cast<size_t>(std::countr_zero(marks));
            at = writeEscape(at + plain, text[i + plain]);
            i += plain + 1;
        }
#endif
        if constexpr (std::endian::native == std::endian::little) {
            // Eight bytes at a time are copied as they stand, up to the first that needs an escape.
            while (i + 8 <= piece) {
                uint64_t word;
                std::memcpy(&word, text + i, 8);
                std::memcpy(at, &word, 8);
                uint64_t marks = escapeMarks(word);
                if (marks == 0) {
                    at += 8;
                    i += 8;
                    continue;
                }
                size_t plain = static_cast<size_t>(std::countr_zero(marks) / 8);
                at = writeEscape(at + plain, text[i + plain]);
                i += plain + 1;
            }
        }
        for (; i < piece; ++i) {
            uint8_t byte = text[i];
            if (plainByte(byte)) {
                *at++ = static_cast<char>(byte);
            } else {
                at = writeEscape(at, byte);
            }
        }
        out.commit(static_cast<size_t>(at - start));
        text += piece;
        length -= piece;
    }
}

void hexByte(uint8_t value, char* out) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    out[0] = Digits[value >> 4];
    out[1] = Digits[value & 15];
}

void writeNameList(TextOutput& out, std::string_view label, const uint8_t* list, NameTable& table,
                   unsigned storedBelow) {
    out.put(label);
    size_t column = 9;
    const char* name = reinterpret_cast<const char*>(list);
    for (unsigned number = 1; *name != '\0'; ++number) {
        std::string_view text(name);
        if (number < storedBelow) table.set(number, text);
        if (column + text.size() + 3 >= 80) {
            out.put(' ');
            out.lineEnd();
            out.put("  ");
            column = 2;
        }
        out.put(" \"");
        out.put(text);
        out.put('"');
        column += text.size() + 3;
        name += text.size() + 1;
    }
    out.put(';');
    out.lineEnd();
}

size_t formatBitList(std::string_view label, uint32_t set, int count, char* out) {
    if (set == 0) return 0;
    char* at = out;
    if (!label.empty()) std::memcpy(at, label.data(), label.size());
    at += label.size();
    at = putBitNumbers(at, set, count);
    std::memcpy(at, ";\r\n", 3);
    return static_cast<size_t>(at + 3 - out);
}

void writeBitList(TextOutput& out, std::string_view label, uint32_t set, int count) {
    char* at = out.reserve(bitListRoom(label, count));
    out.commit(formatBitList(label, set, count, at));
}

size_t formatModelComment(const NameTable& models, unsigned number, char* out) {
    // Beyond the table's size the name is empty.
    const NameTable::Entry* entry = number < models.size() ? &models.entries[number] : nullptr;
    const size_t length = entry != nullptr ? entry->length : 0;
    if (number == 0 || (length != 0 && entry->text[0] == '*')) {
        std::memcpy(out, ";\r\n", 3);
        return 3;
    }
    std::memcpy(out, "; // ", 5);
    // The whole text of the entry, a copy of fixed size, of which the line end keeps the name.
    if (entry != nullptr) std::memcpy(out + 5, entry->text, sizeof entry->text);
    std::memcpy(out + 5 + length, "\r\n", 2);
    return 7 + length;
}

void modelComment(TextOutput& out, const NameTable& models, unsigned number) {
    char* at = out.reserve(ModelCommentRoom);
    out.commit(formatModelComment(models, number, at));
}

}  // namespace vistrim
