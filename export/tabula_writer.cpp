/*
 * Turns UTF-8 text into the bytes of the chosen encoding and passes them to a stream. Write,
 * WriteLn and CharLine all end in the virtual WriteBuffer, which takes the owner's charset and
 * hands over to WriteIn, so an override of WriteBuffer sees all of their text. WriteBOM goes to
 * the stream directly and has to be called before the first text.
 */
#include "export/tabula_writer.h"

#include "export/tabula.h"
#include "export/wide_text.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/unicode.h"

namespace orvelle::tabula {

std::string EncodeText(std::string_view text, TTabulaCharsetType charset) {
  std::string out;
  AppendEncodedText(out, text, charset);
  return out;
}

// Appends without clearing `out`, which lets WriteIn reuse one string. A value outside the
// enumeration adds nothing.
void AppendEncodedText(std::string& out, std::string_view text, TTabulaCharsetType charset) {
  switch (charset) {
    case ectLocalANSI:
      rtl::AppendCodePage(out, text, rtl::CodePage::Windows1252, rtl::NonSpacingMarks::Discard);
      return;
    case ectLocalOEM:
      rtl::AppendCodePage(out, text, rtl::CodePage::Cp850, rtl::NonSpacingMarks::Discard);
      return;
    case ectLocalMAC:
      rtl::AppendCodePage(out, text, rtl::CodePage::MacRoman, rtl::NonSpacingMarks::Discard);
      return;
    case ectUTF8:
      out.append(text);
      return;
    case ectUTF16:
      out += rtl::Utf8ToUtf16Bytes(text, rtl::ByteOrder::LittleEndian);
      return;
    case ectUTF32:
      out += rtl::Utf8ToUtf32Bytes(text, rtl::ByteOrder::LittleEndian);
      return;
  }
}

void WriteEncoded(rtl::Stream& stream, std::string_view text, TTabulaCharsetType charset) {
  if (text.empty()) return;
  // UTF-8 needs no conversion, so the caller's bytes are written without a copy.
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
    // The length is needed because of the zero bytes: read as a C string, this would end after FF
    // FE and equal the UTF-16 BOM.
    case ectUTF32: return std::string("\xFF\xFE\x00\x00", 4);
    default: return {};
  }
}

void TTabulaWriter::WriteBuffer(std::string_view text) {
  if (owner_ == nullptr) return;
  WriteIn(text, owner_->CharsetType());
}

void TTabulaWriter::WriteIn(std::string_view text, TTabulaCharsetType charset) {
  if (stream_ == nullptr || text.empty()) return;
  if (charset == ectUTF8) {
    stream_->WriteBytes(text);
    return;
  }
  // clear() drops the previous text, which would otherwise be written again.
  encoded_.clear();
  AppendEncodedText(encoded_, text, charset);
  stream_->WriteBytes(encoded_);
}

void TTabulaWriter::WriteLn(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text);
  // Added before the conversion, so the line end is encoded too: in UTF-16 it takes four bytes, 0D
  // 00 0A 00.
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
  // Bypasses WriteBuffer, which would convert the BOM's bytes as if they were text.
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
