/*
 * Parks threads under one critical section and, when cleared, pops, stops, joins and frees them
 * one by one.
 */
#include "db/lib/threads/thread_cache.h"

#include <memory>

namespace orvelle::db {

TZODAVEThreadStack::~TZODAVEThreadStack() {
  // A Clear that throws while ending a thread has already popped it, so retries come to an end.
  for (;;) {
    try {
      Clear();
      return;
    } catch (...) {
      // Freed already; go on with the others.
    }
  }
}

void TZODAVEThreadStack::Push(TZODAVEThread* value) {
  TZODAVECriticalSectionGuard guard(FSection);
  FStack.Push(value);
}

TZODAVEThread* TZODAVEThreadStack::Pop() {
  TZODAVECriticalSectionGuard guard(FSection);
  return static_cast<TZODAVEThread*>(FStack.Pop());
}

int32_t TZODAVEThreadStack::Count() {
  TZODAVECriticalSectionGuard guard(FSection);
  return FStack.Count();
}

void TZODAVEThreadStack::Clear() {
  TZODAVECriticalSectionGuard guard(FSection);
  while (FStack.Count() > 0) {
    std::unique_ptr<TZODAVEThread> thread(static_cast<TZODAVEThread*>(FStack.Pop()));
    // A thread that still deleted itself would be freed twice, since unique_ptr owns it here.
    thread->SetFreeOnTerminate(false);
    thread->Terminate();
    thread->WaitFor();
  }
}

}  // namespace orvelle::db
