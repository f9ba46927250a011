// Texts to numbers, dates and booleans, with the platform's rules and its German error texts.
//
// Every raising form throws EConvertError with the input quoted in the message:
//   integers   "'<text>' ist kein gültiger Integerwert"
//   floats     "'<text>' ist kein gültiger Gleitkommawert"
//   dates      "'<text>' ist kein gültiges Datum"
//   times      "'<text>' ist keine gültige Zeit"
//   date-times "'<text>' ist kein gültiges Datum und Zeit"
//   booleans   "'<text>' ist kein gültiger Boolescher Wert"
// The Try forms never throw for bad text.
// All functions are thread-safe; the forms without a settings argument read the process-wide settings once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace orvelle::rtl {

// Integers: leading blanks are skipped; an optional "+" or "-"; then decimal digits, or hexadecimal digits after
// "$", "x", "X", "0x" or "0X". Nothing may follow (a trailing blank fails), an empty text fails. Decimal values
// must lie in the type's range; hexadecimal values may use the full unsigned width and are read as the
// two's-complement pattern ("$FFFFFFFF" is -1 as a 32-bit integer).
std::int32_t StrToInt(std::string_view text);
std::int64_t StrToInt64(std::string_view text);
bool TryStrToInt(std::string_view text, std::int32_t& value);
bool TryStrToInt64(std::string_view text, std::int64_t& value);
// The default when the text is not an integer.
std::int32_t StrToIntDef(std::string_view text, std::int32_t default_value);
std::int64_t StrToInt64Def(std::string_view text, std::int64_t default_value);

// Floats: leading and trailing blanks, an optional sign, digits with at most one decimal separator of the settings
// (at least one digit), an optional exponent "E" or "e" with optional sign and digits. No thousand separators.
// Read exactly and rounded once to the nearest double; overflow fails, underflow gives zero.
double StrToFloat(std::string_view text);
double StrToFloat(std::string_view text, const FormatSettings& settings);
bool TryStrToFloat(std::string_view text, double& value);
bool TryStrToFloat(std::string_view text, double& value, const FormatSettings& settings);
double StrToFloatDef(std::string_view text, double default_value);
double StrToFloatDef(std::string_view text, double default_value, const FormatSettings& settings);

// Dates: two or three numbers separated by the settings' date separator (blanks allowed around them), in the order
// of the short date format (the first of D, M, Y in it: day-month-year, month-day-year or year-month-day). Two
// numbers are day and month (month and day) of the current year. A year of one or two digits falls into the
// century window: the 100 years starting TwoDigitYearCenturyWindow years before the current year. A trailing date
// separator after the year is allowed ("03.12.2023."). Each number of a date or a time has one to four digits; a
// longer run of digits is refused (a year of five digits is no date).
TDateTime StrToDate(std::string_view text);
TDateTime StrToDate(std::string_view text, const FormatSettings& settings);
bool TryStrToDate(std::string_view text, TDateTime& value);
bool TryStrToDate(std::string_view text, TDateTime& value, const FormatSettings& settings);
// Times: hour [":" minute [":" second ["<decimal separator>" millisecond]]] with the settings' time separator; an
// "AM"/"PM" (or the settings' TimeAMString/TimePMString), without regard to case, before or after turns the hour
// 1..12 into the 12-hour reading (12 AM is 0).
TDateTime StrToTime(std::string_view text);
TDateTime StrToTime(std::string_view text, const FormatSettings& settings);
bool TryStrToTime(std::string_view text, TDateTime& value);
bool TryStrToTime(std::string_view text, TDateTime& value, const FormatSettings& settings);
// A date, optionally followed by a time after a blank (or the date separator that may end the date); or a time
// alone. Digits glued to the date are never read as the time.
TDateTime StrToDateTime(std::string_view text);
TDateTime StrToDateTime(std::string_view text, const FormatSettings& settings);
bool TryStrToDateTime(std::string_view text, TDateTime& value);
bool TryStrToDateTime(std::string_view text, TDateTime& value, const FormatSettings& settings);

// Booleans: a number (float text) is true when not zero; else "True" / "False" without regard to case.
bool StrToBool(std::string_view text);
bool StrToBool(std::string_view text, const FormatSettings& settings);
bool TryStrToBool(std::string_view text, bool& value);
bool TryStrToBool(std::string_view text, bool& value, const FormatSettings& settings);
bool StrToBoolDef(std::string_view text, bool default_value);
// "True"/"False" with use_bool_strs, else "-1"/"0" (the platform's numeric form).
std::string BoolToStr(bool value, bool use_bool_strs = false);

}  // namespace orvelle::rtl
