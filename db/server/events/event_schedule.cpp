// The due rules of scheduled events.
#include "db/server/events/event_schedule.h"

#include <cmath>

#include "platform/rtl/date_time.h"

namespace orvelle::db {
namespace {

// Decides whether an event may run at a given moment, using just the event record and the clock
// value handed in. IsEventDue splits the clock and LastRun into stamps, evaluates both windows
// once and lets the run type choose the remaining tests. Monthly events go on to MatchesDayRule,
// which works from the calendar date instead of elapsed units.
constexpr double kMillisecondsPerDay = 86400000.0;

// A date-time as its day number and its milliseconds since midnight.
struct TStamp {
  int64_t day = 0;
  int64_t msec = 0;
};

TStamp StampOf(double value) {
  const double day = std::trunc(value);
  // The fraction counts forward from midnight even for a negative value, hence fabs: -1.25 is day
  // -1 at 06:00, or 21,600,000 ms.
  return {static_cast<int64_t>(day), std::llround(std::fabs(value - day) * kMillisecondsPerDay)};
}

// Whole units between `now` and `last`, truncated toward zero.
int64_t WholeUnits(TStamp now, TStamp last, double units_per_day, double msec_per_unit) {
  // The millisecond part may be negative and then takes back some of the day part: from 23:58 to
  // 00:03 is 1,440 - 1,435 = 5 minutes.
  const double units = static_cast<double>(now.day - last.day) * units_per_day +
                       static_cast<double>(now.msec - last.msec) / msec_per_unit;
  return static_cast<int64_t>(std::trunc(units));
}

bool InTimeWindow(const TZODAVEConfigEvent& e, TStamp now) {
  return now.msec >= StampOf(e.StartTime).msec && now.msec <= StampOf(e.EndTime).msec;
}

bool InDateWindow(const TZODAVEConfigEvent& e, TStamp now) {
  return now.day >= StampOf(e.StartDate).day && now.day <= StampOf(e.EndDate).day;
}

}  // namespace

bool MatchesDayRule(uint8_t day_of_month, uint8_t day_of_week, double now) {
  int year = 0, month = 0, day = 0;
  rtl::DecodeDate(now, year, month, day);
  if (year == 0) return false;
  if (day_of_month >= 1 && day_of_month <= 31) return day == day_of_month;
  if (day_of_month < 32 || day_of_month > 36) return false;
  if (rtl::DayOfWeek(now) != day_of_week) return false;
  // In a month of 31 days the 27th passes (27 + 7 = 34) and the 20th does not (27).
  if (day_of_month == 36) return day + 7 > rtl::DaysInMonth(year, month);  // No later one in the month.
  // For the 9th, (9 - 1) / 7 is 1, so it matches rule 33 and not 32.
  return (day - 1) / 7 == day_of_month - 32;                                 // The n-th one: days 1-7, 8-14, ...
}

bool IsEventDue(const TZODAVEConfigEvent& e, double now_value) {
  const TStamp now = StampOf(now_value);
  const TStamp last = StampOf(e.LastRun);
  const bool windows = InTimeWindow(e, now) && InDateWindow(e, now);
  switch (static_cast<TZODAVEEventRunType>(e.RunType)) {
    case TZODAVEEventRunType::rtOnce:
      return e.LastRun == 0 && windows;
    case TZODAVEEventRunType::rtMinute:
      return WholeUnits(now, last, 1440, 60000) >= e.Interval && windows;
    case TZODAVEEventRunType::rtHourly:
      return WholeUnits(now, last, 24, 3600000) >= e.Interval && windows;
    case TZODAVEEventRunType::rtDaily:
      return WholeUnits(now, last, 1, kMillisecondsPerDay) >= e.Interval && windows;
    case TZODAVEEventRunType::rtWeekly:
      return WholeUnits(now, last, 1.0 / 7, 7 * kMillisecondsPerDay) >= e.Interval &&
             e.Days[static_cast<size_t>(rtl::DayOfWeek(now_value) - 1)] && windows;
    case TZODAVEEventRunType::rtMonthly: {
      const int month = rtl::MonthOf(now_value);
      // Comparing days takes the place of Interval: a run at 00:05 rules out the rest of that day.
      // The month is tested before it indexes Months.
      return now.day > last.day && InDateWindow(e, now) && month >= 1 && e.Months[static_cast<size_t>(month - 1)] &&
             MatchesDayRule(e.DayOfMonth, e.DayOfWeek, now_value) && InTimeWindow(e, now);
    }
  }
  return false;
}

}  // namespace orvelle::db
