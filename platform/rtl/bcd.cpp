// The BCD record, byte by byte (see bcd.h for the contract):
//
//   offset  size  content
//   0       1     precision: digits used (0..64)
//   1       1     bit 7 sign (1 = negative), bit 6 special (unused, 0), bits 0-5 places after the point
//   2       32    digits: digit i in byte 2 + i / 2, high nibble for even i, low nibble for odd i
//
// The conversions below go through a plain decimal form: the sign, the integer digits and the fraction digits as
// texts of '0'..'9'. Nothing passes through a binary float except in BcdToDouble and DoubleToBcd.
#include "platform/rtl/bcd.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace orvelle::rtl {
namespace {

// A decimal number: sign, integer digits, fraction digits (each a text of '0'..'9').
struct Decimal {
  // May be set for a zero value. FromDecimal, BcdToStr and BcdCompare ignore it then, while
  // BcdToDouble keeps it and gives -0.0.
  bool negative = false;
  std::string integer;   // may hold leading zeros; empty means 0
  std::string fraction;  // may hold trailing zeros
};

// TryStrToBcd catches this exception type and reports it as false, so a digit overflow has to be
// raised through here and not as another type.
[[noreturn]] void Overflow() { throw EOverflowError("BCD overflow"); }

void StripLeadingZeros(std::string& digits) {
  // Zeros alone give the empty text, so "007" becomes "7" and "000" becomes "". Callers that need
  // a digit add the "0" themselves.
  const std::size_t p = digits.find_first_not_of('0');
  digits.erase(0, p == std::string::npos ? digits.size() : p);
}

void StripTrailingZeros(std::string& digits) {
  const std::size_t p = digits.find_last_not_of('0');
  digits.erase(p == std::string::npos ? 0 : p + 1);
}

bool IsZero(const Decimal& d) {
  return d.integer.find_first_not_of('0') == std::string::npos &&
         d.fraction.find_first_not_of('0') == std::string::npos;
}

// Adds one unit at the last digit of `digits`; returns true when it carried out of the first digit.
bool IncrementDigits(std::string& digits) {
  // The index is tested before it is lowered, so the unsigned counter does not wrap. "199" becomes
  // "200" without a carry, "99" becomes "00" with one; an empty text reports a carry as well.
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] == '9') {
      digits[i] = '0';
    } else {
      ++digits[i];
      return false;
    }
  }
  return true;
}

// Rounds (half away from zero) or pads the fraction to `places` digits.
void RoundFraction(Decimal& d, std::size_t places) {
  if (d.fraction.size() <= places) {
    d.fraction.append(places - d.fraction.size(), '0');
    return;
  }
  // The first dropped digit decides alone: at two places 1.2349 becomes 1.23 and 1.235 becomes
  // 1.24. The sign is kept apart, so negative values round by the same rule.
  const bool round_up = d.fraction[places] >= '5';
  d.fraction.resize(places);
  if (!round_up) return;
  // With 9.96 and one place, "9" turns into "0" and carries, the integer "9" does the same, and
  // the inserted '1' gives 10.0. With zero places the fraction is empty, which counts as a carry,
  // so the unit goes straight to the integer.
  if (IncrementDigits(d.fraction)) {
    if (IncrementDigits(d.integer) || d.integer.empty()) d.integer.insert(d.integer.begin(), '1');
  }
}

// Raises EConvertError "Invalid BCD value" unless `bcd` is a well-formed record (see bcd.h): every operation reads
// a record only after this check, so none reads beyond its digits, whoever built it.
void CheckRecord(const Bcd& bcd) {
  // The limits are checked before the digits, so the loop below stays within the array. Places not
  // above precision also means that the number of integer digits cannot be negative. A precision
  // of 0 is accepted and reads as zero.
  if (bcd.precision > Bcd::kMaxPrecision || bcd.Places() > bcd.precision) throw EConvertError("Invalid BCD value");
  for (int i = 0; i < bcd.precision; ++i) {
    if (bcd.Digit(i) > 9) throw EConvertError("Invalid BCD value");
  }
}

Decimal ToDecimal(const Bcd& bcd) {
  CheckRecord(bcd);
  Decimal d;
  d.negative = bcd.IsNegative();
  const int precision = bcd.precision;
  const int places = bcd.Places();
  for (int i = 0; i < precision; ++i) {
    const char c = static_cast<char>('0' + bcd.Digit(i));
    // With precision 5 and 2 places, the digits 12345 split into "123" and "45".
    if (i < precision - places) {
      d.integer += c;
    } else {
      d.fraction += c;
    }
  }
  return d;
}

