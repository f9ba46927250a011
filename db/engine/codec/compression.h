// TZODAVECompression: the one compression interface of the engine (compressed BLOBs, client/server messages,
// backups and compressed file copies), with its built-in form and the events that replace it.
//
// The built-in compressor writes one complete zlib stream (RFC 1950: two-byte header, deflate data, Adler-32
// checksum) of the whole input: window of 15 bits, memory level 8, default strategy, at the caller's level (0 to
// 9). The built-in decompressor reads exactly one such stream.
//
// Each event, when assigned, replaces the built-in operation entirely:
//   OnCompress     (input, input size, level) -> the compressed bytes
//   OnDecompress   (input, input size, largest output the caller accepts) -> the decompressed bytes
//
// Failures: whatever goes wrong inside Compress, an event's exception or zlib's refusal included, is raised as
// engine error 15001 (ZODAVE_COMPRESS); inside Decompress as 15002 (ZODAVE_UNCOMPRESS). Decompress also fails
// with 15002 on a truncated stream, on bytes after the stream's end and on output beyond the caller's maximum.
// The output buffer grows while the stream inflates; no size is taken from the compressed bytes.
//
// Thread safety: the operations keep no state and may run on several threads at once. Events are assigned while
// the engine is configured and called on the thread of the operation.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace orvelle::db {

class TZODAVEEngineManager;

using TZODAVECompressEvent =
    std::function<std::vector<uint8_t>(const uint8_t* in_buffer, uint32_t in_bytes, uint8_t level)>;
using TZODAVEDecompressEvent =
    std::function<std::vector<uint8_t>(const uint8_t* in_buffer, uint32_t in_bytes, uint32_t max_out_bytes)>;

class TZODAVECompression {
 public:
  // The largest output any caller accepts (a BLOB value).
  static constexpr uint32_t kMaxOutBytes = 0x7FFFFFFF;

  // Errors are raised through `engine` (with its last-error context). REQUIRES: engine outlives this object.
  explicit TZODAVECompression(TZODAVEEngineManager& engine) : engine_(engine) {}
  TZODAVECompression(const TZODAVECompression&) = delete;
  TZODAVECompression& operator=(const TZODAVECompression&) = delete;

  // The `in_bytes` bytes at `in_buffer` compressed at `level` (the event's bytes, or one zlib stream).
  // Raises 15001 for any failure (a level above 9 included).
  std::vector<uint8_t> Compress(const uint8_t* in_buffer, uint32_t in_bytes, uint8_t level) const;
  // The bytes of the one compressed stream at `in_buffer`, at most max_out_bytes of them.
  // Raises 15002 for any failure.
  std::vector<uint8_t> Decompress(const uint8_t* in_buffer, uint32_t in_bytes,
                                  uint32_t max_out_bytes = kMaxOutBytes) const;

  // The events (unassigned: the built-in operation).
  TZODAVECompressEvent OnCompress;
  TZODAVEDecompressEvent OnDecompress;

 private:
  TZODAVEEngineManager& engine_;  // Raises the engine errors (borrowed).
};

}  // namespace orvelle::db
