// TZODAVEThread: the engine's background thread with a body supplied by a subclass.
//
// Life cycle: construct (nothing runs yet) -> Start() creates the operating-system thread, applies the priority and
// lets it run -> the body (Execute) runs once unless Terminate() came first -> DoTerminate (OnTerminate) -> finished.
// A thread that frees itself (FreeOnTerminate) is detached and deletes itself after DoTerminate; nobody may touch it
// after Start() then. Any other thread is stopped and joined by its owner before it is destroyed: the most derived
// class (or the owner) calls TerminateAndWait(), because a C++ base destructor can no longer reach the virtual
// Terminate of a subclass. The base destructor, as a last resort, sets the terminated flag and joins.
//
// An exception that escapes Execute ends the thread quietly (subclasses that must report errors catch them in their
// body). Execute polls Terminated(); a body that blocks must be woken by its subclass's Terminate override.
//
// Priorities map onto nice values relative to the nice value the thread inherited. Linux lets a thread raise its
// priority only with a capability, so a refused rise is not an error: the thread keeps running at its current
// priority.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "db/lib/base/base_object.h"
#include "platform/rtl/thread_priority.h"

namespace orvelle::db {

// The engine's priorities are the program's thread priorities, with their values (-15 .. 15) and nice mapping.
using TZODAVEThreadPriority = rtl::TThreadPriority;
using rtl::ThreadPriorityValue;

// Raises the thread error: rtl::Exception "Thread error: <system text> (<number>)".
[[noreturn]] void RaiseThreadError(int error_number);

class TZODAVEThread : public TZODAVEHandleObject {
 public:
  explicit TZODAVEThread(TZODAVEThreadPriority priority = TZODAVEThreadPriority::tpNormal);
  // REQUIRES: the thread has not been started, has been joined (WaitFor / TerminateAndWait), or frees itself.
  ~TZODAVEThread() override;

  // Creates the operating-system thread and lets it run. Raises the thread error when the thread cannot be created
  // or its priority cannot be set (a refused rise excepted); then no thread is left running.
  // REQUIRES: called once, after the object is fully constructed.
  void Start();
  // Asks the body to end: sets the flag Execute polls. Subclasses add wake-ups. Thread-safe.
  virtual void Terminate();
  // Waits without limit until the thread has ended and returns its exit code (ReturnValue); 0 when it was never
  // started. Called by the thread itself (a thread that frees itself runs its destructors there) it does not wait
  // and answers the exit code set so far. REQUIRES: not called by another thread for a thread that frees itself.
  // Thread-safe.
  uint32_t WaitFor();
  // Terminate(), then WaitFor(): what an owner does before it frees a running thread.
  void TerminateAndWait();

  // The pthread handle as a number, 0 before Start; the kernel thread id, 0 before Start.
  uintptr_t ThreadHandle() const noexcept { return FThreadHandle; }
  uint32_t ThreadID() const noexcept { return FThreadID.load(); }
  TZODAVEThreadPriority Priority() const noexcept { return FPriority; }
  // Stores the priority and applies it at once when the thread runs. Raises the thread error as Start does.
  void SetPriority(TZODAVEThreadPriority value);
  bool FreeOnTerminate() const noexcept { return FFreeOnTerminate.load(); }
  // Takes effect only when set before the body has returned.
  void SetFreeOnTerminate(bool value) noexcept { FFreeOnTerminate.store(value); }
  // Called in the thread, with the thread as sender, when the body has returned. Set before Start.
  void SetOnTerminate(TNotifyEvent handler) { FOnTerminate = std::move(handler); }
  bool Terminated() const noexcept { return FTerminated.load(); }
  bool Started() const noexcept { return FStarted.load(); }
  bool Finished() const noexcept { return FFinished.load(); }

 protected:
  // Calls OnTerminate with the thread as sender, when assigned. Runs in the thread.
  virtual void DoTerminate();
  // The body. Runs in the thread.
  virtual void Execute() = 0;
  // The exit code of the thread (default 0). Set by the body.
  void SetReturnValue(int32_t value) noexcept { FReturnValue = value; }

 private:
  static void* EngineThreadProc(void* parameter);
  void ApplyPriority();

  pthread_t FThread{};                         // The operating-system thread, valid once FStarted.
  uintptr_t FThreadHandle = 0;                 // FThread as a number, 0 before Start.
  std::atomic<uint32_t> FThreadID{0};          // Kernel thread id, published by the thread at its start.
  TZODAVEThreadPriority FPriority;             // Requested priority.
  std::atomic<bool> FTerminated{false};        // Set by Terminate; polled by the body.
  std::atomic<bool> FFreeOnTerminate{false};   // The thread deletes itself when the body has returned.
  std::atomic<bool> FStarted{false};           // The operating-system thread exists.
  std::atomic<bool> FFinished{false};          // Body and DoTerminate have run.
  int32_t FReturnValue = 0;                    // Exit code; written by the body.
  TNotifyEvent FOnTerminate;                   // Notified after the body.
  int32_t base_nice_ = 0;                      // Nice value the thread inherited; priorities are relative to it.

  std::mutex start_mutex_;                     // Guards the start hand-shake below.
  std::condition_variable start_changed_;      // Notified at each step of the hand-shake.
  bool id_published_ = false;                  // The thread has stored its id and waits for the go.
  bool go_ = false;                            // Start has applied the priority; the thread may run.
  bool abandoned_ = false;                     // Start failed: the thread returns without running anything.
  std::mutex join_mutex_;                      // Serialises WaitFor callers.
  bool joined_ = false;                        // The thread has been joined.
  bool detached_ = false;                      // The thread frees itself; never joined.
  uint32_t exit_code_ = 0;                     // Exit code read by the join.
};

}  // namespace orvelle::db
