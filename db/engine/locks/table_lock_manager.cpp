/*
 * Turns a table's ID into byte ranges of the lock file and has the owning database lock manager
 * take and release them. ReadLock, WriteLock and TransLock share one loop: wait for the range, ask
 * GrantSound, and on a torn table give the range back, call SettleTornGrant and start over. The
 * state set is what later calls go by: it decides whether a lock is taken at all and whether an
 * unlock touches the file. A state is therefore cleared only after its bytes were released, so a
 * failed release can be tried again.
 */
#include "db/engine/locks/table_lock_manager.h"

#include "db/engine/errors/error_codes.h"
#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/root/engine_manager.h"

namespace orvelle::db {

using enum TZODAVELockState;

TZODAVETableLockManager::TZODAVETableLockManager(TZODAVEDatabaseLockManager& lock_manager, int32_t table_id,
                                                 std::string_view table_name)
    : lock_manager_(lock_manager), table_id_(table_id), table_name_(table_name) {}

std::string TZODAVETableLockManager::ProperDatabaseName() const { return lock_manager_.ProperDatabaseName(); }

// Regions lie back to back, going down as IDs go up: table 1's region ends just below
// ReadLockByte, and table 2's ends where table 1's begins. The cast makes the product 64 bits
// wide.
uint64_t TZODAVETableLockManager::RegionStart() const {
  const TZODAVELockLayout& layout = lock_manager_.Engine().LockLayout();
  return layout.ReadLockByte - static_cast<uint64_t>(table_id_) * layout.ReadLockRange;
}

// These bytes fill the database-wide transaction range from its top: table 1 has the last byte
// below TransLockByte. That is how TransLockDatabase covers the tables with one range.
uint64_t TZODAVETableLockManager::TransByte() const {
  return lock_manager_.Engine().LockLayout().TransLockByte - static_cast<uint64_t>(table_id_);
}

void TZODAVETableLockManager::RaiseTableError(uint16_t code) const {
  lock_manager_.Engine().TZODAVEEngineManager::RaiseError(
      code, {.database_name = ProperDatabaseName(), .table_name = table_name_});
}

void TZODAVETableLockManager::RaiseDatabaseError(uint16_t code) const {
  lock_manager_.Engine().TZODAVEEngineManager::RaiseError(code, {.database_name = ProperDatabaseName()});
}

// Any held state makes this return false, the transaction byte included, so a caller that wants
// both takes the read slot before TransLock.
bool TZODAVETableLockManager::ReadLock() {
  if (!lock_states_.Empty()) return false;
  const uint16_t timeout = lock_manager_.Engine().Settings().ReadLockTimeout;
  const uint32_t start = lock_manager_.Engine().OSLayer().TickCount();
  for (int attempt = 1;; ++attempt) {
    // LockSlot writes the slot it drew into read_lock_slot_, a new one on each pass; both unlocks
    // must use that same value to hit the right byte.
    if (!lock_manager_.LockSlot(read_lock_slot_, timeout, RegionStart())) RaiseTableError(ZODAVE_READLOCK);
    if (lock_manager_.GrantSound(this)) break;
    // A commit that died while the slot was waited for may have left the table torn: played back, then again.
    if (!lock_manager_.UnlockSlot(read_lock_slot_, RegionStart())) RaiseTableError(ZODAVE_READUNLOCK);
    if (!lock_manager_.SettleTornGrant(start, timeout, attempt)) RaiseTableError(ZODAVE_READLOCK);
  }
  lock_states_.Include(lsReadLocked);
  return true;
}

void TZODAVETableLockManager::ReadUnlock() {
  if (!lock_states_.Contains(lsReadLocked)) return;
  if (!lock_manager_.UnlockSlot(read_lock_slot_, RegionStart())) RaiseTableError(ZODAVE_READUNLOCK);
  lock_states_.Exclude(lsReadLocked);
}

bool TZODAVETableLockManager::WriteLock(bool trans_lock) {
  if (lock_states_.Contains(lsWriteLocked)) return false;
  const TZODAVELockLayout& layout = lock_manager_.Engine().LockLayout();
  const uint16_t timeout = lock_manager_.Engine().Settings().WriteLockTimeout;
  const uint32_t start = lock_manager_.Engine().OSLayer().TickCount();
  // Decided once, before the loop: the loop itself sets lsTransLocked, so asking again later would
  // mistake this call's own byte for one held before.
  const bool take_trans_byte = trans_lock && !lock_states_.Contains(lsTransLocked);
  // Give back only what this call took: a transaction byte held before (a transaction) stays held.
  const auto give_back_trans_byte = [&] {
    if (!take_trans_byte) return true;
    const bool released = lock_manager_.UnlockRange(1, TransByte());
    if (released) lock_states_.Exclude(lsTransLocked);
    return released;
  };
  for (int attempt = 1;; ++attempt) {
    if (take_trans_byte) {
      if (!lock_manager_.LockRange(timeout, 1, TransByte())) RaiseTableError(ZODAVE_WRITELOCK);
      lock_states_.Include(lsTransLocked);
    }
    if (!lock_manager_.LockRange(timeout, layout.WriteLockRange, RegionStart())) {
      // The result is not looked at because the refused region is the error to report. If the
      // release failed, lsTransLocked stays set and TransUnlock can still free the byte.
      give_back_trans_byte();
      RaiseTableError(ZODAVE_WRITELOCK);
    }
    if (lock_manager_.GrantSound(this)) break;
    // A commit that died while the locks were waited for may have left the table torn: played back, then again.
    const bool region_released = lock_manager_.UnlockRange(layout.WriteLockRange, RegionStart());
    // The byte's release stands first in the condition so that it runs even when the region's
    // release failed; swapped, the short circuit would skip it.
    if (!give_back_trans_byte() || !region_released) RaiseTableError(ZODAVE_WRITEUNLOCK);
    if (!lock_manager_.SettleTornGrant(start, timeout, attempt)) RaiseTableError(ZODAVE_WRITELOCK);
  }
  lock_states_.Include(lsWriteLocked);
  // False here still means the region was taken. Passing the result to WriteUnlock as trans_unlock
  // releases the byte only if this call took it.
  return take_trans_byte;
}

void TZODAVETableLockManager::WriteUnlock(bool trans_unlock) {
  if (!lock_states_.Contains(lsWriteLocked)) return;
  const TZODAVELockLayout& layout = lock_manager_.Engine().LockLayout();
  if (!lock_manager_.UnlockRange(layout.WriteLockRange, RegionStart())) RaiseTableError(ZODAVE_WRITEUNLOCK);
  lock_states_.Exclude(lsWriteLocked);
  if (trans_unlock && lock_states_.Contains(lsTransLocked)) {
    if (!lock_manager_.UnlockRange(1, TransByte())) RaiseTableError(ZODAVE_WRITEUNLOCK);
    lock_states_.Exclude(lsTransLocked);
  }
}

bool TZODAVETableLockManager::TransLock() {
  if (lock_states_.Contains(lsTransLocked)) return false;
  const uint16_t timeout = lock_manager_.Engine().Settings().TransLockTimeout;
  const uint32_t start = lock_manager_.Engine().OSLayer().TickCount();
  for (int attempt = 1;; ++attempt) {
    if (!lock_manager_.LockRange(timeout, 1, TransByte())) RaiseDatabaseError(ZODAVE_TRANSLOCK);
    // The byte keeps every writer of the table away: what a commit that died while it was waited for left torn is
    // played back first.
    if (lock_manager_.GrantSound(this)) break;
    if (!lock_manager_.UnlockRange(1, TransByte())) RaiseDatabaseError(ZODAVE_TRANSUNLOCK);
    if (!lock_manager_.SettleTornGrant(start, timeout, attempt)) RaiseDatabaseError(ZODAVE_TRANSLOCK);
  }
  lock_states_.Include(lsTransLocked);
  return true;
}

void TZODAVETableLockManager::TransUnlock() {
  if (!lock_states_.Contains(lsTransLocked)) return;
  if (!lock_manager_.UnlockRange(1, TransByte())) RaiseDatabaseError(ZODAVE_TRANSUNLOCK);
  lock_states_.Exclude(lsTransLocked);
}

// Serves a table listed after LockDatabaseRange had marked the tables of that moment. Without the
// recorded state, TransLock or WriteLock(true) would ask the file for a byte the range already
// takes in.
bool TZODAVETableLockManager::CoverByDatabaseTransLock() {
  if (!lock_manager_.database_trans_locked_) return false;
  lock_states_.Include(lsTransLocked);
  return true;
}

}  // namespace orvelle::db
