// TZODAVETableLockManager: the locks one table holds in its database's lock file, through the database lock manager
// that owns it (database_lock_manager.h, where the byte layout of the lock file is drawn).
//
// The table's ID (its 1-based position in the lock file's list) places three things near the top of the lock file:
//   transaction byte   TransLockByte - ID                                  (1 byte)
//   read/write region  ReadLockByte - ID x ReadLockRange                   (ReadLockRange bytes)
//   read slot s        region start + s - 1, s drawn at random in 1..65,534 (1 byte inside the region)
// Readers share the region by each holding a different slot; a writer holds the whole region, so it waits for
// every reader and every reader waits for it. Writers outside a transaction take the transaction byte first.
//
// Once granted, a lock asks whether a commit that died while it waited left the table torn (the commit journal,
// TZODAVEDatabaseLockManager::GrantSound); if so it is given back, the journal played back, and taken again.
// Each lock call waits up to the engine's time-out in seconds (ReadLockTimeout, WriteLockTimeout,
// TransLockTimeout) and raises its error when it passes: 10225 ReadLock, 10226 ReadUnlock, 10227 WriteLock,
// 10228 WriteUnlock (with the table and database names), 10229 TransLock, 10230 TransUnlock (database name). In
// read-only mode of the lock file every call succeeds and only the states change. LockStates say what this object
// holds; they change only once the file operation succeeded.
//
// Thread safety: used under its table manager, whose callers serialise access.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/engine/locks/lock_states.h"
#include "db/lib/base/base_object.h"

namespace orvelle::db {

class TZODAVEDatabaseLockManager;

class TZODAVETableLockManager : public TZODAVEBaseObject {
 public:
  // REQUIRES: lock_manager outlives this object (it owns it); table_id in 1..4,096.
  TZODAVETableLockManager(TZODAVEDatabaseLockManager& lock_manager, int32_t table_id, std::string_view table_name);

  TZODAVEDatabaseLockManager& LockManager() const { return lock_manager_; }
  // The 1-based position in the lock file; never changes.
  int32_t TableID() const { return table_id_; }
  // The name as listed (no path, no extension, at most 255 bytes).
  const std::string& TableName() const { return table_name_; }
  TZODAVELockStates LockStates() const { return lock_states_; }
  // The owning database's name for error reports.
  std::string ProperDatabaseName() const;

  // Takes a read slot: true when taken now; false (nothing taken) when any state is already set.
  bool ReadLock();
  // Releases the read slot when one is held.
  void ReadUnlock();
  // Takes the whole region, after the transaction byte when trans_lock asks and it is not held yet. Returns whether
  // the transaction byte was taken by this call; false without taking anything when the region is already held.
  // When the region cannot be had, only what this call took is given back before 10227 is raised.
  bool WriteLock(bool trans_lock);
  // Releases the region when held, then the transaction byte when trans_unlock asks and it is held.
  void WriteUnlock(bool trans_unlock);
  // Takes the transaction byte: true when taken now, false when already held.
  bool TransLock();
  // Releases the transaction byte when held.
  void TransUnlock();
  // A table joining the database-wide transaction: while the database transaction range is held, records the byte
  // it covers as held (lsTransLocked), taking nothing; the range's release clears it. False when the range is not
  // held.
  bool CoverByDatabaseTransLock();

 private:
  friend class TZODAVEDatabaseLockManager;  // Sets and clears states for the database-wide locks.

  uint64_t RegionStart() const;
  uint64_t TransByte() const;
  [[noreturn]] void RaiseTableError(uint16_t code) const;
  [[noreturn]] void RaiseDatabaseError(uint16_t code) const;

  TZODAVEDatabaseLockManager& lock_manager_;  // Owner (borrowed).
  int32_t table_id_;                          // Position in the lock file, 1-based.
  std::string table_name_;                    // Name as listed.
  TZODAVELockStates lock_states_;             // What this object holds.
  uint16_t read_lock_slot_ = 0;               // The slot of the read lock while lsReadLocked.
};

}  // namespace orvelle::db
