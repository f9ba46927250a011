// When a scheduled event of the server is due: the rules of its run types over the local clock.
//
// Time arithmetic: a date-time (days since 1899-12-30, local time) is split into its day number (the whole days)
// and its milliseconds since midnight. The whole units between now and the last run are the difference of the day
// numbers times the units per day plus the difference of the milliseconds over the milliseconds per unit, truncated
// toward zero (minutes: 1,440 a day; hours: 24; days: 1; weeks: the day difference over 7 plus the milliseconds
// over 604,800,000). The time-of-day window holds when now's milliseconds lie between those of StartTime and
// EndTime, both included; the date window when now's day number lies between those of StartDate and EndDate.
//
//   rtOnce                   never run (LastRun 0) and both windows hold
//   rtMinute/Hourly/Daily    whole minutes / hours / days since LastRun >= Interval, both windows hold
//   rtWeekly                 whole weeks since LastRun >= Interval, today's flag in Days, both windows hold
//   rtMonthly                today later than LastRun's day, the date window, this month's flag in Months, the
//                            day rule (DayOfMonth 1..31: that day; 32..35: the first to fourth DayOfWeek of the
//                            month; 36: its last DayOfWeek; anything else never), the time-of-day window
//   other run types          never
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>

#include "db/server/config/config_content.h"

namespace orvelle::db {

// TEventRunType.
enum class TZODAVEEventRunType : uint8_t { rtOnce, rtHourly, rtDaily, rtWeekly, rtMonthly, rtMinute };

// Whether `event` is due at the local date-time `now`.
bool IsEventDue(const TZODAVEConfigEvent& event, double now);

// Whether the date `now` satisfies a monthly event's day rule.
bool MatchesDayRule(uint8_t day_of_month, uint8_t day_of_week, double now);

}  // namespace orvelle::db
