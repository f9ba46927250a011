// Text helpers of the export engine over UTF-8 text. Lengths, positions and padding count characters (code
// points), never bytes, so a cell of "Müller" is six characters wide in every output encoding.
//
// Thread safety: all functions are pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvelle::tabula {

// The number of characters of `s`.
std::size_t CharLength(std::string_view s);
// The first `count` characters of `s` (all of it when shorter).
std::string LeftChars(std::string_view s, std::size_t count);
// The UTF-8 form of one character; "" for code 0.
std::string CharText(char32_t ch);
// The first character of `s` as a code point; 0 for the empty text.
char32_t FirstChar(std::string_view s);

// Fill on the left (right-aligned cell): a longer `s` is cut to its first `count` characters, a shorter one gets
// copies of `ch` before it. A count <= 0 gives "".
std::string PadL(std::string_view s, char32_t ch, int count);
// Fill on the right (left-aligned cell); cutting as PadL.
std::string PadR(std::string_view s, char32_t ch, int count);
// Centre: the surplus split with the odd character on the right ("ab" in 5 is " ab  "); cutting as PadL.
std::string PadC(std::string_view s, char32_t ch, int count);

// `s` between two `quote` characters, every `quote` inside doubled: O'Neil with "'" gives 'O''Neil'.
std::string WideTextQuote(std::string_view s, char32_t quote);
// Appends WideTextQuote(s, quote) to `out` without an intermediate text.
void AppendQuoted(std::string& out, std::string_view s, char32_t quote);
// 1-based character position of the first occurrence of `sub` in `s` (byte-exact match); 0 when either is empty
// or `sub` does not occur.
std::size_t WideTextPos(std::string_view sub, std::string_view s);
// `s` without `count` characters from the 1-based character position `index`.
std::string WideTextDelete(std::string_view s, std::size_t index, std::size_t count);
// The platform's locale-aware comparison (ICU collation) with and without case: -1, 0, 1.
int WideTextCompare(std::string_view a, std::string_view b);
int WideTextCompareNoCase(std::string_view a, std::string_view b);
// Upper case per character (lengths kept).
std::string WideTextUpper(std::string_view s);

}  // namespace orvelle::tabula
