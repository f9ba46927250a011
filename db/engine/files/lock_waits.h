// Waiting for a byte range of a shared engine file (file.h) that a user in this process holds.
//
// Locks of engine files never wait inside the lock call; whoever waits tries again. TZODAVELockWaits lets such a
// waiter sleep until the range may be free instead of looking again and again: each waiter names the range it waits
// for, and every release of a range that overlaps it through any user of the shared file in this process
// (TZODAVEEngineFile's unlocks report them) raises the waiter's word and wakes it through the OS layer
// (WaitForWordChange / WakeWordWaiters). Releases by other processes are not seen here: a waiter's wait is short
// enough that its next attempt finds them.
//
// TZODAVELockWaiter is one wait, listed from construction to destruction:
//   const uint32_t before = file.LockWaits().Releases();
//   if (TryLock()) return;                                   // the usual case lists nobody
//   TZODAVELockWaiter waiter(&file.LockWaits(), os, offset, length, before);
//   for (uint32_t seen = 0;;) {
//     waiter.Wait(seen, milliseconds);
//     seen = waiter.Releases();                              // before the attempt
//     if (TryLock()) return waiter.Granted();
//     waiter.Refused();
//   }
// Reading the word before the attempt closes the gap between a refused attempt and the wait: a release in between
// has changed the word already and the wait returns at once. A release of any range of the file between `before`
// and the listing counts as one the waiter saw (its word starts at 1), so the first wait cannot miss it either. A
// waiter without a list (a closed file) just waits.
//
// Hand-over: a waiter whose lock takes its whole range at once (TZODAVEWaitClaim::wcWholeRange: a table's write
// region, a database range) excludes, once it has its lock, every other waiter whose range overlaps it (or, for a
// waiter that needs only some byte of its range, covers it). A release therefore wakes the waiters it overlaps in
// the order they were listed, but passes over each one that such a whole-range waiter woken before it by the same
// release would exclude: that one stays asleep, noted as passed over for the woken one, instead of waking only to
// be refused again. The woken one settles the debt: when its next attempt is refused (Refused: someone else was
// quicker) or it leaves without its lock (time-out, cancel), it wakes every waiter passed over for it; when it has
// its lock (Granted), they stay asleep until its own release, which overlaps them. So a release of a contended
// range wakes one writer instead of all, and no waiter sleeps past a moment its lock could be had because of it.
// A waiter that is not known to take its range whole (wcSomeByte: a slot drawn from a region, a record's bytes)
// wakes nobody's debt and is passed over only under a whole-range waiter that covers its range.
//
// A release raises the words of the waiters it wakes under the list's mutex but wakes them after letting the mutex
// go, so that a woken waiter that leaves the list (its lock had) or a new waiter does not block on the mutex while
// the release is still waking others; a waiter that leaves waits until no release is still waking it.
//
// A release with nobody waiting costs an atomic increment and a load. Thread-safe; a waiter is used by one thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace orvelle::db {

class TZODAVEOSLayer;
class TZODAVELockWaiter;

// What a waiter's lock takes of the range it waits for (see Hand-over above).
enum class TZODAVEWaitClaim : uint8_t {
  wcSomeByte,    // Some byte of it, or not known: its holding excludes no other waiter.
  wcWholeRange,  // All of it in one lock, held until one release of all of it.
};

class TZODAVELockWaits {
 public:
  TZODAVELockWaits() = default;
  TZODAVELockWaits(const TZODAVELockWaits&) = delete;
  TZODAVELockWaits& operator=(const TZODAVELockWaits&) = delete;

  // Counts a release of [offset, offset + length) and wakes every waiter whose range overlaps it.
  // REQUIRES: length > 0, no wrap past 2^64.
  void Released(uint64_t offset, uint64_t length);
  // Releases of any range so far (wrapping).
  uint32_t Releases() const { return releases_.load(); }
  // The waiters registered now (for tests).
  int32_t WaiterCount() const { return waiter_count_.load(); }

