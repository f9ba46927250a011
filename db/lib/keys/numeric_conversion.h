// Small numeric services of every engine layer: decimal texts of integers, checks that a text is a valid literal
// of a field type, old scaled integers as currency values, a wrapping sequence counter, bit tests on 32-bit masks,
// and typed minimum and maximum functions.
//
// The text checks answer false for every text the matching parser rejects; they never raise.
// Thread safety: pure functions (the locale checks read the process-wide format settings).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/currency.h"

namespace orvelle::db {

std::string IntToAnsiStr(int32_t value);
std::string Int64ToAnsiStr(int64_t value);
// The runtime's integer reading (decimal, or hexadecimal after "$", "x", "0x"); raises rtl::EConvertError.
int32_t AnsiStrToInt(std::string_view text);
// The general float text (15 significant digits) with the user's decimal separator.
std::string FloatToLocaleAnsiStr(double value);
// The negation; the most negative value stays itself (two's complement wrap, no overflow).
constexpr int32_t NegateInteger(int32_t value) {
  return static_cast<int32_t>(0u - static_cast<uint32_t>(value));
}
// counter + 1; 2,147,483,647 is followed by 1.
constexpr int32_t NextSequenceNumber(int32_t counter) { return counter == INT32_MAX ? 1 : counter + 1; }

bool IsWordText(std::string_view text);       // An integer in 0..65,535.
bool IsSmallIntText(std::string_view text);   // An integer in -32,768..32,767.
bool IsIntegerText(std::string_view text);    // A 32-bit integer.
bool IsLargeIntText(std::string_view text);   // A 64-bit integer.
bool IsBooleanText(std::string_view text);    // Accepted by AnsiStringToBoolean.
bool IsFloatText(std::string_view text);      // Accepted by AnsiStringToFloat.
bool IsCurrencyText(std::string_view text);   // Accepted by AnsiStringToCurrency.
bool IsAnsiDateText(std::string_view text);
bool IsAnsiTimeText(std::string_view text);
bool IsAnsiDateTimeText(std::string_view text);
// A date, time, or date and time in the user's format settings.
bool IsLocaleDateText(std::string_view text);
bool IsLocaleTimeText(std::string_view text);
bool IsLocaleDateTimeText(std::string_view text);

// The currency value of an old scaled integer whose last decimal digit is its number of decimals: 1502 is 1.5,
// -1502 is -1.5, 12345 is 0.0123 (four places kept). A value that leaves no digits (0..9) is 0. Raises the
// runtime's conversion error when the value does not fit a currency value.
rtl::Currency ScaledIntegerToCurrency(int64_t value);

// Bit `bit` (taken modulo 32) of a 32-bit mask.
constexpr bool IsBitInMask(uint32_t mask, int bit) { return ((mask >> (static_cast<unsigned>(bit) & 31u)) & 1u) != 0; }
constexpr void SetBitInMask(uint32_t& mask, int bit, bool value) {
  const uint32_t flag = 1u << (static_cast<unsigned>(bit) & 31u);
  mask = value ? (mask | flag) : (mask & ~flag);
}

constexpr int32_t MaxInteger(int32_t a, int32_t b) { return std::max(a, b); }
constexpr int32_t MinInteger(int32_t a, int32_t b) { return std::min(a, b); }
constexpr int64_t MaxLargeInt(int64_t a, int64_t b) { return std::max(a, b); }
constexpr int64_t MinLargeInt(int64_t a, int64_t b) { return std::min(a, b); }
constexpr int16_t MaxSmallInt(int16_t a, int16_t b) { return std::max(a, b); }
constexpr int16_t MinSmallInt(int16_t a, int16_t b) { return std::min(a, b); }
constexpr uint16_t MaxWord(uint16_t a, uint16_t b) { return std::max(a, b); }
constexpr uint16_t MinWord(uint16_t a, uint16_t b) { return std::min(a, b); }
constexpr uint8_t MaxByte(uint8_t a, uint8_t b) { return std::max(a, b); }
constexpr uint8_t MinByte(uint8_t a, uint8_t b) { return std::min(a, b); }
constexpr rtl::Currency MaxCurrency(rtl::Currency a, rtl::Currency b) { return a < b ? b : a; }
constexpr rtl::Currency MinCurrency(rtl::Currency a, rtl::Currency b) { return b < a ? b : a; }
constexpr double MaxFloat(double a, double b) { return a < b ? b : a; }
constexpr double MinFloat(double a, double b) { return b < a ? b : a; }

}  // namespace orvelle::db
