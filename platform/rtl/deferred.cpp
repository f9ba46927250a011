/*
 * Carries calls from any thread to the main thread through two queues in one process-wide object
 * under one mutex. Post() leaves a function and returns, while RunSynchronized() leaves a pointer
 * to a request on its own stack and sleeps until the main thread marks it done. Both signal
 * main_wake and then the wake hook, so a loop can block in a wait here or in its own event source.
 * Queued calls and the hook run with the mutex released, so they can use the queue themselves.
 */
#include "platform/rtl/deferred.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/rtl/exceptions.h"

namespace orvelle::rtl {
namespace {

// A synchronized call waiting for the main thread.
struct SyncRequest {
  const std::function<void()>* call;  // Borrowed from the waiting thread.
  std::exception_ptr error;           // What the call threw.
  bool done = false;                  // Set by the main thread when the call ran.
};

struct Queue {
  std::mutex mutex;                       // Guards everything below.
  std::condition_variable main_wake;      // The main thread waits here (WaitForPending).
  std::condition_variable sync_done;      // Synchronizing threads wait here.
  std::deque<std::function<void()>> posted;
  std::deque<SyncRequest*> synchronized;  // Borrowed: each lives on its waiting thread's stack.
  std::function<void()> wake_hook;
  bool woken = false;                     // WakeMainThread was called since the last WaitForPending.
  bool main_set = false;
  std::thread::id main_id;
};

// Never destroyed: detached threads may still post or wake while the process exits.
Queue& TheQueue() {
  static Queue* const q = new Queue();
  return *q;
}

// Calls a copy of the hook outside the mutex; a hook that used HasPending() or SetWakeHook() under
// it would lock the same mutex twice.
void CallWakeHook(Queue& q) {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    hook = q.wake_hook;
  }
  if (hook) hook();
}

// Runs the synchronized calls queued now; returns the number run.
int RunSynchronizedQueue(Queue& q) {
  std::deque<SyncRequest*> batch;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    // Taking the whole queue at once leaves requests that arrive from here on for the next run.
    batch.swap(q.synchronized);
  }
  for (SyncRequest* request : batch) {
    std::exception_ptr error;
    try {
      (*request->call)();
    } catch (...) {
      error = std::current_exception();
    }
    // Error and done change under one lock. Once it is released the waiting thread may return and
    // its request is gone, so nothing touches the request after this block.
    std::lock_guard<std::mutex> lock(q.mutex);
    request->error = error;
    request->done = true;
  }
  // Threads of several requests share sync_done, so all are woken and each checks its own flag.
  if (!batch.empty()) q.sync_done.notify_all();
  return static_cast<int>(batch.size());
}

}  // namespace

void SetMainThread() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.main_set = true;
  q.main_id = std::this_thread::get_id();
}

bool IsMainThread() {
  Queue& q = TheQueue();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.main_set) return q.main_id == std::this_thread::get_id();
  }
  // On Linux the initial thread's id equals the process id.
  return gettid() == getpid();  // by default the process's initial thread
}

void Post(std::function<void()> call) {
  if (!call) return;
  Queue& q = TheQueue();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.posted.push_back(std::move(call));
  }
  q.main_wake.notify_all();
  CallWakeHook(q);
}

int ProcessPending() {
  Queue& q = TheQueue();
  int count = RunSynchronizedQueue(q);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    // Swapped only after the synchronized calls ran, so what they post still runs in this pass;
    // what a posted call posts waits for the next.
    batch.swap(q.posted);
  }
  for (auto& call : batch) {
    try {
      call();
    } catch (...) {
      HandleException(std::current_exception());
    }
    // A call that threw counts too: two synchronized and three posted calls give 5.
    ++count;
  }
  return count;
}

int CheckSynchronize() { return RunSynchronizedQueue(TheQueue()); }

bool HasPending() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  return !q.posted.empty() || !q.synchronized.empty();
}

void DiscardPending() {
  Queue& q = TheQueue();
  // Declared before the lock, hence destroyed after it: the dropped functions' destructors run
  // with the mutex free.
  std::deque<std::function<void()>> dropped;
  std::lock_guard<std::mutex> lock(q.mutex);
  dropped.swap(q.posted);
}

bool WaitForPending(int timeout_ms) {
  Queue& q = TheQueue();
  std::unique_lock<std::mutex> lock(q.mutex);
  q.main_wake.wait_for(lock, std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0),
                       [&q] { return q.woken || !q.posted.empty() || !q.synchronized.empty(); });
  // Uses up the wake, which may have come before the wait began. The result can then be false
  // before the timeout.
  q.woken = false;
  return !q.posted.empty() || !q.synchronized.empty();
}

bool WaitForSynchronize(int timeout_ms) {
  Queue& q = TheQueue();
  std::unique_lock<std::mutex> lock(q.mutex);
  // A Post() signals main_wake too, but this predicate ignores posted calls and sleeps on.
  q.main_wake.wait_for(lock, std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0),
                       [&q] { return q.woken || !q.synchronized.empty(); });
  q.woken = false;
  return !q.synchronized.empty();
}

void WakeMainThread() {
  Queue& q = TheQueue();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.woken = true;
  }
  q.main_wake.notify_all();
}

void SetWakeHook(std::function<void()> hook) {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.wake_hook = std::move(hook);
}

void RunSynchronized(const std::function<void()>& call) {
  if (!call) return;
  // Queuing here would make the main thread wait for itself.
  if (IsMainThread()) {
    call();
    return;
  }
  Queue& q = TheQueue();
  SyncRequest request{&call, nullptr, false};
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.synchronized.push_back(&request);
  }
  q.main_wake.notify_all();
  CallWakeHook(q);
  {
    std::unique_lock<std::mutex> lock(q.mutex);
    q.sync_done.wait(lock, [&request] { return request.done; });
  }
  if (request.error) std::rethrow_exception(request.error);
}

}  // namespace orvelle::rtl
