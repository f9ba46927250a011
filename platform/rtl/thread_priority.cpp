/*
 * Turns a priority level into a nice value by subtracting its number from a base, and reads or
 * sets that value per kernel thread through getpriority and setpriority.
 */
#include "platform/rtl/thread_priority.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>

namespace orvelle::rtl {

std::int32_t ThreadPriorityValue(TThreadPriority priority) noexcept {
  switch (priority) {
    case TThreadPriority::tpIdle: return -15;
    case TThreadPriority::tpLowest: return -2;
    case TThreadPriority::tpLower: return -1;
    case TThreadPriority::tpNormal: return 0;
    case TThreadPriority::tpHigher: return 1;
    case TThreadPriority::tpHighest: return 2;
    case TThreadPriority::tpTimeCritical: return 15;
  }
  return 0;
}

int ThreadNiceValue(pid_t tid) noexcept {
  // getpriority can return -1 as a real nice value, so only errno, cleared first, tells a failure
  // apart.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return errno == 0 ? nice : 0;
}

int ApplyThreadPriority(pid_t tid, int base_nice, TThreadPriority priority) noexcept {
  // With base 10, tpIdle gives 10 + 15 = 25, clamped to 19.
  const int nice = std::clamp(base_nice - ThreadPriorityValue(priority), -20, 19);
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) return 0;
  const int error = errno;
  return error == EACCES || error == EPERM || error == ESRCH ? 0 : error;
}

}  // namespace orvelle::rtl
