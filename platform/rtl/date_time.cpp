/*
 * Converts between day-count doubles and calendar or clock fields, and steps such values by
 * months, days or smaller units. Decoding goes through Split, which rounds to milliseconds and
 * yields a day and a time of day; adding kDateDelta to that day gives the day number on which the
 * calendar functions work. Join rebuilds a double with the right sign for its fraction. Steps from
 * weeks down to milliseconds instead run over a linear millisecond count, where the mirrored
 * fraction of negative values does not matter.
 */
#include "platform/rtl/date_time.h"

#include <cmath>
#include <string>

#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::rtl {
namespace {

// The first index is 1 for leap years, the second is the month itself; column 0 is filler so that
// months need no shift.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};
constexpr std::int32_t kMaxDayNumber = 3652059;  // 9999-12-31

// A value split into whole days relative to 1899-12-30 and milliseconds of that day, after rounding the time of
// day to whole milliseconds (a time that rounds to 24:00 moves to the next day's midnight).
struct SplitValue {
  std::int64_t days;   // Relative to 1899-12-30.
  std::int64_t msecs;  // 0 .. 86,399,999
};

SplitValue Split(TDateTime value) {
  // The substitute day lies so far below the calendar that TryDecodeDate rejects NaN and
  // infinities without a check of its own.
  if (!std::isfinite(value)) return {INT32_MIN, 0};
  // Values beyond any valid date are clamped well outside the valid range, keeping the arithmetic defined.
  if (value > 1e9) value = 1e9;
  // At 1e9 days the millisecond count is about 8.64e16, which still fits in 64 bits.
  if (value < -1e9) value = -1e9;
  double whole = std::trunc(value);
  // The fraction counts forward within the day even for negative values, so -1.25 gives day -1 and
  // 21,600,000 ms, or 06:00.
  double fraction = std::fabs(value - whole);
  auto days = static_cast<std::int64_t>(whole);
  auto msecs = static_cast<std::int64_t>(std::llround(fraction * static_cast<double>(kMSecsPerDay)));
  // The fraction is below 1, so rounding can reach a full day but not pass it; the carry leaves
  // exactly midnight. Adding a day is right for negative days too, as they also run forward in
  // time.
  if (msecs >= kMSecsPerDay) {
    msecs -= kMSecsPerDay;
    ++days;
  }
  return {days, msecs};
}

// Builds the platform's encoding: the time fraction is added for days on or after 1899-12-30 and subtracted
// before it.
TDateTime Join(std::int64_t days, std::int64_t msecs) {
  double time = static_cast<double>(msecs) / static_cast<double>(kMSecsPerDay);
  double day = static_cast<double>(days);
  // Day 0 takes the positive form: -0.25 and 0.25 both split into day 0 at 06:00, and both come
  // back as 0.25.
  return days >= 0 ? day + time : day - time;
}

[[noreturn]] void RaiseDateEncode() { throw EConvertError("Ungültiges Argument für Datumskodierung"); }
[[noreturn]] void RaiseTimeEncode() { throw EConvertError("Ungültiges Argument für Zeitkodierung"); }

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return (month == 2 && IsLeapYear(year)) ? 29 : kDays[month];
}

int DaysInYear(int year) { return IsLeapYear(year) ? 366 : 365; }

// Counts 365 days for each full year before `year`, adds their leap days, then the days within the
// year. For 1899-12-30 this is 692770 + 474 - 18 + 4 + 334 + 30 = 693594, which is kDateDelta. The
// month indexes the table unchecked, so it must be 1..12.
std::int32_t YmdToDayNumber(int year, int month, int day) {
  std::int64_t y = static_cast<std::int64_t>(year) - 1;
  std::int64_t n = y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month] + day;
  return static_cast<std::int32_t>(n);
}

