// The 34-byte BCD record that decimal fields store and parameters send:
//
//   byte 0      precision: number of digits used (1..64)
//   byte 1      bit 7 set: negative; bits 0..5: number of places after the point
//   bytes 2..33 the digits, two per byte, high nibble first; the first `precision` digits are used, integer
//               digits before the places
//
// Conversions here cover what the framework needs (Currency and text); the record is packed by hand, never by
// struct layout.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/currency.h"

namespace orvelle::data {

inline constexpr std::size_t kBcdSize = 34;

struct Bcd {
  std::array<std::uint8_t, kBcdSize> bytes{};  // The record as laid out above.
};

// The amount with `precision` digits and `places` decimals (0..4 keep the value exact; more places add zeros).
// Raises EOverflowError when the integer part does not fit into precision - places digits.
Bcd CurrencyToBcd(rtl::Currency value, int precision, int places);
// The value rounded half-even to four decimals; raises EOverflowError outside the Currency range or for a
// malformed record (precision above 64, places above precision).
rtl::Currency BcdToCurrency(const Bcd& bcd);
// Decimal text with "." as the point ("-12.50" keeps its places); "0" for a zero-precision record.
std::string BcdToText(const Bcd& bcd);
// Reads "-123.4500" (sign, digits, optional "." and places; at most 64 digits). Raises EConvertError.
Bcd TextToBcd(std::string_view text);

}  // namespace orvelle::data
