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

uint64_t TZODAVETableLockManager::RegionStart() const {
  const TZODAVELockLayout& layout = lock_manager_.Engine().LockLayout();
  return layout.ReadLockByte - static_cast<uint64_t>(table_id_) * layout.ReadLockRange;
}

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

bool TZODAVETableLockManager::ReadLock() {
  if (!lock_states_.Empty()) return false;
  lock_manager_.RecoverInterruptedCommit();
  const uint16_t timeout = lock_manager_.Engine().Settings().ReadLockTimeout;
  if (!lock_manager_.LockSlot(read_lock_slot_, timeout, RegionStart())) RaiseTableError(ZODAVE_READLOCK);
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
  lock_manager_.RecoverInterruptedCommit();
  const TZODAVELockLayout& layout = lock_manager_.Engine().LockLayout();
  const uint16_t timeout = lock_manager_.Engine().Settings().WriteLockTimeout;
  bool took_trans_byte = false;
  if (trans_lock && !lock_states_.Contains(lsTransLocked)) {
    if (!lock_manager_.LockRange(timeout, 1, TransByte())) RaiseTableError(ZODAVE_WRITELOCK);
    lock_states_.Include(lsTransLocked);
    took_trans_byte = true;
  }
  if (!lock_manager_.LockRange(timeout, layout.WriteLockRange, RegionStart())) {
    // Give back only what this call took: a transaction byte held before (a transaction) stays held.
    if (took_trans_byte) {
      lock_manager_.UnlockRange(1, TransByte());
      lock_states_.Exclude(lsTransLocked);
    }
    RaiseTableError(ZODAVE_WRITELOCK);
  }
  lock_states_.Include(lsWriteLocked);
  return took_trans_byte;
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
  lock_manager_.RecoverInterruptedCommit();
  const uint16_t timeout = lock_manager_.Engine().Settings().TransLockTimeout;
  if (!lock_manager_.LockRange(timeout, 1, TransByte())) RaiseDatabaseError(ZODAVE_TRANSLOCK);
  lock_states_.Include(lsTransLocked);
  return true;
}

void TZODAVETableLockManager::TransUnlock() {
  if (!lock_states_.Contains(lsTransLocked)) return;
  if (!lock_manager_.UnlockRange(1, TransByte())) RaiseDatabaseError(ZODAVE_TRANSUNLOCK);
  lock_states_.Exclude(lsTransLocked);
}

bool TZODAVETableLockManager::CoverByDatabaseTransLock() {
  if (!lock_manager_.database_trans_locked_) return false;
  lock_states_.Include(lsTransLocked);
  return true;
}

}  // namespace orvelle::db
