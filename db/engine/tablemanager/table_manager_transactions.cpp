// A table's part of its database's transaction.
//
// Life of a table in a transaction (the database manager drives it, one table after another in lock order):
//   StartTransaction   exclusive: its earlier changes written first; restricted: the table's transaction byte
//                      taken; database-wide: the byte counted as covered by the database's range. Other writers'
//                      earlier changes are taken in; in_transaction_ set.
//   ... changes stay dirty in the block caches; FlushBuffers only moves header stamps; an exclusive table under
//       cache pressure grows its cache instead of writing (the block cache's rule); records and the table lock
//       released by users stay held (table_manager_locks.cpp) ...
//   CommitTransaction  in_transaction_ cleared so that FlushBuffers writes; restricted: under the table's write
//                      region (the readers inside finish first), then the region and, with release_locks, the byte
//                      released; database-wide: the database holds its write range. With release_locks the locks
//                      held over are released; without, in_transaction_ is set again and everything stays held.
//   RollbackTransaction  every cached buffer dropped and the headers read again from disk; the locks held over and
//                      (restricted) the transaction byte released.
// A commit on disk runs under the database folder's journal (database/commit_journal.h, table_manager_commit.cpp):
// the database takes every table's write region first, notes the old bytes of what the flushes will write, commits
// table after table, clears the journal's head and only then gives the regions back.
#include "db/engine/locks/table_lock_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "platform/rtl/first_error.h"

namespace orvelle::db {

void TZODAVETableManager::StartTransaction(bool restricted) {
  if (read_only_ || in_transaction_) return;
  if (!IsRemote()) {
    // A rollback must not drop what was changed before the transaction.
    if (exclusive_) FlushBuffers(false, false, false, false, false);
    if (table_lock_manager_ == nullptr) {
      // Exclusive and marked-read-only tables: nobody else writes them.
    } else if (restricted) {
      if (table_lock_manager_->TransLock()) PerformChangeDetection();
    } else {
      table_lock_manager_->CoverByDatabaseTransLock();
      PerformChangeDetection();
    }
  }
  restricted_transaction_ = restricted;
  in_transaction_ = true;
  KeepOldImages(!IsRemote() && database_.KeepsCommitJournal());
}

void TZODAVETableManager::CommitTransaction(bool force_flush, bool release_locks) {
  if (read_only_ || !in_transaction_) return;
  // The database manager did so before any table wrote; here for a table committed on its own.
  HoldNewSlotLocks(release_locks);
  // Restricted: the table's write region, so that no reader sees half of the changes; taking it waits for the
  // readers inside the table. When it is not had (10227) nothing was written and the table stays in the
  // transaction. Database-wide: the database holds its write range around the commit of every table.
  // A journalled commit took the region ahead (TakeCommitRegion) and gives it back after its commit point.
  TZODAVETableLockManager* entry =
      !IsRemote() && restricted_transaction_ && !commit_region_held_ ? table_lock_manager_ : nullptr;
  if (entry != nullptr) entry->WriteLock(/*trans_lock=*/false);
  in_transaction_ = false;  // FlushBuffers writes from here on.
  rtl::FirstError errors;
  if (!IsRemote()) {
    errors.Run([&] { FlushBuffers(/*adjust_buffers=*/release_locks, false, false, false, force_flush); });
  }
  if (entry != nullptr) {
    errors.Run([&] { entry->WriteUnlock(/*trans_unlock=*/false); });
    if (release_locks) errors.Run([&] { entry->TransUnlock(); });
  }
  // What the old images showed is written over now (or the flush failed and the changes are dropped).
  KeepOldImages(false);
  if (!release_locks) {
    // The changes are on disk (or the write failed); the transaction with every lock it holds goes on.
    in_transaction_ = true;
    KeepOldImages(!IsRemote() && database_.KeepsCommitJournal());
    errors.Rethrow();
    UnlockAll(/*transaction_locks=*/true);
    return;
  }
  if (errors.Failed()) {
    // The table has left the transaction. What it could not write is dropped, as a rollback would, so that no later
    // flush writes part of the transaction; whatever it held for the transaction is released.
    if (exclusive_) DropChangesAfterFailedFlush();  // A shared table's FlushBuffers did so already.
    errors.Run([&] { UnlockAll(/*transaction_locks=*/true); });
    errors.Rethrow();
  }
  UnlockAll(/*transaction_locks=*/true);
}

void TZODAVETableManager::RollbackTransaction() {
  if (read_only_ || !in_transaction_) return;
  in_transaction_ = false;
  KeepOldImages(false);
  rtl::FirstError errors;
  if (!IsRemote()) errors.Run([this] { FreeBuffers(/*adjust_buffers=*/true, /*read_headers=*/true, false); });
  errors.Run([this] { UnlockAll(/*transaction_locks=*/true); });
  if (!IsRemote() && restricted_transaction_ && table_lock_manager_ != nullptr) {
    errors.Run([this] { table_lock_manager_->TransUnlock(); });
  }
  errors.Rethrow();
}

}  // namespace orvelle::db
