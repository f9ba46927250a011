#include "export/tabula_writer.h"

#include "export/tabula.h"
#include "export/wide_text.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/unicode.h"

namespace orvelle::tabula {

std::string EncodeText(std::string_view text, TTabulaCharsetType charset) {
  switch (charset) {
    case ectLocalANSI:
      return rtl::EncodeCodePage(text, rtl::CodePage::Windows1252, rtl::NonSpacingMarks::Discard);
    case ectLocalOEM:
      return rtl::EncodeCodePage(text, rtl::CodePage::Cp850, rtl::NonSpacingMarks::Discard);
    case ectLocalMAC:
      return rtl::EncodeCodePage(text, rtl::CodePage::MacRoman, rtl::NonSpacingMarks::Discard);
    case ectUTF8:
      return std::string(text);
    case ectUTF16:
      return rtl::Utf8ToUtf16Bytes(text, rtl::ByteOrder::LittleEndian);
    case ectUTF32:
      return rtl::Utf8ToUtf32Bytes(text, rtl::ByteOrder::LittleEndian);
  }
  return {};
}

void WriteEncoded(rtl::Stream& stream, std::string_view text, TTabulaCharsetType charset) {
  if (text.empty()) return;
  if (charset == ectUTF8) {
    stream.WriteBytes(text);
    return;
  }
  const std::string bytes = EncodeText(text, charset);
  stream.WriteBytes(bytes);
}

std::string BomOf(TTabulaCharsetType charset) {
  switch (charset) {
    case ectUTF8: return "\xEF\xBB\xBF";
    case ectUTF16: return std::string("\xFF\xFE", 2);
    case ectUTF32: return std::string("\xFF\xFE\x00\x00", 4);
    default: return {};
  }
}

void TTabulaWriter::WriteBuffer(std::string_view text) {
  if (owner_ == nullptr || stream_ == nullptr) return;
  WriteEncoded(*stream_, text, owner_->CharsetType());
}

void TTabulaWriter::WriteLn(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text);
  line += "\r\n";
  Write(line);
}

void TTabulaWriter::CharLine(char32_t ch, int count) {
  std::string line;
  const std::string one = CharText(ch);
  for (int i = 0; i < count; ++i) line += one;
  WriteLn(line);
}

void TTabulaWriter::WriteBOM() {
  if (owner_ == nullptr || stream_ == nullptr) return;
  const std::string bom = BomOf(owner_->CharsetType());
  if (!bom.empty()) stream_->WriteBytes(bom);
}

std::string TTabulaWriter::AlignToStr(TTabulaColAlign value) {
  switch (value) {
    case ecaLeft: return "Left alignment";
    case ecaCenter: return "Center alignment";
    case ecaRight: return "Right alignment";
  }
  return "Unknown alignment";
}

}  // namespace orvelle::tabula
