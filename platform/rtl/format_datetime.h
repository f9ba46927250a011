// Date-time texts by pattern (FormatDateTime) and the standard ones (DateToStr, TimeToStr, DateTimeToStr).
//
// Pattern letters, in either case; a run of one letter forms one specifier:
//   c        the short date format, then a blank and the long time format unless the time is midnight
//   d dd     day (1..31, 01..31)        ddd dddd  short / long day name
//   ddddd    the short date format      dddddd    the long date format
//   m mm     month (1..12, 01..12)      mmm mmmm  short / long month name
//   m mm     right after an h/hh specifier (other letters in between reset this, other characters do not):
//            minutes, so "hh-mm-ss" gives 14-05-09
//   yy       two-digit year             yyyy      four-digit year (a run of 1-2 letters writes two, 3+ four)
//   h hh     hour (0..23), on the 12-hour clock when an am/pm specifier follows before the next h, or else
//            precedes it after the previous h ("ampm h:mm" as some locales write it)
//   n nn     minutes                    s ss      seconds
//   z zzz    milliseconds (0..999, 000..999)
//   t tt     the short / long time format
//   am/pm    "am" or "pm" in the case written in the pattern (AM/PM gives AM or PM)
//   a/p      "a" or "p" likewise
//   ampm     the settings' TimeAMString or TimePMString
//   /        the settings' date separator        :  the settings' time separator
//   "..." '...'  literal text; any other character is copied as it is
// An empty pattern means "c". Nested formats (c, ddddd, t, ...) expand at most two levels deep.
//
// All functions are thread-safe; the forms without a settings argument read the process-wide settings once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace orvelle::rtl {

std::string FormatDateTime(std::string_view pattern, TDateTime value);
std::string FormatDateTime(std::string_view pattern, TDateTime value, const FormatSettings& settings);

// A FormatDateTime pattern read once, for formatting many values by it: Format(value, settings) writes what
// FormatDateTime(Pattern(), value, settings) writes, without looking the pattern up for each value (nested formats
// of the settings, as "c" or "ddddd" name them, are looked up as FormatDateTime looks them up). Copies share the
// read form, which is never changed. Thread-safe as a const object.
class DateTimePattern {
 public:
  // The empty pattern (as "c").
  DateTimePattern();
  explicit DateTimePattern(std::string_view pattern);
  ~DateTimePattern();
  DateTimePattern(const DateTimePattern&);
  DateTimePattern& operator=(const DateTimePattern&);

  const std::string& Pattern() const;
  std::string Format(TDateTime value, const FormatSettings& settings) const;
  // Format(value, settings) appended to `out`: a caller that formats into a text it keeps reuses its room.
  void AppendTo(std::string& out, TDateTime value, const FormatSettings& settings) const;

  struct Prepared;  // The read form (internal).

 private:
  std::shared_ptr<const Prepared> prepared_;  // Never null.
};

// ShortDateFormat ("ddddd"); LongTimeFormat ("tt"); "c".
std::string DateToStr(TDateTime value);
std::string DateToStr(TDateTime value, const FormatSettings& settings);
std::string TimeToStr(TDateTime value);
std::string TimeToStr(TDateTime value, const FormatSettings& settings);
std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const FormatSettings& settings);

}  // namespace orvelle::rtl
