/*
 * Moves one atomic word between free, read-held and write-held by loading it, checking it and
 * swapping it. The Begin loops retry until a swap succeeds or the time is used up. The End calls
 * swap back only from a state that fits them.
 */
#include "db/lib/threads/spin_lock.h"

#include "db/lib/os/os_misc.h"

namespace orvelle::db {

bool TZODAVEReadWriteSpinLock::TryBeginRead(uint32_t timeout_ms) {
  const uint32_t start = TickCount();
  uint32_t elapsed = 0;
  bool obtained = false;
  bool first_try = true;
  while (!obtained && elapsed < timeout_ms) {
    int32_t d = FValue.load();
    if (d >= 0) {
      // Fails when another thread changed the word after the load; the loop then loads it afresh,
      // without yielding or reading the clock.
      obtained = FValue.compare_exchange_strong(d, d + 1);
    } else if (!first_try) {
      YieldThread();
      elapsed = ElapsedTicks(start, TickCount());
    }
    first_try = false;
  }
  return obtained;
}

bool TZODAVEReadWriteSpinLock::TryBeginWrite(uint32_t timeout_ms) {
  const uint32_t start = TickCount();
  uint32_t elapsed = 0;
  bool obtained = false;
  bool first_try = true;
  while (!obtained && elapsed < timeout_ms) {
    int32_t d = FValue.load();
    if (d == 0) {
      obtained = FValue.compare_exchange_strong(d, -1);
    } else if (!first_try) {
      YieldThread();
      elapsed = ElapsedTicks(start, TickCount());
    }
    first_try = false;
  }
  return obtained;
}

bool TZODAVEReadWriteSpinLock::TryEndRead() {
  for (;;) {
    int32_t a = FValue.load();
    if (a <= 0) return false;
    if (FValue.compare_exchange_strong(a, a - 1)) return true;
  }
}

bool TZODAVEReadWriteSpinLock::TryEndWrite() {
  int32_t expected = -1;
  return FValue.compare_exchange_strong(expected, 0);
}

}  // namespace orvelle::db
