// Deferred calls: the main loop's queue of calls posted from any thread, in place of posted window messages.
//
// One thread is the main thread: the one that runs the window's loop (and every dataset, component and eBay call).
// By default it is the process's initial thread; SetMainThread() names the calling thread explicitly at start-up.
//
// Post() queues a call from any thread; the main loop runs the queued calls with ProcessPending(). Synchronized
// calls of worker threads (Thread::Synchronize) use a second queue that ProcessPending() runs too, and that
// CheckSynchronize() runs alone (Thread::WaitFor on the main thread does that while it waits).
//
// A loop that blocks between events installs a wake hook: it is called (on the posting thread) after every Post
// and every synchronized call, so the loop can schedule ProcessPending() on its own thread.
//
// Thread safety: Post, the synchronized queue, HasPending, SetWakeHook and IsMainThread may be used from any thread;
// ProcessPending and CheckSynchronize only on the main thread.
#pragma once

#include <functional>

namespace orvelle::rtl {

// Makes the calling thread the main thread.
void SetMainThread();
// True on the main thread.
bool IsMainThread();

// Queues `call` to run on the main thread at the next ProcessPending(). Calls run in the order they were posted.
void Post(std::function<void()> call);
// Runs the calls queued before this call started (synchronized calls first, then posted ones, each in order; calls
// posted meanwhile wait for the next ProcessPending). An exception that leaves a posted call goes to
// HandleException and the rest still run. Returns the number of calls run.
// REQUIRES: IsMainThread().
int ProcessPending();
// Runs the queued synchronized calls only. Returns the number run.
// REQUIRES: IsMainThread().
int CheckSynchronize();
// True when calls are queued.
bool HasPending();
// Drops every queued posted call without running it (at program end, and between tests).
void DiscardPending();

// Blocks the calling (main) thread until a call is queued, WakeMainThread() is called, or `timeout_ms`
// milliseconds pass. Returns HasPending(). For a loop without a window system, and for Thread::WaitFor.
bool WaitForPending(int timeout_ms);
// Blocks the calling (main) thread until a synchronized call is queued, WakeMainThread() is called, or
// `timeout_ms` milliseconds pass (posted calls do not end it). Returns true when a synchronized call is queued.
bool WaitForSynchronize(int timeout_ms);
// Ends a WaitForPending or WaitForSynchronize in progress (a worker thread that finished calls it). Any thread.
void WakeMainThread();

// Sets the hook called after every Post and every queued synchronized call; an empty function removes it.
// The hook runs on the posting thread and must not block.
void SetWakeHook(std::function<void()> hook);

// Queues `call` on the synchronized queue and waits until the main thread has run it; rethrows in the calling
// thread what the call threw. On the main thread it runs `call` directly.
// The wait ends only when the main thread runs ProcessPending(), CheckSynchronize() or Thread::WaitFor.
void RunSynchronized(const std::function<void()>& call);

}  // namespace orvelle::rtl
