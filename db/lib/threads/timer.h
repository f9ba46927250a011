// TZODAVEThreadTimer: a timer that needs no window or message loop; TZODAVETimerThread drives it.
//
// While the timer is enabled, has a non-zero interval and an OnTimer handler, one timer thread waits the interval,
// runs the handler in the timer thread, and waits again; so the period is the interval plus the handler's run time,
// and the first call comes one full interval after the timer was enabled or changed. Every change of Interval,
// Enabled or OnTimer stops the running timer thread (waiting for it) and starts a fresh one when the three
// conditions hold.
//
// The timer itself is not thread-safe: it is configured by one thread. Interval, Enabled and OnTimer must not be
// changed from inside the OnTimer handler (the change waits for the timer thread, which runs the handler).
#pragma once

#include <cstdint>
#include <memory>

#include "db/lib/base/base_object.h"
#include "db/lib/threads/event.h"
#include "db/lib/threads/thread.h"

namespace orvelle::db {

class TZODAVEThreadTimer;

class TZODAVETimerThread : public TZODAVEThread {
 public:
  // A timer thread (priority tpLower) for timer, waiting interval_to_use ms between calls. Not started.
  TZODAVETimerThread(TZODAVEThreadTimer* timer, uint32_t interval_to_use);
  // Stops and joins the thread.
  ~TZODAVETimerThread() override;

  TZODAVEThreadTimer* Timer() const noexcept { return FTimer; }
  uint32_t Interval() const noexcept { return FInterval; }
  // Terminate, then wake the wait so that the thread ends at once.
  void Stop();

 protected:
  void Execute() override;

 private:
  TZODAVEEvent FEvent;         // Ends the wait early (Stop).
  TZODAVEThreadTimer* FTimer;  // The timer whose handler runs; not owned.
  uint32_t FInterval;          // Milliseconds between the end of one call and the next.
};

class TZODAVEThreadTimer : public TZODAVEBaseObject {
 public:
  // Interval 1000 ms, disabled, no handler, no thread.
  TZODAVEThreadTimer() = default;
  // Disables the timer: stops and joins its thread.
  ~TZODAVEThreadTimer() override;

  uint32_t Interval() const noexcept { return FInterval; }
  // Changes take effect only when the value differs.
  void SetInterval(uint32_t value);
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool value);
  // Always restarts the interval, also when the same handler is given again. An empty handler stops the timer.
  void SetOnTimer(TNotifyEvent value);
  // Whether a timer thread runs (for tests and diagnostics).
  bool Running() const noexcept { return FThread != nullptr; }

  // Calls OnTimer with the timer as sender, when assigned. Runs in the timer thread.
  void DoTimer();

 private:
  void StopThread();
  void StartThreadWhenReady();

  uint32_t FInterval = 1000;                    // Milliseconds.
  std::unique_ptr<TZODAVETimerThread> FThread;  // The running timer thread, nullptr while stopped.
  TNotifyEvent FOnTimer;                        // The handler; written only while no timer thread runs.
  bool FEnabled = false;                        // The timer is switched on.
};

}  // namespace orvelle::db
