#include "db/lib/threads/read_write_lock.h"

#include <cassert>

namespace orvelle::db {

TZODAVEReadWriteLock::TZODAVEReadWriteLock() : FReadSemaphore(1, 1), FWriteSemaphore(1, 1) {}

bool TZODAVEReadWriteLock::EnterRead(uint32_t wait_timeout_ms) {
  // A reader that could not get the read semaphore holds nothing: it neither touches the count nor releases a
  // semaphore it never took (releasing it would let a second thread into the count's guard).
  if (FReadSemaphore.WaitFor(wait_timeout_ms) != kWaitSignalled) return false;
  bool admitted = true;
  ++FReaderCount;
  if (FReaderCount == 1) {
    admitted = FWriteSemaphore.WaitFor(wait_timeout_ms) == kWaitSignalled;
    if (!admitted) --FReaderCount;
  }
  FReadSemaphore.Release();
  return admitted;
}

bool TZODAVEReadWriteLock::LeaveRead() {
  FReadSemaphore.WaitFor(kInfinite);
  --FReaderCount;
  if (FReaderCount == 0) FWriteSemaphore.Release();
  FReadSemaphore.Release();
  return true;
}

bool TZODAVEReadWriteLock::EnterWrite(uint32_t wait_timeout_ms) {
  return FWriteSemaphore.WaitFor(wait_timeout_ms) == kWaitSignalled;
}

bool TZODAVEReadWriteLock::LeaveWrite() {
  FWriteSemaphore.Release();
  return true;
}

int32_t TZODAVEReadWriteLock::ReaderCount() {
  FReadSemaphore.WaitFor(kInfinite);
  const int32_t count = FReaderCount;
  FReadSemaphore.Release();
  return count;
}

TZODAVEReadGuard::TZODAVEReadGuard(TZODAVEReadWriteLock& lock) : lock_(lock) {
  [[maybe_unused]] const bool admitted = lock_.EnterRead(kInfinite);
  assert(admitted);  // An unlimited wait only ends admitted.
}

TZODAVEWriteGuard::TZODAVEWriteGuard(TZODAVEReadWriteLock& lock) : lock_(lock) {
  [[maybe_unused]] const bool obtained = lock_.EnterWrite(kInfinite);
  assert(obtained);
}

}  // namespace orvelle::db
