// The database's transactions: one at a time, over all its tables (database-wide) or over a list of tables
// (restricted). The table managers do each table's part (tablemanager/table_manager_transactions.cpp); here they are
// started, committed and rolled back in the lock order, with the database-wide locks and the engine's triggers.
//
// Lock order: a restricted transaction takes its tables' transaction bytes one table at a time, the tables without
// a lock-file entry (exclusive, marked read-only) first, then by ascending table ID, so that two restricted
// transactions never wait for each other in a circle. Commit and rollback go through the tables last first.
//
//   no transaction --StartTransaction(list)--> restricted --CommitTransaction(release)/Rollback--> no transaction
//   no transaction --StartTransaction()-----> database-wide (the lock file's transaction range, held to the end)
// A commit without releasing locks writes and leaves the state as it is. A failed start rolls back the tables it
// started and leaves no transaction. A commit failing at one table leaves the tables committed before it released,
// that table out of the transaction, and the rest in the transaction with the database: a rollback then ends it.
//
// A commit on disk keeps the folder's rollback journal (commit_journal.h), so that it is all or nothing across
// every table and file of the transaction:
//   1. the journal byte of the lock file (a journal a dead commit left is played back first);
//   2. the write locks: restricted, every table's write region, last first (one refused gives back those taken
//      and leaves the transaction whole, nothing written); database-wide, the database's write range;
//   3. the old bytes of what the tables' flushes will write, noted in the journal and sealed (synced with
//      ForceFlush); every table file guarded, so that whatever else a flush overwrites is noted first;
//   4. each table's commit, last first;
//   5. the journal's head cleared: the commit point; then the write locks (and, releasing, the transaction
//      locks) and the journal byte given back. The journal file stays for the next commit.
// A failure in 3 or 4 plays the journal back and rolls every table of the transaction back: the transaction ends
// with nothing of it written, and the error passes on. A process that dies anywhere leaves the journal: the next
// lock on the folder plays it back before anything reads. The in-memory database and a read-only one keep no
// journal (and SetCommitJournal(false) turns it off): their commits write table after table as below.
#include <algorithm>
#include <memory>
#include <vector>

#include "db/engine/database/commit_journal.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/events/engine_session.h"
#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/locks/table_lock_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/lib/text/locale_compare.h"
#include "db/lib/os/path_routines.h"
#include "platform/rtl/first_error.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {
namespace {

// Trigger types of the engine's TransactionTrigger.
constexpr uint8_t kTriggerStart = 0;
constexpr uint8_t kTriggerCommit = 1;
constexpr uint8_t kTriggerRollback = 2;

// Where a table comes in the lock order: tables without a lock-file entry first, then by ascending table ID.
int32_t LockOrderKey(const TZODAVETableManager& table) {
  const TZODAVETableLockManager* entry = table.TableLockManager();
  return entry == nullptr ? 0 : entry->TableID();
}

// The table managers of a list, borrowed, in list order.
std::vector<TZODAVETableManager*> Borrowed(const std::vector<std::unique_ptr<TZODAVETableManager>>& list) {
  std::vector<TZODAVETableManager*> tables;
  tables.reserve(list.size());
  for (const auto& table : list) tables.push_back(table.get());
  return tables;
}

}  // namespace

bool TZODAVEDatabaseManager::KeepsCommitJournal() const {
  return commit_journal_ && !IsRemote() && lock_manager_ != nullptr && lock_manager_->KeepsCommitJournal();
}

void TZODAVEDatabaseManager::CheckTransaction() {
  if (in_transaction_) CommitTransaction(/*force_flush=*/true, /*release_locks=*/true, /*no_remote_call=*/false);
}

void TZODAVEDatabaseManager::JoinDatabaseTransaction(TZODAVETableManager& table_manager, bool is_result_set) {
  if (!in_transaction_ || restricted_transaction_ || is_result_set) return;
  table_manager.StartTransaction(/*restricted=*/false);
}

void TZODAVEDatabaseManager::StartTransaction(bool no_remote_call, const rtl::StringList* tables_list) {
  if (ReadOnly() || InTransaction()) return;
  if (IsRemote() && !no_remote_call) RemoteStartTransaction(tables_list);
  if (tables_list != nullptr && tables_list->Count() > 0) {
    StartRestrictedTransaction(*tables_list);
  } else {
    StartDatabaseTransaction();
  }
}

