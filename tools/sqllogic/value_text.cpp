/*
 * Turns the raw buffer bytes of one result value into the text that a test file compares.
 * FormatLogicValue settles null first, then narrows the view to the value's own bytes, and only
 * then looks at the type letter. Text types give their characters or their leading number; other
 * types are loaded into a Number, which is written as an integer, a real or a text in the type's
 * own form. Bytes that cannot be read as a number are shown as printable text. The functions share
 * no state, so calls do not affect each other.
 */
#include "tools/sqllogic/value_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

#include "db/lib/base/data_type_codes.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace orvelle::tools {
namespace {

// Copies at most the bytes present, so a view that is too short leaves the rest of the value zero
// and nothing is read beyond its end. memcpy also lets the bytes lie at any alignment.
template <typename T>
T Load(std::string_view bytes) {
  T value{};
  std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof(T)));
  return value;
}

// The longest 64-bit number has 20 characters with its sign, so the buffer always suffices and the
// result code needs no check.
std::string IntegerText(int64_t value) {
  char buffer[24];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

// Without a precision, to_chars writes the fewest digits that read back as the same double, so
// -3.99 stays "-3.99".
std::string ShortestText(double value) {
  char buffer[64];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

// Two digits (or three, width 3) with leading zeros.
std::string Padded(int64_t value, int width) {
  std::string text = IntegerText(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return text;
}

std::string DateText(int32_t day_number) {
  // Day 1 is 0001-01-01, so a smaller number has no date and is written as it is.
  if (day_number < 1) return IntegerText(day_number);
  int year = 0, month = 0, day = 0;
  rtl::DayNumberToYmd(day_number, year, month, day);
  return Padded(year, 4) + "-" + Padded(month, 2) + "-" + Padded(day, 2);
}

std::string TimeText(int64_t msecs_of_day) {
  // For 47109000 the hours are 13, the minutes 785 % 60 = 5 and the seconds 47109 % 60 = 9, giving
  // "13:05:09". The hours are not reduced by 24.
  std::string text = Padded(msecs_of_day / 3'600'000, 2) + ":" + Padded(msecs_of_day / 60'000 % 60, 2) + ":" +
                     Padded(msecs_of_day / 1000 % 60, 2);
  if (msecs_of_day % 1000 != 0) text += "." + Padded(msecs_of_day % 1000, 3);
  return text;
}

std::string TimeStampText(double msecs) {
  // Infinity and NaN have no day to split off, so they are written before SplitTimeStamp sees
  // them.
  if (!std::isfinite(msecs)) return ShortestText(msecs);
  int32_t day_number = 0, msecs_of_day = 0;
  rtl::SplitTimeStamp(msecs, day_number, msecs_of_day);
  return DateText(day_number) + " " + TimeText(msecs_of_day);
}

// A double cut toward zero into 64 bits (NaN 0, beyond the range its end).
int64_t Truncated(double value) {
  // Converting NaN or a double outside the 64-bit range to an integer is undefined in C++, so
  // these cases must be handled before the cast. The bounds lie slightly inside the true range of
  // about 9.223e18, and values past them become its end.
  if (std::isnan(value)) return 0;
  if (value >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (value <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::trunc(value));
}

// The text's leading number (after blanks): an integer, or with as_real a decimal number; 0 without one.
double LeadingNumber(std::string_view text, bool as_real) {
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return 0;
  text.remove_prefix(at);
  // std::from_chars accepts a minus sign but no plus sign, so a plus is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  if (as_real) {
    // Parsing stops at the first character that does not belong to the number: "-42.5xyz" gives
    // -42.5 here and -42 in the integer branch below. The error code is set when no number is
    // found and when it is out of range, and both give 0.
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc{} ? value : 0;
  }
  int64_t integer = 0;
  const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), integer);
  return r.ec == std::errc{} ? static_cast<double>(integer) : 0;
}

std::string PrintableText(std::string_view text) {
  if (text.empty()) return "(empty)";
  std::string out(text);
  // Works byte by byte, so a letter of two UTF-8 bytes becomes "@@" and the length in bytes stays
  // the same.
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) c = '@';
  }
  return out;
}