// The record of `d` with exactly `precision` digits and `places` places.
Bcd FromDecimal(Decimal d, int precision, int places) {
  // Rounding comes before the size check because a carry can add a digit: 99.96 with precision 3
  // and one place becomes 100.0, whose three integer digits do not fit into two, so it overflows.
  // Leading zeros go first, since they would count as digits.
  RoundFraction(d, static_cast<std::size_t>(places));
  StripLeadingZeros(d.integer);
  if (static_cast<int>(d.integer.size()) > precision - places) Overflow();
  Bcd bcd;
  bcd.precision = static_cast<std::uint8_t>(precision);
  bcd.sign_special_places = static_cast<std::uint8_t>(places);
  // Tested after the rounding: -0.004 at two places has become zero and is stored without a sign.
  if (d.negative && !IsZero(d)) bcd.sign_special_places |= 0x80;
  // Fills up with zeros on the left to exactly precision digits: 1.5 with precision 5 and 2 places
  // gives "00150". The size check above keeps the subtraction from going below zero.
  const std::string digits =
      std::string(static_cast<std::size_t>(precision - places) - d.integer.size(), '0') + d.integer + d.fraction;
  for (int i = 0; i < precision; ++i) bcd.SetDigit(i, digits[static_cast<std::size_t>(i)] - '0');
  return bcd;
}

// The record of `d` with just the digits it needs: at least one integer digit, no trailing fraction zeros.
Bcd CompactFromDecimal(Decimal d) {
  StripLeadingZeros(d.integer);
  StripTrailingZeros(d.fraction);
  // Keeps the precision at 1 or more, so zero is stored as one digit and 0.5 as two digits with
  // one place.
  if (d.integer.empty()) d.integer = "0";
  const int places = static_cast<int>(d.fraction.size());
  const int precision = static_cast<int>(d.integer.size()) + places;
  // Six bits hold the places, hence 63 as their limit, even though 64 digits fit in total. A
  // longer fraction overflows here; it is not rounded.
  if (precision > Bcd::kMaxPrecision || places > 63) Overflow();
  // Both numbers are taken before d is moved from. The fraction already has exactly this many
  // places, so FromDecimal does not round.
  return FromDecimal(std::move(d), precision, places);
}

void CheckShape(int precision, int places) {
  // Precision 64 with 64 places would satisfy the other conditions, but the six-bit field cannot
  // hold 64.
  if (precision < 1 || precision > Bcd::kMaxPrecision || places < 0 || places > precision || places > 63) {
    throw EConvertError("Invalid BCD precision or places");
  }
}

}  // namespace

int Bcd::Digit(int i) const {
  // Guards the array, not the precision: a digit beyond the used ones can be read, and values
  // above 9 are returned as they are. CheckRecord is what rejects them.
  if (i < 0 || i >= kMaxPrecision) throw EConvertError("Invalid BCD value");
  const std::uint8_t b = fraction[static_cast<std::size_t>(i / 2)];
  return (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
}

void Bcd::SetDigit(int i, int digit) {
  if (i < 0 || i >= kMaxPrecision) throw EConvertError("Invalid BCD value");
  std::uint8_t& b = fraction[static_cast<std::size_t>(i / 2)];
  // Only the low four bits are stored, without a test for 0 to 9. The other half of the byte
  // stays: 0x12 with digit 1 set to 7 becomes 0x17.
  const auto d = static_cast<std::uint8_t>(digit & 0x0F);
  b = (i % 2 == 0) ? static_cast<std::uint8_t>((b & 0x0F) | (d << 4)) : static_cast<std::uint8_t>((b & 0xF0) | d);
}

std::array<std::uint8_t, Bcd::kSize> Bcd::ToBytes() const {
  std::array<std::uint8_t, kSize> out{};
  ToBytes(out.data());
  return out;
}

// The caller provides room for both header bytes and the whole digit array, 34 bytes in all.
// Unused digits are written too.
void Bcd::ToBytes(void* out) const {
  auto* p = static_cast<std::uint8_t*>(out);
  p[0] = precision;
  p[1] = sign_special_places;
  std::memcpy(p + 2, fraction.data(), fraction.size());
}

Bcd Bcd::FromBytes(const void* bytes) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  Bcd bcd;
  bcd.precision = p[0];
  bcd.sign_special_places = p[1];
  std::memcpy(bcd.fraction.data(), p + 2, bcd.fraction.size());
  // The check follows the copy, so foreign bytes either form a well-formed record or raise
  // EConvertError. Digits beyond the precision are copied without being checked.
  CheckRecord(bcd);
  return bcd;
}

