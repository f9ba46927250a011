#include "platform/rtl/time_zone.h"

#include <time.h>

#include <algorithm>
#include <cmath>

namespace orvelle::rtl {
namespace {

constexpr std::int64_t kUnixEpochDays = 25569;  // 1970-01-01 relative to 1899-12-30.
constexpr std::int64_t kUnixEpochMs = kUnixEpochDays * kMSecsPerDay;

// Floor division for the seconds of a possibly negative millisecond count.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Offset of local time from UTC in milliseconds at the Unix instant `unix_ms`.
std::int64_t OffsetMsAt(std::int64_t unix_ms) {
  time_t seconds = static_cast<time_t>(FloorDiv(unix_ms, 1000));
  struct tm parts {};
  if (localtime_r(&seconds, &parts) == nullptr) return 0;
  return static_cast<std::int64_t>(parts.tm_gmtoff) * 1000;
}

}  // namespace

std::int64_t DateTimeToUnixMs(TDateTime utc) { return DateTimeToLinearMs(utc) - kUnixEpochMs; }

TDateTime UnixMsToDateTime(std::int64_t unix_ms) { return LinearMsToDateTime(unix_ms + kUnixEpochMs); }

std::int64_t UtcOffsetSecondsAt(TDateTime utc) { return FloorDiv(OffsetMsAt(DateTimeToUnixMs(utc)), 1000); }

TDateTime UtcToLocal(TDateTime utc) {
  std::int64_t unix_ms = DateTimeToUnixMs(utc);
  return UnixMsToDateTime(unix_ms + OffsetMsAt(unix_ms));
}

TDateTime LocalToUtc(TDateTime local) {
  // The local reading as if it were UTC; the true instant lies within a day of it. The offsets a day before and a
  // day after bracket any single transition (zones change their rules far less often than daily).
  const std::int64_t wall = DateTimeToUnixMs(local);
  const std::int64_t before = OffsetMsAt(wall - kMSecsPerDay);
  const std::int64_t after = OffsetMsAt(wall + kMSecsPerDay);
  const std::int64_t candidate_before = wall - before;
  const std::int64_t candidate_after = wall - after;
  const bool before_valid = OffsetMsAt(candidate_before) == before;
  const bool after_valid = OffsetMsAt(candidate_after) == after;
  std::int64_t instant;
  if (before_valid && after_valid) {
    // Repeated local time: the earlier instant (the reading with the larger offset, summer time).
    instant = std::min(candidate_before, candidate_after);
  } else if (before_valid) {
    instant = candidate_before;
  } else if (after_valid) {
    instant = candidate_after;
  } else {
    // Local time in a gap: read with the offset in force before the gap, which lands as far after the gap's
    // start as the wall time was.
    instant = candidate_before;
  }
  return UnixMsToDateTime(instant);
}

}  // namespace orvelle::rtl