// The numeric value of a non-text type: an integer when exact, else a double.
struct Number {
  // Tells which of the two numbers below is valid; the other keeps its zero.
  bool integral = true;
  int64_t integer = 0;
  double real = 0;
  std::optional<std::string> text;  // An exact text when the type has one (DECIMAL).
};

std::optional<Number> NumberOf(uint8_t data_type, std::string_view bytes) {
  Number n;
  switch (data_type) {
    case db::kDataTypeBoolean: n.integer = Load<int16_t>(bytes) != 0 ? 1 : 0; return n;
    case db::kDataTypeSmallInt: n.integer = Load<int16_t>(bytes); return n;
    case db::kDataTypeWord: n.integer = Load<uint16_t>(bytes); return n;
    case db::kDataTypeInteger: case db::kDataTypeDate: case db::kDataTypeTime:
      n.integer = Load<int32_t>(bytes);
      return n;
    case db::kDataTypeLargeInt: n.integer = Load<int64_t>(bytes); return n;
    case db::kDataTypeFloat: case db::kDataTypeTimeStamp:
      n.integral = false;
      n.real = Load<double>(bytes);
      return n;
    case db::kDataTypeBcd:
      // FromBytes gets only a pointer and cannot know the length, so a view that is too short must
      // be turned away before the call.
      if (bytes.size() < rtl::Bcd::kSize) return std::nullopt;
      try {
        const rtl::Bcd bcd = rtl::Bcd::FromBytes(bytes.data());
        n.integral = false;
        n.real = rtl::BcdToDouble(bcd);
        n.text = rtl::BcdToStr(bcd, rtl::FormatSettings{});
      } catch (const rtl::Exception&) {
        return std::nullopt;
      }
      return n;
    default:
      return std::nullopt;
  }
}

// A type code that is not known counts as text, so its bytes are still shown.
bool IsText(uint8_t data_type) {
  return data_type == db::kDataTypeString || data_type == db::kDataTypeBlob || data_type == db::kDataTypeBytes ||
         data_type == db::kDataTypeVarBytes || !db::IsKnownDataType(data_type);
}

}  // namespace

std::string FormatLogicReal(double value) {
  // The largest double has 309 digits before the point; with sign, point and three decimals that
  // is 314 characters, which fits.
  char buffer[400];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  return r.ec == std::errc{} ? std::string(buffer, r.ptr) : ShortestText(value);
}

std::string FormatLogicValue(char letter, uint8_t data_type, uint8_t sub_type, std::string_view bytes,
                             bool is_null) {
  if (is_null) return "NULL";
  if (data_type == db::kDataTypeString) bytes = bytes.substr(0, bytes.find('\0'));
  // The first two bytes hold the length: 03 00 followed by "abcd" gives "abc". The start is
  // limited to the view's size because substr throws for a start past the end; a length that is
  // too large is cut by substr itself.
  if (data_type == db::kDataTypeVarBytes) bytes = bytes.substr(std::min<std::size_t>(2, bytes.size()),
                                                                Load<uint16_t>(bytes));
  if (data_type == db::kDataTypeBlob && sub_type == db::kSubTypeMemo) bytes = bytes.substr(0, bytes.find('\0'));
  if (IsText(data_type)) {
    if (bytes.empty()) return "(empty)";
    if (letter == 'I') return IntegerText(Truncated(LeadingNumber(bytes, false)));
    if (letter == 'R') return FormatLogicReal(LeadingNumber(bytes, true));
    return PrintableText(bytes);
  }
  const std::optional<Number> n = NumberOf(data_type, bytes);
  if (!n) return PrintableText(bytes);
  // Integers do not pass through a double here, which keeps all digits of a large LARGEINT.
  if (letter == 'I') return IntegerText(n->integral ? n->integer : Truncated(n->real));
  if (letter == 'R') return FormatLogicReal(n->integral ? static_cast<double>(n->integer) : n->real);
  switch (data_type) {
    case db::kDataTypeDate: return DateText(static_cast<int32_t>(n->integer));
    case db::kDataTypeTime: return TimeText(n->integer);
    case db::kDataTypeTimeStamp: return TimeStampText(n->real);
    // The text is present here, since NumberOf sets it whenever it returns a decimal.
    case db::kDataTypeBcd: return PrintableText(*n->text);
    default: return n->integral ? IntegerText(n->integer) : ShortestText(n->real);
  }
}

}  // namespace orvelle::tools
