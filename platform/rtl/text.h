// Text helpers over UTF-8 strings: trimming, ASCII and locale-aware comparison, case mapping that keeps byte
// lengths, stepping through characters and cutting at character boundaries, replacing.
//
// All text is UTF-8 in std::string. A "character" is one well-formed UTF-8 sequence; a byte that does not start a
// well-formed sequence counts as one character of its own, so every function here accepts any byte string and never
// reads outside it.
//
// Thread safety: every function may be called from any thread. The locale-aware comparisons keep one ICU collator
// per thread and locale; the process collation locale is guarded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle::rtl {

// ---------------------------------------------------------------------------------------------------------------
// Trimming: removes the bytes <= 0x20 (spaces and every control character) at the ends. Bytes >= 0x80 (parts of
// UTF-8 sequences) are never removed.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
// TrimRight as a view into `s`, for a caller that copies the text anyway.
std::string_view TrimRightView(std::string_view s);

// ---------------------------------------------------------------------------------------------------------------
// ASCII comparison. Only 'A'..'Z' and 'a'..'z' fold; every other byte compares by its unsigned value. These are the
// comparisons for keywords, identifiers, file names and table names.

// -1, 0 or 1 as a sorts before, equal to or after b, without ASCII case. A prefix sorts first.
int CompareText(std::string_view a, std::string_view b);
// True when a and b are equal without ASCII case.
bool SameText(std::string_view a, std::string_view b);
// Byte-wise (ordinal) comparison: -1, 0 or 1.
int CompareStr(std::string_view a, std::string_view b);
// The text with 'a'..'z' mapped to 'A'..'Z' (resp. the reverse); every other byte unchanged.
std::string UpperCaseAscii(std::string_view s);
std::string LowerCaseAscii(std::string_view s);

// ---------------------------------------------------------------------------------------------------------------
// Characters of UTF-8 text.

// The number of bytes of the character that starts at byte `pos` of `text`: 1 to 4 for a well-formed sequence
// (shortest form, no surrogates, at most U+10FFFF), 1 for a byte that does not start one, 0 when pos >= size.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos);
// The byte position after the character at `pos` (pos + Utf8SequenceLength); text.size() at or past the end.
std::size_t NextChar(std::string_view text, std::size_t pos);
// The byte position where the character before `pos` starts; 0 when pos is 0. A byte that is not part of a
// well-formed sequence ending right before pos is a character of its own.
// REQUIRES: pos <= text.size().
std::size_t PrevChar(std::string_view text, std::size_t pos);
// The number of characters of the text.
std::size_t CharCount(std::string_view text);
// True when `pos` lies on a character boundary: 0, text.size(), or the start of a character when stepping from the
// beginning.
bool IsCharBoundary(std::string_view text, std::size_t pos);
// The longest prefix of `text` that has at most `max_bytes` bytes and ends on a character boundary. Never splits a
// sequence; a whole text that fits is returned unchanged.
std::string CutAtCharBoundary(std::string_view text, std::size_t max_bytes);
// The code point of the character at `pos`, or U+FFFD for a byte that does not start a well-formed sequence.
// REQUIRES: pos < text.size().
char32_t CodePointAt(std::string_view text, std::size_t pos);

// ---------------------------------------------------------------------------------------------------------------
// Lines.

// The position of the first CR or LF at or after `pos`, or text.size() when there is none: where the line that
// starts at `pos` ends. Looks at eight or sixteen bytes at a time.
std::size_t FindLineBreak(std::string_view text, std::size_t pos);
// The lines that end from `pos` on before the first `stop` byte (or the end of the text), a line ending at CR LF,
// LF or CR: their number, and where the line after the last of them starts (`pos` when none ends). Looks at
// sixteen bytes at a time where the processor allows.
// REQUIRES: `stop` is neither CR nor LF.
struct LineEnds {
  std::size_t count;      // Lines ended.
  std::size_t next_line;  // Start of the line after the last one ended.
};
LineEnds CountLineEndsBefore(std::string_view text, std::size_t pos, char stop);
// The position of the first byte from 0x80 on at or after `pos`, or text.size() when there is none: where the run
// of ASCII that starts at `pos` ends. Looks at eight or sixteen bytes at a time.
std::size_t FindNonAscii(std::string_view text, std::size_t pos);

