/*
 * Moves bytes between a value's memory stream and other streams, files, strings and Base64 text.
 * The file functions open the file and delegate to the stream functions, which put the position of
 * the stream they read from back even when copying fails.
 */
#include "ebay/runtime/xwsdl_stream.h"

#include "platform/rtl/base64.h"

namespace orvelle::ebay {

constinit const XWSDLClassInfo TXWSDLStream::kClassInfo{
    {"TXWSDLStream", &TXWSDLType::kClassInfo, nullptr, &TXWSDLStream::kClassInfo}};
constinit const XWSDLClassInfo TXWSDLBase64Binary::kClassInfo{
    {"TXWSDLBase64Binary", &TXWSDLStream::kClassInfo, nullptr, &TXWSDLBase64Binary::kClassInfo}};

void TXWSDLStream::Clear() {
  TXWSDLType::Clear();
  stream_.Clear();
  file_name_.clear();
}

bool TXWSDLStream::IsNull() const { return stream_.Size() == 0; }

void TXWSDLStream::LoadBinaryFromStream(rtl::Stream& source, std::int64_t size) {
  const std::int64_t position = source.Position();
  // The old bytes go before the copy starts, so a failed load does not bring them back.
  stream_.Clear();
  try {
    stream_.CopyFrom(source, size);
  } catch (...) {
    source.SetPosition(position);
    throw;
  }
  source.SetPosition(position);
  file_name_.clear();
}

void TXWSDLStream::SaveBinaryToStream(rtl::Stream& target, std::int64_t size) {
  const std::int64_t position = stream_.Position();
  try {
    target.CopyFrom(stream_, size);
  } catch (...) {
    stream_.SetPosition(position);
    throw;
  }
  stream_.SetPosition(position);
}

void TXWSDLStream::LoadBinaryFromFile(const std::string& path) {
  rtl::FileStream file(path, rtl::FileMode::OpenRead);
  // Size 0 asks for the whole file.
  LoadBinaryFromStream(file, 0);
  // Set last, because LoadBinaryFromStream empties the name.
  file_name_ = path;
}

void TXWSDLStream::SaveBinaryToFile(const std::string& path) {
  rtl::FileStream file(path, rtl::FileMode::Create);
  SaveBinaryToStream(file, 0);
}

// Unlike a load from a stream, this leaves the file name as it was.
void TXWSDLStream::LoadFromString(std::string_view content) {
  stream_.Clear();
  stream_.WriteBytes(content);
}

std::string TXWSDLBase64Binary::W3CStringValue() const {
  if (IsNull()) RaiseNull();
  rtl::MemoryStream& bytes = Value();
  bytes.SetPosition(0);
  return encode_ ? rtl::Base64EncodeLines(bytes.Bytes()) : std::string(bytes.Bytes());
}

void TXWSDLBase64Binary::SetW3CStringValue(std::string_view value) {
  rtl::MemoryStream& bytes = Value();
  bytes.Clear();
  // On failed decoding nothing is written, and the stream cleared above makes the value null.
  if (std::optional<std::string> decoded = rtl::TryBase64Decode(value)) bytes.WriteBytes(*decoded);
  bytes.SetPosition(0);
}

}  // namespace orvelle::ebay