void DayNumberToYmd(std::int32_t day_number, int& year, int& month, int& day) {
  // Whole 400-, 100-, 4- and 1-year cycles, counted from 0001-01-01 (n = 0).
  std::int64_t n = static_cast<std::int64_t>(day_number) - 1;
  // The cycles must be taken from longest to shortest, each working on the remainder of the one
  // before. They last 146097, 36524, 1461 and 365 days.
  std::int64_t n400 = n / 146097;
  n %= 146097;
  std::int64_t n100 = n / 36524;
  n %= 36524;
  std::int64_t n4 = n / 1461;
  n %= 1461;
  std::int64_t n1 = n / 365;
  n %= 365;
  std::int64_t y = n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1;
  // Four short cycles are one day shorter than the cycle that holds them, so its last day yields a
  // quotient of 4. Day number 146097 has n = 146096 and n100 = 4, which makes y 401, while the
  // date is 0400-12-31.
  if (n1 == 4 || n100 == 4) {
    // The last day of a leap cycle: December 31st of the previous year.
    year = static_cast<int>(y - 1);
    month = 12;
    day = 31;
    return;
  }
  year = static_cast<int>(y);
  const int* before = kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0];
  // The search runs down from December and stops at January at the latest, whose offset is 0. With
  // n = 59 an ordinary year gives March 1st, a leap year February 29th.
  int m = 12;
  while (before[m] > n) --m;
  month = m;
  day = static_cast<int>(n - before[m] + 1);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  // The day is tested last because its upper bound depends on a valid year and month. `result` is
  // written only on success.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  result = static_cast<double>(YmdToDayNumber(year, month, day) - kDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
  std::int64_t ms = ((static_cast<std::int64_t>(hour) * 60 + min) * 60 + sec) * 1000 + msec;
  result = static_cast<double>(ms) / static_cast<double>(kMSecsPerDay);
  return true;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& result) {
  TDateTime date = 0;
  TDateTime time = 0;
  // Both parts go into locals first, so a bad time does not leave a half-built date in `result`.
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, min, sec, msec, time)) return false;
  // The same sign rule as in Join: 1899-12-29 06:00 is -1 - 0.25 = -1.25.
  result = date >= 0 ? date + time : date - time;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result = 0;
  if (!TryEncodeDate(year, month, day, result)) RaiseDateEncode();
  return result;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime result = 0;
  if (!TryEncodeTime(hour, min, sec, msec, result)) RaiseTimeEncode();
  return result;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  // The date is encoded first, so when both parts are invalid the date error is the one raised.
  TDateTime date = EncodeDate(year, month, day);
  TDateTime time = EncodeTime(hour, min, sec, msec);
  return date >= 0 ? date + time : date - time;
}

bool TryDecodeDate(TDateTime value, int& year, int& month, int& day) {
  SplitValue s = Split(value);
  std::int64_t day_number = s.days + kDateDelta;
  // This check must precede the call below, which needs a day number of at least 1 and takes only
  // 32 bits.
  if (day_number < 1 || day_number > kMaxDayNumber) {
    year = month = day = 0;
    return false;
  }
  DayNumberToYmd(static_cast<std::int32_t>(day_number), year, month, day);
  return true;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) { TryDecodeDate(value, year, month, day); }

// Peels the fields off from the smallest unit up. The date range is not checked, so a value
// without a valid date still yields a time; NaN and infinities yield midnight.
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  std::int64_t ms = Split(value).msecs;
  msec = static_cast<int>(ms % 1000);
  ms /= 1000;
  sec = static_cast<int>(ms % 60);
  ms /= 60;
  min = static_cast<int>(ms % 60);
  hour = static_cast<int>(ms / 60);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec) {
  // Date and time are split separately but with the same rounding, so a value just short of
  // midnight moves both to the next day together.
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, min, sec, msec);
}

