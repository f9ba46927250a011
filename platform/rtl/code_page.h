// The single-byte code pages that files and messages for other programs use: Windows-1252 (the German "ANSI" code
// page), CP850 (the German "OEM" code page) and Mac Roman (the "Macintosh" code page).
//
// Each code page maps its 256 byte values onto Unicode by a fixed table of this library (code_page_tables.cpp).
// Windows-1252 leaves five bytes undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D): they decode to the C1 control
// characters of the same value (U+0081 ...), as the Windows conversion does, and those five control characters
// encode back to their byte, so every byte string survives a decode and encode unchanged. Mac Roman is the current
// Apple table: 0xDB is the euro sign (the old currency sign U+00A4 has no byte), 0xF0 the Apple logo U+F8FF.
//
// Thread safety: all functions are pure.
#pragma once

#include <string>
#include <string_view>

namespace orvelle::rtl {

enum class CodePage {
  Windows1252,  // Western European "ANSI"
  Cp850,        // Western European "OEM" (DOS)
  MacRoman,     // Western European Macintosh
};

// The byte that stands in for a character the code page lacks.
inline constexpr char kCodePageReplacement = '?';

// What EncodeCodePage does with a character that the code page lacks but that carries accents: a character whose
// canonical decomposition is a base character followed by non-spacing marks (Unicode category Mn), such as "ő"
// (o + double acute) or "q" + COMBINING ACUTE ACCENT. Since the text is normalised to NFC first, precomposed and
// decomposed input are treated alike.
enum class NonSpacingMarks {
  Replace,  // the character becomes "?" like any other the code page lacks; a left-over mark becomes "?"
  Discard,  // the marks are dropped one by one from the end until the rest composes to a character the code page
            // holds ("ǖ" gives "ü", "ő" gives "o"); a left-over mark is dropped (the Windows conversion flags
            // WC_COMPOSITECHECK with WC_DISCARDNS)
};

// `utf8` in the code page: normalised to NFC first, then each character mapped to its byte; a character the code page
// lacks (and each ill-formed UTF-8 part) becomes one "?", one with accents as `marks` says.
std::string EncodeCodePage(std::string_view utf8, CodePage cp, NonSpacingMarks marks = NonSpacingMarks::Replace);
// EncodeCodePage(utf8, cp, marks) appended to `out`.
void AppendCodePage(std::string& out, std::string_view utf8, CodePage cp,
                    NonSpacingMarks marks = NonSpacingMarks::Replace);
// `bytes` of the code page as UTF-8. Every byte has a mapping, so nothing is lost.
std::string DecodeCodePage(std::string_view bytes, CodePage cp);

// The Unicode character of one byte of the code page.
char32_t CodePageToUnicode(unsigned char byte, CodePage cp);
// True and the byte when the code page holds `code_point`; false otherwise.
bool UnicodeToCodePage(char32_t code_point, CodePage cp, unsigned char& byte);

}  // namespace orvelle::rtl
