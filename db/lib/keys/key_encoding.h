// Order-preserving key bytes of the engine's indexes, and the byte routines that compare and compress them.
//
// Index keys are compared as runs of unsigned bytes, so every numeric field value is written into its key slot in a
// form whose byte order equals the value order. These layouts are part of the index file format and never change:
//
//   encoder              input            bytes  layout
//   EncodeIntegerKey     int32            4      big-endian two's complement, top bit of byte 0 inverted
//   EncodeSmallIntKey    int16            2      big-endian two's complement, top bit of byte 0 inverted
//   EncodeLargeIntKey    int64            8      big-endian two's complement, top bit of byte 0 inverted
//   EncodeCurrencyKey    currency units   8      exactly EncodeLargeIntKey of the 64-bit count of 1/10,000
//   EncodeWordKey        uint16           2      big-endian, unchanged (booleans: 0xFFFF true, 0 false)
//   EncodeFloatKey       double           8      not below zero (+0, -0, positives): IEEE bits big-endian with the
//                                                top bit of byte 0 set; below zero or NaN: IEEE bits big-endian,
//                                                every bit inverted. -0 therefore encodes as +0.
//
// The key builder picks the encoder by data type: date (2), integer (6), time (10) integer; boolean (4) and word
// (12) word; smallint (5) smallint; float (7) and timestamp (11) float; BCD (8) currency after BcdToCurrency;
// largeint (18) largeint.
//
// None of these routines allocates or raises; each encoder writes exactly its byte count at `dest`.
// Thread safety: pure functions.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace orvelle::db {

namespace key_bytes {

// `bits` with its bytes in the opposite order.
template <typename U>
U ReversedBytes(U bits) noexcept {
  if constexpr (sizeof(U) == 2) {
    return __builtin_bswap16(bits);
  } else if constexpr (sizeof(U) == 4) {
    return __builtin_bswap32(bits);
  } else {
    return __builtin_bswap64(bits);
  }
}

// Big-endian bytes of `bits` (width * 8 bits) with the top bit of the first byte inverted. Written as one store:
// the integer keys are built for every record written to an indexed table.
template <typename U>
void WriteFlippedBigEndian(U bits, uint8_t* dest) noexcept {
  static_assert(std::is_unsigned_v<U> && (sizeof(U) == 2 || sizeof(U) == 4 || sizeof(U) == 8));
  U flipped = static_cast<U>(bits ^ static_cast<U>(U{1} << (sizeof(U) * 8 - 1)));
  if constexpr (std::endian::native == std::endian::little) flipped = ReversedBytes(flipped);
  std::memcpy(dest, &flipped, sizeof(U));
}

inline constexpr uint16_t kWordBytes = 8;

inline uint64_t WordAt(const uint8_t* bytes) noexcept {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof(word));
  return word;
}

// The whole zero bytes of `word` (not zero) before its first non-zero byte, counted in memory order from its lowest
// address or from its highest.
inline int ByteCountBefore(uint64_t word, bool from_low_address) noexcept {
  const bool low_first = std::endian::native == std::endian::little;
  return (from_low_address == low_first ? std::countr_zero(word) : std::countl_zero(word)) / 8;
}

}  // namespace key_bytes

// REQUIRES: dest holds 4, 2 and 2 bytes. The integer key is written inline: every record written to an indexed
// table builds one per RecordID.
inline void EncodeIntegerKey(int32_t value, uint8_t* dest) noexcept {
  key_bytes::WriteFlippedBigEndian(static_cast<uint32_t>(value), dest);
}
void EncodeSmallIntKey(int16_t value, uint8_t* dest) noexcept;
void EncodeWordKey(uint16_t value, uint8_t* dest) noexcept;
// REQUIRES: dest holds 8 bytes.
void EncodeLargeIntKey(uint8_t* dest, int64_t value) noexcept;
void EncodeCurrencyKey(uint8_t* dest, int64_t currency_units) noexcept;
void EncodeFloatKey(uint8_t* dest, double value) noexcept;

// Compares `count` bytes of left and right as unsigned values: -1, 0 or 1 at the first differing byte (the sign
// reversed when descending); 0 when none differs (count 0 included). A null `left` gives 1 without reading
// `right`; a null `right` (with a non-null left) gives -1, as if the missing key were the greater one.
int CompareKeyBytes(const uint8_t* left, const uint8_t* right, uint16_t count, bool descending) noexcept;

// Both counts below look at eight bytes at a time, then byte by byte over the last few; neither reads a byte outside
// the `count` it was given. They are inline: a key's compression counts are taken at every key written to a page.

// The number of leading bytes the two keys share, at most min(count, 254).
inline uint16_t CountDuplicateBytes(const uint8_t* key_a, const uint8_t* key_b, uint16_t count) noexcept {
  constexpr uint16_t kMaxShared = 254;
  const uint16_t limit = std::min(count, kMaxShared);
  uint16_t n = 0;
  for (; n + key_bytes::kWordBytes <= limit; n = static_cast<uint16_t>(n + key_bytes::kWordBytes)) {
    const uint64_t differing = key_bytes::WordAt(key_a + n) ^ key_bytes::WordAt(key_b + n);
    // The first differing byte in memory order.
    if (differing != 0) {
      return static_cast<uint16_t>(n + key_bytes::ByteCountBefore(differing, /*from_low_address=*/true));
    }
  }
  while (n < limit && key_a[n] == key_b[n]) ++n;
  return n;
}

// The number of zero bytes that end a key whose last byte is at `last_byte`, counting towards the start; at most
// min(count, 254).
// REQUIRES: the `count` bytes ending at last_byte are readable.
inline uint16_t CountTrailingZeroBytes(const uint8_t* last_byte, uint16_t count) noexcept {
  constexpr uint16_t kMaxZeros = 254;
  const uint16_t limit = std::min(count, kMaxZeros);
  uint16_t n = 0;
  for (; n + key_bytes::kWordBytes <= limit; n = static_cast<uint16_t>(n + key_bytes::kWordBytes)) {
    // The eight bytes that end n bytes before last_byte's end; the last non-zero one in memory order.
    const uint64_t word = key_bytes::WordAt(last_byte - n - (key_bytes::kWordBytes - 1));
    if (word != 0) {
      return static_cast<uint16_t>(n + key_bytes::ByteCountBefore(word, /*from_low_address=*/false));
    }
  }
  while (n < limit && *(last_byte - n) == 0) ++n;
  return n;
}

// Fills `count` bytes at dest with zero.
void ZeroBytes(uint8_t* dest, uint8_t count) noexcept;

}  // namespace orvelle::db
