/*
 * Converts between currency amounts, decimal text and a packed record of decimal digits. Both ways
 * into a record collect integer and fraction digits as strings and end in FromDigits, which writes
 * the two header bytes and packs the digits. Both ways out first run Check, which splits and
 * validates the header, and then read digit by digit. Currency is handled as a whole number of
 * 1/10000 units, so no floating point takes part.
 */
#include "platform/data/bcd_record.h"

#include <string>

#include "platform/rtl/exceptions.h"

namespace orvelle::data {

namespace {

// Index 0 is the leftmost digit. Index 5 lands in byte 2 + 5 / 2 = 4, low nibble; the other nibble
// keeps its digit. The digit is ORed in unmasked, so it must fit into four bits.
void SetDigit(Bcd& bcd, int index, int digit) {
  std::uint8_t& b = bcd.bytes[static_cast<std::size_t>(2 + index / 2)];
  if (index % 2 == 0) {
    b = static_cast<std::uint8_t>((b & 0x0F) | (digit << 4));
  } else {
    b = static_cast<std::uint8_t>((b & 0xF0) | digit);
  }
}

int GetDigit(const Bcd& bcd, int index) {
  std::uint8_t b = bcd.bytes[static_cast<std::size_t>(2 + index / 2)];
  return index % 2 == 0 ? (b >> 4) : (b & 0x0F);
}

// Digits and places of a record, validated.
void Check(const Bcd& bcd, int& precision, int& places, bool& negative) {
  precision = bcd.bytes[0];
  places = bcd.bytes[1] & 0x3F;
  negative = (bcd.bytes[1] & 0x80) != 0;
  if (precision > 64 || places > precision) throw rtl::EOverflowError("Ungültiger BCD-Wert");
  // Only the digits in use are checked; nibbles after them may hold anything.
  for (int i = 0; i < precision; ++i) {
    if (GetDigit(bcd, i) > 9) throw rtl::EOverflowError("Ungültiger BCD-Wert");
  }
}

Bcd FromDigits(const std::string& int_digits, const std::string& frac_digits, bool negative) {
  std::string all = int_digits + frac_digits;
  if (all.size() > 64) throw rtl::EOverflowError("BCD-Überlauf");
  Bcd bcd;
  bcd.bytes[0] = static_cast<std::uint8_t>(all.size());
  // Zero never gets the sign bit, so "-0.00", or a small negative amount rounded to nothing, is
  // stored as plain zero.
  bool nonzero = all.find_first_not_of('0') != std::string::npos;
  bcd.bytes[1] = static_cast<std::uint8_t>(frac_digits.size() | ((negative && nonzero) ? 0x80 : 0));
  for (std::size_t i = 0; i < all.size(); ++i) SetDigit(bcd, static_cast<int>(i), all[i] - '0');
  return bcd;
}

}  // namespace

Bcd CurrencyToBcd(rtl::Currency value, int precision, int places) {
  // Unusable arguments are adjusted, not refused: a precision outside 1..64 becomes 32, and places
  // are cut to 0..precision.
  if (precision < 1 || precision > 64) precision = 32;
  if (places < 0) places = 0;
  if (places > precision) places = precision;
  bool negative = value.Units < 0;
  // Magnitude as unsigned 64-bit (INT64_MIN included).
  std::uint64_t units = negative ? (~static_cast<std::uint64_t>(value.Units) + 1) : static_cast<std::uint64_t>(value.Units);
  std::string int_digits = std::to_string(units / 10000);
  std::string frac = std::to_string(units % 10000);
  // Restores the leading zeros lost as a number: 0.05 is 500 units, "500", and must read "0500".
  frac.insert(0, 4 - frac.size(), '0');
  // Round half-even when fewer than four places are kept.
  if (places < 4) {
    std::uint64_t scale = 1;
    // With 2 places scale is 100. 1.2350 is 12350 units: q = 123, r = 50, a tie with q odd, so q
    // becomes 124 and the amount 1.24.
    for (int i = places; i < 4; ++i) scale *= 10;
    std::uint64_t q = units / scale;
    std::uint64_t r = units % scale;
    if (r * 2 > scale || (r * 2 == scale && (q % 2) == 1)) ++q;
    units = q * scale;
    // Both parts are taken again because rounding can carry: 0.9999 at 2 places becomes 1.00.
    int_digits = std::to_string(units / 10000);
    frac = std::to_string(units % 10000);
    frac.insert(0, 4 - frac.size(), '0');
    frac.resize(static_cast<std::size_t>(places));
  } else {
    frac.append(static_cast<std::size_t>(places - 4), '0');
  }
  int int_room = precision - places;
  // A zero integer part needs no digit, so 0.5 still fits when precision equals places.
  if (int_digits == "0") int_digits.clear();
  if (static_cast<int>(int_digits.size()) > int_room) throw rtl::EOverflowError("BCD-Überlauf");
  // Zeros on the left fill the record to exactly the asked precision: 12.5 with precision 6 and 2
  // places is stored as 0012 50.
  int_digits.insert(0, static_cast<std::size_t>(int_room) - int_digits.size(), '0');
  return FromDigits(int_digits, frac, negative);
}

rtl::Currency BcdToCurrency(const Bcd& bcd) {
  int precision = 0;
  int places = 0;
  bool negative = false;
  Check(bcd, precision, places, negative);
  // Integer part and the first four places, then round half-even on the rest.
  unsigned __int128 units = 0;
  // 2^63, the magnitude of INT64_MIN. Testing against it after each digit also keeps the 128-bit
  // sum from wrapping on long records.
  const unsigned __int128 limit = static_cast<unsigned __int128>(INT64_MAX) + 1;
  int int_count = precision - places;
  for (int i = 0; i < int_count; ++i) {
    units = units * 10 + static_cast<unsigned>(GetDigit(bcd, i));
    if (units > limit) throw rtl::EOverflowError("BCD-Überlauf");
  }
  for (int i = 0; i < 4; ++i) {
    // Absent places count as 0, so the result is always scaled by 10000: 12.5 gives 125000.
    int digit = i < places ? GetDigit(bcd, int_count + i) : 0;
    units = units * 10 + static_cast<unsigned>(digit);
    if (units > limit * 10000) throw rtl::EOverflowError("BCD-Überlauf");
  }
  if (places > 4) {
    int first = GetDigit(bcd, int_count + 4);
    bool rest_nonzero = false;
    for (int i = int_count + 5; i < precision; ++i) rest_nonzero = rest_nonzero || GetDigit(bcd, i) != 0;
    // 1.00005 is a tie on even 10000 and stays; 1.00015 is a tie on odd 10001 and becomes 10002.
    if (first > 5 || (first == 5 && (rest_nonzero || (units % 2) == 1))) ++units;
  }
  // Checked after rounding, which may add the last unit. Only a negative value may reach 2^63
  // itself.
  if (negative ? units > limit : units >= limit) throw rtl::EOverflowError("BCD-Überlauf");
  auto value = static_cast<std::int64_t>(negative ? -static_cast<__int128>(units) : static_cast<__int128>(units));
  return rtl::Currency::FromUnits(value);
}

std::string BcdToText(const Bcd& bcd) {
  int precision = 0;
  int places = 0;
  bool negative = false;
  Check(bcd, precision, places, negative);
  std::string int_part;
  int int_count = precision - places;
  for (int i = 0; i < int_count; ++i) int_part.push_back(static_cast<char>('0' + GetDigit(bcd, i)));
  // Leading zeros go but one digit stays, while the places are all kept: 0012 50 reads "12.50".
  std::size_t nz = int_part.find_first_not_of('0');
  int_part = nz == std::string::npos ? "0" : int_part.substr(nz);
  std::string text = negative ? "-" + int_part : int_part;
  if (places > 0) {
    text.push_back('.');
    for (int i = int_count; i < precision; ++i) text.push_back(static_cast<char>('0' + GetDigit(bcd, i)));
  }
  return text;
}

Bcd TextToBcd(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  std::string int_digits;
  std::string frac_digits;
  bool point = false;
  bool any = false;
  for (; pos < text.size() && text[pos] != ' '; ++pos) {
    char c = text[pos];
    // A comma is taken as the point too, so "1,5" equals "1.5"; a second separator of either kind
    // is refused.
    if (c == '.' || c == ',') {
      if (point) throw rtl::EConvertError("'" + std::string(text) + "' ist kein gültiger BCD-Wert");
      point = true;
    } else if (c >= '0' && c <= '9') {
      (point ? frac_digits : int_digits).push_back(c);
      any = true;
    } else {
      throw rtl::EConvertError("'" + std::string(text) + "' ist kein gültiger BCD-Wert");
    }
  }
  while (pos < text.size() && text[pos] == ' ') ++pos;
  // Without a digit, as in "-" or ".", there is no value. Text after an inner blank, as in "12 3",
  // is refused as well.
  if (!any || pos != text.size()) throw rtl::EConvertError("'" + std::string(text) + "' ist kein gültiger BCD-Wert");
  // Leading zeros are dropped before the length test, so they do not count towards the 64 digits.
  std::size_t nz = int_digits.find_first_not_of('0');
  int_digits = nz == std::string::npos ? std::string() : int_digits.substr(nz);
  if (int_digits.size() + frac_digits.size() > 64) throw rtl::EConvertError("'" + std::string(text) + "' ist kein gültiger BCD-Wert");
  if (int_digits.empty() && frac_digits.empty()) int_digits = "0";
  return FromDigits(int_digits, frac_digits, negative);
}

}  // namespace orvelle::data
