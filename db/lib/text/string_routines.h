// The engine's general helpers on UTF-8 strings: padding, cutting, searching, splitting, SQL quoting, 256-bit
// character sets, the character classes of identifiers and symbols, and the default text-index parameters.
//
// Positions are 1-based byte positions; counts are bytes. Where a count would cut a character, the cut moves back
// to the character boundary (a text is never split inside a UTF-8 sequence). None of these routines raises.
// Thread safety: pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvelle::rtl {
class StringList;
}

namespace orvelle::db {

// s preceded (resp. followed) by copies of `c` until it is `length` bytes long; a longer s is returned unchanged.
std::string PadStringLeft(std::string_view s, int length, char c);
std::string PadStringRight(std::string_view s, int length, char c);
// s repeated `count` times; empty for count <= 0.
std::string RepeatString(std::string_view s, int count);
// The first / last `count` bytes of s (all of s when it is shorter), cut at character boundaries.
std::string LeftString(std::string_view s, int count);
std::string RightString(std::string_view s, int count);
// `count` bytes from 1-based `position` (a position below 1 counts as 1); empty for a position beyond the end or a
// negative count. Both ends move back to character boundaries.
std::string SubString(std::string_view s, int position, int count);
// 1-based position of the first (resp. last) occurrence of `sub` in s; 0 when absent or sub is empty.
int StringPos(std::string_view sub, std::string_view s);
int LastStringPos(std::string_view sub, std::string_view s);
// token := the part of `text` before the first `separator`, text := the rest after it; without a separator
// token := text and text := empty. REQUIRES: separator is not empty.
void CutFirstToken(std::string& text, std::string_view separator, std::string& token);
// Clears `list` and adds the tokens of `text` (CutFirstToken until the text is empty): a trailing separator adds no
// empty item, adjacent separators add an empty item.
void SplitStringToList(std::string_view text, std::string_view separator, rtl::StringList& list);
// s without CR and LF bytes.
std::string RemoveLineBreaks(std::string_view s);
// s with each doubled quote collapsed to one, scanning from the end. With '"' only doubled double quotes collapse,
// with '\'' only doubled single quotes; any other quote_char collapses both kinds.
std::string UndoubleQuotes(char quote_char, std::string_view s);
// s as an SQL string literal: quotes doubled, control characters (< 32) written as +#<code> outside the quotes
// ("O'Neil\r\nx" gives 'O''Neil'+#13+#10+'x'; "" gives '').
std::string QuoteSQLString(std::string_view s);

// 256 bits; bit n stands for byte value n, stored as bit (n mod 32) of word n div 32.
struct TZODAVECharSet {
  std::array<uint32_t, 8> words{};

  bool Contains(uint8_t byte) const { return (words[byte >> 5] >> (byte & 31)) & 1u; }
  void Include(uint8_t byte) { words[byte >> 5] |= 1u << (byte & 31); }
  void Exclude(uint8_t byte) { words[byte >> 5] &= ~(1u << (byte & 31)); }
  friend bool operator==(const TZODAVECharSet&, const TZODAVECharSet&) = default;
};

// The set of the bytes of s.
TZODAVECharSet StringToCharSet(std::string_view s);
// The bytes 1..255 contained in `set`, in ascending order (byte 0 is never listed).
std::string CharSetToString(const TZODAVECharSet& set);

// Character classes of single bytes.
constexpr bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsIdentStartChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || (b >= 128 && b <= 254);
}
constexpr bool IsIdentChar(char c) { return IsIdentStartChar(c) || IsDigitChar(c); }
// Characters also allowed in parameter names.
constexpr bool IsExtraIdentChar(char c) { return c == '!' || c == '$' || c == '@'; }
constexpr bool IsSymbolChar(char c) {
  switch (c) {
    case '*': case '+': case ',': case '-': case '.': case '/': case ':': case ';':
    case '<': case '=': case '>': case '\\': case '`':
      return true;
    default:
      return false;
  }
}

// Default text-index parameters: the space characters (bytes 1..32 and every symbol character), the include
// characters (bytes 33..255 for which IsIdentChar holds) and the 22 default stop words, in their fixed order.
TZODAVECharSet DefaultTextIndexSpaceChars();
TZODAVECharSet DefaultTextIndexIncludeChars();
std::span<const std::string_view> DefaultTextIndexStopWords();

}  // namespace orvelle::db
