/*
 * Translates the request and reply headers to and from their 27 bytes on the wire. Both kinds go
 * through the same offsets, so a change to one layout changes the other. The unpackers take the
 * bytes as they are and check nothing, so sizes and codes are still unverified when the caller
 * gets them.
 */
#include "db/engine/remote/message_header.h"

#include <algorithm>

#include "db/lib/base/little_endian.h"

namespace orvelle::db {

namespace {

// Offsets of the fields both headers share.
constexpr int32_t kTotalSizeAt = 16;
// An offset is the previous one plus the size of the field there: 16 + 4 = 20, 20 + 1 = 21, 21 + 2
// = 23, and 23 + 4 gives the header's 27.
constexpr int32_t kCompressionAt = 20;
constexpr int32_t kCodeAt = 21;
constexpr int32_t kParamSizeAt = 23;

// The fields are written one by one at byte offsets, not copied as a struct: a struct may hold
// padding, and offsets 21 and 23 are not aligned for their types.
void PackFields(const TZODAVESignatureBytes& signature, int32_t total, uint8_t compression, uint16_t code,
                int32_t param_size, uint8_t* bytes) noexcept {
  std::copy(signature.begin(), signature.end(), bytes);
  PutLittleEndian<int32_t>(bytes + kTotalSizeAt, total);
  bytes[kCompressionAt] = compression;
  PutLittleEndian<uint16_t>(bytes + kCodeAt, code);
  PutLittleEndian<int32_t>(bytes + kParamSizeAt, param_size);
}

TZODAVESignatureBytes SignatureAt(const uint8_t* bytes) noexcept {
  TZODAVESignatureBytes signature;
  std::copy(bytes, bytes + kSignatureSize, signature.begin());
  return signature;
}

}  // namespace

void PackRequestHeader(const TZODAVERequestHeader& header, uint8_t* bytes) noexcept {
  PackFields(header.RequestSignature, header.TotalRequestSize, header.RequestCompression, header.RequestCode,
             header.RequestParamSize, bytes);
}

TZODAVERequestHeader UnpackRequestHeader(const uint8_t* bytes) noexcept {
  return {.RequestSignature = SignatureAt(bytes),
          .TotalRequestSize = GetLittleEndian<int32_t>(bytes + kTotalSizeAt),
          .RequestCompression = bytes[kCompressionAt],
          .RequestCode = GetLittleEndian<uint16_t>(bytes + kCodeAt),
          .RequestParamSize = GetLittleEndian<int32_t>(bytes + kParamSizeAt)};
}

void PackReplyHeader(const TZODAVEReplyHeader& header, uint8_t* bytes) noexcept {
  PackFields(header.ReplySignature, header.TotalReplySize, header.ReplyCompression, header.ResultCode,
             header.ResultSize, bytes);
}

TZODAVEReplyHeader UnpackReplyHeader(const uint8_t* bytes) noexcept {
  return {.ReplySignature = SignatureAt(bytes),
          .TotalReplySize = GetLittleEndian<int32_t>(bytes + kTotalSizeAt),
          .ReplyCompression = bytes[kCompressionAt],
          .ResultCode = GetLittleEndian<uint16_t>(bytes + kCodeAt),
          .ResultSize = GetLittleEndian<int32_t>(bytes + kParamSizeAt)};
}

}  // namespace orvelle::db
