// TZODAVEThreadStack: a lock-protected stack of parked threads, so that a server can reuse worker threads.
//
// The stack owns the parked threads. All operations are atomic with respect to each other (one critical section);
// Clear holds it while it waits for each parked thread to end.
#pragma once

#include <cstdint>

#include "db/lib/base/base_object.h"
#include "db/lib/threads/critical_section.h"
#include "db/lib/base/stack.h"
#include "db/lib/threads/thread.h"

namespace orvelle::db {

class TZODAVEThreadStack : public TZODAVEBaseObject {
 public:
  TZODAVEThreadStack() = default;
  // Clear (ignoring an exception of it: every parked thread is freed anyway).
  ~TZODAVEThreadStack() override;

  // Parks value on top; the stack owns it from now on. REQUIRES: value does not free itself while parked.
  void Push(TZODAVEThread* value);
  // Takes the most recently parked thread (the caller owns it), nullptr when none.
  TZODAVEThread* Pop();
  int32_t Count();
  // Ends and frees every parked thread, most recent first: clears its FreeOnTerminate, Terminate, WaitFor, frees it.
  // A thread whose ending raises is freed too, and the exception ends Clear (the rest stay parked).
  void Clear();

 private:
  TZODAVECriticalSection FSection;  // Guards FStack.
  TZODAVEObjectStack FStack;        // Parked threads (all TZODAVEThread), owned.
};

}  // namespace orvelle::db
