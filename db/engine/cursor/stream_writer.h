// TableStreamWriter: collects the bytes of a table stream (table_stream.h) into its destination block.
//
// Small items are staged in a 64 KB buffer and appended to the destination in large pieces: whenever the next item
// would take the staging buffer past 65,536 bytes, before a BLOB value is read straight into the destination
// (Reserve), and at Finish. Finish leaves the destination exactly as large as the stream (capacity included). The
// stream's length is a signed 32-bit count: an item that would take it past 2^31 - 1 bytes makes `too_long` raise
// (the destination is then emptied by the caller).
//
// Not thread-safe: one save on its caller's thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "db/engine/cursor/table_stream.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

class TableStreamWriter {
 public:
  // dest: emptied now, filled by the writer (borrowed). too_long: raises; called before the limit is passed.
  TableStreamWriter(std::vector<uint8_t>& dest, std::function<void()> too_long)
      : dest_(dest), too_long_(std::move(too_long)), staging_(kStreamStagingBytes) {
    dest_.clear();
  }
  TableStreamWriter(const TableStreamWriter&) = delete;
  TableStreamWriter& operator=(const TableStreamWriter&) = delete;

  // Stages count bytes (REQUIRES: count <= 65,536).
  void Append(const void* bytes, int32_t count) {
    CheckRoom(count);
    if (staged_ + count > kStreamStagingBytes) Flush();
    std::memcpy(staging_.data() + staged_, bytes, static_cast<std::size_t>(count));
    staged_ += count;
  }
  void AppendByte(uint8_t value) { Append(&value, 1); }
  template <typename T>
  void AppendLittleEndian(T value) {
    uint8_t bytes[sizeof(T)];
    PutLittleEndian<T>(bytes, value);
    Append(bytes, sizeof(T));
  }
  // Flushes the staged bytes and grows the destination by count zero bytes; returns where they start (valid
  // until the next call of the writer).
  uint8_t* Reserve(int32_t count) {
    CheckRoom(count);
    Flush();
    const std::size_t at = dest_.size();
    dest_.resize(at + static_cast<std::size_t>(count));
    return dest_.data() + at;
  }
  // Flushes and trims the destination to the stream's length.
  void Finish() {
    Flush();
    dest_.shrink_to_fit();
  }

 private:
  void Flush() {
    dest_.insert(dest_.end(), staging_.begin(), staging_.begin() + staged_);
    staged_ = 0;
  }
  void CheckRoom(int64_t count) {
    const int64_t length = static_cast<int64_t>(dest_.size()) + staged_;
    if (count > std::numeric_limits<int32_t>::max() - length) too_long_();
  }

  std::vector<uint8_t>& dest_;       // The stream (borrowed).
  std::function<void()> too_long_;   // Raises when the stream would pass 2^31 - 1 bytes.
  std::vector<uint8_t> staging_;     // kStreamStagingBytes bytes.
  int32_t staged_ = 0;               // Bytes of staging_ in use.
};

}  // namespace orvelle::db
