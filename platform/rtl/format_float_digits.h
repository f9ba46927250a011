// Decimal digit strings of numbers, the common ground of the number formatters (format_float, format, currency).
//
// Internal to the runtime library: not for use outside platform/rtl.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle::rtl::detail {

// A finite number as decimal digits: value = 0.d1 d2 d3 ... x 10^exponent (so `exponent` is the count of integer
// digits when positive). `digits` holds '0'..'9' without leading or trailing zeros; empty digits is zero, whose
// exponent is 0.
struct DecimalNumber {
  bool negative = false;
  std::string digits;
  int exponent = 0;

  bool IsZero() const { return digits.empty(); }
};

enum class DecimalRounding { kHalfAwayFromZero, kHalfEven };

// The exact decimal expansion of a finite double (up to 767 significant digits). REQUIRES: std::isfinite(value).
DecimalNumber DecimalFromDouble(double value);
DecimalNumber DecimalFromInt64(std::int64_t value);
DecimalNumber DecimalFromUInt64(std::uint64_t value, bool negative);
// A fixed-point count of 10^-scale units (Currency: scale 4).
DecimalNumber DecimalFromScaled(std::int64_t units, int scale);

// The value of a finite double rounded half away from zero to `decimals` places after the point, as
// RoundDecimal(DecimalFromDouble(value), 18, decimals) gives it, computed from the binary value directly. Returns
// false, leaving `result` unspecified, where the short way does not apply (the rounded value would keep more than 18
// significant digits, or the double lies outside what it covers); the caller then takes the long way.
// REQUIRES: std::isfinite(value), 0 <= decimals <= 18.
bool RoundedDecimalFromDouble(double value, int decimals, DecimalNumber& result);

// Rounds to at most `max_significant` significant digits and at most `max_decimals` digits after the point,
// whichever keeps fewer digits. The result is normalised (no trailing zeros; zero has exponent 0, sign kept).
void RoundDecimal(DecimalNumber& n, int max_significant, int max_decimals, DecimalRounding mode);

// The digit at 0-based position `index` counted from the first digit of `n` ('0' beyond the digits).
inline char DigitAt(const DecimalNumber& n, int index) {
  return (index >= 0 && index < static_cast<int>(n.digits.size())) ? n.digits[static_cast<std::size_t>(index)] : '0';
}

// The integer digits ("" for |n| < 1) and the first `decimals` fraction digits of `n`, without rounding.
std::string IntegerDigits(const DecimalNumber& n);
std::string FractionDigits(const DecimalNumber& n, int decimals);

// Inserts `separator` between groups of three digits of a digit string ("1234567" -> "1.234.567").
std::string GroupThousands(std::string_view digits, std::string_view separator);

// Reads a decimal number text in C form ("-12.5e3", "+.5", "7."): optional sign, digits with at most one ".",
// at least one digit, optional exponent. Returns false on any other text. An exponent of any length is read; its
// magnitude is held at 1,000,000,000, far beyond any value's range, so the sign of a huge exponent still tells an
// overflow from an underflow.
bool ParseDecimal(std::string_view text, DecimalNumber& result);

}  // namespace orvelle::rtl::detail
