// The key buffers of a dataset: where dsSetKey collects a search key or a range bound through ordinary field
// assignments. Each is an explicit 8-byte header followed by one record in the cursor's record layout:
//
//   offset  size         contents
//   0       1            Modified: 1 when the buffer holds values that were set, else 0
//   1       3            zero
//   4       4            FieldCount: int32, little-endian, the leading index fields that take part
//   8       RecordSize   the record (fields of the key written through the cursor's PutField)
//
// Range checks compare whole key buffers byte for byte, headers included, so the header is written byte by byte
// (never through a struct, whose padding would be indeterminate) and the unused bytes stay zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/lib/base/little_endian.h"

namespace orvelle::db {

inline constexpr std::size_t kKeyBufferHeaderSize = 8;
inline constexpr std::size_t kKeyBufferModifiedOffset = 0;
inline constexpr std::size_t kKeyBufferFieldCountOffset = 4;

// Bytes of a key buffer for records of record_size bytes.
constexpr std::size_t KeyBufferSize(std::size_t record_size) { return kKeyBufferHeaderSize + record_size; }

inline bool KeyBufferModified(const std::uint8_t* key_buffer) {
  return key_buffer[kKeyBufferModifiedOffset] != 0;
}
inline void SetKeyBufferModified(std::uint8_t* key_buffer, bool value) {
  key_buffer[kKeyBufferModifiedOffset] = value ? 1 : 0;
}
inline std::int32_t KeyBufferFieldCount(const std::uint8_t* key_buffer) {
  return GetLittleEndian<std::int32_t>(key_buffer + kKeyBufferFieldCountOffset);
}
inline void SetKeyBufferFieldCount(std::uint8_t* key_buffer, std::int32_t value) {
  PutLittleEndian<std::int32_t>(key_buffer + kKeyBufferFieldCountOffset, value);
}
// The record part (what the fields read and write in dsSetKey).
inline std::uint8_t* KeyBufferRecord(std::uint8_t* key_buffer) { return key_buffer + kKeyBufferHeaderSize; }
inline const std::uint8_t* KeyBufferRecord(const std::uint8_t* key_buffer) {
  return key_buffer + kKeyBufferHeaderSize;
}

}  // namespace orvelle::db
