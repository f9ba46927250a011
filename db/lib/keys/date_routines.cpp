// Calendar arithmetic on day numbers (0001-01-01 = day 1, a Monday) and millisecond counts.
#include "db/lib/keys/date_routines.h"

namespace orvelle::db {

namespace {

// Turns date-time values into millisecond totals counted from 0001-01-01 and does the rest in
// integers. Elapsed units divide the difference of two totals. Calendar questions floor a total to
// a day number, split it with Civil where year and month matter, and go back through DayNumber to
// find where a month, year or week starts. The functions on millisecond counts at the end stand
// apart and only divide and take remainders.
constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kMsPerYear = 365 * kMsPerDay;
constexpr int64_t kMsPerHour = 3600000;
constexpr int64_t kMsPerMinute = 60000;
constexpr int64_t kMsPerSecond = 1000;

// Milliseconds from 0001-01-01 00:00 to the value: day number x 86,400,000 + milliseconds of the day.
int64_t TotalMs(rtl::TDateTime value) {
  // The - 1 makes midnight of day 1 total 0; DayNumberOf adds the 1 back.
  return (static_cast<int64_t>(rtl::kDateDelta) - 1) * kMsPerDay + rtl::DateTimeToLinearMs(value);
}

int64_t SpanMs(rtl::TDateTime earlier, rtl::TDateTime later) { return TotalMs(later) - TotalMs(earlier); }

// Floor division and modulo.
constexpr int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// The result takes the sign of b, unlike %: FloorMod(-1, 7) is 6, so weekdays stay in range for
// day numbers below 1.
constexpr int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// Day number (0001-01-01 = 1) of a proleptic Gregorian date, for any year.
int64_t DayNumber(int64_t year, int month, int day) {
  // Years run from March here, so a leap day is the last day of its year; January and February
  // count with the year before.
  year -= month <= 2;
  const int64_t era = FloorDiv(year, 400);
  const int64_t year_of_era = year - era * 400;
  // (153 * m + 2) / 5 is the number of days before month m, with March as 0: April gives 155 / 5 =
  // 31. For 0001-01-01 m is 10, which gives 306, and 306 - 305 is day 1.
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 305;  // 0000-03-01 is day -305.
}

// The inverse of DayNumber, through the same 400-year eras of 146,097 days and years that begin in
// March.
void Civil(int64_t day_number, int64_t& year, int& month, int& day) {
  const int64_t z = day_number + 305;  // Days since 0000-03-01.
  const int64_t era = FloorDiv(z, 146097);
  const int64_t day_of_era = z - era * 146097;
  // The corrections take out leap days before dividing by 365. The last term matters only on the
  // final day of an era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give
  // 400.
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Inverts the month formula of DayNumber: day 30 gives 152 / 153 = 0, March, and day 31 gives
  // 157 / 153 = 1, April.
  const int64_t mp = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = year_of_era + era * 400 + (month <= 2);
}

int64_t DayNumberOf(rtl::TDateTime value) { return FloorDiv(TotalMs(value), kMsPerDay) + 1; }

// 1 = Monday .. 7 = Sunday (day 1 is a Monday).
int IsoWeekday(int64_t day_number) { return static_cast<int>(FloorMod(day_number - 1, 7)) + 1; }
// 1 = Sunday .. 7 = Saturday.
int PlatformWeekday(int64_t day_number) { return static_cast<int>(FloorMod(day_number, 7)) + 1; }

// The result can fall in the year before: when 4 January is a Sunday, week 1 starts on 29
// December.
int64_t WeekOneStart(int64_t year) {
  const int64_t january_4 = DayNumber(year, 1, 4);
  return january_4 - (IsoWeekday(january_4) - 1);
}

}  // namespace

int64_t ElapsedSeconds(rtl::TDateTime earlier, rtl::TDateTime later) {
  return SpanMs(earlier, later) / kMsPerSecond;
}
int64_t ElapsedMinutes(rtl::TDateTime earlier, rtl::TDateTime later) {
  return SpanMs(earlier, later) / kMsPerMinute;
}
int64_t ElapsedHours(rtl::TDateTime earlier, rtl::TDateTime later) { return SpanMs(earlier, later) / kMsPerHour; }
// Counts full 24-hour spans, not midnights passed: 23:00 to 01:00 the next day is 0 days.
int64_t ElapsedDays(rtl::TDateTime earlier, rtl::TDateTime later) { return SpanMs(earlier, later) / kMsPerDay; }
int64_t ElapsedWeeks(rtl::TDateTime earlier, rtl::TDateTime later) {
  return SpanMs(earlier, later) / (7 * kMsPerDay);
}

bool IsNthWeekdayOfMonth(int day_code, int day_of_week, rtl::TDateTime date) {
  const int64_t today = DayNumberOf(date);
  int64_t year = 0;
  int month = 0, day = 0;
  Civil(today, year, month, day);
  const int64_t first = DayNumber(year, month, 1);
  // The day before the next month begins, so leap years need no special case.
  const int64_t last = (month == 12 ? DayNumber(year + 1, 1, 1) : DayNumber(year, month + 1, 1)) - 1;
  if (day_code >= 32 && day_code <= 35) {
    int seen = 0;
    for (int64_t d = first; d <= last; ++d) {
      // The order of the && matters: seen grows only on a matching weekday, so code 33 stops at
      // the second match.
      if (PlatformWeekday(d) == day_of_week && ++seen == day_code - 31) return d == today;
    }
    return false;
  }
  if (day_code == 36) {
    for (int64_t d = last; d >= first; --d)
      if (PlatformWeekday(d) == day_of_week) return d == today;
  }
  return false;
}

int IsoDayOfWeek(rtl::TDateTime date) { return IsoWeekday(DayNumberOf(date)); }

int64_t DayOfYear(rtl::TDateTime date) {
  const int64_t today = DayNumberOf(date);
  int64_t year = 0;
  int month = 0, day = 0;
  Civil(today, year, month, day);
  return today - DayNumber(year, 1, 1) + 1;
}

rtl::TDateTime IsoWeekOneStart(int year) {
  return static_cast<rtl::TDateTime>(WeekOneStart(year) - rtl::kDateDelta);
}

int IsoWeekOfYear(rtl::TDateTime date) {
  const int64_t today = DayNumberOf(date);
  int64_t year = 0;
  int month = 0, day = 0;
  Civil(today, year, month, day);
  // Days near New Year can belong to a neighbouring year's weeks, so the latest start is tried
  // first. 2021-01-01 lies before week 1 of 2021, which starts on 4 January, so it counts from
  // 2019-12-30: n = 369, week 53.
  int64_t start = WeekOneStart(year + 1);
  if (today < start) start = WeekOneStart(year);
  if (today < start) start = WeekOneStart(year - 1);
  const int64_t n = today - start + 1;
  return static_cast<int>(n / 7 + (n % 7 != 0 ? 1 : 0));
}

int64_t YearsFromMSecs(int64_t msecs) { return msecs / kMsPerYear; }
// Each function strips the larger units first with the same chain of remainders, so the parts add
// up to the input: 90,061,001 is 1 day, 1 hour, 1 minute, 1 second and 1 millisecond.
int64_t DaysFromMSecs(int64_t msecs) { return (msecs % kMsPerYear) / kMsPerDay; }
int64_t HoursFromMSecs(int64_t msecs) { return (msecs % kMsPerYear % kMsPerDay) / kMsPerHour; }
int64_t MinsFromMSecs(int64_t msecs) { return (msecs % kMsPerYear % kMsPerDay % kMsPerHour) / kMsPerMinute; }
int64_t SecsFromMSecs(int64_t msecs) {
  return (msecs % kMsPerYear % kMsPerDay % kMsPerHour % kMsPerMinute) / kMsPerSecond;
}
int64_t MSecsFromMSecs(int64_t msecs) {
  return msecs % kMsPerYear % kMsPerDay % kMsPerHour % kMsPerMinute % kMsPerSecond;
}

}  // namespace orvelle::db