void TZODAVEDatabaseManager::StartRestrictedTransaction(const rtl::StringList& tables_list) {
  restricted_transaction_ = true;
  try {
    // Each listed table is opened when nobody has it open; a system open adds no use, so the table manager lives
    // only as long as the transaction needs it.
    std::vector<std::string> keys;
    const std::string data_extension = Engine().Settings().DataExtension;
    for (int i = 0; i < tables_list.Count(); ++i) {
      const std::string base = ExtractFileBaseName(tables_list[i], data_extension);
      if (!TableExists(base, /*open_only=*/true, /*is_temporary=*/false)) {
        OpenTable(base, base, false, false, false, false, /*is_system_open=*/true, /*do_header_checks=*/true);
      }
      keys.push_back(TableKey(base, /*is_temporary=*/false));
    }
    transaction_table_managers_.clear();
    for (TZODAVETableManager* table : Borrowed(table_managers_)) {
      // A table named twice in the list still takes part once.
      if (std::any_of(keys.begin(), keys.end(),
                      [&](const std::string& key) { return CompareNames(table->BaseTableName(), key) == 0; })) {
        transaction_table_managers_.push_back(table);
      }
    }
    std::stable_sort(transaction_table_managers_.begin(), transaction_table_managers_.end(),
                     [](const TZODAVETableManager* x, const TZODAVETableManager* y) {
                       return LockOrderKey(*x) < LockOrderKey(*y);
                     });
    for (TZODAVETableManager* table : transaction_table_managers_) table->StartTransaction(/*restricted=*/true);
    in_transaction_ = true;
    if (!suppress_triggers_) FireTransactionTrigger(kTriggerStart, &tables_list);
  } catch (...) {
    // The start's own error is the one to report.
    rtl::FirstError dropped;
    for (auto it = transaction_table_managers_.rbegin(); it != transaction_table_managers_.rend(); ++it) {
      dropped.Run([&] { (*it)->RollbackTransaction(); });
    }
    in_transaction_ = false;
    transaction_table_managers_.clear();
    CloseUnusedTablesQuietly();  // The tables opened for the transaction alone.
    throw;
  }
}

void TZODAVEDatabaseManager::StartDatabaseTransaction() {
  restricted_transaction_ = false;
  TZODAVEDatabaseLockManager* locks = IsRemote() ? nullptr : LockManager();
  if (locks != nullptr) locks->TransLockDatabase();  // Keeps every other transaction and writer out.
  const std::vector<TZODAVETableManager*> tables = Borrowed(table_managers_);
  try {
    for (TZODAVETableManager* table : tables) table->StartTransaction(/*restricted=*/false);
    in_transaction_ = true;
    if (!suppress_triggers_) FireTransactionTrigger(kTriggerStart, nullptr);
  } catch (...) {
    // The start's own error is the one to report.
    rtl::FirstError dropped;
    for (TZODAVETableManager* table : tables) dropped.Run([&] { table->RollbackTransaction(); });
    if (locks != nullptr) dropped.Run([&] { locks->TransUnlockDatabase(); });
    in_transaction_ = false;
    throw;
  }
}

void TZODAVEDatabaseManager::CommitTransaction(bool force_flush, bool release_locks, bool no_remote_call) {
  if (ReadOnly() || !InTransaction()) return;
  if (IsRemote() && !no_remote_call) RemoteCommitTransaction(force_flush, release_locks);
  // New records that stay locked after the commit get their record bytes before anything is written: a refusal
  // (10258) leaves the transaction as it was.
  if (!IsRemote()) {
    const std::vector<TZODAVETableManager*> tables =
        restricted_transaction_ ? transaction_table_managers_ : Borrowed(table_managers_);
    for (TZODAVETableManager* table : tables) table->HoldNewSlotLocks(release_locks);
  }
  TZODAVEDatabaseLockManager* locks = IsRemote() ? nullptr : LockManager();
  if (locks != nullptr && commit_journal_ && locks->LockJournal()) {
    try {
      CommitJournalled(*locks, force_flush, release_locks);
    } catch (...) {
      locks->UnlockJournal();
      throw;
    }
    locks->UnlockJournal();
  } else if (restricted_transaction_) {
    CommitRestricted(force_flush, release_locks);
  } else {
    CommitDatabaseWide(force_flush, release_locks);
  }
  ++commit_count_;
  if (!release_locks) return;  // Written; the transaction and all its locks go on.
  EndTransaction(kTriggerCommit);
}

