// Neutral value texts in both directions.
#include "db/lib/text/neutral_text.h"

#include <charconv>

#include "platform/rtl/format_float.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/parse.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// `width` is a minimum: 7 with width 2 gives "07", while 12345 with width 4 keeps all five digits.
// The buffer holds any 32-bit int, which needs at most 11 characters.
std::string Padded(int value, int width) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string digits(buffer, result.ptr);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  return digits;
}

// An empty `from` has nothing to search for, and equal separators need no change, so both return
// the text as it is.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty() || from == to) return std::string(text);
  return rtl::StringReplace(text, from, to, rtl::ReplaceFlags::ReplaceAll);
}

// `value` is written only on success, so a caller's initial 0 survives a failed read.
bool ReadInt(std::string_view part, int& value) {
  int32_t v = 0;
  if (!rtl::TryStrToInt(part, v)) return false;
  value = v;
  return true;
}

// Splits at the first two hyphens and leaves any later one in the day part. "2023-1-5" gives 2023,
// 1 and 5; whether they form a real date is left to TryEncodeDate.
bool TryDate(std::string_view text, rtl::TDateTime& value) {
  const size_t first = text.find('-');
  if (first == std::string_view::npos) return false;
  const std::string_view rest = text.substr(first + 1);
  const size_t second = rest.find('-');
  if (second == std::string_view::npos) return false;
  int year = 0, month = 0, day = 0;
  if (!ReadInt(text.substr(0, first), year) || !ReadInt(rest.substr(0, second), month) ||
      !ReadInt(rest.substr(second + 1), day))
    return false;
  return rtl::TryEncodeDate(year, month, day, value);
}

bool TryTime(std::string_view text, rtl::TDateTime& value) {
  std::string work(text);
  enum class Half { kNone, kAm, kPm } half = Half::kNone;
  // ASCII upper-casing keeps every byte in its place, so a position found in `upper` can be used
  // to erase from `work`. "01:05 PM" becomes "01:05 " and is trimmed afterwards, because the blank
  // before the marker would otherwise end up in the minute part.
  const std::string upper = rtl::UpperCaseAscii(work);
  size_t at = upper.find("AM");
  if (at != std::string::npos) {
    half = Half::kAm;
  } else if ((at = upper.find("PM")) != std::string::npos) {
    half = Half::kPm;
  }
  if (half != Half::kNone) work.erase(at, 2);
  const std::string trimmed = rtl::Trim(work);
  const std::string_view t(trimmed);
  const size_t colon = t.find(':');
  if (colon == std::string_view::npos) return false;
  int hour = 0, minute = 0, second = 0, msec = 0;
  if (!ReadInt(t.substr(0, colon), hour)) return false;
  const std::string_view rest = t.substr(colon + 1);
  const size_t colon2 = rest.find(':');
  if (colon2 == std::string_view::npos) {
    if (!ReadInt(rest, minute)) return false;
  } else {
    if (!ReadInt(rest.substr(0, colon2), minute)) return false;
    const std::string_view seconds = rest.substr(colon2 + 1);
    const size_t point = seconds.find('.');
    // Without a point, `point` is npos and substr takes the whole rest as seconds.
    if (!ReadInt(seconds.substr(0, point), second)) return false;
    if (point != std::string_view::npos && !ReadInt(seconds.substr(point + 1), msec)) return false;
  }
  // On the 12-hour clock 12 stands for the start of each half: 12 AM becomes 0, 12 PM stays 12 and
  // 1 PM becomes 13.
  if (half == Half::kAm && hour == 12) hour = 0;
  if (half == Half::kPm && hour != 12) hour += 12;
  return rtl::TryEncodeTime(hour, minute, second, msec, value);
}

}  // namespace

std::string DateToAnsiString(rtl::TDateTime value) {
  int year = 0, month = 0, day = 0;
  rtl::DecodeDate(value, year, month, day);
  return Padded(year, 4) + "-" + Padded(month, 2) + "-" + Padded(day, 2);
}

