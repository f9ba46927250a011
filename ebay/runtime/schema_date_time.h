// Date-time values of the schema: TDateTime arithmetic, the W3C date-time text and the local/GMT shift.
//
// A TDateTime is a double of days since 1899-12-30 00:00; the whole part is the day, the fraction the time of day
// (for days before 1899-12-30 the fraction still counts forward from midnight: -1.25 is 1899-12-29 06:00). Valid
// dates run from 0001-01-01 to 9999-12-31.
//
// The W3C text written is GMT in the fixed form "YYYY-MM-DDThh:mm:ss.fffZ" (always milliseconds). The text read is
// "YYYY-MM-DDThh:mm:ss", optionally followed by a fraction of any length (rounded to the nearest millisecond,
// carrying into the seconds), then optionally "Z" or an offset "+hh:mm" / "-hh:mm" (applied: the value read is GMT).
// A text without zone is taken as GMT.
//
// Local time follows the time-zone rules of the process (TZ) in force on each date, through the runtime library's
// time-zone conversion. A local time that occurs twice
// (the repeated hour in autumn) takes the earlier, summer-time reading; a local time that does not exist (the hour
// skipped in spring) moves forward by the gap.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle::ebay {

using TDateTime = double;

struct DateTimeParts {
  int year = 0;         // 1..9999
  int month = 0;        // 1..12
  int day = 0;          // 1..days of the month
  int hour = 0;         // 0..23
  int minute = 0;       // 0..59
  int second = 0;       // 0..59
  int millisecond = 0;  // 0..999
};

// The TDateTime of valid parts; false (and `out` unchanged) when a part is out of range.
bool TryEncodeDateTime(const DateTimeParts& parts, TDateTime& out);
// The parts of a TDateTime, rounded to the nearest millisecond (carrying into the next day); false for NaN, an
// infinity or a date outside 0001..9999.
bool TryDecodeDateTime(TDateTime value, DateTimeParts& parts);

// The value moved by `months` calendar months: the day of the month stays, or becomes the last day of a shorter
// month; the time of day stays. Raises rtl::EConvertError when the result lies outside 0001..9999.
TDateTime IncMonth(TDateTime value, int months);

// Milliseconds on a linear time line (0 = 1899-12-30 00:00) and back; exact for whole milliseconds.
double DateTimeToMilliseconds(TDateTime value);
TDateTime MillisecondsToDateTime(double milliseconds);

// "YYYY-MM-DDThh:mm:ss.fffZ" of the value; empty when it cannot be decoded.
std::string DateTimeToW3CString(TDateTime value);
// The GMT value of a W3C date-time text (see above); 0 when the text is not a valid date-time, and when its GMT
// value (after rounding the fraction and applying the offset) lies outside 0001-01-01..9999-12-31. Never raises.
TDateTime W3CStringToDateTime(std::string_view text);

// The shift between local time and GMT by the rules in force on the value's date (NaN and infinities pass unchanged).
TDateTime LocalToGMTDateTime(TDateTime local);
TDateTime GMTToLocalDateTime(TDateTime gmt);

}  // namespace orvelle::ebay
