// Conversions between UTF-8 and the other Unicode encoding forms, validation and NFC normalisation.
//
// Input may be ill-formed: each maximal ill-formed part (the W3C/Unicode "maximal subpart" rule, as Python's
// "replace" error handler applies it) becomes U+FFFD in the output; nothing reads outside its input. Lone surrogates
// in UTF-16 and values above U+10FFFF or in the surrogate range in UTF-32 also become U+FFFD.
//
// Thread safety: all functions are free of shared state apart from ICU's immutable normalisation data.
#pragma once

#include <string>
#include <string_view>

namespace orvelle::rtl {

// True when `text` is well-formed UTF-8 (shortest forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);
// `text` with every ill-formed part replaced by U+FFFD ("\xEF\xBF\xBD"); well-formed text comes back unchanged.
std::string SanitizeUtf8(std::string_view text);

// UTF-8 <-> UTF-16 (native byte order in char16_t units, no byte-order mark added or removed).
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 <-> UTF-32 (one char32_t per code point, no byte-order mark added or removed).
std::u32string Utf8ToUtf32(std::string_view text);
std::string Utf32ToUtf8(std::u32string_view text);

// Appends the UTF-8 form of `code_point` to `out`; a surrogate or a value above U+10FFFF appends U+FFFD.
void AppendUtf8(std::string& out, char32_t code_point);

// `text` in Unicode normalisation form C (composed: "a" + U+0308 becomes "ä"). Ill-formed parts become U+FFFD first.
std::string NormalizeNfc(std::string_view text);

}  // namespace orvelle::rtl
