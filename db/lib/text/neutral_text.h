// The engine's neutral value texts: dates, times, booleans and numbers written in one fixed, locale-independent
// form wherever a value must survive a change of the user's regional settings (SQL literals and CAST, type
// conversions, column default values, the engine component's conversion methods).
//
// Forms written:
//   date        year with at least 4 digits "-" month 2 digits "-" day 2 digits        0099-03-07, 2023-12-31
//   time (24 h) hh ":" mm, then ":" ss when second or millisecond is not 0, then "." and the millisecond COUNT
//               (no leading zeros) when it is not 0                                   09:05, 09:05:07, 09:05:07.5
//   time (12 h) the same with the hour 1..12 and " AM" / " PM" (PM from 12:00 on)      12:00 AM, 01:05:07 PM
//   date-time   date " " time
//   boolean     "True" / "False"
//   float       general text with 15 significant digits, "." as decimal separator      1234.5, 1E20
//   currency    general currency text (at most 4 decimals, no trailing zeros), "."    12.34
// A point followed by 5 is 5 milliseconds, by 500 is 500 milliseconds, in writing and in reading.
//
// The date, time, date-time and boolean parsers raise rtl::EConvertError with "'<text>' is not a valid date"
// ("time", "date and time", "boolean"), <text> being the whole text as passed. The float and currency parsers
// read "." and the user's decimal separator (rtl::DefaultFormatSettings) and raise the runtime's conversion error.
// Thread safety: pure functions (the float and currency routines read the process-wide format settings).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace orvelle::db {

std::string DateToAnsiString(rtl::TDateTime value);
// military_time: the 24-hour form.
std::string TimeToAnsiString(bool military_time, rtl::TDateTime value);
std::string DateTimeToAnsiString(bool military_time, rtl::TDateTime value);

// "-"-separated year, month and day (integers of any width: 2023-1-5 is valid), year 1..9999; time of day 0.
rtl::TDateTime AnsiStringToDate(std::string_view text);
// hour ":" minute [":" second ["." milliseconds]] with an optional AM or PM anywhere (without case); day 0.
rtl::TDateTime AnsiStringToTime(std::string_view text);
// A date, a blank and a time; or a time alone (the text holds ":"); or a date alone.
rtl::TDateTime AnsiStringToDateTime(std::string_view text);

std::string BooleanToAnsiString(bool value);
// 1 for "TRUE", 0 for "FALSE", without regard to case; nothing else (no blanks).
uint8_t AnsiStringToBoolean(std::string_view text);

std::string FloatToAnsiString(double value);
double AnsiStringToFloat(std::string_view text);
std::string CurrencyToAnsiString(rtl::Currency value);
rtl::Currency AnsiStringToCurrency(std::string_view text);

// Raises rtl::EConvertError with the formatted message.
template <typename... Args>
[[noreturn]] void RaiseConversionError(std::string_view format, const Args&... args) {
  throw rtl::EConvertError(rtl::Format(format, args...));
}

}  // namespace orvelle::db