Bcd CurrencyToBcd(Currency value, int precision, int places) {
  CheckShape(precision, places);
  Decimal d;
  d.negative = value.Units < 0;
  // Negating the smallest 64-bit number does not fit into 64 bits, so the magnitude is formed in
  // 128.
  const __int128 units = value.Units;
  const auto magnitude = static_cast<unsigned __int128>(units < 0 ? -units : units);
  const auto whole = static_cast<std::uint64_t>(magnitude / Currency::kScale);
  const auto frac = static_cast<unsigned>(magnitude % Currency::kScale);
  d.integer = std::to_string(whole);
  d.fraction = std::to_string(frac);
  // The fraction needs its leading zeros: 50 units are 0.0050, and "50" without them would read as
  // 0.50.
  d.fraction.insert(0, 4 - d.fraction.size(), '0');
  return FromDecimal(std::move(d), precision, places);
}

// False means only that the value is out of range, and leaves the output unchanged. A malformed
// record still raises EConvertError in ToDecimal.
bool TryBcdToCurrency(const Bcd& bcd, Currency& value) {
  Decimal d = ToDecimal(bcd);
  RoundFraction(d, 4);
  StripLeadingZeros(d.integer);
  // At most 19 integer and 4 fraction digits remain, 23 in all, which the 128-bit sum below holds
  // without overflow.
  if (d.integer.size() > 19) return false;
  unsigned __int128 magnitude = 0;
  for (char c : d.integer + d.fraction) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
  constexpr unsigned __int128 kMaxPositive = static_cast<unsigned __int128>(INT64_MAX);
  if (d.negative) {
    // The negative range reaches one unit further than the positive one, so the smallest 64-bit
    // number is still accepted.
    if (magnitude > kMaxPositive + 1) return false;
    value = Currency::FromUnits(static_cast<std::int64_t>(-static_cast<__int128>(magnitude)));
  } else {
    if (magnitude > kMaxPositive) return false;
    value = Currency::FromUnits(static_cast<std::int64_t>(magnitude));
  }
  return true;
}

Currency BcdToCurrency(const Bcd& bcd) {
  Currency value;
  if (!TryBcdToCurrency(bcd, value)) Overflow();
  return value;
}

std::string BcdToStr(const Bcd& bcd) { return BcdToStr(bcd, *DefaultFormatSettingsSnapshot()); }

std::string BcdToStr(const Bcd& bcd, const FormatSettings& settings) {
  Decimal d = ToDecimal(bcd);
  StripLeadingZeros(d.integer);
  StripTrailingZeros(d.fraction);
  std::string text;
  // A record with the sign bit set but only zero digits prints as "0", not "-0".
  if (d.negative && !IsZero(d)) text += '-';
  text += d.integer.empty() ? "0" : d.integer;
  if (!d.fraction.empty()) {
    // The separator comes from the settings and is written only when a fraction remains: with a
    // comma, 007.50 gives "7,5".
    text += settings.DecimalSeparator;
    text += d.fraction;
  }
  return text;
}

bool TryStrToBcd(std::string_view text, Bcd& bcd, const FormatSettings& settings) {
  const std::string t = Trim(text);
  // The view points into the trimmed copy, which must live as long as the loop reads it.
  std::string_view s = t;
  Decimal d;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    d.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  bool seen_separator = false;
  bool seen_digit = false;
  while (!s.empty()) {
    const char c = s.front();
    if (c >= '0' && c <= '9') {
      (seen_separator ? d.fraction : d.integer) += c;
      seen_digit = true;
      s.remove_prefix(1);
    } else if (!seen_separator && !settings.DecimalSeparator.empty() && s.starts_with(settings.DecimalSeparator)) {
      seen_separator = true;
      s.remove_prefix(settings.DecimalSeparator.size());
    } else if (!seen_separator && c == '.') {
      seen_separator = true;
      s.remove_prefix(1);
    } else {
      return false;
    }
  }
  // Digits on one side are enough, so ".5" and "5." pass, while "", "-" and "." fail.
  if (!seen_digit) return false;
  try {
    // The exception leaves before the assignment, so bcd keeps its old value when the number is
    // too long.
    bcd = CompactFromDecimal(std::move(d));
  } catch (const EOverflowError&) {
    return false;
  }
  return true;
}

Bcd StrToBcd(std::string_view text) { return StrToBcd(text, *DefaultFormatSettingsSnapshot()); }

Bcd StrToBcd(std::string_view text, const FormatSettings& settings) {
  Bcd bcd;
  if (!TryStrToBcd(text, bcd, settings)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid BCD value");
  }
  return bcd;
}

