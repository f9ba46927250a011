// Little-endian reads and writes of fixed-width integers and floats at a byte address: the one way every on-disk
// and on-wire record of the engine is packed and unpacked (never by struct layout).
//
// REQUIRES for every routine: the address holds the value's width in bytes. No alignment is needed.
// Thread safety: pure functions.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

namespace orvelle::db {

// Writes the unsigned or signed integer `value` low byte first.
template <typename T>
  requires std::is_integral_v<T>
constexpr void PutLittleEndian(uint8_t* dest, T value) noexcept {
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    dest[i] = static_cast<uint8_t>(bits & 0xFFu);
    bits = static_cast<std::make_unsigned_t<T>>(bits >> 8);
  }
}

// Reads an integer of type T written low byte first.
template <typename T>
  requires std::is_integral_v<T>
constexpr T GetLittleEndian(const uint8_t* src) noexcept {
  std::make_unsigned_t<T> bits = 0;
  for (std::size_t i = sizeof(T); i > 0; --i) {
    bits = static_cast<std::make_unsigned_t<T>>((bits << 8) | src[i - 1]);
  }
  return static_cast<T>(bits);
}

// A double as its IEEE 754 bits, low byte first.
inline void PutLittleEndianDouble(uint8_t* dest, double value) noexcept {
  PutLittleEndian(dest, std::bit_cast<uint64_t>(value));
}
inline double GetLittleEndianDouble(const uint8_t* src) noexcept {
  return std::bit_cast<double>(GetLittleEndian<uint64_t>(src));
}

}  // namespace orvelle::db
