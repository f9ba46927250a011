// The built-in compressor's zlib streams, shared by the stateless operations (compression.cpp) and the streams a
// connection keeps between messages (compression_streams.cpp). Internal to the codec folder.
//
// The stream format: one complete zlib stream (RFC 1950) of the whole input, window of 15 bits, memory level 8,
// default strategy. A stream reset with deflateReset or inflateReset behaves exactly as a fresh one, so a kept
// stream writes the same bytes as a new one at the same level.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvelle::db::zlib_streams {

inline constexpr int kWindowBits = 15;
inline constexpr int kMemoryLevel = 8;

// A deflate stream that ends itself once it was initialised.
class DeflateStream {
 public:
  DeflateStream() = default;
  ~DeflateStream() {
    if (initialised_) deflateEnd(&stream_);
  }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
  // Sets the stream up for `level`; false when zlib refuses (a level above 9 included).
  bool Init(int level) {
    initialised_ = deflateInit2(&stream_, level, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
    return initialised_;
  }
  z_stream& operator*() { return stream_; }

 private:
  z_stream stream_{};         // zlib's state.
  bool initialised_ = false;  // deflateInit2 succeeded.
};

// An inflate stream that ends itself once it was initialised.
class InflateStream {
 public:
  InflateStream() = default;
  ~InflateStream() {
    if (initialised_) inflateEnd(&stream_);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  // Sets the stream up; false when zlib refuses.
  bool Init() {
    initialised_ = inflateInit2(&stream_, kWindowBits) == Z_OK;
    return initialised_;
  }
  z_stream& operator*() { return stream_; }

 private:
  z_stream stream_{};         // zlib's state.
  bool initialised_ = false;  // inflateInit2 succeeded.
};

// One zlib stream of the input through `stream` (fresh or reset), or nothing when zlib refuses.
std::optional<std::vector<uint8_t>> Deflate(z_stream& stream, const uint8_t* in_buffer, uint32_t in_bytes);

// The one zlib stream at the input through `stream` (fresh or reset), or nothing when it is damaged, truncated,
// followed by more bytes or longer than max_out_bytes.
std::optional<std::vector<uint8_t>> Inflate(z_stream& stream, const uint8_t* in_buffer, uint32_t in_bytes,
                                            uint32_t max_out_bytes);

}  // namespace orvelle::db::zlib_streams
