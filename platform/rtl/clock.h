// The process clock: the current date and time, which tests can fix.
//
// Now() is local time, NowUtc() is UTC, both as TDateTime (see date_time.h). A test sets a fixed local time with
// SetTestClock; from then on Now() returns it and NowUtc() its UTC reading (time_zone.h), until ClearTestClock.
// All functions are thread-safe.
#pragma once

#include "platform/rtl/date_time.h"

namespace orvelle::rtl {

TDateTime Now();
TDateTime NowUtc();

// Fixes the clock at a local time. Not for production code.
void SetTestClock(TDateTime local_now);
// Moves a fixed clock on by a number of milliseconds (no effect on the real clock).
void AdvanceTestClock(std::int64_t msecs);
// Returns to the real clock.
void ClearTestClock();
bool IsTestClockSet();

}  // namespace orvelle::rtl
