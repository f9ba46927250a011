// A small set over the values of an enum class (at most 64 values), the form in which the dataset framework passes
// options and attribute sets (field attributes, index options, locate options, resync modes).
#pragma once

#include <cstdint>
#include <initializer_list>

namespace orvelle::data {

template <typename E>
class EnumSet {
 public:
  constexpr EnumSet() = default;
  constexpr EnumSet(std::initializer_list<E> values) {
    for (E v : values) bits_ |= Bit(v);
  }

  constexpr bool Contains(E v) const { return (bits_ & Bit(v)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr EnumSet& Include(E v) { bits_ |= Bit(v); return *this; }
  constexpr EnumSet& Exclude(E v) { bits_ &= ~Bit(v); return *this; }
  constexpr EnumSet& Set(E v, bool on) { return on ? Include(v) : Exclude(v); }
  constexpr std::uint64_t Bits() const { return bits_; }
  static constexpr EnumSet FromBits(std::uint64_t bits) { EnumSet s; s.bits_ = bits; return s; }

  constexpr EnumSet operator|(EnumSet o) const { return FromBits(bits_ | o.bits_); }
  constexpr EnumSet operator&(EnumSet o) const { return FromBits(bits_ & o.bits_); }
  constexpr EnumSet operator-(EnumSet o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr bool operator==(const EnumSet&) const = default;

 private:
  static constexpr std::uint64_t Bit(E v) { return std::uint64_t{1} << static_cast<unsigned>(v); }
  std::uint64_t bits_ = 0;  // Bit n set: the value of ordinal n is in the set.
};

}  // namespace orvelle::data
