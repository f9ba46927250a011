/*
 * Runs each call through an assigned event or, without one, through a kept zlib stream. A helper
 * readies the stream, the shared routines in zlib_streams run it over the whole input, and an
 * empty result becomes an engine error. Streams keep memory between calls but no data, so a failed
 * call does not spoil the next.
 */
#include "db/engine/codec/compression_streams.h"

#include <optional>

#include "db/engine/codec/compression.h"
#include "db/engine/codec/zlib_streams.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"

namespace orvelle::db {

namespace {

// A kept deflate stream ready for a new input at `level`: reset, or made anew; null when zlib refuses.
z_stream* ReadyDeflater(std::unique_ptr<zlib_streams::DeflateStream>& deflater, int& deflater_level, int level) {
  // Level 6 twice in a row reuses the stream; 6 and then 9 rebuilds it.
  if (deflater != nullptr && deflater_level == level) {
    if (deflateReset(&**deflater) == Z_OK) return &**deflater;
  }
  // Freed first, so that two deflate states are never held at once. If Init then fails, the stale
  // level is harmless because null is tested first.
  deflater.reset();
  auto fresh = std::make_unique<zlib_streams::DeflateStream>();
  if (!fresh->Init(level)) return nullptr;
  deflater = std::move(fresh);
  deflater_level = level;
  return &**deflater;
}

z_stream* ReadyInflater(std::unique_ptr<zlib_streams::InflateStream>& inflater) {
  if (inflater != nullptr) {
    // The reset also zeroes total_out, which zlib_streams::Inflate uses as its write offset.
    if (inflateReset(&**inflater) == Z_OK) return &**inflater;
  }
  inflater.reset();
  auto fresh = std::make_unique<zlib_streams::InflateStream>();
  if (!fresh->Init()) return nullptr;
  inflater = std::move(fresh);
  return &**inflater;
}

}  // namespace

// Defined here because destroying the streams needs their full types, which the header only
// declares.
TZODAVECompressionStreams::TZODAVECompressionStreams() = default;
TZODAVECompressionStreams::~TZODAVECompressionStreams() = default;

std::vector<uint8_t> TZODAVECompressionStreams::Compress(TZODAVEEngineManager& engine, const uint8_t* in_buffer,
                                                         uint32_t in_bytes, uint8_t level) {
  if (engine.Compression().OnCompress) return engine.Compress(in_buffer, in_bytes, level);
  std::optional<std::vector<uint8_t>> out;
  try {
    // Level 10 gives a null stream, leaves `out` empty and so ends in 15001.
    z_stream* stream = level <= Z_BEST_COMPRESSION ? ReadyDeflater(deflater_, deflate_level_, level) : nullptr;
    if (stream != nullptr) out = zlib_streams::Deflate(*stream, in_buffer, in_bytes);
  } catch (...) {  // Every failure becomes the engine's compression error.
    out.reset();
  }
  if (!out) engine.RaiseError(ZODAVE_COMPRESS);
  return std::move(*out);
}

std::vector<uint8_t> TZODAVECompressionStreams::Decompress(TZODAVEEngineManager& engine, const uint8_t* in_buffer,
                                                           uint32_t in_bytes, uint32_t max_out_bytes) {
  if (engine.Compression().OnDecompress) return engine.Decompress(in_buffer, in_bytes, max_out_bytes);
  std::optional<std::vector<uint8_t>> out;
  try {
    z_stream* stream = ReadyInflater(inflater_);
    if (stream != nullptr) out = zlib_streams::Inflate(*stream, in_buffer, in_bytes, max_out_bytes);
  } catch (...) {  // Every failure becomes the engine's decompression error.
    out.reset();
  }
  // Raised outside the try, where the catch-all would swallow it; the dereference below relies on
  // RaiseError not returning.
  if (!out || out->size() > max_out_bytes) engine.RaiseError(ZODAVE_UNCOMPRESS);
  return std::move(*out);
}

void TZODAVECompressionStreams::Release() noexcept {
  deflater_.reset();
  deflate_level_ = -1;
  inflater_.reset();
}

}  // namespace orvelle::db
