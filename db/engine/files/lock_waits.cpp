#include "db/engine/files/lock_waits.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <vector>

#include "db/lib/os/os_layer.h"
#include "db/lib/os/os_misc.h"

namespace orvelle::db {
namespace {

// Waiters a release or a hand-over marks under the mutex and wakes after it: the first ones without allocating.
class WaitersToWake {
 public:
  void Add(TZODAVELockWaiter* waiter) {
    if (count_ < kKept) {
      kept_[count_++] = waiter;
    } else {
      more_.push_back(waiter);
    }
  }
  std::size_t KeptCount() const { return count_; }
  TZODAVELockWaiter* const* Kept() const { return kept_.data(); }
  const std::vector<TZODAVELockWaiter*>& More() const { return more_; }

 private:
  static constexpr std::size_t kKept = 16;
  std::array<TZODAVELockWaiter*, kKept> kept_{};
  std::size_t count_ = 0;
  std::vector<TZODAVELockWaiter*> more_;
};

}  // namespace

void TZODAVELockWaits::Add(TZODAVELockWaiter& waiter) {
  std::lock_guard<std::mutex> guard(mutex_);
  waiters_.push_back(&waiter);
  waiter_count_.store(static_cast<int32_t>(waiters_.size()));
}

void TZODAVELockWaits::MarkWoken(TZODAVELockWaiter& waiter) {
  waiter.passed_over_for_ = nullptr;
  waiter.wakers_.fetch_add(1, std::memory_order_relaxed);
  waiter.releases_.fetch_add(1, std::memory_order_acq_rel);
}

void TZODAVELockWaits::WakeMarked(TZODAVELockWaiter* const* waiters, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    TZODAVELockWaiter* waiter = waiters[i];
    waiter->os_.WakeWordWaiters(waiter->releases_);
    waiter->wakers_.fetch_sub(1, std::memory_order_release);
  }
}

void TZODAVELockWaits::Remove(TZODAVELockWaiter& waiter) {
  WaitersToWake woken;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = std::find(waiters_.begin(), waiters_.end(), &waiter);
    if (it != waiters_.end()) waiters_.erase(it);  // The others keep their order.
    waiter_count_.store(static_cast<int32_t>(waiters_.size()));
    // Passed over for this waiter: with its lock held they wait for its release, which overlaps them; without it
    // nothing keeps them from their locks any more.
    for (TZODAVELockWaiter* other : waiters_) {
      if (other->passed_over_for_ != &waiter) continue;
      if (waiter.granted_) {
        other->passed_over_for_ = nullptr;
      } else {
        MarkWoken(*other);
        woken.Add(other);
      }
    }
  }
  WakeMarked(woken.Kept(), woken.KeptCount());
  WakeMarked(woken.More().data(), woken.More().size());
  // No release finds the waiter any more; one that found it before is at most one wake-up call away.
  while (waiter.wakers_.load(std::memory_order_acquire) != 0) YieldThread();
}

void TZODAVELockWaits::WakePassedOver(TZODAVELockWaiter& waiter) {
  WaitersToWake woken;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (TZODAVELockWaiter* other : waiters_) {
      if (other->passed_over_for_ != &waiter) continue;
      MarkWoken(*other);
      woken.Add(other);
    }
  }
  WakeMarked(woken.Kept(), woken.KeptCount());
  WakeMarked(woken.More().data(), woken.More().size());
}

void TZODAVELockWaits::Released(uint64_t offset, uint64_t length) {
  assert(length > 0);
  // A waiter lists itself after its first refusal and then compares this count with the one it read before that
  // attempt; a release counts first and then looks for waiters. Both orders are sequentially consistent, so either
  // the release finds the waiter listed or the waiter finds the count moved.
  releases_.fetch_add(1);
  if (waiter_count_.load() == 0) return;
  // The waiters to wake, marked under the mutex (wakers_ keeps each listed object alive until its wake-up is done).
  WaitersToWake woken;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The whole-range waiters this release wakes, in list order: each one that gets its lock keeps the waiters it
    // excludes from theirs, so those are passed over for it (the first such one) rather than woken.
    constexpr std::size_t kClaimsKept = 8;
    std::array<TZODAVELockWaiter*, kClaimsKept> claims{};
    std::size_t claim_count = 0;
    for (TZODAVELockWaiter* waiter : waiters_) {
      if (!waiter->Overlaps(offset, length)) continue;
      TZODAVELockWaiter* excluder = nullptr;
      for (std::size_t i = 0; i < claim_count && excluder == nullptr; ++i) {
        if (claims[i]->Excludes(*waiter)) excluder = claims[i];
      }
      if (excluder != nullptr) {
        waiter->passed_over_for_ = excluder;
        excluder->owed_.store(true, std::memory_order_release);
        continue;
      }
      woken.Add(waiter);
      // Beyond the kept claims a waiter is only woken, never passed over: always sound, only less thrifty.
      if (waiter->claim_ == TZODAVEWaitClaim::wcWholeRange && claim_count < kClaimsKept) {
        claims[claim_count++] = waiter;
      }
    }
    // The words are raised after every debt is noted: a woken waiter that sees its word move sees its debt too,
    // so the refusal of the attempt it makes then settles it.
    for (std::size_t i = 0; i < woken.KeptCount(); ++i) MarkWoken(*woken.Kept()[i]);
    for (TZODAVELockWaiter* waiter : woken.More()) MarkWoken(*waiter);
  }
  WakeMarked(woken.Kept(), woken.KeptCount());
  WakeMarked(woken.More().data(), woken.More().size());
}

TZODAVELockWaiter::TZODAVELockWaiter(TZODAVELockWaits* waits, TZODAVEOSLayer& os, uint64_t offset, uint64_t length,
                                     uint32_t releases_before, TZODAVEWaitClaim claim)
    : waits_(waits), os_(os), offset_(offset), last_(offset + (length - 1)), claim_(claim) {
  assert(length > 0);
  if (waits_ == nullptr) return;
  waits_->Add(*this);
  if (waits_->Releases() != releases_before) releases_.store(1, std::memory_order_release);
}

TZODAVELockWaiter::~TZODAVELockWaiter() {
  if (waits_ != nullptr) waits_->Remove(*this);
}

void TZODAVELockWaiter::Wait(uint32_t seen, uint32_t milliseconds) { os_.WaitForWordChange(releases_, seen, milliseconds); }

void TZODAVELockWaiter::Refused() {
  // A release that passes a waiter over for this one after this look has woken this one too (it raised this
  // waiter's word after `seen` was read): the next attempt comes at once and its refusal looks again.
  if (waits_ == nullptr || !owed_.exchange(false, std::memory_order_acq_rel)) return;
  waits_->WakePassedOver(*this);
}

}  // namespace orvelle::db
