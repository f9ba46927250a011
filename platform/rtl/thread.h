// Thread: the base class of the program's worker threads.
//
// Life of a thread object: construct it (nothing runs yet), Start() it once fully constructed (two-phase start),
// and before destroying it make Execute end (Terminate() asks politely) and join it with WaitFor(). Destroying a
// started thread that was not joined is a programming error (assert). A thread with FreeOnTerminate is detached:
// it deletes itself after Execute and its OnTerminate; nobody else may delete it or call WaitFor on it.
//
// Exceptions. No exception leaves Execute: the thread catches it, keeps it in FatalException() and hands it to
// HandleException (EAbort silently).
//
// Synchronize(call) runs `call` on the main thread and waits for it (directly when called on the main thread).
// Rule against deadlocks: the main thread must keep serving synchronized calls while a worker may wait in
// Synchronize; ProcessPending(), CheckSynchronize() and WaitFor() called on the main thread all do so, so a main
// thread that waits for a worker through WaitFor never blocks that worker's Synchronize. Waiting for a worker in any
// other way (a mutex, a condition of its own) while it synchronizes would deadlock.
//
// Thread safety: Terminate, Terminated and Finished may be called from any thread; Start, WaitFor and the setters
// from the thread that owns the object.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace orvelle::rtl {

class Thread {
 public:
  Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // REQUIRES: never started, or joined by WaitFor.
  virtual ~Thread();

  // Starts Execute on a new thread. Raises EThread "Thread already started" on a second call, and EThread when the
  // system cannot create a thread (the object then stays unstarted). With FreeOnTerminate the object may be gone
  // as soon as Start returns.
  void Start();
  // Sets the Terminated flag that Execute polls.
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  // True once Execute (and OnTerminate) have ended.
  bool Finished() const { return finished_.load(); }
  bool Started() const { return started_; }

  // Waits until Execute (and OnTerminate) end and joins the thread; returns ReturnValue(). On the main thread it
  // serves synchronized calls while it waits. Calling it again returns at once. A thread never started returns at
  // once. Raises EThread for a FreeOnTerminate thread, and when called from the thread itself.
  int WaitFor();

  // A detached thread that deletes itself at its end. Set before Start().
  // REQUIRES: the object was allocated with new and is owned by nobody else.
  void SetFreeOnTerminate(bool value) { free_on_terminate_ = value; }
  bool FreeOnTerminate() const { return free_on_terminate_; }

  // The exception that left Execute, or null.
  std::exception_ptr FatalException() const;
  // The value Execute set with SetReturnValue (0 by default).
  int ReturnValue() const { return return_value_.load(); }

  // Called through Synchronize on the main thread after Execute ends (also after an exception). Set before Start().
  std::function<void(Thread&)> on_terminate;

  // Runs `call` on the main thread and waits for it; see the rule above. Rethrows what `call` threw.
  static void Synchronize(const std::function<void()>& call);

 protected:
  // The thread's work. Polls Terminated() to end early.
  virtual void Execute() = 0;
  void SetReturnValue(int value) { return_value_.store(value); }

 private:
  void Run();  // the thread's body: Execute, OnTerminate, finish

  std::thread thread_;                    // The running thread; joined by WaitFor, detached when free-on-terminate.
  bool started_ = false;                  // Start was called.
  bool free_on_terminate_ = false;        // Delete this object after Execute.
  std::atomic<bool> terminated_{false};   // Terminate was called.
  std::atomic<bool> finished_{false};     // Execute and OnTerminate have ended.
  std::atomic<int> return_value_{0};      // ReturnValue.
  mutable std::mutex mutex_;              // Guards fatal_exception_.
  std::exception_ptr fatal_exception_;    // What escaped Execute.
};

}  // namespace orvelle::rtl
