// What the engine's copy benchmarks measure against: zlib's deflate and inflate called directly on 64 KiB blocks of
// the same bytes at the same level, each block one stream (window 15, memory level 8, default strategy), into one
// buffer made beforehand, so that the reference pays for no allocation of its own output. Also the source bytes
// the benchmarks copy. Header-only; used by one program at a time.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvelle::db::bench {

inline constexpr int32_t kBlockBytes = 65536;

// `count` bytes of record-like text with numbers and some noise: compresses to about a third at level 6.
inline std::vector<uint8_t> SourceBytes(int64_t count) {
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(count));
  uint32_t state = 2463534242u;
  for (int record = 0; static_cast<int64_t>(bytes.size()) < count; ++record) {
    const std::string line = "Rechnung " + std::to_string(record) + ";Kunde " + std::to_string(record * 7 % 5003) +
                             ";Artikel " + std::to_string(record % 977) + ";";
    bytes.insert(bytes.end(), line.begin(), line.end());
    for (int i = 0; i < 8; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      bytes.push_back(static_cast<uint8_t>('0' + state % 10));
    }
  }
  bytes.resize(static_cast<size_t>(count));
  return bytes;
}

// Deflated blocks side by side.
struct PackedBlocks {
  std::vector<uint8_t> bytes;   // Room for every block at its bound.
  std::vector<size_t> offsets;  // Where each block starts.
  std::vector<size_t> sizes;    // Its compressed size.

  // The bytes of a compressed copy holding these blocks: header and a length before each block.
  int64_t CopyBytes() const {
    int64_t total = 17;
    for (const size_t size : sizes) total += 4 + static_cast<int64_t>(size);
    return total;
  }
};

// Room for the blocks of `source_bytes` (a multiple of kBlockBytes).
inline PackedBlocks MakePackedBlocks(int64_t source_bytes) {
  PackedBlocks packed;
  const size_t bound = compressBound(kBlockBytes);
  packed.bytes.assign(bound * static_cast<size_t>(source_bytes / kBlockBytes), 0);
  for (size_t at = 0; at < packed.bytes.size(); at += bound) packed.offsets.push_back(at);
  packed.sizes.assign(packed.offsets.size(), 0);
  return packed;
}

inline void ZlibDeflateBlocks(const std::vector<uint8_t>& source, int level, PackedBlocks& packed) {
  const size_t bound = compressBound(kBlockBytes);
  for (size_t i = 0; i < packed.offsets.size(); ++i) {
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = const_cast<Bytef*>(source.data() + i * kBlockBytes);
    stream.avail_in = kBlockBytes;
    stream.next_out = packed.bytes.data() + packed.offsets[i];
    stream.avail_out = static_cast<uInt>(bound);
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
    packed.sizes[i] = stream.total_out;
    deflateEnd(&stream);
  }
}

inline void ZlibInflateBlocks(const PackedBlocks& packed, std::vector<uint8_t>& target) {
  for (size_t i = 0; i < packed.offsets.size(); ++i) {
    z_stream stream{};
    inflateInit2(&stream, 15);
    stream.next_in = const_cast<Bytef*>(packed.bytes.data() + packed.offsets[i]);
    stream.avail_in = static_cast<uInt>(packed.sizes[i]);
    stream.next_out = target.data() + i * kBlockBytes;
    stream.avail_out = kBlockBytes;
    if (inflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
    inflateEnd(&stream);
  }
}

}  // namespace orvelle::db::bench
