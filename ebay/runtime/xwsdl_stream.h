// TXWSDLStream and TXWSDLBase64Binary: schema values that hold bytes.
//
// A stream value keeps its bytes in an owned memory stream and is null exactly while that stream is empty. Its W3C
// text is computed from the bytes: TXWSDLBase64Binary writes them as Base64 in lines of 64 characters joined by
// CR LF (or, with Encode false, as the text the bytes spell), and reads Base64 back into them.
//
// Thread safety: a value is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ebay/runtime/xwsdl_types.h"
#include "platform/rtl/streams.h"

namespace orvelle::ebay {

class TXWSDLStream : public TXWSDLType {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLStream(const XWSDLClassInfo& info) : TXWSDLType(info) {}

  std::string W3CStringValue() const override = 0;
  void SetW3CStringValue(std::string_view value) override = 0;
  // The encoding name of the W3C text ("base64").
  virtual std::string Encoding() const = 0;

  // Empties the stream and the file name; MimeType and Xmlns stay.
  void Clear() override;
  // True while the stream is empty.
  bool IsNull() const override;

  // Replaces the bytes with `size` bytes of `source` from its current position (size 0: the whole of `source` from
  // its start) and puts `source` back to its position; FileName := empty. The value's stream is left after the
  // copied bytes. Raises rtl::EReadError when `source` holds fewer bytes.
  virtual void LoadBinaryFromStream(rtl::Stream& source, std::int64_t size);
  // Copies `size` bytes of the value's stream from its position to `target` (size 0: all bytes from the start),
  // then restores the value stream's position.
  virtual void SaveBinaryToStream(rtl::Stream& target, std::int64_t size);
  // Loads the whole file; FileName := path. Raises rtl::EFOpenError when the file cannot be opened.
  virtual void LoadBinaryFromFile(const std::string& path);
  // Creates (or truncates) the file and writes all bytes to it. Raises rtl::EFCreateError / rtl::EWriteError.
  virtual void SaveBinaryToFile(const std::string& path);
  // Replaces the bytes with the UTF-8 bytes of `content`.
  virtual void LoadFromString(std::string_view content);

  // The bytes (owned by the value).
  rtl::MemoryStream& Value() const { return stream_; }
  const std::string& MimeType() const { return mime_type_; }
  void SetMimeType(std::string_view mime_type) { mime_type_.assign(mime_type); }
  // The file the bytes were last loaded from.
  const std::string& FileName() const { return file_name_; }
  void SetFileName(std::string_view file_name) { file_name_.assign(file_name); }

 private:
  // The bytes. Mutable: reading the W3C text rewinds it, which does not change the value.
  mutable rtl::MemoryStream stream_;
  std::string mime_type_;   // Empty after construction.
  std::string file_name_;   // See FileName().
};

class TXWSDLBase64Binary : public TXWSDLStream {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLBase64Binary(const XWSDLClassInfo& info) : TXWSDLStream(info) {}

  // Raises the null error when the stream is empty; else rewinds it and returns the Base64 lines of all bytes when
  // Encode is true, or the bytes as text when false. The stream is left at position 0.
  std::string W3CStringValue() const override;
  // Replaces the bytes with those decoded from the Base64 text (line breaks and blanks are skipped), position 0.
  // A text that is not Base64 leaves the stream empty (the value null). FileName stays.
  void SetW3CStringValue(std::string_view value) override;
  std::string Encoding() const override { return "base64"; }

  // True (the default) when the W3C text is the Base64 encoding of the bytes.
  bool Encode() const { return encode_; }
  void SetEncode(bool encode) { encode_ = encode; }

 private:
  bool encode_ = true;  // See Encode().
};

}  // namespace orvelle::ebay
