// TZODAVEFrameWriter: builds one message (request or reply) in its own buffer, then finishes it in place.
//
// Life cycle per message:
//   BeginPack   write position 27 (the header's room), no parameter yet
//   Pack ...    each call appends one parameter: its int32 length, then its bytes
//   EndRequest  finishes it as a request, EndReply as a reply (below); the message is then Data()[0, TotalSize())
//   Shrink      (after the exchange) cuts the buffer back to one chunk of 65,536 bytes
//
// Finishing, in order: the parameter area is deflated when the body level is not 0 (at seal.deflate_level); the
// header is written (signature, total = 27 + parameter bytes rounded up to a multiple of 8, compression byte, code,
// parameter bytes as sent); the padding is zeroed; with a cipher context the message is enciphered from byte 20 with
// the engine's Encrypt (whole 8-byte blocks, so the last 4 bytes stay plain).
// Layouts: message_header.h and compression_byte.h.
//
// The buffer grows in steps of 65,536 bytes. Errors: a deflate failure raises 15001 through the engine; a message
// that would pass INT32_MAX bytes raises std::length_error. Thread safety: one writer belongs to one thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <string_view>
#include <vector>

#include "db/engine/remote/message_header.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

class TZODAVECipherData;
class TZODAVECompressionStreams;
class TZODAVEEngineManager;

// How EndRequest / EndReply finish a message.
struct TZODAVEFrameSeal {
  TZODAVESignatureBytes signature{};      // The sender engine's signature digest.
  uint16_t code = 0;                      // Request code, or the reply's result code.
  uint8_t body_level = 0;                 // The level the compression byte gives the body; 0 plain.
  uint8_t deflate_level = 0;              // The level zlib deflates at when body_level is not 0.
  uint8_t sender_level = 0;               // The sender's own level (compression_byte.h).
  TZODAVECipherData* cipher = nullptr;    // Encipher from byte 20 with this context; null: plain. Borrowed.
  TZODAVECompressionStreams* streams = nullptr;  // The connection's kept zlib streams; null: the engine's Compress.
                                                 // Borrowed.
};

class TZODAVEFrameWriter {
 public:
  TZODAVEFrameWriter();
  TZODAVEFrameWriter(const TZODAVEFrameWriter&) = delete;
  TZODAVEFrameWriter& operator=(const TZODAVEFrameWriter&) = delete;

  // Starts a message.
  void BeginPack();
  // Appends one parameter of `size` bytes at `data`. REQUIRES: BeginPack was called; size >= 0.
  void Pack(const void* data, int32_t size);
  // Appends a string parameter: its bytes, no terminator.
  void PackString(std::string_view text);
  // Appends a typed value as one parameter of sizeof(T) little-endian bytes.
  template <std::integral T>
  void PackValue(T value) {
    uint8_t bytes[sizeof(T)];
    PutLittleEndian<T>(bytes, value);
    Pack(bytes, sizeof(T));
  }
  void PackDouble(double value);
  // The parameter bytes so far (before compression).
  int32_t ParamSize() const noexcept { return pack_pos_ - kMessageHeaderSize; }

  // Finish the message (see the header comment) and return its header as written (before enciphering).
  // REQUIRES: BeginPack was called since the last finish; seal's levels at most 9.
  TZODAVERequestHeader EndRequest(TZODAVEEngineManager& engine, const TZODAVEFrameSeal& seal);
  TZODAVEReplyHeader EndReply(TZODAVEEngineManager& engine, const TZODAVEFrameSeal& seal);

  // The finished message and its size (valid until the next BeginPack).
  const uint8_t* Data() const noexcept { return buffer_.data(); }
  int32_t TotalSize() const noexcept { return total_size_; }
  // The buffer's current length (a multiple of 65,536).
  size_t BufferSize() const noexcept { return buffer_.size(); }
  // Cuts the buffer back to 65,536 bytes.
  void Shrink();

 private:
  // Makes the buffer hold at least `size` bytes (growing in whole chunks).
  void Reserve(int64_t size);
  // Deflates the parameter area when the body level asks for it and zeroes the padding; returns the parameter
  // bytes as sent. Sets total_size_.
  int32_t CompressAndPad(TZODAVEEngineManager& engine, const TZODAVEFrameSeal& seal);
  // Enciphers the finished message from byte 20 when the seal carries a context.
  void Encipher(TZODAVEEngineManager& engine, const TZODAVEFrameSeal& seal);

  std::vector<uint8_t> buffer_;  // The message being built; its size is a multiple of 65,536.
  int32_t pack_pos_ = kMessageHeaderSize;  // Next write position.
  int32_t total_size_ = 0;                 // The finished message's size; 0 while building.
};

}  // namespace orvelle::db
