#include "db/engine/files/lock_waits.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <vector>

#include "db/lib/os/os_layer.h"
#include "db/lib/os/os_misc.h"

namespace orvelle::db {

void TZODAVELockWaits::Add(TZODAVELockWaiter& waiter) {
  std::lock_guard<std::mutex> guard(mutex_);
  waiters_.push_back(&waiter);
  waiter_count_.store(static_cast<int32_t>(waiters_.size()));
}

void TZODAVELockWaits::Remove(TZODAVELockWaiter& waiter) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = std::find(waiters_.begin(), waiters_.end(), &waiter);
    if (it != waiters_.end()) {
      *it = waiters_.back();
      waiters_.pop_back();
    }
    waiter_count_.store(static_cast<int32_t>(waiters_.size()));
  }
  // No release finds the waiter any more; one that found it before is at most one wake-up call away.
  while (waiter.wakers_.load(std::memory_order_acquire) != 0) YieldThread();
}

void TZODAVELockWaits::Released(uint64_t offset, uint64_t length) {
  assert(length > 0);
  // A waiter lists itself after its first refusal and then compares this count with the one it read before that
  // attempt; a release counts first and then looks for waiters. Both orders are sequentially consistent, so either
  // the release finds the waiter listed or the waiter finds the count moved.
  releases_.fetch_add(1);
  if (waiter_count_.load() == 0) return;
  // The waiters to wake, marked under the mutex (wakers_ keeps each listed object alive until its wake-up is done).
  constexpr std::size_t kKept = 16;
  std::array<TZODAVELockWaiter*, kKept> kept;
  std::vector<TZODAVELockWaiter*> more;
  std::size_t count = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (TZODAVELockWaiter* waiter : waiters_) {
      if (!waiter->Overlaps(offset, length)) continue;
      waiter->wakers_.fetch_add(1, std::memory_order_relaxed);
      waiter->releases_.fetch_add(1, std::memory_order_acq_rel);
      if (count < kKept) {
        kept[count] = waiter;
      } else {
        more.push_back(waiter);
      }
      ++count;
    }
  }
  const auto wake = [](TZODAVELockWaiter* waiter) {
    waiter->os_.WakeWordWaiters(waiter->releases_);
    waiter->wakers_.fetch_sub(1, std::memory_order_release);
  };
  for (std::size_t i = 0; i < std::min(count, kKept); ++i) wake(kept[i]);
  for (TZODAVELockWaiter* waiter : more) wake(waiter);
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
