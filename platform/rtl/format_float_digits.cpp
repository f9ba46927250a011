#include "platform/rtl/format_float_digits.h"

#include <array>
#include <charconv>
#include <algorithm>
#include <cmath>

namespace orvelle::rtl::detail {
namespace {

// Drops leading and trailing zeros of `n.digits`, keeping the value.
void Normalise(DecimalNumber& n) {
  std::size_t first = n.digits.find_first_not_of('0');
  if (first == std::string::npos) {
    n.digits.clear();
    n.exponent = 0;
    return;
  }
  if (first > 0) {
    n.digits.erase(0, first);
    n.exponent -= static_cast<int>(first);
  }
  std::size_t last = n.digits.find_last_not_of('0');
  n.digits.resize(last + 1);
}

}  // namespace

DecimalNumber DecimalFromDouble(double value) {
  DecimalNumber n;
  n.negative = std::signbit(value);
  if (value == 0) return n;
  // The exact expansion of m x 2^e (m odd, below 2^53) has at most 16 digits of m, plus about 0.699 digits per
  // halving (each 2^-1 is 5 x 10^-1) or 0.302 per doubling. Asking to_chars for at least that many significant
  // digits (at most 767, enough for every double) gives the exact text, since to_chars rounds correctly.
  // Layout: "d.ddd...e+XXX".
  int binary_exponent = 0;
  double mantissa = std::frexp(std::fabs(value), &binary_exponent);  // value = mantissa x 2^binary_exponent
  (void)mantissa;
  const int e = binary_exponent - 53;  // value = integer mantissa x 2^e
  const int precision =
      std::min(767, e < 0 ? 18 + (-e * 7 + 9) / 10 : 18 + (e * 31 + 99) / 100);
  std::array<char, 800> buffer;
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                 std::chars_format::scientific, precision);
  std::string_view text(buffer.data(), ec == std::errc() ? static_cast<std::size_t>(end - buffer.data()) : 0);
  std::size_t e_pos = text.find('e');
  n.digits.reserve(e_pos);
  for (std::size_t i = 0; i < e_pos; ++i) {
    if (text[i] != '.') n.digits.push_back(text[i]);
  }
  int exp10 = 0;
  std::string_view exp_text = text.substr(e_pos + 1);
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  n.exponent = exp10 + 1;
  Normalise(n);
  return n;
}

bool RoundedDecimalFromDouble(double value, int decimals, DecimalNumber& result) {
  constexpr std::array<std::uint64_t, 19> kPowersOfTen = {
      1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL, 100000000ULL, 1000000000ULL,
      10000000000ULL, 100000000000ULL, 1000000000000ULL, 10000000000000ULL, 100000000000000ULL,
      1000000000000000ULL, 10000000000000000ULL, 100000000000000000ULL, 1000000000000000000ULL};
  using Wide = unsigned __int128;
  if (decimals < 0 || decimals > 18) return false;
  result.negative = std::signbit(value);
  result.digits.clear();
  result.exponent = 0;
  const double magnitude = std::fabs(value);
  if (magnitude == 0) return true;
  // magnitude = mantissa x 2^e with an integer mantissa below 2^53, so magnitude x 10^decimals is
  // mantissa x 10^decimals (below 2^113) shifted by e: exact in 128 bits, and so is the remainder that decides the
  // rounding.
  int binary_exponent = 0;
  const double fraction = std::frexp(magnitude, &binary_exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int e = binary_exponent - 53;
  const Wide product = static_cast<Wide>(mantissa) * kPowersOfTen[static_cast<std::size_t>(decimals)];
  Wide scaled = 0;
  if (e >= 0) {
    if (e > 10) return false;  // At least 2^63: more than 18 digits.
    scaled = product << e;
  } else {
    const int shift = -e;
    if (shift >= 120) return true;  // Below 2^-7 units of the last place: rounds to zero.
    scaled = product >> shift;
    const Wide remainder = product - (scaled << shift);
    if (remainder >= (static_cast<Wide>(1) << (shift - 1))) ++scaled;  // Half a unit or more: away from zero.
  }
  if (scaled >= kPowersOfTen[18]) return false;
  if (scaled == 0) return true;
  std::array<char, 24> buffer;
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<std::uint64_t>(scaled));
  (void)ec;
  const char* last = end;
  while (last[-1] == '0') --last;  // A non-zero value has a non-zero digit.
  result.digits.assign(buffer.data(), static_cast<std::size_t>(last - buffer.data()));
  result.exponent = static_cast<int>(end - buffer.data()) - decimals;
  return true;
}

