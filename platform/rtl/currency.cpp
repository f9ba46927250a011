/*
 * Turns doubles, integers and texts into fixed-point amounts and does checked arithmetic on them.
 * Doubles and texts both become decimal digits first and then pass through DecimalToUnits, which
 * rounds and checks the range. Multiplication, division and negation work in 128 bits and are
 * narrowed by FromWide, which raises on overflow; addition and subtraction rely on
 * overflow-checking builtins instead.
 */
#include "platform/rtl/currency.h"

#include <cmath>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/format_float_digits.h"
#include "platform/rtl/number_text.h"

namespace orvelle::rtl {
namespace {

// Units (x 10,000) of a decimal number rounded to four decimals by banker's rounding; false when out of range.
bool DecimalToUnits(detail::DecimalNumber n, std::int64_t& units) {
  // Rounding comes before the digit count because a carry can lengthen the number: 9.99996 becomes
  // 10.0000.
  detail::RoundDecimal(n, 1000, 4, detail::DecimalRounding::kHalfEven);
  if (n.IsZero()) {
    units = 0;
    return true;
  }
  // For 12.34 the exponent is 2, so six digits are read and the result is 123400.
  const int count = n.exponent + 4;  // Digits of the unit count.
  // INT64_MAX has 19 digits, so a longer count cannot fit; the limit also keeps the 128-bit
  // accumulation from overflowing.
  if (count > 19) return false;
  unsigned __int128 magnitude = 0;
  for (int i = 0; i < count; ++i) magnitude = magnitude * 10 + static_cast<unsigned>(detail::DigitAt(n, i) - '0');
  const unsigned __int128 limit = static_cast<unsigned __int128>(INT64_MAX) + (n.negative ? 1 : 0);
  if (magnitude > limit) return false;
  // Negating in unsigned arithmetic lets a magnitude of 2^63 become INT64_MIN without signed
  // overflow.
  units = n.negative ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(magnitude))
                     : static_cast<std::int64_t>(magnitude);
  return true;
}

// num / den rounded to the nearest, halves to even. REQUIRES: den != 0.
__int128 DivideRounded(__int128 num, __int128 den) {
  __int128 q = num / den;
  __int128 r = num % den;
  if (r != 0) {
    __int128 twice = (r < 0 ? -r : r) * 2;
    __int128 abs_den = den < 0 ? -den : den;
    // The sign comes from the operands because q may be 0: -6000 / 10000 truncates to 0 and must
    // become -1.
    bool negative = (num < 0) != (den < 0);
    // On a tie only an odd quotient moves: 25000 / 10000 stays 2, 35000 / 10000 goes from 3 to 4.
    if (twice > abs_den || (twice == abs_den && (q % 2 != 0))) q += negative ? -1 : 1;
  }
  return q;
}

Currency FromWide(__int128 units) {
  if (units > INT64_MAX || units < INT64_MIN) RaiseFloatOverflow();
  return Currency::FromUnits(static_cast<std::int64_t>(units));
}

}  // namespace

Currency Currency::FromInt64(std::int64_t value) { return FromWide(static_cast<__int128>(value) * kScale); }

Currency Currency::FromDouble(double value) {
  // NaN is tested first, since the next check would also catch it and report an overflow.
  if (std::isnan(value)) RaiseInvalidFloatOperation();
  if (!std::isfinite(value)) RaiseFloatOverflow();
  std::int64_t units = 0;
  if (!DecimalToUnits(detail::DecimalFromDouble(value), units)) RaiseFloatOverflow();
  return FromUnits(units);
}

Currency operator+(Currency a, Currency b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a.Units, b.Units, &r)) RaiseFloatOverflow();
  return Currency::FromUnits(r);
}

Currency operator-(Currency a, Currency b) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a.Units, b.Units, &r)) RaiseFloatOverflow();
  return Currency::FromUnits(r);
}

// Widening first makes the negation of Min() a detectable overflow.
Currency operator-(Currency a) { return FromWide(-static_cast<__int128>(a.Units)); }

Currency operator*(Currency a, Currency b) {
  // The product carries the scale twice, so one factor is divided out: 15000 * 25000 / 10000 =
  // 37500, or 3.75.
  return FromWide(DivideRounded(static_cast<__int128>(a.Units) * b.Units, Currency::kScale));
}

Currency operator*(Currency a, std::int64_t b) { return FromWide(static_cast<__int128>(a.Units) * b); }

Currency operator/(Currency a, Currency b) {
  if (b.Units == 0) RaiseFloatZeroDivide();
  // Scaling the dividend first keeps four decimals: 1 / 3 is 100000000 / 30000 = 3333 units.
  return FromWide(DivideRounded(static_cast<__int128>(a.Units) * Currency::kScale, b.Units));
}

Currency operator/(Currency a, std::int64_t b) {
  if (b == 0) RaiseFloatZeroDivide();
  return FromWide(DivideRounded(a.Units, b));
}

std::string CurrToStr(Currency value, const FormatSettings& settings) {
  return CurrToStrF(value, TFloatFormat::ffGeneral, 0, settings);
}

std::string CurrToStr(Currency value) { return CurrToStr(value, *DefaultFormatSettingsSnapshot()); }

bool TryStrToCurr(std::string_view text, Currency& value, const FormatSettings& settings) {
  detail::DecimalNumber n;
  if (!detail::ParseNumberText(text, settings.DecimalSeparator, n)) return false;
  std::int64_t units = 0;
  // On failure `value` keeps what the caller had in it.
  if (!DecimalToUnits(n, units)) return false;
  value = Currency::FromUnits(units);
  return true;
}

bool TryStrToCurr(std::string_view text, Currency& value) {
  return TryStrToCurr(text, value, *DefaultFormatSettingsSnapshot());
}

Currency StrToCurr(std::string_view text, const FormatSettings& settings) {
  Currency value;
  if (!TryStrToCurr(text, value, settings)) {
    throw EConvertError("'" + std::string(text) + "' ist kein gültiger Gleitkommawert");
  }
  return value;
}

Currency StrToCurr(std::string_view text) { return StrToCurr(text, *DefaultFormatSettingsSnapshot()); }

}  // namespace orvelle::rtl
