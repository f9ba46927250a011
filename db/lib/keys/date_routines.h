// Calendar arithmetic of the engine: whole units elapsed between two date-time values, the monthly n-th weekday
// rule of scheduled events, ISO 8601 day of week, day of year and week number, and the decomposition of a
// millisecond count (YEARSFROMMSECS ... MSECSFROMMSECS).
//
// Date-time values are the platform's TDateTime (days since 1899-12-30, local time). All arithmetic is done in
// 64-bit integers, so elapsed spans are exact over the whole calendar (0001-01-01 .. 9999-12-31).
// Thread safety: pure functions.
#pragma once

#include <cstdint>

#include "platform/rtl/date_time.h"

namespace orvelle::db {

// Whole units from `earlier` to `later`, truncated toward zero (negative when later is before earlier). Both values
// are first rounded to whole milliseconds.
int64_t ElapsedSeconds(rtl::TDateTime earlier, rtl::TDateTime later);
int64_t ElapsedMinutes(rtl::TDateTime earlier, rtl::TDateTime later);
int64_t ElapsedHours(rtl::TDateTime earlier, rtl::TDateTime later);
int64_t ElapsedDays(rtl::TDateTime earlier, rtl::TDateTime later);
int64_t ElapsedWeeks(rtl::TDateTime earlier, rtl::TDateTime later);

// Day codes of the monthly rule: 32..35 the first to fourth `day_of_week` of the month, 36 the last one.
// day_of_week: 1 = Sunday .. 7 = Saturday. True when `date` is the day the rule names; false for any other code.
bool IsNthWeekdayOfMonth(int day_code, int day_of_week, rtl::TDateTime date);

// 1 = Monday .. 7 = Sunday.
int IsoDayOfWeek(rtl::TDateTime date);
// 1 for 1 January.
int64_t DayOfYear(rtl::TDateTime date);
// The Monday that begins ISO week 1 of `year` (the Monday of the week holding 4 January).
rtl::TDateTime IsoWeekOneStart(int year);
// The ISO 8601 week number, 1..53.
int IsoWeekOfYear(rtl::TDateTime date);

// Parts of a millisecond count: a year is 365 days. Each part is truncated toward zero, so a negative count gives
// parts that are zero or negative.
int64_t YearsFromMSecs(int64_t msecs);
int64_t DaysFromMSecs(int64_t msecs);
int64_t HoursFromMSecs(int64_t msecs);
int64_t MinsFromMSecs(int64_t msecs);
int64_t SecsFromMSecs(int64_t msecs);
int64_t MSecsFromMSecs(int64_t msecs);

}  // namespace orvelle::db
