// Integer texts, literal checks and scaled integers.
#include "db/lib/keys/numeric_conversion.h"

#include <charconv>
#include <exception>

#include "db/lib/text/neutral_text.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/parse.h"

namespace orvelle::db {

namespace {

// Formats integers as decimal text, tests whether texts are valid literals and turns old scaled
// integers into currency values. The small integer checks parse to 32 bits and then compare with
// the type's limits. The boolean, float, currency and ANSI date and time checks run the matching
// parser and turn its exception into false, while the locale checks use runtime parsers that
// report failure by their result.
template <typename T>
std::string DecimalText(T value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

bool IntegerInRange(std::string_view text, int64_t low, int64_t high) {
  int32_t value = 0;
  // A text beyond 32 bits fails here already; 70000 parses and is then refused by the word limits.
  if (!rtl::TryStrToInt(text, value)) return false;
  return value >= low && value <= high;
}

// True when `parse` accepts the text without raising.
template <typename Parse>
bool Accepts(Parse parse) {
  try {
    parse();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string IntToAnsiStr(int32_t value) { return DecimalText(value); }
std::string Int64ToAnsiStr(int64_t value) { return DecimalText(value); }
int32_t AnsiStrToInt(std::string_view text) { return rtl::StrToInt(text); }
std::string FloatToLocaleAnsiStr(double value) { return rtl::FloatToStr(value); }

bool IsWordText(std::string_view text) { return IntegerInRange(text, 0, 65535); }
bool IsSmallIntText(std::string_view text) { return IntegerInRange(text, -32768, 32767); }
bool IsIntegerText(std::string_view text) { return IntegerInRange(text, INT32_MIN, INT32_MAX); }
bool IsLargeIntText(std::string_view text) {
  int64_t value = 0;
  return rtl::TryStrToInt64(text, value);
}
bool IsBooleanText(std::string_view text) { return Accepts([&] { AnsiStringToBoolean(text); }); }
bool IsFloatText(std::string_view text) { return Accepts([&] { AnsiStringToFloat(text); }); }
bool IsCurrencyText(std::string_view text) { return Accepts([&] { AnsiStringToCurrency(text); }); }
bool IsAnsiDateText(std::string_view text) { return Accepts([&] { AnsiStringToDate(text); }); }
bool IsAnsiTimeText(std::string_view text) { return Accepts([&] { AnsiStringToTime(text); }); }
bool IsAnsiDateTimeText(std::string_view text) { return Accepts([&] { AnsiStringToDateTime(text); }); }
bool IsLocaleDateText(std::string_view text) {
  rtl::TDateTime value = 0;
  return rtl::TryStrToDate(text, value);
}
bool IsLocaleTimeText(std::string_view text) {
  rtl::TDateTime value = 0;
  return rtl::TryStrToTime(text, value);
}
bool IsLocaleDateTimeText(std::string_view text) {
  rtl::TDateTime value = 0;
  return rtl::TryStrToDateTime(text, value);
}

rtl::Currency ScaledIntegerToCurrency(int64_t value) {
  // Taking the sign off the text avoids negating the most negative value, whose positive
  // counterpart does not fit 64 bits.
  std::string digits = DecimalText(value);
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  const auto places = static_cast<size_t>(digits.back() - '0');
  digits.pop_back();
  if (digits.empty() && places == 0) return rtl::Currency();
  // Pads so that the separator has enough digits behind it: 13 leaves "1" with 3 places, becomes
  // "001" and ends as 0.001.
  if (digits.size() < places) digits.insert(0, places - digits.size(), '0');
  // One copy of the settings both builds and parses the text, so the separator written is the one
  // expected.
  const rtl::FormatSettings settings = rtl::DefaultFormatSettings();
  if (places > 0) {
    digits.insert(digits.size() - places, settings.DecimalSeparator);
    // Nothing stands before the separator when the digits number exactly the places, so a leading
    // zero is added.
    if (digits.size() - settings.DecimalSeparator.size() == places) digits.insert(0, "0");
  }
  // The sign goes back last because the size tests above count digits only.
  if (negative) digits.insert(0, "-");
  return rtl::StrToCurr(digits, settings);
}

}  // namespace orvelle::db
