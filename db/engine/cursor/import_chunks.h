// ImportChunks: the window through which a table import reads its file, one chunk at a time, so that files of any
// size need constant memory.
//
// The window holds chunk_size bytes and one byte more that is always 0:
//
//   [ tail of the previous chunk | bytes read now | zeros ... ][0]
//   0                                       Held()      chunk_size
//
// ReadFirst fills it from the start of the file; a UTF-8 byte-order mark at the start is dropped and the window
// filled up again. ReadNext(from) moves the unparsed tail [from, Held()) to the front (from is the start of the line
// being read), zeroes the rest and fills it from the file. A chunk is the last when the file gave fewer bytes than
// asked; the bytes after Held() are 0, so a scan of Text() ends there.
//
// Failures of the source (the engine file's read errors) pass through unchanged. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace orvelle::db {

class ImportChunks {
 public:
  // Reads up to count bytes into buffer; returns the bytes read (0 at the end of the file). May raise.
  using Source = std::function<int32_t(void* buffer, int32_t count)>;
  static constexpr int32_t kChunkSize = 65536;

  // REQUIRES: chunk_size > 3 (room for a byte-order mark and more).
  explicit ImportChunks(Source source, int32_t chunk_size = kChunkSize);
  ImportChunks(const ImportChunks&) = delete;
  ImportChunks& operator=(const ImportChunks&) = delete;

  // Fills the window from the start of the file, without a leading UTF-8 byte-order mark.
  void ReadFirst();
  // Keeps [from, Held()), zeroes the rest and fills the window up from the file. REQUIRES: from <= Held().
  void ReadNext(std::size_t from);

  // The bytes the window holds; the byte after them is 0.
  std::string_view Text() const { return {window_.data(), held_}; }
  std::size_t Held() const { return held_; }
  // The file gave fewer bytes than asked: nothing follows the window.
  bool IsLast() const { return last_; }
  // Bytes taken from the file so far (a byte-order mark included).
  int64_t BytesRead() const { return bytes_read_; }
  // Whether [from, Held()) holds a carriage return followed by a line feed.
  bool HasLineEndAfter(std::size_t from) const;

 private:
  // Reads into the window from held_ up to its end; sets last_ when the file gave fewer bytes.
  void FillUp();

  Source source_;             // The file (borrowed through the caller's function).
  std::vector<char> window_;  // chunk_size bytes and the closing 0.
  std::size_t held_ = 0;      // Bytes of the window in use.
  bool last_ = false;         // The file ended inside this chunk.
  int64_t bytes_read_ = 0;    // Bytes read from the file.
};

}  // namespace orvelle::db
