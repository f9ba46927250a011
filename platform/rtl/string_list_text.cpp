/*
 * Converts between text file bytes and the text a StringList holds, detecting the encoding when
 * decoding and following the caller's choice when encoding.
 */
#include "platform/rtl/string_list_text.h"

#include "platform/rtl/code_page.h"
#include "platform/rtl/unicode.h"

namespace orvelle::rtl {

std::string DecodeTextFile(std::string_view bytes) {
  if (DetectBom(bytes) != BomEncoding::None) return DecodeTextWithBom(bytes);
  // Tested before the Windows-1252 fallback: "caf" followed by a lone byte E9 is not valid UTF-8
  // and becomes "café".
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return DecodeCodePage(bytes, CodePage::Windows1252);
}

std::string EncodeTextFile(std::string_view text, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return std::string(text);
    case TextEncoding::Utf8Bom:
      return "\xEF\xBB\xBF" + std::string(text);
    case TextEncoding::Utf16LeBom:
      return "\xFF\xFE" + Utf8ToUtf16Bytes(text, ByteOrder::LittleEndian);
    case TextEncoding::Windows1252:
      return EncodeCodePage(text, CodePage::Windows1252);
  }
  // Reached only by a value outside the enumerators.
  return std::string(text);
}

}  // namespace orvelle::rtl
