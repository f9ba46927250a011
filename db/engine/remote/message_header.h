// The two headers of the client/server messages and the size rules of a whole message.
//
// A message is a 27-byte header, then its parameter area, then padding up to a multiple of 8 bytes. Requests carry
// TZODAVERequestHeader, replies TZODAVEReplyHeader; both have one layout, little-endian and packed:
//
//   offset  size  request field         reply field        meaning
//   0       16    RequestSignature      ReplySignature     MD5 digest of the sender's engine signature
//   16      4     TotalRequestSize      TotalReplySize     int32: the whole message, header and padding included
//   20      1     RequestCompression    ReplyCompression   compression byte (compression_byte.h)
//   21      2     RequestCode           ResultCode         uint16: request code / 0, an error code or 11284
//   23      4     RequestParamSize      ResultSize         int32: the parameter area as sent (compressed or not)
//   27      ...   parameters: each an int32 length n, then n bytes
//   ...           padding up to TotalSize (its bytes mean nothing)
//
// Signature and total size (bytes 0 to 19) always travel in clear, so a receiver can frame a message before it
// deciphers it; an enciphered message is enciphered from byte 20 over whole 8-byte blocks, which leaves its last 4
// bytes plain (the total is a multiple of 8, so the range from byte 20 is 4 bytes longer than a multiple of 8).
//
// Pure data and functions; nothing here raises.
#pragma once

#include <array>
#include <cstdint>

namespace orvelle::db {

// The size of either header.
inline constexpr int32_t kMessageHeaderSize = 27;
// Every message's total size is a multiple of this.
inline constexpr int32_t kMessageAlignment = 8;
// The first byte that an enciphered message enciphers.
inline constexpr int32_t kEncipheredFrom = 20;
// The bytes a receiver reads before it knows the total: the signature and the total size.
inline constexpr int32_t kFramePrefixSize = 20;
// The smallest message: a header without parameters, padded (27 rounded up to 32).
inline constexpr int32_t kMinMessageSize = 32;
// The signature digest's size.
inline constexpr int32_t kSignatureSize = 16;
// The largest chunk one socket call moves, and the step in which message buffers grow.
inline constexpr int32_t kMessageChunkSize = 65536;

using TZODAVESignatureBytes = std::array<uint8_t, kSignatureSize>;

struct TZODAVERequestHeader {
  TZODAVESignatureBytes RequestSignature{};
  int32_t TotalRequestSize = 0;
  uint8_t RequestCompression = 0;
  uint16_t RequestCode = 0;
  int32_t RequestParamSize = 0;
};

struct TZODAVEReplyHeader {
  TZODAVESignatureBytes ReplySignature{};
  int32_t TotalReplySize = 0;
  uint8_t ReplyCompression = 0;
  uint16_t ResultCode = 0;
  int32_t ResultSize = 0;
};

// Write / read a header at `bytes`. REQUIRES: bytes addresses kMessageHeaderSize bytes.
void PackRequestHeader(const TZODAVERequestHeader& header, uint8_t* bytes) noexcept;
TZODAVERequestHeader UnpackRequestHeader(const uint8_t* bytes) noexcept;
void PackReplyHeader(const TZODAVEReplyHeader& header, uint8_t* bytes) noexcept;
TZODAVEReplyHeader UnpackReplyHeader(const uint8_t* bytes) noexcept;

// The total size of a message with `param_size` parameter bytes: 27 + param_size rounded up to a multiple of 8.
// REQUIRES: 0 <= param_size <= INT32_MAX - 34.
constexpr int32_t PaddedMessageSize(int32_t param_size) noexcept {
  const int32_t unpadded = kMessageHeaderSize + param_size;
  return (unpadded + kMessageAlignment - 1) / kMessageAlignment * kMessageAlignment;
}

}  // namespace orvelle::db
