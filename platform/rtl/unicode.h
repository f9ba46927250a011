// Conversions between UTF-8 and the other Unicode encoding forms, validation and NFC normalisation.
//
// Input may be ill-formed: each maximal ill-formed part (the W3C/Unicode "maximal subpart" rule, as Python's
// "replace" error handler applies it) becomes U+FFFD in the output; nothing reads outside its input. Lone surrogates
// in UTF-16 and values above U+10FFFF or in the surrogate range in UTF-32 also become U+FFFD.
//
// Thread safety: all functions are free of shared state apart from ICU's immutable normalisation data.
#pragma once

#include <cstddef>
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

// ---------------------------------------------------------------------------------------------------------------
// Byte forms, as files and documents store UTF-16 and UTF-32: every code unit written with the given byte order.

enum class ByteOrder {
  LittleEndian,  // low byte first (the Windows "Unicode" files)
  BigEndian,     // high byte first
};

// The UTF-16 bytes of `text` (two per code unit; a supplementary character as its surrogate pair). No BOM is added.
std::string Utf8ToUtf16Bytes(std::string_view text, ByteOrder order);
// The UTF-8 text of UTF-16 bytes. A BOM is not removed; a trailing odd byte becomes U+FFFD.
std::string Utf16BytesToUtf8(std::string_view bytes, ByteOrder order);
// The UTF-32 bytes of `text` (four per code point). No BOM is added.
std::string Utf8ToUtf32Bytes(std::string_view text, ByteOrder order);
// The UTF-8 text of UTF-32 bytes. A BOM is not removed; 1 to 3 trailing bytes become one U+FFFD.
std::string Utf32BytesToUtf8(std::string_view bytes, ByteOrder order);

// The encodings a byte-order mark tells apart.
enum class BomEncoding {
  None,     // no byte-order mark
  Utf8,     // EF BB BF
  Utf16Le,  // FF FE (not followed by 00 00)
  Utf16Be,  // FE FF
  Utf32Le,  // FF FE 00 00
  Utf32Be,  // 00 00 FE FF
};

// The byte-order mark at the start of `bytes` and its length in bytes (0 for None).
BomEncoding DetectBom(std::string_view bytes, std::size_t* bom_length = nullptr);

// The text of a file's bytes: a UTF-8, UTF-16 or UTF-32 byte-order mark selects the decoding and is removed;
// without one the bytes are read as UTF-8. Ill-formed parts become U+FFFD.
std::string DecodeTextWithBom(std::string_view bytes);

// `text` in Unicode normalisation form C (composed: "a" + U+0308 becomes "ä"). Ill-formed parts become U+FFFD first.
std::string NormalizeNfc(std::string_view text);

}  // namespace orvelle::rtl
