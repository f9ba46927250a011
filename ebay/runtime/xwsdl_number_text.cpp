/*
 * Converts numbers to and from their XML text with std::to_chars and std::from_chars, which ignore
 * the locale. Parsing checks the grammar by hand first, because from_chars may stop early and
 * leave a tail unread, and then checks the range. Formatting rounds to scientific form, takes that
 * apart into digits and exponent, and lays the digits out again in fixed or scientific notation.
 */
#include "ebay/runtime/xwsdl_number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {

namespace {

constexpr int kSignificantDigits = 15;

[[noreturn]] void RaiseInvalidFloat(std::string_view text) {
  throw rtl::EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

[[noreturn]] void RaiseInvalidInteger(std::string_view text) {
  throw rtl::EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when `s` is [+-]digits[.digits][(e|E)[+-]digits] with at least one digit in the mantissa.
bool IsDecimalFloat(std::string_view s) {
  // Digits on either side of the point count, so "1." and ".5" pass while "." and "1e" fail.
  // Blanks are not skipped, so the final position test refuses them.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

template <class Int>
Int ParseInteger(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  // The sign is removed here because from_chars accepts none for an unsigned type. A second sign,
  // as in "+-5", then fails the digit test.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) RaiseInvalidInteger(text);
  for (char c : s) {
    if (!IsDigit(c)) RaiseInvalidInteger(text);
  }
  // Parse the magnitude unsigned so that the most negative value is accepted.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  // With digits only, this fails just when the number does not fit in 64 bits.
  if (ec != std::errc() || end != s.data() + s.size()) RaiseInvalidInteger(text);
  using Limits = std::numeric_limits<Int>;
  // The negative side reaches one further: for 32 bits, 2147483647 without a minus and 2147483648
  // with one.
  const auto max_magnitude = negative ? static_cast<std::uint64_t>(Limits::max()) + 1
                                      : static_cast<std::uint64_t>(Limits::max());
  if (magnitude > max_magnitude) RaiseInvalidInteger(text);
  // Subtracting 1 before negating keeps the lowest 64-bit value from overflowing on the way. For
  // "-0" the unsigned subtraction wraps, the cast gives -1, and -(-1) - 1 is 0 again.
  if (negative) return static_cast<Int>(-static_cast<std::int64_t>(magnitude - 1) - 1);
  return static_cast<Int>(magnitude);
}

}  // namespace

std::string FloatToW3CString(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Negative zero compares equal to 0 as well, so it loses its sign here.
  if (value == 0) return "0.0";

  // Round to 15 significant digits: "d.dddddddddddddde[+-]xx".
  std::array<char, 40> buf{};
  // The precision counts digits after the point, hence one less than the significant digits. The
  // sum 0.1 + 0.2 becomes "3.00000000000000e-01", which ends up as digits "3" with exponent -1 and
  // is written "0.3".
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific,
                                 kSignificantDigits - 1);
  (void)ec;
  std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars reads a leading "-" but not a "+".
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  // The exponent is taken after rounding, so 999999999999999.9 already counts as 1e15 and gives
  // "1.0E15", while 1e14 stays fixed. At the small end 0.00001 stays fixed and 0.000001 becomes
  // "1.0E-6".
  if (exponent >= kSignificantDigits || exponent < -5) {
    out += digits[0];
    out += '.';
    out += digits.size() > 1 ? digits.substr(1) : "0";
    out += 'E';
    out += std::to_string(exponent);
    return out;
  }
  if (exponent < 0) {
    out += "0.";
    // For 0.0025 the digits are "25" and the exponent is -3, so two zeros go in after the point.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  const auto int_digits = static_cast<std::size_t>(exponent) + 1;
  // 1200 has digits "12" and four integer places, so two zeros and ".0" are added; 12.5 has digits
  // "125" and two places, so the point goes inside them.
  if (digits.size() <= int_digits) {
    out += digits;
    out.append(int_digits - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, int_digits);
    out += '.';
    out += digits.substr(int_digits);
  }
  return out;
}

double W3CStringToFloat(std::string_view text) {
  if (text == "INF" || text == "+INF") return std::numeric_limits<double>::infinity();
  if (text == "-INF") return -std::numeric_limits<double>::infinity();
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  // from_chars alone would also take spellings such as "inf" or "nan" in any case.
  if (!IsDecimalFloat(text)) RaiseInvalidFloat(text);
  std::string_view s = text;
  if (s.front() == '+') s.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // This error code does not say whether the value was too large or too small, so the text itself
  // has to decide.
  if (ec == std::errc::result_out_of_range) {
    // Underflow gives zero (a denormal-or-less quantity); overflow is refused.
    bool overflow = false;
    const std::size_t e = s.find_first_of("eE");
    if (e == std::string_view::npos) {
      // Without an exponent only a long integer part can overflow.
      const std::string_view int_part = s.substr(0, s.find('.'));
      overflow = int_part.find_first_of("123456789") != std::string_view::npos;
    } else {
      // The grammar check guarantees a character after the "e", so the index is valid.
      overflow = s[e + 1] != '-';
    }
    if (overflow) RaiseInvalidFloat(text);
    // The sign survives underflow: "-1e-400" gives -0.0.
    return s.front() == '-' ? -0.0 : 0.0;
  }
  if (ec != std::errc() || end != s.data() + s.size()) RaiseInvalidFloat(text);
  return value;
}

float W3CStringToSingle(std::string_view text) {
  const double value = W3CStringToFloat(text);
  // Tested before the cast, because converting a finite double beyond float's range is undefined.
  // Infinities and NaN skip the test and convert as they are.
  if (std::isfinite(value) && std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
    RaiseInvalidFloat(text);
  }
  return static_cast<float>(value);
}

std::int32_t W3CStringToInt32(std::string_view text) { return ParseInteger<std::int32_t>(text); }
std::int64_t W3CStringToInt64(std::string_view text) { return ParseInteger<std::int64_t>(text); }

}  // namespace orvelle::ebay