double BcdToDouble(const Bcd& bcd) {
  Decimal d = ToDecimal(bcd);
  // from_chars reads the point as separator in any locale, so the text is built here and not with
  // BcdToStr, whose separator depends on the settings.
  std::string c_text = (d.negative ? "-" : "") + (d.integer.empty() ? std::string("0") : d.integer);
  if (!d.fraction.empty()) c_text += "." + d.fraction;
  double value = 0;
  std::from_chars(c_text.data(), c_text.data() + c_text.size(), value);
  return value;
}

Bcd DoubleToBcd(double value) {
  // NaN and the infinities have no digits, so they raise the same exception as numbers that are
  // too large.
  if (!std::isfinite(value)) Overflow();
  char buffer[64];
  // Without a given precision to_chars writes the shortest digits that read back as the same
  // double. 0.1 therefore becomes 0.1 and not its long binary expansion.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) Overflow();
  // "-d.ddde+xx": mantissa digits and a decimal exponent.
  std::string_view s(buffer, static_cast<std::size_t>(end - buffer));
  Decimal d;
  if (s.front() == '-') {
    d.negative = true;
    s.remove_prefix(1);
  }
  const std::size_t e = s.find('e');
  std::string mantissa;
  for (char c : s.substr(0, e)) {
    if (c != '.') mantissa += c;
  }
  int exponent = 0;
  // from_chars does not accept a leading "+", so it is stepped over; a "-" is left for it to read.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
  // value = 0.<mantissa> x 10^(exponent + 1)
  const int point = exponent + 1;
  // Three positions of the point: 0.05 is "5e-02", point -1, so the fraction is "05"; 1500 is
  // "1.5e+03", point 4, so "15" is filled up to "1500"; 12.5 has the mantissa "125" and point 2,
  // which splits into "12" and "5".
  if (point <= 0) {
    d.fraction = std::string(static_cast<std::size_t>(-point), '0') + mantissa;
  } else if (static_cast<std::size_t>(point) >= mantissa.size()) {
    d.integer = mantissa + std::string(static_cast<std::size_t>(point) - mantissa.size(), '0');
  } else {
    d.integer = mantissa.substr(0, static_cast<std::size_t>(point));
    d.fraction = mantissa.substr(static_cast<std::size_t>(point));
  }
  // Doubles reach further than the record: 1e64 needs 65 digits and 1e-64 needs 64 places, so both
  // raise EOverflowError.
  return CompactFromDecimal(std::move(d));
}

Bcd NormalizeBcd(const Bcd& bcd, int precision, int places) {
  CheckShape(precision, places);
  // Extra places are rounded and missing ones filled up: 2.345 with precision 5 and 2 places is
  // stored as the digits 00235.
  return FromDecimal(ToDecimal(bcd), precision, places);
}

Bcd Int64ToBcd(std::int64_t value) {
  Decimal d;
  d.negative = value < 0;
  // Widened before the sign is changed, since the magnitude of the smallest 64-bit number fits
  // only the unsigned type.
  const __int128 wide = value;
  d.integer = std::to_string(static_cast<std::uint64_t>(wide < 0 ? -wide : wide));
  return CompactFromDecimal(std::move(d));
}

int BcdCompare(const Bcd& a, const Bcd& b) {
  Decimal da = ToDecimal(a);
  Decimal db = ToDecimal(b);
  const bool za = IsZero(da);
  const bool zb = IsZero(db);
  // A zero with the sign bit set counts as positive here, so it equals a plain zero.
  const bool na = da.negative && !za;
  const bool nb = db.negative && !zb;
  if (na != nb) return na ? -1 : 1;
  StripLeadingZeros(da.integer);
  StripLeadingZeros(db.integer);
  int magnitude = 0;
  // Without leading zeros, the number with more integer digits is the larger one.
  if (da.integer.size() != db.integer.size()) {
    magnitude = da.integer.size() < db.integer.size() ? -1 : 1;
  } else {
    const std::size_t n = std::max(da.fraction.size(), db.fraction.size());
    // Equal lengths make the text comparison a numeric one: 1.5 and 1.45 compare as "150" and
    // "145", and 1.5 equals 1.50.
    da.fraction.resize(n, '0');
    db.fraction.resize(n, '0');
    const int c = (da.integer + da.fraction).compare(db.integer + db.fraction);
    magnitude = c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // For two negative numbers the larger magnitude is the smaller value: -2 against -1 has
  // magnitude 1 and gives -1.
  return na ? -magnitude : magnitude;
}

}  // namespace orvelle::rtl
