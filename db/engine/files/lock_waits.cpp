#include "db/engine/files/lock_waits.h"

#include <algorithm>
#include <cassert>

#include "db/lib/os/os_layer.h"

namespace orvelle::db {

void TZODAVELockWaits::Add(TZODAVELockWaiter& waiter) {
  std::lock_guard<std::mutex> guard(mutex_);
  waiters_.push_back(&waiter);
  waiter_count_.store(static_cast<int32_t>(waiters_.size()));
}

void TZODAVELockWaits::Remove(TZODAVELockWaiter& waiter) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = std::find(waiters_.begin(), waiters_.end(), &waiter);
  if (it != waiters_.end()) {
    *it = waiters_.back();
    waiters_.pop_back();
  }
  waiter_count_.store(static_cast<int32_t>(waiters_.size()));
}

void TZODAVELockWaits::Released(uint64_t offset, uint64_t length) {
  assert(length > 0);
  // A waiter lists itself after its first refusal and then compares this count with the one it read before that
  // attempt; a release counts first and then looks for waiters. Both orders are sequentially consistent, so either
  // the release finds the waiter listed or the waiter finds the count moved.
  releases_.fetch_add(1);
  if (waiter_count_.load() == 0) return;
  std::lock_guard<std::mutex> guard(mutex_);
  for (TZODAVELockWaiter* waiter : waiters_) {
    if (!waiter->Overlaps(offset, length)) continue;
    waiter->releases_.fetch_add(1, std::memory_order_acq_rel);
    waiter->os_.WakeWordWaiters(waiter->releases_);
  }
}

TZODAVELockWaiter::TZODAVELockWaiter(TZODAVELockWaits* waits, TZODAVEOSLayer& os, uint64_t offset, uint64_t length,
                                     uint32_t releases_before)
    : waits_(waits), os_(os), offset_(offset), last_(offset + (length - 1)) {
  assert(length > 0);
  if (waits_ == nullptr) return;
  waits_->Add(*this);
  if (waits_->Releases() != releases_before) releases_.store(1, std::memory_order_release);
}

TZODAVELockWaiter::~TZODAVELockWaiter() {
  if (waits_ != nullptr) waits_->Remove(*this);
}

void TZODAVELockWaiter::Wait(uint32_t seen, uint32_t milliseconds) { os_.WaitForWordChange(releases_, seen, milliseconds); }

}  // namespace orvelle::db
