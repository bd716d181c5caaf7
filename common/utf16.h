// Names as the program holds them, in UTF-8, and as Windows takes and gives them, in UTF-16.
// A name that the system gives may hold a lone surrogate, which no UTF-8 text can hold; it is
// kept in the three bytes that UTF-8 would give its code point (as WTF-8 does), so that every
// name goes back to the system as it came. Plain text work, built and tested on every system.
#pragma once

#include <string>
#include <string_view>

namespace vistrim {

// A byte that begins no well-formed sequence becomes U+FFFD; no name the system gave holds one.
std::u16string utf16Of(std::string_view utf8);
std::string utf8Of(std::u16string_view utf16);
// The code points of UTF-16 text: a surrogate pair is one, a lone surrogate stands for itself.
std::u32string codePointsOf(std::u16string_view utf16);

}  // namespace vistrim
