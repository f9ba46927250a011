// Thread priorities: the seven levels of the program's threads and their mapping onto Linux nice values.
//
// Each level has a value from -15 (idle) to 15 (time-critical). A thread runs at the nice value it inherited minus
// that value, clamped to -20..19: normal keeps the inherited nice value, lower levels add to it, higher ones take
// from it. Linux lets a thread lower its nice value (a rise in priority) only with a capability, so a refused rise
// is not an error: the thread keeps its current priority.
//
// Thread safety: all functions may be called from any thread, for any thread of the process.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace orvelle::rtl {

enum class TThreadPriority : std::uint8_t { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The level's value: tpIdle -15, tpLowest -2, tpLower -1, tpNormal 0, tpHigher 1, tpHighest 2, tpTimeCritical 15.
std::int32_t ThreadPriorityValue(TThreadPriority priority) noexcept;

// The nice value of kernel thread `tid` (0 when it cannot be read); a new thread's value is the one it inherited.
int ThreadNiceValue(pid_t tid) noexcept;

// Gives kernel thread `tid` the nice value for `priority` relative to `base_nice`. Returns 0 on success, also when
// the rise was refused (EACCES, EPERM) or the thread has already ended (ESRCH); otherwise the errno of the failure.
int ApplyThreadPriority(pid_t tid, int base_nice, TThreadPriority priority) noexcept;

}  // namespace orvelle::rtl