// ---------------------------------------------------------------------------------------------------------------
// Locale-aware comparison (ICU collation) for what the user reads: sorted lists, display order, text indexes.
// The process collation locale comes from the environment (LC_ALL, LC_COLLATE, LANG) until SetCollationLocale sets
// it. Ill-formed UTF-8 compares as U+FFFD. The result is -1, 0 or 1.

// Sets the locale of the argument-less comparisons ("de_DE", "de-DE", "en_US", ""/"root" for the root order).
// An unknown name falls back to ICU's nearest locale, in the end the root order. Thread-safe.
void SetCollationLocale(std::string_view locale_name);
// The locale name in force (ICU form, e.g. "de_DE"; "" for the root order).
std::string CollationLocale();
// The locale the environment asks for: the first set of LC_ALL, LC_COLLATE and LANG without its encoding and
// modifier ("de_DE.UTF-8@euro" gives "de_DE"); "" for "C", "POSIX" or none. Reads the environment at each call.
std::string EnvironmentCollationLocale();

// With case: at equal letters and accents lower case sorts before upper case ("a" < "A" < "b").
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareStr(std::string_view a, std::string_view b, std::string_view locale_name);
// Without case (accents still count: "a" < "ä").
int AnsiCompareText(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b, std::string_view locale_name);
// AnsiCompareText(a, b) == 0.
bool AnsiSameText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b, std::string_view locale_name);
// AnsiCompareStr(a, b) == 0.
bool AnsiSameStr(std::string_view a, std::string_view b);

// ---------------------------------------------------------------------------------------------------------------
// Case mapping per character by the Unicode simple case mapping (no locale rules). A character whose mapped form
// would have another UTF-8 length stays as it is, as do ill-formed bytes: the result always has the byte length of
// the input, so byte positions found in the mapped text hold in the original. "ß" stays "ß".
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// ---------------------------------------------------------------------------------------------------------------
// Prefix and suffix tests. The Text forms compare without case (AnsiUpperCase of both sides), the Str forms
// byte-wise. An empty sub-text matches every text.
bool StartsText(std::string_view sub_text, std::string_view text);
bool EndsText(std::string_view sub_text, std::string_view text);
bool StartsStr(std::string_view sub_text, std::string_view text);
bool EndsStr(std::string_view sub_text, std::string_view text);
// True when `sub_text` occurs in `text` without case (AnsiUpperCase of both).
bool ContainsText(std::string_view text, std::string_view sub_text);

// ---------------------------------------------------------------------------------------------------------------
// Replacing.

// Flags of StringReplace; combine with |.
enum class ReplaceFlags : std::uint8_t {
  None = 0,
  ReplaceAll = 1,  // every occurrence, else only the first
  IgnoreCase = 2,  // find without case (AnsiUpperCase of both sides); the text between keeps its case
};
constexpr ReplaceFlags operator|(ReplaceFlags a, ReplaceFlags b) {
  return static_cast<ReplaceFlags>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool HasFlag(ReplaceFlags flags, ReplaceFlags flag) {
  return (static_cast<std::uint8_t>(flags) & static_cast<std::uint8_t>(flag)) != 0;
}

// `s` with the first (or every) occurrence of `old_pattern` replaced by `new_pattern`, searching left to right
// without overlap; matches start on character boundaries only. An empty old_pattern replaces nothing.
std::string StringReplace(std::string_view s, std::string_view old_pattern, std::string_view new_pattern,
                          ReplaceFlags flags = ReplaceFlags::None);

// ---------------------------------------------------------------------------------------------------------------
// Wrapping long lines.

// `line` broken into lines of at most `max_col` characters by inserting `break_str`:
// - A line breaks after one of the `break_chars` (ASCII bytes): the last one among its first max_col + 1
//   characters, so a line holds at most max_col characters besides a break character ending it. The break
//   character stays at the end of its line. A break character in the first place of a line does not count.
// - A line without such a break character is not cut: it ends after the first break character that follows.
// - An occurrence of `break_str` already in the text ends a line as it is.
// - Nothing breaks inside a quoted part: from a ' or " up to the same quote character again.
// - No break string is inserted when only break characters follow to the end or up to a `break_str`.
// A line of max_col characters or fewer comes back unchanged.
std::string WrapText(std::string_view line, std::string_view break_str, std::string_view break_chars, int max_col);
// WrapText with the break string CR LF and the break characters space, hyphen and tab.
std::string WrapText(std::string_view line, int max_col = 45);

}  // namespace orvelle::rtl
