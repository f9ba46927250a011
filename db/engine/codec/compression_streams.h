// TZODAVECompressionStreams: the built-in compressor's zlib streams kept by one user between calls (a connection
// of the client/server mode), so that a run of compressed messages does not set up and free zlib's state (a few
// hundred KiB for deflating) for each message.
//
// Compress and Decompress do what the engine's Compress and Decompress do (compression.h): the same bytes, the same
// bounds, the same errors (15001 / 15002 through the engine), and an assigned event is called as always instead of
// zlib. A kept stream is reset before each use, and a reset stream writes exactly what a fresh one writes; a deflate
// stream is made anew when the level changes. Streams are made on first use.
//
// Memory: a kept deflate stream holds about 270 KiB, an inflate stream about 45 KiB, until Release or the end of
// the object. Thread safety: one object belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orvelle::db {

class TZODAVEEngineManager;

namespace zlib_streams {
class DeflateStream;
class InflateStream;
}  // namespace zlib_streams

class TZODAVECompressionStreams {
 public:
  TZODAVECompressionStreams();
  ~TZODAVECompressionStreams();
  TZODAVECompressionStreams(const TZODAVECompressionStreams&) = delete;
  TZODAVECompressionStreams& operator=(const TZODAVECompressionStreams&) = delete;

  // As engine.Compress. REQUIRES: engine is the one whose compressor is meant, for every call on this object.
  std::vector<uint8_t> Compress(TZODAVEEngineManager& engine, const uint8_t* in_buffer, uint32_t in_bytes,
                                uint8_t level);
  // As engine.Decompress.
  std::vector<uint8_t> Decompress(TZODAVEEngineManager& engine, const uint8_t* in_buffer, uint32_t in_bytes,
                                  uint32_t max_out_bytes);
  // Frees the kept streams; the next call makes them anew.
  void Release() noexcept;

 private:
  std::unique_ptr<zlib_streams::DeflateStream> deflater_;  // The kept deflate stream, or null.
  int deflate_level_ = -1;                                  // deflater_'s level.
  std::unique_ptr<zlib_streams::InflateStream> inflater_;  // The kept inflate stream, or null.
};

}  // namespace orvelle::db
