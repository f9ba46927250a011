// The built-in zlib compressor and decompressor, and the dispatch to the events.
#include "db/engine/codec/compression.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <optional>

#include "db/engine/codec/zlib_streams.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"

namespace orvelle::db {
namespace {

using zlib_streams::DeflateStream;
using zlib_streams::InflateStream;

// One zlib stream of the input at `level`, or nothing when zlib refuses.
std::optional<std::vector<uint8_t>> Deflate(const uint8_t* in_buffer, uint32_t in_bytes, uint8_t level) {
  if (level > Z_BEST_COMPRESSION) return std::nullopt;
  DeflateStream deflater;
  if (!deflater.Init(level)) return std::nullopt;
  return zlib_streams::Deflate(*deflater, in_buffer, in_bytes);
}

std::optional<std::vector<uint8_t>> Inflate(const uint8_t* in_buffer, uint32_t in_bytes, uint32_t max_out_bytes) {
  InflateStream inflater;
  if (!inflater.Init()) return std::nullopt;
  return zlib_streams::Inflate(*inflater, in_buffer, in_bytes, max_out_bytes);
}

}  // namespace

namespace zlib_streams {

// The first output buffer of Inflate holds a whole block of a compressed copy (64 KiB and the probe byte).
constexpr std::size_t kFirstOutBytes = 65537;

std::optional<std::vector<uint8_t>> Deflate(z_stream& stream, const uint8_t* in_buffer, uint32_t in_bytes) {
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

// The output doubles as it fills, up to one byte past the maximum: that byte reveals a stream that goes on.
std::optional<std::vector<uint8_t>> Inflate(z_stream& stream, const uint8_t* in_buffer, uint32_t in_bytes,
                                            uint32_t max_out_bytes) {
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

}  // namespace zlib_streams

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