 private:
  friend class TZODAVELockWaiter;
  void Add(TZODAVELockWaiter& waiter);
  // Takes the waiter off the list; without its lock it first wakes the waiters passed over for it.
  void Remove(TZODAVELockWaiter& waiter);
  // Wakes the waiters passed over for `waiter`.
  void WakePassedOver(TZODAVELockWaiter& waiter);
  // Raises `waiter`'s word and counts the wake-up it is owed. REQUIRES: mutex_ held.
  static void MarkWoken(TZODAVELockWaiter& waiter);
  // Ends the wake-ups MarkWoken counted, after mutex_ was let go.
  static void WakeMarked(TZODAVELockWaiter* const* waiters, std::size_t count);

  mutable std::mutex mutex_;                   // Guards waiters_; never held while a waiter is woken.
  std::vector<TZODAVELockWaiter*> waiters_;    // Registered waiters (borrowed), in the order they were listed.
  std::atomic<int32_t> waiter_count_{0};       // waiters_.size(), read without the mutex by releases.
  std::atomic<uint32_t> releases_{0};          // Releases of any range (wrapping).
};

class TZODAVELockWaiter {
 public:
  // Lists a wait for [offset, offset + length) with `waits` (null: none, the waits only sleep). Its word starts at
  // 1 when `waits` counted a release after `releases_before` (its Releases read before the first attempt), else 0.
  // `claim` says what its lock takes of the range.
  // REQUIRES: waits and os outlive the waiter; length > 0, no wrap past 2^64.
  TZODAVELockWaiter(TZODAVELockWaits* waits, TZODAVEOSLayer& os, uint64_t offset, uint64_t length,
                    uint32_t releases_before, TZODAVEWaitClaim claim = TZODAVEWaitClaim::wcSomeByte);
  // Leaves the list; unless Granted was called, first wakes the waiters passed over for this one.
  ~TZODAVELockWaiter();
  TZODAVELockWaiter(const TZODAVELockWaiter&) = delete;
  TZODAVELockWaiter& operator=(const TZODAVELockWaiter&) = delete;

  // Overlapping releases so far (wrapping): read before each attempt.
  uint32_t Releases() const { return releases_.load(std::memory_order_acquire); }
  // Waits up to `milliseconds` unless a release came after `seen` was read.
  void Wait(uint32_t seen, uint32_t milliseconds);
  // After an attempt was refused: wakes the waiters a release passed over for this one (nothing when none was).
  void Refused();
  // The lock is had (the waiter is about to go): the waiters passed over for it wait for its release.
  void Granted() { granted_ = true; }

 private:
  friend class TZODAVELockWaits;
  bool Overlaps(uint64_t offset, uint64_t length) const {
    return offset <= last_ && offset_ <= offset + (length - 1);
  }
  // Whether this waiter, once it holds its range, keeps `other` from its lock.
  bool Excludes(const TZODAVELockWaiter& other) const {
    if (claim_ != TZODAVEWaitClaim::wcWholeRange) return false;
    if (other.claim_ == TZODAVEWaitClaim::wcWholeRange) return other.offset_ <= last_ && offset_ <= other.last_;
    return offset_ <= other.offset_ && other.last_ <= last_;
  }

  TZODAVELockWaits* waits_;             // The shared file's list (borrowed), or null.
  TZODAVEOSLayer& os_;                  // Waits and wakes (borrowed).
  uint64_t offset_;                     // The first byte waited for.
  uint64_t last_;                       // The last byte waited for.
  TZODAVEWaitClaim claim_;              // What its lock takes of the range.
  bool granted_ = false;                // Granted was called.
  TZODAVELockWaiter* passed_over_for_ = nullptr;  // The woken waiter it was passed over for (under the mutex).
  std::atomic<bool> owed_{false};       // A release passed over a waiter for this one since its last Refused.
  std::atomic<uint32_t> releases_{0};   // Raised by each overlapping release; the word waited on.
  std::atomic<uint32_t> wakers_{0};     // Releases that raised the word under the mutex and are still waking it.
};

}  // namespace orvelle::db