int DayOfWeek(TDateTime value) {
  std::int64_t day_number = Split(value).days + kDateDelta;
  // Day 1 (0001-01-01) was a Monday; floor modulo keeps the cycle for any day number.
  std::int64_t r = day_number % 7;
  if (r < 0) r += 7;
  // Remainder 0 is Sunday. Day number 693594 leaves 6, so 1899-12-30 gives 7, a Saturday.
  return static_cast<int>(r) + 1;
}

int DayOfTheWeek(TDateTime value) {
  int d = DayOfWeek(value) - 1;  // 0 = Sunday
  return d == 0 ? 7 : d;
}

int DayOfTheYear(TDateTime value) {
  int y = 0;
  int m = 0;
  int d = 0;
  // A value outside the calendar gives 0, which no real date can.
  if (!TryDecodeDate(value, y, m, d)) return 0;
  return kDaysBeforeMonth[IsLeapYear(y) ? 1 : 0][m] + d;
}

int WeekOfTheYear(TDateTime value, int& year) {
  int y = 0;
  int m = 0;
  int d = 0;
  if (!TryDecodeDate(value, y, m, d)) {
    year = 0;
    return 0;
  }
  // ISO 8601: the week belongs to the year of its Thursday.
  std::int64_t day_number = YmdToDayNumber(y, m, d);
  int iso_day = DayOfTheWeek(value);
  // For Sunday 2021-01-03 iso_day is 7, so the Thursday is three days earlier, 2020-12-31. As day
  // 366 of its year it gives 365 / 7 + 1 = 53.
  std::int64_t thursday = day_number - iso_day + 4;
  int ty = 0;
  int tm = 0;
  int td = 0;
  if (thursday < 1) {
    // The Thursday of the first days of year 1 lies before the calendar: treat it as a week of year 1.
    year = 1;
    return 1;
  }
  if (thursday > kMaxDayNumber) {
    year = 9999;
    return static_cast<int>((thursday - YmdToDayNumber(9999, 1, 1)) / 7 + 1);
  }
  DayNumberToYmd(static_cast<std::int32_t>(thursday), ty, tm, td);
  year = ty;
  return static_cast<int>((thursday - YmdToDayNumber(ty, 1, 1)) / 7 + 1);
}

int WeekOfTheYear(TDateTime value) {
  int year = 0;
  return WeekOfTheYear(value, year);
}

// Like MonthOf and DayOf, returns 0 for a value outside the calendar, as DecodeDate zeroes its
// outputs.
int YearOf(TDateTime value) {
  int y = 0, m = 0, d = 0;
  DecodeDate(value, y, m, d);
  return y;
}
int MonthOf(TDateTime value) {
  int y = 0, m = 0, d = 0;
  DecodeDate(value, y, m, d);
  return m;
}
int DayOf(TDateTime value) {
  int y = 0, m = 0, d = 0;
  DecodeDate(value, y, m, d);
  return d;
}
// These four readers share Split's rounding, so they agree with DecodeTime: 23:59:59.9999 has hour
// 0.
int HourOf(TDateTime value) { return static_cast<int>(Split(value).msecs / 3600000); }
int MinuteOf(TDateTime value) { return static_cast<int>(Split(value).msecs / 60000 % 60); }
int SecondOf(TDateTime value) { return static_cast<int>(Split(value).msecs / 1000 % 60); }
int MilliSecondOf(TDateTime value) { return static_cast<int>(Split(value).msecs % 1000); }

TDateTime DateOf(TDateTime value) { return static_cast<double>(Split(value).days); }
// Day 0 makes the result a non-negative fraction even when `value` is negative: -1.25 gives 0.25.
TDateTime TimeOf(TDateTime value) { return Join(0, Split(value).msecs); }

