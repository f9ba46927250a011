// TZODAVESemaphore: a counting semaphore with a maximum count and no owning thread.
//
// Any thread may release what another thread took. Thread-safe; must not be destroyed while a thread waits on it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "db/lib/base/base_object.h"
#include "db/lib/threads/wait_result.h"

namespace orvelle::db {

class TZODAVESemaphore : public TZODAVEBaseObject {
 public:
  // REQUIRES: 0 <= initial_count <= max_count, max_count >= 1.
  TZODAVESemaphore(int32_t initial_count, int32_t max_count);

  // Adds 1 to the count; a release beyond the maximum count changes nothing.
  void Release();
  // Waits for a count above 0 and takes one (kWaitSignalled), or returns kWaitTimeout after timeout_ms.
  // kInfinite waits without limit; 0 only tests.
  int32_t WaitFor(uint32_t timeout_ms);

  // The current count (for tests and diagnostics; may change at once).
  int32_t Count();

 private:
  std::mutex mutex_;                   // Guards count_.
  std::condition_variable available_;  // Notified by Release.
  int32_t count_;                      // Available units, 0 .. max_count_.
  const int32_t max_count_;            // Upper bound of count_.
};

// The handle form of the operating-system wrappers: a semaphore handle is the owning pointer.
// Waits on the semaphore; the result is coded as every engine wait (signalled, time-out). A null handle fails with
// kWaitFailed.
int32_t WaitForSemaphore(TZODAVESemaphore* handle, uint32_t timeout_ms);
// Frees the semaphore and clears the handle; a null handle is left as it is.
// REQUIRES: no thread waits on the semaphore.
void CloseSemaphore(std::unique_ptr<TZODAVESemaphore>& handle);

}  // namespace orvelle::db
