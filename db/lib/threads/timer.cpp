#include "db/lib/threads/timer.h"

namespace orvelle::db {

TZODAVETimerThread::TZODAVETimerThread(TZODAVEThreadTimer* timer, uint32_t interval_to_use)
    : TZODAVEThread(TZODAVEThreadPriority::tpLower), FTimer(timer), FInterval(interval_to_use) {}

TZODAVETimerThread::~TZODAVETimerThread() {
  Stop();
  WaitFor();
}

void TZODAVETimerThread::Stop() {
  Terminate();
  FEvent.Signal();
}

void TZODAVETimerThread::Execute() {
  while (!Terminated()) {
    const int32_t result = FEvent.WaitFor(FInterval);
    if (Terminated()) break;
    switch (result) {
      case kWaitTimeout:
        FTimer->DoTimer();
        break;
      case kWaitSignalled:
      case kWaitFailed:
        Terminate();
        break;
      default:
        break;
    }
  }
}

TZODAVEThreadTimer::~TZODAVEThreadTimer() {
  FEnabled = false;
  StopThread();
}

void TZODAVEThreadTimer::StopThread() {
  if (!FThread) return;
  FThread->Stop();
  FThread->WaitFor();
  FThread.reset();
}

void TZODAVEThreadTimer::StartThreadWhenReady() {
  if (FInterval == 0 || !FEnabled || !FOnTimer) return;
  auto thread = std::make_unique<TZODAVETimerThread>(this, FInterval);
  thread->Start();
  FThread = std::move(thread);
}

// Each setter stops the thread before it stores the new value, so the timer thread never reads a value while it is
// written; the result is the same as storing first and then restarting.
void TZODAVEThreadTimer::SetInterval(uint32_t value) {
  if (value == FInterval) return;
  StopThread();
  FInterval = value;
  StartThreadWhenReady();
}

void TZODAVEThreadTimer::SetEnabled(bool value) {
  if (value == FEnabled) return;
  StopThread();
  FEnabled = value;
  StartThreadWhenReady();
}

void TZODAVEThreadTimer::SetOnTimer(TNotifyEvent value) {
  StopThread();
  FOnTimer = std::move(value);
  StartThreadWhenReady();
}

void TZODAVEThreadTimer::DoTimer() {
  if (FOnTimer) FOnTimer(this);
}

}  // namespace orvelle::db