std::string TimeToAnsiString(bool military_time, rtl::TDateTime value) {
  int hour = 0, minute = 0, second = 0, msec = 0;
  rtl::DecodeTime(value, hour, minute, second, msec);
  bool pm = false;
  if (!military_time) {
    // `pm` must be set before the hour is reduced. Midnight and noon then both arrive as 0 and are
    // written as 12: 00:05 gives "12:05 AM" and 12:05 gives "12:05 PM".
    pm = hour >= 12;
    if (pm) hour -= 12;
    if (hour == 0) hour = 12;
  }
  std::string text = Padded(hour, 2) + ":" + Padded(minute, 2);
  // Milliseconds alone also bring out the seconds, since TryTime looks for a point only after a
  // second colon: 5 ms past 09:05 is written "09:05:00.5".
  if (second != 0 || msec != 0) text += ":" + Padded(second, 2);
  if (msec != 0) text += "." + Padded(msec, 1);
  if (!military_time) text += pm ? " PM" : " AM";
  return text;
}

std::string DateTimeToAnsiString(bool military_time, rtl::TDateTime value) {
  return DateToAnsiString(value) + " " + TimeToAnsiString(military_time, value);
}

rtl::TDateTime AnsiStringToDate(std::string_view text) {
  rtl::TDateTime value = 0;
  if (!TryDate(text, value)) RaiseConversionError("'%s' is not a valid date", text);
  return value;
}

rtl::TDateTime AnsiStringToTime(std::string_view text) {
  rtl::TDateTime value = 0;
  if (!TryTime(text, value)) RaiseConversionError("'%s' is not a valid time", text);
  return value;
}

rtl::TDateTime AnsiStringToDateTime(std::string_view text) {
  // The Try helpers report failure instead of raising, so the message can quote the whole text and
  // not just the half that failed. A part that is absent keeps its 0.
  rtl::TDateTime date = 0, time = 0;
  bool ok = false;
  const size_t blank = text.find(' ');
  if (blank != std::string_view::npos) {
    ok = TryDate(text.substr(0, blank), date) && TryTime(text.substr(blank + 1), time);
  } else if (text.find(':') != std::string_view::npos) {
    ok = TryTime(text, time);
  } else {
    ok = TryDate(text, date);
  }
  if (!ok) RaiseConversionError("'%s' is not a valid date and time", text);
  // A date before 1899-12-30 carries its time as a fraction of the same sign.
  return date < 0 ? date - time : date + time;
}

std::string BooleanToAnsiString(bool value) { return value ? "True" : "False"; }

uint8_t AnsiStringToBoolean(std::string_view text) {
  if (rtl::SameText(text, "TRUE")) return 1;
  if (rtl::SameText(text, "FALSE")) return 0;
  // RaiseConversionError is [[noreturn]], so no return statement is needed after it.
  RaiseConversionError("'%s' is not a valid boolean", text);
}

std::string FloatToAnsiString(double value) {
  // One copy of the settings serves both the formatting and the replacement, so the separator
  // searched for is the one just written. With "," as the user's separator, 1234.5 is formatted as
  // "1234,5" and returned as "1234.5".
  const rtl::FormatSettings settings = rtl::DefaultFormatSettings();
  return ReplaceAll(rtl::FloatToStr(value, settings), settings.DecimalSeparator, ".");
}

double AnsiStringToFloat(std::string_view text) {
  const rtl::FormatSettings settings = rtl::DefaultFormatSettings();
  // The point is changed to the user's separator before parsing. If that is ",", then "1.5" is
  // parsed as "1,5", and a text already holding "1,5" passes through unchanged.
  return rtl::StrToFloat(ReplaceAll(text, ".", settings.DecimalSeparator), settings);
}

std::string CurrencyToAnsiString(rtl::Currency value) {
  const rtl::FormatSettings settings = rtl::DefaultFormatSettings();
  return ReplaceAll(rtl::CurrToStr(value, settings), settings.DecimalSeparator, ".");
}

rtl::Currency AnsiStringToCurrency(std::string_view text) {
  const rtl::FormatSettings settings = rtl::DefaultFormatSettings();
  // The separator is handled as for floats, but the text goes straight to StrToCurr, so this
  // routine makes no detour through a double.
  return rtl::StrToCurr(ReplaceAll(text, ".", settings.DecimalSeparator), settings);
}

}  // namespace orvelle::db
