// Currency: a fixed-point amount with four decimals, held as a 64-bit count of ten-thousandths.
//
// The range is -922,337,203,685,477.5808 .. 922,337,203,685,477.5807. Arithmetic that leaves it raises
// EOverflowError with the platform's floating-point texts ("Gleitkommaüberlauf"; "Ungültige Gleitkommaoperation"
// for NaN; "Gleitkomma-Division durch Null").
//
// Conversions from double and from text round to four decimals as the platform's floating-point unit does: to the
// nearest, a value exactly halfway going to the even neighbour (banker's rounding). The decision is taken on the
// exact value: the text "0,00005" becomes 0.0000 and "0,00015" becomes 0.0002, while the double nearest 0.00015
// (0.000149999999999999986...) becomes 0.0001.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"

namespace orvelle::rtl {

struct Currency {
  std::int64_t Units = 0;  // The amount x 10,000.

  static constexpr std::int64_t kScale = 10000;

  constexpr Currency() = default;
  static constexpr Currency FromUnits(std::int64_t units) {
    Currency c;
    c.Units = units;
    return c;
  }
  // REQUIRES: |value| <= 922,337,203,685,477; else raises EOverflowError.
  static Currency FromInt64(std::int64_t value);
  // Banker's rounding to four decimals (see above). Raises EOverflowError for NaN, infinities and values outside
  // the range.
  static Currency FromDouble(double value);
  static constexpr Currency Max() { return FromUnits(INT64_MAX); }
  static constexpr Currency Min() { return FromUnits(INT64_MIN); }

  // The nearest double (exact for amounts up to 2^53 units).
  double ToDouble() const { return static_cast<double>(Units) / static_cast<double>(kScale); }

  friend constexpr auto operator<=>(Currency a, Currency b) = default;
  friend constexpr bool operator==(Currency a, Currency b) = default;
};

// Checked arithmetic; each raises EOverflowError when the result leaves the range.
Currency operator+(Currency a, Currency b);
Currency operator-(Currency a, Currency b);
Currency operator-(Currency a);
// Products and quotients are rounded to four decimals with banker's rounding. Division by zero raises
// EOverflowError (a range error of this type, never a crash).
Currency operator*(Currency a, Currency b);
Currency operator*(Currency a, std::int64_t b);
Currency operator/(Currency a, Currency b);
Currency operator/(Currency a, std::int64_t b);

// The general currency text: up to four decimals with trailing zeros dropped, the settings' decimal separator,
// no thousand separators, a leading "-" for negative amounts ("12,34", "-0,5", "100").
std::string CurrToStr(Currency value);
std::string CurrToStr(Currency value, const FormatSettings& settings);

// Reads a number text (leading and trailing blanks, optional sign, digits with the settings' decimal separator,
// optional exponent "E+2") exactly, rounded to four decimals by banker's rounding. Raises EConvertError
// "'<text>' ist kein gültiger Gleitkommawert" on bad text or a value outside the range.
Currency StrToCurr(std::string_view text);
Currency StrToCurr(std::string_view text, const FormatSettings& settings);
bool TryStrToCurr(std::string_view text, Currency& value);
bool TryStrToCurr(std::string_view text, Currency& value, const FormatSettings& settings);

}  // namespace orvelle::rtl
