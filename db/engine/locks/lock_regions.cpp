// The waiting lock primitives of the lock file and the database-wide locks built on them.
#include <algorithm>

#include "db/engine/errors/error_codes.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/files/lock_waits.h"
#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/os/os_misc.h"

namespace orvelle::db {
namespace {

// Attempts that only yield before a wait of Open starts to sleep.
constexpr int kYieldingAttempts = 100;
// The sleep between later attempts of Open, in milliseconds.
constexpr uint32_t kAttemptSleep = 1;
// The longest wait between two attempts on a lock held by someone else, in milliseconds: a release in this process
// ends it at once, a release by another process is found by the next attempt.
constexpr uint32_t kAttemptWait = 1;
// The longest wait between two attempts when a user of the lock file in this process holds bytes of the refused
// range: its release wakes the waiter, so a short wait would only look again in vain. The bound keeps a stopping
// engine's cancelled lock waits (LockWaitsCancelled) prompt and covers a holder in another process that took the
// bytes as well (it is looked for again after the wait).
constexpr uint32_t kHeldHereWait = TZODAVEDatabaseLockManager::kHeldHereWait;
// The bytes a slot is drawn from: slots 1 .. 65,534 of a region.
constexpr uint64_t kSlotBytes = 65534;

// Waits for `try_lock` as the lock file's primitives do: one attempt at once (also with a time-out of 0), then,
// after each refusal, a wait and another attempt until timeout_seconds have passed (32-bit tick arithmetic) or the
// engine's lock waits are cancelled. Each wait lasts until a release of [offset, offset + length) in this process,
// at most kAttemptWait, or kHeldHereWait while `held_here` (asked after the refusal) says a user of the file in this
// process holds bytes the attempt needed; never past the time-out. `redraw` runs after the wait. A lock had at the
// first attempt lists no waiter.
//
// Asking after the refusal is sound: a holder here that released in between has raised the waiter's word, which
// was read before the attempt, so the wait ends at once; one that took the bytes since is waited for anyway.
//
// `claim` tells the lock file's waiters what the lock takes of the range (files/lock_waits.h): a range lock takes
// all of it, so a release wakes one writer of a table's region and lets the others sleep until that one has its
// lock and gives it back, or is refused and hands the wake-up on.
template <typename TryLock, typename HeldHere, typename Redraw>
bool WaitForLock(TZODAVEEngineManager& engine, TZODAVEEngineFile& file, uint64_t offset, uint64_t length,
                 TZODAVEWaitClaim claim, uint16_t timeout_seconds, TryLock try_lock, HeldHere held_here,
                 Redraw redraw) {
  TZODAVEFile* shared = file.BaseFile();
  TZODAVELockWaits* waits = shared != nullptr ? &shared->LockWaits() : nullptr;
  const uint32_t releases_before = waits != nullptr ? waits->Releases() : 0;
  if (try_lock()) return true;
  if (engine.LockWaitsCancelled()) return false;
  TZODAVEOSLayer& os = engine.OSLayer();
  const uint32_t start = os.TickCount();
  const uint32_t limit = uint32_t{timeout_seconds} * 1000;
  // A release between the first attempt and the listing counts as one the waiter saw: its first wait ends at once.
  TZODAVELockWaiter waiter(waits, os, offset, length, releases_before, claim);
  uint32_t seen = 0;
  for (;;) {
    uint32_t wait = kAttemptWait;
    if (waits != nullptr && held_here()) {
      const uint32_t elapsed = ElapsedTicks(start, os.TickCount());
      wait = std::max(kAttemptWait, std::min(kHeldHereWait, limit > elapsed ? limit - elapsed : 0));
    }
    waiter.Wait(seen, wait);
    redraw();
    if (ElapsedTicks(start, os.TickCount()) >= limit) return false;
    seen = waiter.Releases();
    if (try_lock()) {
      waiter.Granted();
      return true;
    }
    waiter.Refused();
    if (engine.LockWaitsCancelled()) return false;
  }
}

}  // namespace

void TZODAVEDatabaseLockManager::PauseAfterAttempt(int attempt) {
  if (attempt <= kYieldingAttempts) {
    YieldThread();
  } else {
    Engine().OSLayer().Sleep(kAttemptSleep);
  }
}

bool TZODAVEDatabaseLockManager::LockSlot(uint16_t& slot, uint16_t timeout_seconds, uint64_t region_start) {
  slot = Engine().NextLockSlot();
  if (read_only_) return true;
  return WaitForLock(
      Engine(), *lock_file_, region_start, kSlotBytes, TZODAVEWaitClaim::wcSomeByte, timeout_seconds,
      [&] { return lock_file_->LockRegion(region_start + slot - 1, 1, true); },
      [&] { return lock_file_->RegionHeldHere(region_start + slot - 1, 1); },
      [&] { slot = Engine().NextLockSlot(); });
}

bool TZODAVEDatabaseLockManager::UnlockSlot(uint16_t slot, uint64_t region_start) {
  if (read_only_) return true;
  return lock_file_->LockRegion(region_start + slot - 1, 1, false);
}

bool TZODAVEDatabaseLockManager::LockRange(uint16_t timeout_seconds, uint64_t length, uint64_t offset) {
  if (read_only_) return true;
  return WaitForLock(
      Engine(), *lock_file_, offset, length, TZODAVEWaitClaim::wcWholeRange, timeout_seconds,
      [&] { return lock_file_->LockRegion(offset, length, true); },
      [&] { return lock_file_->RegionHeldHere(offset, length); }, [] {});
}

bool TZODAVEDatabaseLockManager::UnlockRange(uint64_t length, uint64_t offset) {
  if (read_only_) return true;
  return lock_file_->LockRegion(offset, length, false);
}

void TZODAVEDatabaseLockManager::LockDatabaseRange(uint16_t timeout_seconds, uint64_t length, uint64_t offset,
                                                   TZODAVELockState state) {
  const uint32_t start = Engine().OSLayer().TickCount();
  for (int attempt = 1;; ++attempt) {
    if (!LockRange(timeout_seconds, length, offset)) RaiseDatabaseError(ZODAVE_TRANSLOCK);
    // No commit runs beside a database-wide lock: a live journal is one that died while the range was waited for.
    if (GrantSound(nullptr)) break;
    if (!UnlockRange(length, offset)) RaiseDatabaseError(ZODAVE_TRANSUNLOCK);
    if (!SettleTornGrant(start, timeout_seconds, attempt)) RaiseDatabaseError(ZODAVE_TRANSLOCK);
  }
  DatabaseRangeHeld(state) = true;
  for (auto& table : tables_) table->lock_states_.Include(state);
}

void TZODAVEDatabaseLockManager::UnlockDatabaseRange(uint64_t length, uint64_t offset, TZODAVELockState state) {
  if (!UnlockRange(length, offset)) RaiseDatabaseError(ZODAVE_TRANSUNLOCK);
  DatabaseRangeHeld(state) = false;
  for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) (*it)->lock_states_.Exclude(state);
}

