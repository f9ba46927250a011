/*
 * Keeps a bounded count of units under one mutex and lets takers sleep on a condition variable.
 * Release adds a unit and wakes one waiter, which checks the count again under the mutex before it
 * takes the unit. The two free functions forward to the object.
 */
#include "db/lib/threads/semaphore.h"

#include <cassert>
#include <chrono>

namespace orvelle::db {

TZODAVESemaphore::TZODAVESemaphore(int32_t initial_count, int32_t max_count)
    : count_(initial_count), max_count_(max_count) {
  assert(initial_count >= 0 && initial_count <= max_count && max_count >= 1);
}

void TZODAVESemaphore::Release() {
  // Notified under the lock, so that a waiter that wakes may free the semaphore at once.
  std::lock_guard lock(mutex_);
  if (count_ >= max_count_) return;
  ++count_;
  available_.notify_one();
}

int32_t TZODAVESemaphore::WaitFor(uint32_t timeout_ms) {
  std::unique_lock lock(mutex_);
  if (timeout_ms == kInfinite) {
    available_.wait(lock, [this] { return count_ > 0; });
  } else if (!available_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return count_ > 0; })) {
    return kWaitTimeout;
  }
  // The wait returned with the mutex held and a count above 0, so this cannot take the count below
  // 0.
  --count_;
  return kWaitSignalled;
}

int32_t TZODAVESemaphore::Count() {
  std::lock_guard lock(mutex_);
  return count_;
}

int32_t WaitForSemaphore(TZODAVESemaphore* handle, uint32_t timeout_ms) {
  if (handle == nullptr) return kWaitFailed;
  return handle->WaitFor(timeout_ms);
}

void CloseSemaphore(std::unique_ptr<TZODAVESemaphore>& handle) { handle.reset(); }

}  // namespace orvelle::db
