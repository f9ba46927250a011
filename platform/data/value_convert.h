// Conversions between field values and texts and between date-time values and the native buffer formats.
// Texts use the runtime's formatters with the process-wide FormatSettings; they never depend on the C locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/currency.h"

namespace orvelle::data::convert {

// Day number of the date part (0001-01-01 = 1) and milliseconds of the time part of a date-time (days since
// 1899-12-30). The milliseconds are rounded; a value that rounds up to the next day moves to that day.
std::int32_t DateTimeToDayNumber(double date_time);
std::int32_t DateTimeToTimeMs(double date_time);
// Milliseconds since 0001-01-01 minus one day (day number x 86,400,000 + milliseconds).
double DateTimeToTimeStampMs(double date_time);
double DayNumberToDateTime(std::int32_t day_number);
double TimeMsToDateTime(std::int32_t ms);
double TimeStampMsToDateTime(double ms);

std::string IntegerToText(std::int64_t value);
std::string UnsignedToText(std::uint64_t value);
// The shortest text of at most `precision` significant digits; exponent form "1.5E-5" for large or small values.
std::string FloatToText(double value, int precision = 15);
std::string CurrencyToText(rtl::Currency value);
// Texts of date, time and date-time values (short date format, long time format, both).
std::string DateToText(double date_time);
std::string TimeToText(double date_time);
std::string DateTimeToText(double date_time);

// Parsers; each raises EConvertError for a text that is not a value of its kind.
std::int64_t TextToInteger(std::string_view text);
double TextToFloat(std::string_view text);
rtl::Currency TextToCurrency(std::string_view text);
double TextToDateTime(std::string_view text);
double TextToDate(std::string_view text);
double TextToTime(std::string_view text);

// "Wahr"/"Falsch"; parsing accepts those and "True"/"False", "T"/"F", "J"/"N", "1"/"0" without case.
std::string BooleanToText(bool value);
bool TextToBoolean(std::string_view text);

}  // namespace orvelle::data::convert
