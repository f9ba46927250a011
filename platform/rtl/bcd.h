// The 34-byte BCD record of decimal values: how decimal fields store them and how they travel as parameters.
//
// Layout (packed and unpacked byte by byte, never by struct layout):
//   byte 0       precision: the number of digits used, 0..64
//   byte 1       bit 7: sign (set for negative); bit 6: special value (never set by this library); bits 0-5: places,
//                the number of digits after the decimal point (places <= precision)
//   bytes 2..33  the digits, two per byte, high nibble first: digit i is the high nibble of byte 2 + i/2 for even i,
//                the low nibble for odd i. The first precision - places digits are the integer part, the next places
//                digits the fraction. Unused nibbles are 0.
// A precision of 0 is the value 0. Negative zero compares equal to zero.
//
// A record is well-formed when precision <= 64, places <= precision and every used nibble is 0..9. The fields are
// open, so a record may be built by hand: every operation below checks its record first and raises EConvertError
// "Invalid BCD value" for one that is not well-formed (Try functions included), and Digit / SetDigit raise the same
// for a digit index outside 0..63. No operation reads outside the record.
//
// Thread safety: values and pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/format_settings.h"

namespace orvelle::rtl {

struct Bcd {
  static constexpr std::size_t kSize = 34;      // Bytes of the record.
  static constexpr int kMaxPrecision = 64;      // Digits the record can hold.

  std::uint8_t precision = 0;                   // Number of digits used.
  std::uint8_t sign_special_places = 0;         // Sign bit 7, special bit 6, places bits 0-5.
  std::array<std::uint8_t, 32> fraction{};      // Packed digits, high nibble first.

  bool IsNegative() const { return (sign_special_places & 0x80) != 0; }
  int Places() const { return sign_special_places & 0x3F; }
  // Digit i (0-based from the first), 0..9 for well-formed records. Raise EConvertError "Invalid BCD value" unless
  // 0 <= i < kMaxPrecision.
  int Digit(int i) const;
  void SetDigit(int i, int digit);

  // The 34 bytes of the record.
  std::array<std::uint8_t, kSize> ToBytes() const;
  void ToBytes(void* out) const;
  // The record in `bytes`. Raises EConvertError "Invalid BCD value" when precision > 64, places > precision or a
  // used nibble is above 9.
  static Bcd FromBytes(const void* bytes);

  friend bool operator==(const Bcd&, const Bcd&) = default;
};

// The currency value as a BCD of `precision` digits with `places` of them after the point (0..4 keeps every
// digit up to the places: more than 4 fills zeros, fewer rounds half away from zero). Raises EOverflowError
// "BCD overflow" when the integer part needs more than precision - places digits.
// REQUIRES: 1 <= precision <= 64, 0 <= places <= precision.
Bcd CurrencyToBcd(Currency value, int precision = 32, int places = 4);
// The exact currency value, rounding places beyond 4 half away from zero. Raises EOverflowError "BCD overflow"
// when the value lies outside the Currency range.
Currency BcdToCurrency(const Bcd& bcd);
bool TryBcdToCurrency(const Bcd& bcd, Currency& value);

// The value as text: "-" for negatives, the integer digits without leading zeros ("0" when none), the decimal
// separator and the fraction digits without trailing zeros (no separator when none remain).
std::string BcdToStr(const Bcd& bcd);
std::string BcdToStr(const Bcd& bcd, const FormatSettings& settings);
// Reads optional blanks, an optional sign, digits with at most one decimal separator (the settings' one or "."),
// optional blanks. The record gets exactly the digits needed (at least one integer digit; no trailing fraction
// zeros). Raises EConvertError "'%s' is not a valid BCD value" for other text or more than 64 digits.
Bcd StrToBcd(std::string_view text);
Bcd StrToBcd(std::string_view text, const FormatSettings& settings);
bool TryStrToBcd(std::string_view text, Bcd& bcd, const FormatSettings& settings);

// The nearest double to the decimal value.
double BcdToDouble(const Bcd& bcd);
// The shortest decimal text that reads back as `value` (at most 17 significant digits), as a BCD. Raises
// EOverflowError for infinities, NaN and values that need more than 64 digits.
Bcd DoubleToBcd(double value);
// The value with exactly `precision` digits and `places` places (fraction rounded half away from zero, or padded).
// Raises EOverflowError when the integer part does not fit.
Bcd NormalizeBcd(const Bcd& bcd, int precision, int places);
// Int64 values exactly.
Bcd Int64ToBcd(std::int64_t value);

// -1, 0 or 1 as a < b, a == b, a > b by value (precision and places do not matter).
int BcdCompare(const Bcd& a, const Bcd& b);

}  // namespace orvelle::rtl