TDateTime IncMonth(TDateTime value, int months) {
  SplitValue s = Split(value);
  int y = 0, m = 0, d = 0;
  if (!TryDecodeDate(value, y, m, d)) RaiseDateEncode();
  // Counting months from zero turns the year change into a plain division. For 2021-01-31 plus one
  // month the total is 24253, which gives year 2021, remainder 1, so February, and the day is cut
  // to 28.
  std::int64_t total = static_cast<std::int64_t>(y) * 12 + (m - 1) + months;
  std::int64_t ny = total / 12;
  int nm = static_cast<int>(total % 12) + 1;
  // Must come before the days are computed: a total below 12, negative ones included, gives a year
  // below 1 and may give an unusable month.
  if (ny < 1 || ny > 9999) RaiseDateEncode();
  int nd = std::min(d, DaysInMonth(static_cast<int>(ny), nm));
  std::int64_t days = YmdToDayNumber(static_cast<int>(ny), nm, nd) - kDateDelta;
  return Join(days, s.msecs);
}

TDateTime IncYear(TDateTime value, int years) {
  // Twelve months per year in 64 bits; IncMonth checks the range.
  std::int64_t months = static_cast<std::int64_t>(years) * 12;
  // 120000 months are 10,000 years, more than the calendar spans, so no valid result is lost, and
  // the cast to int below cannot overflow.
  if (months > 120000 || months < -120000) RaiseDateEncode();
  return IncMonth(value, static_cast<int>(months));
}

std::int64_t DateTimeToLinearMs(TDateTime value) {
  SplitValue s = Split(value);
  // The time is added for negative days as well: -1.25 becomes -86,400,000 + 21,600,000 =
  // -64,800,000.
  return s.days * kMSecsPerDay + s.msecs;
}

TDateTime LinearMsToDateTime(std::int64_t msecs) {
  std::int64_t days = msecs / kMSecsPerDay;
  std::int64_t rest = msecs % kMSecsPerDay;
  // Division truncates toward zero, so a negative remainder borrows a day to become a time of day.
  // -64,800,000 turns into day -1 and 21,600,000 ms, which Join encodes as -1.25.
  if (rest < 0) {
    rest += kMSecsPerDay;
    --days;
  }
  return Join(days, rest);
}

namespace {
// Adds `count` steps of `unit` milliseconds on the linear time line, saturating far outside the valid range.
TDateTime AddMs(TDateTime value, std::int64_t count, std::int64_t unit) {
  constexpr std::int64_t kLimit = std::int64_t{4000000} * kMSecsPerDay;  // Far beyond 9999-12-31.
  std::int64_t base = DateTimeToLinearMs(value);
  // `count` may be any 64-bit number, so the product needs 128 bits; the clamps then make the
  // narrowing below lossless.
  __int128 sum = static_cast<__int128>(base) + static_cast<__int128>(count) * unit;
  if (sum > kLimit) sum = kLimit;
  if (sum < -kLimit) sum = -kLimit;
  return LinearMsToDateTime(static_cast<std::int64_t>(sum));
}
}  // namespace

TDateTime IncWeek(TDateTime value, std::int64_t weeks) { return AddMs(value, weeks, 7 * kMSecsPerDay); }
TDateTime IncDay(TDateTime value, std::int64_t days) { return AddMs(value, days, kMSecsPerDay); }
// Adding 1/24 directly to -1.25 would turn 06:00 into 05:00; on the linear line it becomes 07:00.
TDateTime IncHour(TDateTime value, std::int64_t hours) { return AddMs(value, hours, 3600000); }
TDateTime IncMinute(TDateTime value, std::int64_t minutes) { return AddMs(value, minutes, 60000); }
TDateTime IncSecond(TDateTime value, std::int64_t seconds) { return AddMs(value, seconds, 1000); }
TDateTime IncMilliSecond(TDateTime value, std::int64_t msecs) { return AddMs(value, msecs, 1); }

// Date and Time each read the clock anew, so a caller that needs a matching pair should split one
// Now() value.
TDateTime Date() { return DateOf(Now()); }
TDateTime Time() { return TimeOf(Now()); }
int CurrentYear() { return YearOf(Now()); }

