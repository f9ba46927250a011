#include "db/lib/threads/thread.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <exception>

#include "db/lib/os/os_misc.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {

void RaiseThreadError(int error_number) {
  throw rtl::Exception("Thread error: " + SystemErrorMessage(error_number) + " (" + std::to_string(error_number) +
                       ")");
}

TZODAVEThread::TZODAVEThread(TZODAVEThreadPriority priority) : FPriority(priority) {}

TZODAVEThread::~TZODAVEThread() {
  if (!FStarted.load() || detached_) return;
  std::lock_guard lock(join_mutex_);
  if (joined_) return;
  // Last resort: the owner did not stop the thread. Only the base flag can be set here.
  FTerminated.store(true);
  pthread_join(FThread, nullptr);
  joined_ = true;
}

void* TZODAVEThread::EngineThreadProc(void* parameter) {
  auto* self = static_cast<TZODAVEThread*>(parameter);
  {
    std::unique_lock lock(self->start_mutex_);
    self->FThreadID.store(static_cast<uint32_t>(gettid()));
    self->id_published_ = true;
    self->start_changed_.notify_all();
    self->start_changed_.wait(lock, [self] { return self->go_ || self->abandoned_; });
    if (self->abandoned_) return nullptr;
  }
  if (!self->FTerminated.load()) {
    try {
      self->Execute();
    } catch (...) {
      // An exception that escapes the body ends the thread quietly.
    }
  }
  const bool free_it = self->FFreeOnTerminate.load();
  const int32_t return_value = self->FReturnValue;
  try {
    self->DoTerminate();
  } catch (...) {
    rtl::HandleException(std::current_exception());
  }
  void* exit_code = reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(return_value)));
  if (free_it) {
    pthread_detach(pthread_self());
    self->detached_ = true;
    self->FFinished.store(true);
    delete self;
    return exit_code;
  }
  self->FFinished.store(true);
  return exit_code;
}

void TZODAVEThread::Start() {
  assert(!FStarted.load());
  const int rc = pthread_create(&FThread, nullptr, EngineThreadProc, this);
  if (rc != 0) RaiseThreadError(rc);
  FThreadHandle = static_cast<uintptr_t>(FThread);
  {
    std::unique_lock lock(start_mutex_);
    start_changed_.wait(lock, [this] { return id_published_; });
  }
  FStarted.store(true);
  base_nice_ = rtl::ThreadNiceValue(static_cast<pid_t>(FThreadID.load()));
  try {
    ApplyPriority();
  } catch (...) {
    {
      std::lock_guard lock(start_mutex_);
      abandoned_ = true;
    }
    start_changed_.notify_all();
    pthread_join(FThread, nullptr);
    joined_ = true;
    FStarted.store(false);
    throw;
  }
  // Notify while holding the lock: once the thread runs, a thread that frees itself may be gone.
  std::lock_guard lock(start_mutex_);
  go_ = true;
  start_changed_.notify_all();
}

void TZODAVEThread::ApplyPriority() {
  // A refused rise and a thread that has already ended are no errors (see thread_priority.h).
  const int error = rtl::ApplyThreadPriority(static_cast<pid_t>(FThreadID.load()), base_nice_, FPriority);
  if (error != 0) RaiseThreadError(error);
}

void TZODAVEThread::SetPriority(TZODAVEThreadPriority value) {
  FPriority = value;
  if (FStarted.load() && !FFinished.load()) ApplyPriority();
}

void TZODAVEThread::Terminate() { FTerminated.store(true); }

uint32_t TZODAVEThread::WaitFor() {
  if (!FStarted.load()) return 0;
  // The thread itself never waits for its own end: a thread that frees itself runs its destructors (which stop and
  // wait for the thread as every owner does) on its own thread, after the body and the notice. Joining itself would
  // fail; the thread has nothing left to wait for and answers the exit code it will end with.
  if (pthread_equal(pthread_self(), FThread)) return static_cast<uint32_t>(FReturnValue);
  std::lock_guard lock(join_mutex_);
  if (!joined_) {
    void* result = nullptr;
    const int rc = pthread_join(FThread, &result);
    if (rc != 0) RaiseThreadError(rc);
    exit_code_ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(result));
    joined_ = true;
  }
  return exit_code_;
}

void TZODAVEThread::TerminateAndWait() {
  Terminate();
  WaitFor();
}

void TZODAVEThread::DoTerminate() {
  if (FOnTerminate) FOnTerminate(this);
}

}  // namespace orvelle::db