void TZODAVEDatabaseLockManager::TransLockDatabase() {
  const TZODAVELockLayout& layout = Engine().LockLayout();
  LockDatabaseRange(Engine().Settings().TransLockTimeout, layout.TransLockRange,
                    layout.TransLockByte - layout.TransLockRange, TZODAVELockState::lsTransLocked);
}

void TZODAVEDatabaseLockManager::TransUnlockDatabase() {
  const TZODAVELockLayout& layout = Engine().LockLayout();
  UnlockDatabaseRange(layout.TransLockRange, layout.TransLockByte - layout.TransLockRange,
                      TZODAVELockState::lsTransLocked);
}

void TZODAVEDatabaseLockManager::TransWriteLockDatabase() {
  const TZODAVELockLayout& layout = Engine().LockLayout();
  LockDatabaseRange(Engine().Settings().WriteLockTimeout, layout.TransWriteLockRange,
                    layout.WriteLockByte - layout.TransWriteLockRange, TZODAVELockState::lsWriteLocked);
}

void TZODAVEDatabaseLockManager::TransWriteUnlockDatabase() {
  const TZODAVELockLayout& layout = Engine().LockLayout();
  UnlockDatabaseRange(layout.TransWriteLockRange, layout.WriteLockByte - layout.TransWriteLockRange,
                      TZODAVELockState::lsWriteLocked);
}

}  // namespace orvelle::db
