// SameBytes: whether two runs of bytes are equal, made for the short runs a record's field slots and keys are.
//
// A field's slot (its null indicator and value) is a handful of bytes; comparing one through memcmp costs a call and
// the library's dispatch on the length for every slot of every record written. Runs of up to 16 bytes are compared
// here in place, each side read as two words that overlap where the length is not a word's (the first and the last
// 2, 4 or 8 bytes); longer runs go to memcmp.
//
//   SameBytes(a, b, 5)   compares a[0..3] with b[0..3] and a[1..4] with b[1..4]
//
// REQUIRES: both pointers address at least `size` bytes (any alignment; none for size 0). Pure; never raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvelle::db {

namespace same_bytes_detail {

template <typename Word>
inline Word LoadWord(const uint8_t* bytes) {
  Word word;
  std::memcpy(&word, bytes, sizeof(Word));
  return word;
}

// The first and the last sizeof(Word) bytes of both runs equal. REQUIRES: sizeof(Word) <= size <= 2 * sizeof(Word).
template <typename Word>
inline bool SameEnds(const uint8_t* a, const uint8_t* b, std::size_t size) {
  const std::size_t last = size - sizeof(Word);
  return ((LoadWord<Word>(a) ^ LoadWord<Word>(b)) | (LoadWord<Word>(a + last) ^ LoadWord<Word>(b + last))) == 0;
}

}  // namespace same_bytes_detail

inline bool SameBytes(const uint8_t* a, const uint8_t* b, std::size_t size) {
  using same_bytes_detail::SameEnds;
  if (size >= 8) return size <= 16 ? SameEnds<uint64_t>(a, b, size) : std::memcmp(a, b, size) == 0;
  if (size >= 4) return SameEnds<uint32_t>(a, b, size);
  if (size >= 2) return SameEnds<uint16_t>(a, b, size);
  return size == 0 || *a == *b;
}

}  // namespace orvelle::db
