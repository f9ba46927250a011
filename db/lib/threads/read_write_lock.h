// TZODAVEReadWriteLock: a reader/writer lock built on two semaphores, with time-outs.
//
// The write semaphore is held either by one writer or, on behalf of all of them, by the group of active readers: the
// first reader takes it, the last reader to leave gives it back (the semaphores have no owner, so that may be another
// thread). The read semaphore guards the reader count. Readers are preferred: while a reader is active, new readers
// get in without waiting for the write semaphore. Not re-entrant: a thread holding write access that asks again
// waits for itself until its time-out. Thread-safe; must not be destroyed while held or waited on.
// TZODAVEReadGuard and TZODAVEWriteGuard hold shared or exclusive access, entered without time-out, for one scope.
#pragma once

#include <cstdint>

#include "db/lib/base/base_object.h"
#include "db/lib/threads/semaphore.h"
#include "db/lib/threads/wait_result.h"

namespace orvelle::db {

class TZODAVEReadWriteLock : public TZODAVEBaseObject {
 public:
  TZODAVEReadWriteLock();

  // Shared access within wait_timeout_ms (kInfinite: no limit); true when admitted. A failed call leaves the lock as
  // it was.
  bool EnterRead(uint32_t wait_timeout_ms);
  // Ends shared access. REQUIRES: the caller was admitted by EnterRead. Always true.
  bool LeaveRead();
  // Exclusive access within wait_timeout_ms; true when obtained.
  bool EnterWrite(uint32_t wait_timeout_ms);
  // Ends exclusive access. REQUIRES: the caller holds write access. Always true.
  bool LeaveWrite();

  // The number of active readers (for tests and diagnostics).
  int32_t ReaderCount();

 private:
  TZODAVESemaphore FReadSemaphore;   // Guards FReaderCount; count 1, maximum 1.
  TZODAVESemaphore FWriteSemaphore;  // Held by one writer or by the active readers; count 1, maximum 1.
  int32_t FReaderCount = 0;          // Active readers; changed only while holding FReadSemaphore.
};

class TZODAVEReadGuard {
 public:
  explicit TZODAVEReadGuard(TZODAVEReadWriteLock& lock);
  ~TZODAVEReadGuard() { lock_.LeaveRead(); }
  TZODAVEReadGuard(const TZODAVEReadGuard&) = delete;
  TZODAVEReadGuard& operator=(const TZODAVEReadGuard&) = delete;

 private:
  TZODAVEReadWriteLock& lock_;  // Borrowed; outlives the guard.
};

class TZODAVEWriteGuard {
 public:
  explicit TZODAVEWriteGuard(TZODAVEReadWriteLock& lock);
  ~TZODAVEWriteGuard() { lock_.LeaveWrite(); }
  TZODAVEWriteGuard(const TZODAVEWriteGuard&) = delete;
  TZODAVEWriteGuard& operator=(const TZODAVEWriteGuard&) = delete;

 private:
  TZODAVEReadWriteLock& lock_;  // Borrowed; outlives the guard.
};

}  // namespace orvelle::db