DecimalNumber DecimalFromUInt64(std::uint64_t value, bool negative) {
  DecimalNumber n;
  n.negative = negative;
  std::array<char, 24> buffer;
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  (void)ec;
  n.digits.assign(buffer.data(), end);
  n.exponent = static_cast<int>(n.digits.size());
  Normalise(n);
  return n;
}

DecimalNumber DecimalFromInt64(std::int64_t value) {
  // The magnitude in unsigned arithmetic: exact for INT64_MIN too.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return DecimalFromUInt64(magnitude, value < 0);
}

DecimalNumber DecimalFromScaled(std::int64_t units, int scale) {
  DecimalNumber n = DecimalFromInt64(units);
  if (!n.IsZero()) n.exponent -= scale;
  return n;
}

void RoundDecimal(DecimalNumber& n, int max_significant, int max_decimals, DecimalRounding mode) {
  if (n.IsZero()) return;
  // Number of leading digits kept. Computed in 64 bits: exponent and decimals may both be large.
  std::int64_t keep = std::min<std::int64_t>(max_significant, static_cast<std::int64_t>(n.exponent) + max_decimals);
  const std::int64_t size = static_cast<std::int64_t>(n.digits.size());
  if (keep >= size) return;
  if (keep < 0) {
    // The whole value lies below half a unit of the last kept place.
    n.digits.clear();
    n.exponent = 0;
    return;
  }
  const char next = n.digits[static_cast<std::size_t>(keep)];
  bool round_up = false;
  if (next > '5') {
    round_up = true;
  } else if (next == '5') {
    // Normalised digits end in a non-zero digit, so anything after the 5 means "more than half".
    bool more = keep + 1 < size;
    if (more || mode == DecimalRounding::kHalfAwayFromZero) {
      round_up = true;
    } else {
      char previous = keep > 0 ? n.digits[static_cast<std::size_t>(keep - 1)] : '0';
      round_up = ((previous - '0') % 2) == 1;
    }
  }
  n.digits.resize(static_cast<std::size_t>(keep));
  if (round_up) {
    std::int64_t i = keep - 1;
    while (i >= 0 && n.digits[static_cast<std::size_t>(i)] == '9') {
      n.digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++n.digits[static_cast<std::size_t>(i)];
    } else {
      n.digits.insert(n.digits.begin(), '1');
      ++n.exponent;
    }
  }
  bool negative = n.negative;
  Normalise(n);
  n.negative = negative;
}

std::string IntegerDigits(const DecimalNumber& n) {
  if (n.exponent <= 0) return std::string();
  std::string result;
  result.reserve(static_cast<std::size_t>(n.exponent));
  for (int i = 0; i < n.exponent; ++i) result.push_back(DigitAt(n, i));
  return result;
}

std::string FractionDigits(const DecimalNumber& n, int decimals) {
  std::string result;
  result.reserve(static_cast<std::size_t>(std::max(decimals, 0)));
  for (int i = 0; i < decimals; ++i) result.push_back(DigitAt(n, n.exponent + i));
  return result;
}

std::string GroupThousands(std::string_view digits, std::string_view separator) {
  std::string result;
  result.reserve(digits.size() + digits.size() / 3 * separator.size());
  for (std::size_t i = 0; i < digits.size(); ++i) {
    result.push_back(digits[i]);
    std::size_t remaining = digits.size() - i - 1;
    if (remaining > 0 && remaining % 3 == 0) result.append(separator);
  }
  return result;
}

namespace {

// The largest exponent magnitude kept; with at most a million digits the exponent stays inside int.
constexpr std::int64_t kExponentBound = 1'000'000'000;

}  // namespace

bool ParseDecimal(std::string_view text, DecimalNumber& result) {
  DecimalNumber n;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    n.negative = text[i] == '-';
    ++i;
  }
  bool any_digit = false;
  bool seen_point = false;
  int point_position = 0;  // Digits before the point.
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      n.digits.push_back(c);
      if (!seen_point) ++point_position;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return false;
  std::int64_t exp10 = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exp_negative = text[i] == '-';
      ++i;
    }
    if (i >= text.size()) return false;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (c < '0' || c > '9') return false;
      // A longer exponent only moves the value further beyond any range: it is held at the bound, so that a huge
      // negative exponent still reads as an underflow and a huge positive one as an overflow.
      exp10 = std::min<std::int64_t>(exp10 * 10 + (c - '0'), kExponentBound);
    }
    if (exp_negative) exp10 = -exp10;
  }
  if (i != text.size()) return false;
  if (n.digits.size() > 1000000) return false;
  n.exponent = point_position + static_cast<int>(exp10);
  bool negative = n.negative;
  Normalise(n);
  n.negative = negative;
  result = std::move(n);
  return true;
}

}  // namespace orvelle::rtl::detail
