// Number texts by pattern (FormatFloat) and by kind (FloatToStrF, FloatToStr, CurrToStrF).
//
// Rounding. A double is rounded on its exact binary value written out in decimal, to the nearest, a value exactly
// halfway going away from zero: FormatFloat("0.00", 0.125) is "0.13" (0.125 is exact), "0" of 2.5 is "3", but
// "0.00" of 1.005 is "1.00", because the double nearest 1.005 is 1.00499999999999989... At most 18 significant
// digits of a double are used (the platform's extended precision); further digits are written as zeros.
// The int64 and Currency forms are exact at every width: "#,##0" of 9223372036854775807 is 9,223,372,036,854,775,807.
//
// Pattern of FormatFloat, one to three sections separated by ";" (positive;negative;zero):
//   0        a digit, always written
//   #        a digit, written only when significant
//   .        the decimal separator's place; the value is rounded to the number of 0/# after it, and the separator
//            is written only when a digit follows it
//   ,        anywhere in the section: group the integer digits by three with the thousand separator
//   E+ E- e+ e-  scientific form; the 0s after the sign give the minimum exponent digits (E- writes "-" only for
//            negative exponents, E+ always a sign)
//   "..." '...'  literal text
//   any other character is copied as it is ("0.00 €" ends in a blank and the euro sign)
// Placeholders before the first "0" of the integer part are optional; a value with more integer digits than
// placeholders writes the extra digits at the first one. A negative value in the first section gets "-" at the
// start; the negative section is written without it. A value that rounds to zero uses the zero section when there
// is one and carries no sign. An empty section stands for the first one; an empty pattern gives FloatToStr.
// NaN and infinities give "NAN", "INF" and "-INF" everywhere.
//
// All functions are thread-safe; the forms without a settings argument read the process-wide settings once.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/rtl/currency.h"
#include "platform/rtl/format_settings.h"

namespace orvelle::rtl {

enum class TFloatFormat {
  ffGeneral,   // shortest text of `precision` significant digits; scientific form "1.5E-5" when the value has more
               // integer digits than `precision` or is below 0.0001; `digits` = minimum exponent digits
  ffExponent,  // "-d.dddE+ddd": `precision` significant digits, exponent with a sign and at least `digits` digits
  ffFixed,     // "-ddd.dd": `digits` decimals (scientific when more integer digits than `precision`)
  ffNumber,    // as ffFixed with thousand separators
  ffCurrency,  // as ffNumber inside the settings' CurrencyFormat / NegCurrFormat, `digits` decimals
};

std::string FormatFloat(std::string_view pattern, double value);
std::string FormatFloat(std::string_view pattern, double value, const FormatSettings& settings);
std::string FormatFloat(std::string_view pattern, std::int64_t value);
std::string FormatFloat(std::string_view pattern, std::int64_t value, const FormatSettings& settings);
std::string FormatFloat(std::string_view pattern, Currency value);
std::string FormatFloat(std::string_view pattern, Currency value, const FormatSettings& settings);
// Other integer types that fit int64 go to the exact int64 form.
template <typename T>
concept NarrowInteger = std::integral<T> && !std::same_as<T, std::int64_t> && !std::same_as<T, bool> &&
                        (sizeof(T) <= 4 || (std::is_signed_v<T> && sizeof(T) == 8));
template <NarrowInteger T>
std::string FormatFloat(std::string_view pattern, T value) {
  return FormatFloat(pattern, static_cast<std::int64_t>(value));
}
template <NarrowInteger T>
std::string FormatFloat(std::string_view pattern, T value, const FormatSettings& settings) {
  return FormatFloat(pattern, static_cast<std::int64_t>(value), settings);
}
// A FormatFloat pattern parsed once, for formatting many values by it: Format(value, settings) writes what
// FormatFloat(Pattern(), value, settings) writes, without looking the pattern up for each value. Copies share the
// parsed form, which is never changed. Thread-safe as a const object.
class FloatPattern {
 public:
  // The empty pattern (general text).
  FloatPattern();
  explicit FloatPattern(std::string_view pattern);
  ~FloatPattern();
  FloatPattern(const FloatPattern&);
  FloatPattern& operator=(const FloatPattern&);

  const std::string& Pattern() const;
  std::string Format(double value, const FormatSettings& settings) const;
  std::string Format(std::int64_t value, const FormatSettings& settings) const;
  // Format(value, settings) appended to `out`: a caller that formats into a text it keeps reuses its room.
  void AppendTo(std::string& out, double value, const FormatSettings& settings) const;
  void AppendTo(std::string& out, std::int64_t value, const FormatSettings& settings) const;

  struct Prepared;  // The parsed form (internal).

 private:
  std::shared_ptr<const Prepared> prepared_;  // Never null.
};

// FormatCurr is the platform's name of the Currency form.
std::string FormatCurr(std::string_view pattern, Currency value);
std::string FormatCurr(std::string_view pattern, Currency value, const FormatSettings& settings);

// REQUIRES: precision 1..18 (clamped), digits 0..18 (clamped; 0..4 for exponents).
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const FormatSettings& settings);
// ffGeneral with 15 significant digits: "1234,5", "0,1", "1E20", "1,5E-5" (under "," as decimal separator).
std::string FloatToStr(double value);
std::string FloatToStr(double value, const FormatSettings& settings);
// The Currency value exactly, by kind (precision caps nothing below 19 digits; ffGeneral keeps up to four
// decimals without trailing zeros, never the scientific form).
std::string CurrToStrF(Currency value, TFloatFormat format, int digits);
std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const FormatSettings& settings);

}  // namespace orvelle::rtl
