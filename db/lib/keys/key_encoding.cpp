// Key byte encoders and comparisons; the layouts are drawn in key_encoding.h.
#include "db/lib/keys/key_encoding.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace orvelle::db {

namespace {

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

constexpr uint16_t kWordBytes = 8;

uint64_t WordAt(const uint8_t* bytes) noexcept {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof(word));
  return word;
}

// The whole zero bytes of `word` (not zero) before its first non-zero byte, counted in memory order from its lowest
// address or from its highest.
int ByteCountBefore(uint64_t word, bool from_low_address) noexcept {
  const bool low_first = std::endian::native == std::endian::little;
  return (from_low_address == low_first ? std::countr_zero(word) : std::countl_zero(word)) / 8;
}

}  // namespace

void EncodeIntegerKey(int32_t value, uint8_t* dest) noexcept {
  WriteFlippedBigEndian(static_cast<uint32_t>(value), dest);
}

void EncodeSmallIntKey(int16_t value, uint8_t* dest) noexcept {
  WriteFlippedBigEndian(static_cast<uint16_t>(value), dest);
}

void EncodeWordKey(uint16_t value, uint8_t* dest) noexcept {
  dest[0] = static_cast<uint8_t>(value >> 8);
  dest[1] = static_cast<uint8_t>(value & 0xFF);
}

void EncodeLargeIntKey(uint8_t* dest, int64_t value) noexcept {
  WriteFlippedBigEndian(static_cast<uint64_t>(value), dest);
}

void EncodeCurrencyKey(uint8_t* dest, int64_t currency_units) noexcept { EncodeLargeIntKey(dest, currency_units); }

void EncodeFloatKey(uint8_t* dest, double value) noexcept {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  const bool not_below_zero = value >= 0.0;  // False for negatives and NaN.
  if (not_below_zero) {
    bits &= ~(uint64_t{1} << 63);  // -0 encodes like +0.
    bits |= uint64_t{1} << 63;
  } else {
    bits = ~bits;
  }
  for (int i = 7; i >= 0; --i) {
    dest[i] = static_cast<uint8_t>(bits & 0xFF);
    bits >>= 8;
  }
}

int CompareKeyBytes(const uint8_t* left, const uint8_t* right, uint16_t count, bool descending) noexcept {
  if (left == nullptr) return 1;
  if (right == nullptr) return descending ? 1 : -1;
  for (uint16_t i = 0; i < count; ++i) {
    if (left[i] != right[i]) {
      const int ascending = left[i] > right[i] ? 1 : -1;
      return descending ? -ascending : ascending;
    }
  }
  return 0;
}

// Both counts look at eight bytes at a time (a key's compression counts are taken at every key written to a page),
// then byte by byte over the last few; neither reads a byte outside the `count` it was given.
uint16_t CountDuplicateBytes(const uint8_t* key_a, const uint8_t* key_b, uint16_t count) noexcept {
  constexpr uint16_t kMaxShared = 254;
  const uint16_t limit = std::min(count, kMaxShared);
  uint16_t n = 0;
  for (; n + kWordBytes <= limit; n = static_cast<uint16_t>(n + kWordBytes)) {
    const uint64_t differing = WordAt(key_a + n) ^ WordAt(key_b + n);
    // The first differing byte in memory order.
    if (differing != 0) return static_cast<uint16_t>(n + ByteCountBefore(differing, /*from_low_address=*/true));
  }
  while (n < limit && key_a[n] == key_b[n]) ++n;
  return n;
}

uint16_t CountTrailingZeroBytes(const uint8_t* last_byte, uint16_t count) noexcept {
  constexpr uint16_t kMaxZeros = 254;
  const uint16_t limit = std::min(count, kMaxZeros);
  uint16_t n = 0;
  for (; n + kWordBytes <= limit; n = static_cast<uint16_t>(n + kWordBytes)) {
    // The eight bytes that end n bytes before last_byte's end; the last non-zero one in memory order.
    const uint64_t word = WordAt(last_byte - n - (kWordBytes - 1));
    if (word != 0) return static_cast<uint16_t>(n + ByteCountBefore(word, /*from_low_address=*/false));
  }
  while (n < limit && *(last_byte - n) == 0) ++n;
  return n;
}

void ZeroBytes(uint8_t* dest, uint8_t count) noexcept {
  if (count != 0) std::memset(dest, 0, count);
}

}  // namespace orvelle::db
