#include "db/lib/threads/event.h"

#include <chrono>

namespace orvelle::db {

void TZODAVEEvent::Signal() {
  // Notified under the lock: a waiter that wakes may free the event at once, so Signal must be done with it before
  // the waiter can return.
  std::lock_guard lock(mutex_);
  signalled_ = true;
  changed_.notify_one();
}

int32_t TZODAVEEvent::WaitFor(uint32_t timeout_ms) {
  std::unique_lock lock(mutex_);
  if (timeout_ms == kInfinite) {
    changed_.wait(lock, [this] { return signalled_; });
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return signalled_; })) {
    return kWaitTimeout;
  }
  signalled_ = false;
  return kWaitSignalled;
}

}  // namespace orvelle::db
