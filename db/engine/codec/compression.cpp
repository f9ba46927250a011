// The built-in zlib compressor and decompressor, and the dispatch to the events.
#include "db/engine/codec/compression.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <optional>

#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"

namespace orvelle::db {
namespace {

constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;
// The first output buffer of Decompress holds a whole block of a compressed copy (64 KiB and the probe byte).
constexpr std::size_t kFirstOutBytes = 65537;

// A zlib stream that ends itself: deflateEnd or inflateEnd once it was initialised.
class DeflateStream {
 public:
  DeflateStream() = default;
  ~DeflateStream() {
    if (initialised_) deflateEnd(&stream_);
  }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
  bool Init(int level) {
    initialised_ = deflateInit2(&stream_, level, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
    return initialised_;
  }
  z_stream& operator*() { return stream_; }

 private:
  z_stream stream_{};
  bool initialised_ = false;
};

class InflateStream {
 public:
  InflateStream() = default;
  ~InflateStream() {
    if (initialised_) inflateEnd(&stream_);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  bool Init() {
    initialised_ = inflateInit2(&stream_, kWindowBits) == Z_OK;
    return initialised_;
  }
  z_stream& operator*() { return stream_; }

 private:
  z_stream stream_{};
  bool initialised_ = false;
};

// One zlib stream of the input, or nothing when zlib refuses.
std::optional<std::vector<uint8_t>> Deflate(const uint8_t* in_buffer, uint32_t in_bytes, uint8_t level) {
  if (level > Z_BEST_COMPRESSION) return std::nullopt;
  DeflateStream deflater;
  if (!deflater.Init(level)) return std::nullopt;
  z_stream& stream = *deflater;
  const uLong bound = deflateBound(&stream, in_bytes);
  if (bound > UINT32_MAX) return std::nullopt;
  std::vector<uint8_t> out(bound);
  stream.next_in = const_cast<Bytef*>(in_buffer);  // zlib's interface is not const; it never writes the input.
  stream.avail_in = in_bytes;
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return std::nullopt;
  out.resize(stream.total_out);
  return out;
}

// The one zlib stream at the input, or nothing when it is damaged, truncated, followed by more bytes or longer
// than max_out_bytes. The output doubles as it fills, up to one byte past the maximum: that byte reveals a stream
// that goes on.
std::optional<std::vector<uint8_t>> Inflate(const uint8_t* in_buffer, uint32_t in_bytes, uint32_t max_out_bytes) {
  InflateStream inflater;
  if (!inflater.Init()) return std::nullopt;
  z_stream& stream = *inflater;
  const std::size_t limit = std::size_t{max_out_bytes} + 1;
  std::vector<uint8_t> out(std::min(limit, std::max<std::size_t>(std::size_t{in_bytes} * 4, kFirstOutBytes)));
  stream.next_in = const_cast<Bytef*>(in_buffer);  // zlib's interface is not const; it never writes the input.
  stream.avail_in = in_bytes;
  for (;;) {
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    const int result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) break;
    if (result != Z_OK && result != Z_BUF_ERROR) return std::nullopt;  // Damaged data or no memory.
    if (stream.avail_out != 0) return std::nullopt;                     // Input used up before the end.
    if (out.size() >= limit) return std::nullopt;                       // Longer than the caller accepts.
    out.resize(std::min(limit, out.size() * 2));
  }
  if (stream.avail_in != 0 || stream.total_out > max_out_bytes) return std::nullopt;
  out.resize(stream.total_out);
  return out;
}

}  // namespace

std::vector<uint8_t> TZODAVECompression::Compress(const uint8_t* in_buffer, uint32_t in_bytes, uint8_t level) const {
  std::optional<std::vector<uint8_t>> out;
  try {
    if (OnCompress) {
      out = OnCompress(in_buffer, in_bytes, level);
    } else {
      out = Deflate(in_buffer, in_bytes, level);
    }
  } catch (...) {  // Every failure becomes the engine's compression error.
    out.reset();
  }
  if (!out) engine_.RaiseError(ZODAVE_COMPRESS);
  return std::move(*out);
}

std::vector<uint8_t> TZODAVECompression::Decompress(const uint8_t* in_buffer, uint32_t in_bytes,
                                                    uint32_t max_out_bytes) const {
  std::optional<std::vector<uint8_t>> out;
  try {
    if (OnDecompress) {
      out = OnDecompress(in_buffer, in_bytes, max_out_bytes);
    } else {
      out = Inflate(in_buffer, in_bytes, max_out_bytes);
    }
  } catch (...) {  // Every failure becomes the engine's decompression error.
    out.reset();
  }
  if (!out || out->size() > max_out_bytes) engine_.RaiseError(ZODAVE_UNCOMPRESS);
  return std::move(*out);
}

}  // namespace orvelle::db
