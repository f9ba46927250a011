/*
 * Supplies the current time, either from the system clock or from a fixed local time that is set
 * and advanced by hand. The fixed value is held as local milliseconds, so Now only changes its
 * format while NowUtc also converts the zone; with the system clock, which counts in UTC, it is
 * the other way round.
 */
#include "platform/rtl/clock.h"

#include <time.h>

#include <mutex>
#include <optional>

#include "platform/rtl/time_zone.h"

namespace orvelle::rtl {
namespace {

struct TestClock {
  std::mutex mutex;
  std::optional<std::int64_t> local_ms;  // Fixed local time on the linear millisecond line; empty: real clock.
};

TestClock& Clock() {
  static TestClock clock;
  return clock;
}

std::int64_t RealUnixMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Drops the part below a millisecond: 5 s and 1,999,999 ns give 5001.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

TDateTime Now() {
  {
    std::lock_guard<std::mutex> lock(Clock().mutex);
    if (Clock().local_ms) return LinearMsToDateTime(*Clock().local_ms);
  }
  return UtcToLocal(UnixMsToDateTime(RealUnixMs()));
}

TDateTime NowUtc() {
  {
    std::lock_guard<std::mutex> lock(Clock().mutex);
    if (Clock().local_ms) return LocalToUtc(LinearMsToDateTime(*Clock().local_ms));
  }
  return UnixMsToDateTime(RealUnixMs());
}

void SetTestClock(TDateTime local_now) {
  std::lock_guard<std::mutex> lock(Clock().mutex);
  Clock().local_ms = DateTimeToLinearMs(local_now);
}

void AdvanceTestClock(std::int64_t msecs) {
  std::lock_guard<std::mutex> lock(Clock().mutex);
  // Does nothing while the real clock is in use; a negative msecs moves the fixed time back.
  if (Clock().local_ms) *Clock().local_ms += msecs;
}

void ClearTestClock() {
  std::lock_guard<std::mutex> lock(Clock().mutex);
  Clock().local_ms.reset();
}

bool IsTestClockSet() {
  std::lock_guard<std::mutex> lock(Clock().mutex);
  return Clock().local_ms.has_value();
}

}  // namespace orvelle::rtl