std::int32_t DateToDayNumber(TDateTime value) {
  // NaN and infinities raise no error here; they give a day number far below 1.
  std::int64_t n = Split(value).days + kDateDelta;
  if (n > INT32_MAX) n = INT32_MAX;
  if (n < INT32_MIN) n = INT32_MIN;
  return static_cast<std::int32_t>(n);
}

TDateTime DayNumberToDate(std::int32_t day_number) {
  // Widening to 64 bits keeps the subtraction from overflowing near INT32_MIN.
  return static_cast<double>(static_cast<std::int64_t>(day_number) - kDateDelta);
}

std::int32_t TimeToMilliseconds(TDateTime value) { return static_cast<std::int32_t>(Split(value).msecs); }

TDateTime MillisecondsToTime(std::int32_t msecs) {
  std::int64_t ms = msecs % kMSecsPerDay;
  // Negative counts run back from midnight: -1 becomes 86,399,999, or 23:59:59.999.
  if (ms < 0) ms += kMSecsPerDay;
  return Join(0, ms);
}

double DateTimeToTimeStamp(TDateTime value) {
  SplitValue s = Split(value);
  // For valid dates the count stays near 3.2e14 at most, well under 2^53, so the double holds it
  // exactly.
  return static_cast<double>((s.days + kDateDelta) * kMSecsPerDay + s.msecs);
}

void SplitTimeStamp(double msecs, std::int32_t& day_number, std::int32_t& msecs_of_day) {
  if (!std::isfinite(msecs)) {
    day_number = 0;
    msecs_of_day = 0;
    return;
  }
  constexpr double kLimit = 4e17;  // Far beyond 9999-12-31, inside int64.
  // The clamp must precede llround, whose result is unspecified for values that do not fit its
  // return type.
  if (msecs > kLimit) msecs = kLimit;
  if (msecs < -kLimit) msecs = -kLimit;
  std::int64_t ms = std::llround(msecs);
  std::int64_t days = ms / kMSecsPerDay;
  std::int64_t rest = ms % kMSecsPerDay;
  // Rounds the day down, so that -1 ms is day -1 with 86,399,999 ms rather than day 0 with a
  // negative time.
  if (rest < 0) {
    rest += kMSecsPerDay;
    --days;
  }
  // Still needed after the first clamp: 4e17 ms are about 4.6 billion days, more than 32 bits can
  // hold.
  if (days > INT32_MAX) days = INT32_MAX;
  if (days < INT32_MIN) days = INT32_MIN;
  day_number = static_cast<std::int32_t>(days);
  msecs_of_day = static_cast<std::int32_t>(rest);
}

TDateTime TimeStampToDateTime(double msecs) {
  std::int32_t day_number = 0;
  std::int32_t ms = 0;
  SplitTimeStamp(msecs, day_number, ms);
  // Nothing is rejected here: a NaN arrives as day number 0 and becomes -693594.0, the day before
  // the calendar starts.
  return Join(static_cast<std::int64_t>(day_number) - kDateDelta, ms);
}

void ValidateTimeStamp(double msecs) {
  std::int32_t day_number = 0;
  std::int32_t ms = 0;
  SplitTimeStamp(msecs, day_number, ms);
  // Finiteness needs its own test for the error to rest on the input itself, as SplitTimeStamp
  // reports such values as 0 and 0. The text then reads '0.0', the same as for a time stamp of 0.
  if (!std::isfinite(msecs) || day_number <= 0) {
    throw EConvertError("'" + std::to_string(day_number) + "." + std::to_string(ms) +
                        "' ist kein gültiger Zeitstempel");
  }
}

TDateTime CheckedTimeStampToDateTime(double msecs) {
  // Validation has to run first, because the conversion itself accepts any number.
  ValidateTimeStamp(msecs);
  return TimeStampToDateTime(msecs);
}

}  // namespace orvelle::rtl
