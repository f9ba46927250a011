// TTabulaWriter: writes an export's texts to its output stream in the exporter's encoding, and the BOM.
//
// Encodings (TTabulaCharsetType) and the bytes of a text:
//   ectLocalANSI  Windows-1252      ectLocalOEM  CP850      ectLocalMAC  Mac Roman
//                 (text normalised to NFC, accents the code page lacks dropped where the base letter fits,
//                 any other character it lacks written as "?"), no BOM
//   ectUTF8       the UTF-8 bytes as they are                                      BOM EF BB BF
//   ectUTF16      UTF-16 code units, low byte first (a character above U+FFFF as its surrogate pair)  BOM FF FE
//   ectUTF32      one 4-byte code point each, low byte first                       BOM FF FE 00 00
// Ill-formed UTF-8 in a text becomes U+FFFD in UTF-16 and UTF-32 and "?" in the code pages. Lines end in CR LF,
// encoded like the text. Each Write converts one text and writes it with one stream write; nothing is buffered
// (the converted bytes go through one scratch text the writer keeps, so a write allocates nothing once it has grown).
//
// Thread safety: used by the thread that runs the export.
#pragma once

#include <string>
#include <string_view>

#include "export/tabula_types.h"

namespace orvelle::rtl {
class Stream;
}

namespace orvelle::tabula {

// The bytes of `text` in `charset`.
std::string EncodeText(std::string_view text, TTabulaCharsetType charset);
// EncodeText(text, charset) appended to `out`.
void AppendEncodedText(std::string& out, std::string_view text, TTabulaCharsetType charset);
// Writes EncodeText(text, charset) to `stream` in one write (nothing for an empty text); stream errors propagate.
void WriteEncoded(rtl::Stream& stream, std::string_view text, TTabulaCharsetType charset);
// The BOM of `charset` ("" for the code pages).
std::string BomOf(TTabulaCharsetType charset);

class TTabulaWriter {
 public:
  // Both borrowed; `owner` may be null (then nothing is written). Nothing is written here.
  TTabulaWriter(TTabula* owner, rtl::Stream* stream) : owner_(owner), stream_(stream) {}
  TTabulaWriter(const TTabulaWriter&) = delete;
  TTabulaWriter& operator=(const TTabulaWriter&) = delete;
  virtual ~TTabulaWriter() = default;

  // Writes `text` in the owner's CharsetType; nothing without owner.
  virtual void WriteBuffer(std::string_view text);
  void Write(std::string_view text) { WriteBuffer(text); }
  // `text` and CR LF, written as one piece.
  void WriteLn(std::string_view text);
  void EmptyLine() { WriteLn({}); }
  // `count` copies of `ch` and CR LF (CR LF alone for count <= 0).
  void CharLine(char32_t ch, int count);
  // The BOM of the owner's CharsetType, unconverted; nothing for the code pages or without owner.
  void WriteBOM();
  // "Left alignment", "Center alignment", "Right alignment".
  static std::string AlignToStr(TTabulaColAlign value);

  rtl::Stream* Stream() const { return stream_; }
  TTabula* Owner() const { return owner_; }

 protected:
  // Writes `text` in `charset` to the stream in one write (nothing for an empty text or without stream).
  void WriteIn(std::string_view text, TTabulaCharsetType charset);

 private:
  TTabula* owner_;        // Borrowed: the exporter whose encoding applies.
  rtl::Stream* stream_;   // Borrowed: the output.
  std::string encoded_;   // The bytes of the last text converted (kept for its capacity).
};

}  // namespace orvelle::tabula
