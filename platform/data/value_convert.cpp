/*
 * Converts field values to texts and back, and date-times to day numbers and milliseconds and
 * back, mostly by handing the work to the runtime library. Both halves of a date-time are split
 * from one timestamp, so they agree with each other. The choice of float format and the accepted
 * Boolean words are decided here. No state is kept between calls, so their order does not matter.
 */
#include "platform/data/value_convert.h"

#include <cmath>

#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/parse.h"
#include "platform/rtl/text.h"

namespace orvelle::data::convert {

// Splits the same timestamp as DateTimeToTimeMs, so a time that rounds up to midnight gives the
// next day here and 0 there. For example, 1.5 is noon on 1899-12-31: day 693595 and 43,200,000 ms.
std::int32_t DateTimeToDayNumber(double date_time) {
  std::int32_t day = 0;
  std::int32_t ms = 0;
  rtl::SplitTimeStamp(rtl::DateTimeToTimeStamp(date_time), day, ms);
  return day;
}

std::int32_t DateTimeToTimeMs(double date_time) {
  std::int32_t day = 0;
  std::int32_t ms = 0;
  rtl::SplitTimeStamp(rtl::DateTimeToTimeStamp(date_time), day, ms);
  return ms;
}

// The count needs more than 32 bits, yet a double holds it exactly: 1.5 gives 693595 x 86,400,000
// + 43,200,000 = 59,926,651,200,000.
double DateTimeToTimeStampMs(double date_time) { return rtl::DateTimeToTimeStamp(date_time); }
double DayNumberToDateTime(std::int32_t day_number) { return rtl::DayNumberToDate(day_number); }
double TimeMsToDateTime(std::int32_t ms) { return rtl::MillisecondsToTime(ms); }
double TimeStampMsToDateTime(double ms) { return rtl::TimeStampToDateTime(ms); }

std::string IntegerToText(std::int64_t value) { return rtl::IntToStr(value); }
// Passing the value through the signed IntegerToText would turn 9223372036854775808 into a
// negative number.
std::string UnsignedToText(std::uint64_t value) { return std::to_string(value); }

std::string FloatToText(double value, int precision) {
  if (precision == 15) return rtl::FloatToStr(value);
  return rtl::FloatToStrF(value, rtl::TFloatFormat::ffGeneral, precision, 0);
}

std::string CurrencyToText(rtl::Currency value) { return rtl::CurrToStr(value); }

std::string DateToText(double date_time) { return rtl::DateToStr(date_time); }
std::string TimeToText(double date_time) { return rtl::TimeToStr(date_time); }
std::string DateTimeToText(double date_time) { return rtl::DateTimeToStr(date_time); }

std::int64_t TextToInteger(std::string_view text) { return rtl::StrToInt64(text); }
double TextToFloat(std::string_view text) { return rtl::StrToFloat(text); }
rtl::Currency TextToCurrency(std::string_view text) { return rtl::StrToCurr(text); }
double TextToDateTime(std::string_view text) { return rtl::StrToDateTime(text); }
double TextToDate(std::string_view text) { return rtl::StrToDate(text); }
double TextToTime(std::string_view text) { return rtl::StrToTime(text); }

std::string BooleanToText(bool value) { return value ? "Wahr" : "Falsch"; }

// Matching uses a trimmed copy and ignores case, so " ja " is true. An empty or blank text matches
// neither list and raises the error, which quotes the text as it was passed in.
bool TextToBoolean(std::string_view text) {
  std::string t = rtl::Trim(text);
  for (const char* yes : {"Wahr", "True", "T", "J", "Ja", "Y", "Yes", "1"}) {
    if (rtl::SameText(t, yes)) return true;
  }
  for (const char* no : {"Falsch", "False", "F", "N", "Nein", "No", "0"}) {
    if (rtl::SameText(t, no)) return false;
  }
  throw rtl::EConvertError("'" + std::string(text) + "' ist kein gültiger Boolescher Wert");
}

}  // namespace orvelle::data::convert
