// TZODAVEEvent: an auto-reset event, created not signalled.
//
// Signal sets the event; the next wait (or one waiting thread) consumes it and the event resets itself. Thread-safe;
// must not be destroyed while a thread waits on it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "db/lib/base/base_object.h"
#include "db/lib/threads/wait_result.h"

namespace orvelle::db {

class TZODAVEEvent : public TZODAVEBaseObject {
 public:
  TZODAVEEvent() = default;

  // Sets the event: one waiting thread is released, or the next wait returns at once.
  void Signal();
  // Waits until the event is set (kWaitSignalled, the event is reset) or timeout_ms passes (kWaitTimeout).
  // kInfinite waits without limit; 0 only tests.
  int32_t WaitFor(uint32_t timeout_ms);

 private:
  std::mutex mutex_;                 // Guards signalled_.
  std::condition_variable changed_;  // Notified by Signal.
  bool signalled_ = false;           // The event is set.
};

}  // namespace orvelle::db
