// Little-endian byte order of every on-disk and on-wire layout of the engine.
//
// Every file header, page, record, block and message field is packed and unpacked through these helpers, never by
// copying a struct: the byte order and the width are then written at the call, whatever the host is.
//
//   PutLittleEndian<uint32_t>(p, 0x11223344)   writes  44 33 22 11
//   PutLittleEndian<int16_t>(p, -2)            writes  FE FF          (two's complement)
//   PutLittleEndianDouble(p, 1.0)              writes  00 00 00 00 00 00 F0 3F   (IEEE 754 binary64)
//
// REQUIRES of every routine: the pointer addresses at least sizeof(T) bytes (8 for the double forms). No alignment
// is needed. Pure functions; never raise.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace orvelle::db {

template <std::integral T>
constexpr void PutLittleEndian(uint8_t* dest, T value) noexcept {
  if constexpr (std::endian::native == std::endian::little && !std::is_same_v<T, bool>) {
    // The value's bytes as they lie, in one store: the compiler does not merge the loop's byte writes below into one.
    if (!std::is_constant_evaluated()) {
      std::memcpy(dest, &value, sizeof(T));
      return;
    }
  }
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (size_t i = 0; i < sizeof(T); ++i) {
    dest[i] = static_cast<uint8_t>(bits & 0xFFu);
    if constexpr (sizeof(T) > 1) bits = static_cast<std::make_unsigned_t<T>>(bits >> 8);
  }
}

template <std::integral T>
constexpr T GetLittleEndian(const uint8_t* source) noexcept {
  if constexpr (std::endian::native == std::endian::little && !std::is_same_v<T, bool>) {
    // The bytes as they lie, in one load: the compiler does not merge the loop's byte reads below into one.
    if (!std::is_constant_evaluated()) {
      T value;
      std::memcpy(&value, source, sizeof(T));
      return value;
    }
  }
  std::make_unsigned_t<T> bits = 0;
  for (size_t i = sizeof(T); i-- > 0;) {
    if constexpr (sizeof(T) > 1) bits = static_cast<std::make_unsigned_t<T>>(bits << 8);
    bits = static_cast<std::make_unsigned_t<T>>(bits | source[i]);
  }
  return static_cast<T>(bits);
}

inline void PutLittleEndianDouble(uint8_t* dest, double value) noexcept {
  PutLittleEndian<uint64_t>(dest, std::bit_cast<uint64_t>(value));
}

inline double GetLittleEndianDouble(const uint8_t* source) noexcept {
  return std::bit_cast<double>(GetLittleEndian<uint64_t>(source));
}

}  // namespace orvelle::db
