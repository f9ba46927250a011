// Conversion of local date-time values to UTC and back, with the time-zone rules in force on each date.
//
// The rules are the system's time-zone database as selected by the TZ environment variable (else /etc/localtime),
// read through localtime_r; a program that changes TZ calls tzset() afterwards. Dates before the database's first
// rule use the zone's local mean time, as the database defines it.
//
// A local time that occurs twice (the repeated hour when summer time ends) takes the earlier reading, in summer
// time. A local time that does not exist (the gap when summer time starts) moves forward by the length of the gap:
// 02:30 on the spring day in Berlin is read as 03:30 summer time (01:30 UTC).
//
// Both functions are thread-safe and work in whole milliseconds.
#pragma once

#include <cstdint>

#include "platform/rtl/date_time.h"

namespace orvelle::rtl {

TDateTime LocalToUtc(TDateTime local);
TDateTime UtcToLocal(TDateTime utc);

// The offset of local time from UTC, in seconds east of Greenwich, at the UTC instant.
std::int64_t UtcOffsetSecondsAt(TDateTime utc);

// The Unix time (milliseconds since 1970-01-01 00:00 UTC) of a UTC date-time, and back.
std::int64_t DateTimeToUnixMs(TDateTime utc);
TDateTime UnixMsToDateTime(std::int64_t unix_ms);

}  // namespace orvelle::rtl
