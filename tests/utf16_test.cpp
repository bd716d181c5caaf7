// Names between the program's UTF-8 and the UTF-16 of Windows: every name that the system gives
// comes back to it as it was, lone surrogates included.
#include <gtest/gtest.h>

#include <string>

#include "common/utf16.h"

namespace vistrim {
namespace {

struct NameCase {
    std::string utf8;
    std::u16string utf16;
};

TEST(Utf16, NamesOfEveryScriptGoBothWays) {
    const NameCase cases[] = {
        {"", u""},
        {"run_1.dem", u"run_1.dem"},
        {"caf\xC3\xA9.dem", u"caf\u00E9.dem"},
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", u"\u65E5\u672C\u8A9E"},
        {"\xEF\xBD\x81\xEF\xBD\x82\xEF\xBD\x83", u"\uFF41\uFF42\uFF43"},
        // Beyond the first plane: one code point, a pair of surrogates.
        {"run_\xF0\x9F\x98\x80", u"run_\xD83D\xDE00"},
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        // A lone surrogate, which a name on Windows may hold, in the three bytes of its code point.
        {"a\xED\xA0\x80z", std::u16string{u'a', char16_t(0xD800), u'z'}},
        {"\xED\xBF\xBF", std::u16string{char16_t(0xDFFF)}},
        {"x\xED\xA0\xBD", std::u16string{u'x', char16_t(0xD83D)}},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf16Of(c.utf8), c.utf16);
        EXPECT_EQ(utf8Of(c.utf16), c.utf8);
    }
}

TEST(Utf16, ABytePastUtf8BecomesTheReplacementCharacter) {
    const std::u16string r(1, char16_t(0xFFFD));
    const NameCase cases[] = {
        {"\xFF", r},
        {"\x80x", r + u"x"},
        {"caf\xE9", u"caf" + r},                  // a Latin-1 byte
        {"\xC3x", r + u"x"},                      // a lead byte without its continuation
        {"\xE6\x97", r + r},                      // cut short at the end
        {"\xC0\xAF", r + r},                      // an overlong "/"
        {"\xE0\x80\xAF", r + r + r},              // another
        {"\xF4\x90\x80\x80", r + r + r + r},      // past U+10FFFF
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf16Of(c.utf8), c.utf16);
    }
}

TEST(Utf16, CodePointsCountAPairAsOne) {
    EXPECT_EQ(codePointsOf(u"a\u00E9\xD83D\xDE00"), (std::u32string{U'a', U'\u00E9', U'\U0001F600'}));
    EXPECT_EQ(codePointsOf(std::u16string{char16_t(0xDE00), char16_t(0xD83D)}),
              (std::u32string{char32_t(0xDE00), char32_t(0xD83D)}));
}

}  // namespace
}  // namespace vistrim
