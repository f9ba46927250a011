// Key byte encoders and comparisons; the layouts are drawn in key_encoding.h.
#include "db/lib/keys/key_encoding.h"

#include <bit>
#include <cstring>

namespace orvelle::db {

using key_bytes::WriteFlippedBigEndian;

// Writes numeric values as bytes whose unsigned order is the value order, and compares or clears
// such bytes. Signed integers share the flipping helper of the header, and currency is encoded as
// its 64-bit count.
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
    // The set top bit places these keys above those of negative numbers, whose inverted sign bit
    // is 0.
    bits |= uint64_t{1} << 63;
  } else {
    // Among negatives a larger magnitude has larger bits, so inverting them all puts -2 below -1.
    bits = ~bits;
  }
  // Filled from the last byte back, so the most significant byte lands in dest[0] whatever the
  // host byte order.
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

void ZeroBytes(uint8_t* dest, uint8_t count) noexcept {
  if (count != 0) std::memset(dest, 0, count);
}

}  // namespace orvelle::db