void TZODAVEDatabaseManager::CommitJournalled(TZODAVEDatabaseLockManager& locks, bool force_flush,
                                              bool release_locks) {
  const std::vector<TZODAVETableManager*> tables =
      restricted_transaction_ ? transaction_table_managers_ : Borrowed(table_managers_);
  if (restricted_transaction_) {
    try {
      for (auto it = tables.rbegin(); it != tables.rend(); ++it) (*it)->TakeCommitRegion();
    } catch (...) {
      for (TZODAVETableManager* table : tables) table->ReleaseCommitRegion(/*release_locks=*/false);
      throw;  // Nothing written: the transaction goes on, to be committed again or rolled back.
    }
  } else {
    locks.TransWriteLockDatabase();  // 10229: nothing written, the transaction goes on.
  }
  TZODAVECommitJournal journal(Engine(), locks.CommitJournalFile(), force_flush);
  try {
    for (TZODAVETableManager* table : tables) table->ProtectCommitWrites(journal);
    journal.Seal();
    for (TZODAVETableManager* table : tables) table->GuardCommitWrites(&journal);
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) (*it)->CommitTransaction(force_flush, release_locks);
    for (TZODAVETableManager* table : tables) table->GuardCommitWrites(nullptr);
    journal.Commit();
  } catch (...) {
    // The commit's own failure is the one reported. A journal that cannot be played back now stays for the next
    // lock on the folder, which plays it back before anything reads.
    rtl::FirstError dropped;
    for (TZODAVETableManager* table : tables) table->GuardCommitWrites(nullptr);
    dropped.Run([&] { journal.RollBack(); });
    locks.RemoveCommitJournalFile();  // Gone when emptied: a failed commit leaves nothing behind.
    for (TZODAVETableManager* table : tables) table->AbandonCommit();
    if (!restricted_transaction_) {
      dropped.Run([&] { locks.TransWriteUnlockDatabase(); });
      dropped.Run([&] { locks.TransUnlockDatabase(); });
    }
    dropped.Run([&] { EndTransaction(kTriggerRollback); });
    throw;
  }
  // Committed: the write locks (and, releasing, the transaction locks) go.
  for (TZODAVETableManager* table : tables) table->ReleaseCommitRegion(release_locks);
  if (!restricted_transaction_) {
    rtl::FirstError errors;
    errors.Run([&] { locks.TransWriteUnlockDatabase(); });
    if (release_locks) errors.Run([&] { locks.TransUnlockDatabase(); });
    errors.Rethrow();
  }
}

void TZODAVEDatabaseManager::CommitRestricted(bool force_flush, bool release_locks) {
  // A table that fails stops the commit there: those after it in lock order are committed (and released), it
  // and those before it are still to be committed or rolled back.
  try {
    for (auto it = transaction_table_managers_.rbegin(); it != transaction_table_managers_.rend(); ++it) {
      (*it)->CommitTransaction(force_flush, release_locks);
    }
  } catch (...) {
    // Tables that left the transaction may now be closed and freed by their users: the transaction forgets them.
    std::erase_if(transaction_table_managers_, [](const TZODAVETableManager* table) {
      return !table->InTransaction();
    });
    throw;
  }
}

void TZODAVEDatabaseManager::CommitDatabaseWide(bool force_flush, bool release_locks) {
  TZODAVEDatabaseLockManager* locks = IsRemote() ? nullptr : LockManager();
  // The database's write range waits until no other process reads any of its tables; when it is not had (10229)
  // the transaction is untouched.
  if (locks != nullptr) locks->TransWriteLockDatabase();
  rtl::FirstError errors;
  const std::vector<TZODAVETableManager*> tables = Borrowed(table_managers_);
  errors.Run([&] {
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) (*it)->CommitTransaction(force_flush, release_locks);
  });
  if (locks != nullptr) errors.Run([&] { locks->TransWriteUnlockDatabase(); });
  errors.Rethrow();
  if (release_locks && locks != nullptr) locks->TransUnlockDatabase();
}

void TZODAVEDatabaseManager::RollbackTransaction(bool no_remote_call) {
  if (ReadOnly() || !InTransaction()) return;
  if (IsRemote() && !no_remote_call) RemoteRollbackTransaction();
  // A rollback goes through to its end, whatever fails on the way, so that no lock of the transaction stays held;
  // the first error is reported after.
  rtl::FirstError errors;
  if (restricted_transaction_) {
    for (auto it = transaction_table_managers_.rbegin(); it != transaction_table_managers_.rend(); ++it) {
      errors.Run([&] { (*it)->RollbackTransaction(); });
    }
  } else {
    const std::vector<TZODAVETableManager*> tables = Borrowed(table_managers_);
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) errors.Run([&] { (*it)->RollbackTransaction(); });
    TZODAVEDatabaseLockManager* locks = IsRemote() ? nullptr : LockManager();
    if (locks != nullptr) errors.Run([&] { locks->TransUnlockDatabase(); });
  }
  errors.Run([&] { EndTransaction(kTriggerRollback); });
  errors.Rethrow();
}

void TZODAVEDatabaseManager::EndTransaction(uint8_t trigger_type) {
  in_transaction_ = false;
  transaction_table_managers_.clear();
  if (!suppress_triggers_) FireTransactionTrigger(trigger_type, nullptr);
  CloseUnusedTables();
}

void TZODAVEDatabaseManager::CloseUnusedTablesQuietly() noexcept {
  try {
    CloseUnusedTables();
  } catch (...) {
    // Closing a table only the transaction used: its error is not the caller's.
  }
}

void TZODAVEDatabaseManager::FireTransactionTrigger(uint8_t trigger_type, const rtl::StringList* tables) {
  // The session's inside-engine flag is set around the handler; a stand-in session has none.
  Engine().TransactionTrigger(trigger_type, dynamic_cast<TZODAVEEngineSession*>(&session_), this, tables);
}

}  // namespace orvelle::db
