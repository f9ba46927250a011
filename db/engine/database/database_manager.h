// TZODAVEDatabaseManager: one open database of a session: a folder of tables on disk, the in-memory database
// "Memory", or (through a remote session) a database on a server. Every table of the database is created, opened,
// closed, renamed, deleted and looked up through it, so that all cursors and statements of one database share one
// table manager per table. It is the owner view (TZODAVEDatabaseOwner) its table managers and its lock manager
// work through.
//
// It owns: the lock manager of its folder's lock file (local databases), the table managers of its open tables
// (sorted by trimmed name without case), the cursors and SQL statement managers registered with it, and the state
// of its one transaction. It borrows its session, which outlives it.
//
// Life cycle:
//   construct   name cut to 60 bytes, folder normalised; a local database opens its lock file (ReadOnly comes from
//               it: a lock file that is marked read-only or cannot be opened makes the whole database read-only).
//   IncUseCount the session counts its opens (OpenDatabase / CloseDatabase); the database keeps the count only.
//   ... tables are created, opened, closed; transactions; backups ...
//   Reset       rolls back a pending local transaction, resets the statement managers and, when asked, the cursors
//               and table managers; frees the callback object.
//   destroy     Reset(false), then frees the statement managers, the cursors and the table managers in this order,
//               then the lock manager. Never raises: errors of those closes are dropped (an explicit CloseTable or
//               RollbackTransaction reports them).
//
// Names and folders: a "\" from a user is read as "/"; folders end with "/"; table names are the file-name part
// without the data extension, compared trimmed and without case (CompareNames), and cut to 60 bytes at a UTF-8
// character boundary.
//
// Remote branches: each operation of a remote session is one call into the remote client; until the client exists
// such a call raises 11280 (ZODAVE_REMOTECONNECT).
//
// Errors are engine errors with the table's name and ProperDatabaseName(): 11013 (ZODAVE_OSEACCES) for writes to a
// read-only database and for conflicts with tables in use, 11010 (ZODAVE_OSENOENT) for closing a table manager that
// is not this database's; file errors pass on from the table managers.
//
// Thread safety: none of its own. A database and everything it owns are used by one thread at a time; other
// database managers on the same folder, in this process or another, share nothing in memory and meet only through
// the lock file and the data-file locks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/database/database_events.h"
#include "db/engine/database/database_members.h"
#include "db/engine/database/database_owner.h"
#include "db/engine/files/file_registry.h"
#include "db/engine/root/callback_object.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/lib/base/base_object.h"

namespace orvelle::rtl {
class StringList;
}

namespace orvelle::db {

class TZODAVERemoteDatabaseCalls;
class TZODAVEDatabaseLockManager;

class TZODAVEDatabaseManager final : public TZODAVEHandleObject, public TZODAVEDatabaseOwner {
 public:
  // Longest database and table name in bytes; longer names are cut at a character boundary.
  static constexpr int kMaxNameLength = 60;

  // REQUIRES: session (and its engine) outlives the database. directory: the folder of the tables ("\" read as "/",
  // trimmed, "/" appended; empty only for the in-memory database opened without a path). A local database opens
  // its lock file here (Open of the lock manager raises nothing; a failure leaves the database read-only).
  TZODAVEDatabaseManager(TZODAVESessionOwner& session, std::string_view directory, std::string_view name);
  // See the life cycle above. Never raises.
  ~TZODAVEDatabaseManager() override;
  TZODAVEDatabaseManager(const TZODAVEDatabaseManager&) = delete;
  TZODAVEDatabaseManager& operator=(const TZODAVEDatabaseManager&) = delete;

  // --- The object and its properties (database_manager.cpp) ---
  TZODAVEEngineManager& Engine() override { return session_.Engine(); }
  TZODAVESessionOwner& Session() override { return session_; }
  // The session object (null for a fake session in tests).
  TZODAVESessionManager* SessionManager() { return session_.SessionManager(); }
  const std::string& Name() const { return name_; }
  std::string Directory() const override { return directory_; }
  // Name() is "Memory" without regard to case (trimmed): the files are the engine's in-memory files.
  bool InMemory() const override;
  // Where the table files live: in memory or on disk.
  TZODAVEFileStore FileStore() const { return InMemory() ? TZODAVEFileStore::kMemory : TZODAVEFileStore::kDisk; }
  bool ReadOnly() const override { return read_only_; }
  // Set by a remote open from the server's reply.
  void SetReadOnly(bool value) { read_only_ = value; }
  bool KeepTablesOpen() const override { return keep_tables_open_; }
  void SetKeepTablesOpen(bool value) { keep_tables_open_ = value; }
  // The name for a remote session or inside the database server; else the folder without its trailing "/" (the
  // name, for the in-memory database opened without a folder).
  std::string ProperDatabaseName() const override;
  TZODAVEDatabaseLockManager* LockManager() override { return lock_manager_.get(); }
  bool KeepsCommitJournal() const override;
  int32_t RemoteID() const { return remote_id_; }
  void SetRemoteID(int32_t value) { remote_id_ = value; }
  int32_t ServerRights() const { return server_rights_; }
  void SetServerRights(int32_t value) { server_rights_ = value; }
  bool IsRemote() const { return session_.IsRemote(); }
  bool IsEncrypted() const { return session_.IsEncrypted(); }
  bool Connected() const { return session_.Connected(); }
  uint16_t ProgressPercent() const { return session_.ProgressPercent(); }
  double RemoteEngineVersion() const { return session_.RemoteEngineVersion(); }
  int32_t RemoteEngineBuildNumber() const { return session_.RemoteEngineBuildNumber(); }
  bool HasOpenTables() const { return !table_managers_.empty(); }
  // An object the database keeps for its user (the database server's); freed by Reset and with the database.
  TZODAVECallbackObject* CallbackDatabaseObject() const { return callback_database_object_.get(); }
  void SetCallbackDatabaseObject(std::unique_ptr<TZODAVECallbackObject> value) {
    callback_database_object_ = std::move(value);
  }

  // Opens of the database by its session; the decrement stops at 0.
  uint16_t UseCount() const { return use_count_; }
  void IncUseCount();
  void DecUseCount();
  // True while Reset runs (the session's CloseDatabase leaves such a database alone).
  bool Resetting() const { return resetting_; }
  // See the life cycle above. Raises what the rollback of a pending transaction raises (the rest is done first).
  void Reset(bool reset_cursors);

  // --- Cursors and statement managers (database_manager.cpp) ---
  // Takes ownership of a new cursor; returns it (borrowed).
  TZODAVEDatabaseCursor& AddCursor(std::unique_ptr<TZODAVEDatabaseCursor> cursor_to_add);
  // Tells the session, then hands the cursor back to the caller, who frees it. While the database frees its lists
  // (and for a cursor not registered) the result is null and nothing leaves the list.
  std::unique_ptr<TZODAVEDatabaseCursor> RemoveCursor(TZODAVEDatabaseCursor& cursor_to_remove);
  // The registered cursor with this server handle, or null.
  TZODAVEDatabaseCursor* FindCursorByRemoteID(int32_t id) const;
  int32_t CursorCount() const { return static_cast<int32_t>(cursors_.size()); }
  TZODAVEDatabaseStatement& AddStatementManager(std::unique_ptr<TZODAVEDatabaseStatement> statement_manager_to_add);
  std::unique_ptr<TZODAVEDatabaseStatement> RemoveStatementManager(
      TZODAVEDatabaseStatement& statement_manager_to_remove);
  int32_t StatementManagerCount() const { return static_cast<int32_t>(statement_managers_.size()); }
  // Installs the handlers on every registered cursor (resp. statement manager).
  void SetCursorEventHandlers(const TZODAVECursorEventHandlers& handlers);
  void SetStatementEventHandlers(const TZODAVEStatementEventHandlers& handlers);

  // --- Events (database_manager.cpp) ---
  // Progress of backup and restore steps, and their log lines; either may be empty.
  TZODAVESteppedProgressEvent OnSteppedProgress;
  TZODAVELogEvent OnLog;
  // Remote: the step as received. Local: `step` is the file being copied; the handler gets its base name with
  // " (data)", " (indexes)" or " (BLOBs)" by its extension, and is not called for any other extension.
  void DoSteppedProgress(std::string_view step, uint16_t percent_done);
  void DoLog(std::string_view log_message);

  // --- Tables (database_tables.cpp) ---
  // Clears `names` and fills it with the base names of the database's data files, in listing order.
  void ListTableNames(rtl::StringList& names) override { ListTableNames(names, false); }
  // With partial_directory: the tables of every folder beside this one whose name begins with this folder's name
  // (without case); on disk only (in memory the registry's names are matched the same way).
  void ListTableNames(rtl::StringList& table_name_list, bool partial_directory);
  // Creates the table new and opens it exclusively (in use once). Raises 11013 in a read-only database or when a
  // table manager of that name is in use or in a transaction; an idle one is reused. On failure nothing is listed.
  TZODAVETableManager& CreateTable(std::string_view new_table_name, const TZODAVETableHeaderValues& values,
                                   std::span<const TZODAVEFieldDefinition> field_definitions,
                                   int32_t number_of_indexes,
                                   std::span<const TZODAVEIndexDefinition> index_definitions, bool is_temporary,
                                   bool use_temporary_flag, bool is_result_set);
  // Opens the table (one use more unless is_system_open), sharing the listed table manager of that name. Raises
  // 11013 when the request or the listed manager is exclusive and the manager is in use or outside a transaction.
  // In a database-wide transaction the table joins it (not as a result set).
  TZODAVETableManager& OpenTable(std::string_view existing_table_name, std::string_view existing_error_table_name,
                                 bool is_exclusive, bool is_temporary, bool is_result_set, bool is_source_table,
                                 bool is_system_open, bool do_header_checks);
  // One use less; a manager without uses and outside a transaction is freed unless the database keeps shared tables
  // open. Raises 11010 for a manager not in the list, and what the table's final flush raises (it then stays).
  void CloseTable(TZODAVETableManager& existing_table_manager, bool free_if_temporary, bool is_result_set,
                  bool is_source_table, bool is_system_open);
  // Closes (and frees, unless kept open) every table manager without uses, last first.
  void CloseUnusedTables();
  // Renames the table's files into new_database (this one or another). Raises 11013 in a read-only database or for
  // a table in use; a kept-open table's files are closed first.
  void RenameTable(std::string_view existing_table_name, TZODAVEDatabaseManager& new_database_manager,
                   std::string_view new_table_name, bool backup_extensions);
  // Deletes the table's files, as RenameTable for the checks.
  void DeleteTable(std::string_view existing_table_name);
  // Frees the table's files for a change made outside the table manager (a swap of whole files): a listed idle
  // table manager of that name is closed and unlisted. Raises 11013 in a read-only database or for a table in use.
  void ReleaseTable(std::string_view existing_table_name);
  // Settles, before the table's files are read or changed, what a process that died left behind: the folder's
  // commit journal is played back, and a replacement of the table's files is finished or undone (swap_journal.h).
  // Every path that opens, reads, deletes, renames or creates a table's files calls it first. Nothing without a
  // lock file (in memory, remote) or without a journal. Raises the journals' errors.
  void SettleTableFiles(std::string_view table_name, bool is_temporary);
  // The table is open here, or (unless open_only) its data file (or temporary data file) exists.
  bool TableExists(std::string_view search_table_name, bool open_only, bool is_temporary);
  // The first "<TempNamePrefix of the thread ID><n><data extension>" (n from 0) for which no temporary table
  // exists (files/file_registry.h: names no other live thread considers).
  std::string GetTempTableName();
  // Raises 11013 with table_name when the database is read-only.
  void CheckNotReadOnly(std::string_view table_name) const;
  // The listed table managers, sorted by name.
  int32_t TableManagerCount() const { return static_cast<int32_t>(table_managers_.size()); }
  TZODAVETableManager& TableManager(int32_t index) const { return *table_managers_.at(index); }

  // --- Transactions (database_transactions.cpp) ---
  bool InTransaction() const { return in_transaction_; }
  bool RestrictedTransaction() const { return restricted_transaction_; }
  bool SuppressTriggers() const { return suppress_triggers_; }
  void SetSuppressTriggers(bool value) { suppress_triggers_ = value; }
  // The tables of a restricted transaction, in lock order (borrowed from the table manager list).
  const std::vector<TZODAVETableManager*>& TransactionTableManagers() const { return transaction_table_managers_; }
  // tables_list null or empty: every table of the database; else those tables only.
  void StartTransaction(bool no_remote_call, const rtl::StringList* tables_list);
  void CommitTransaction(bool force_flush, bool release_locks, bool no_remote_call);
  void RollbackTransaction(bool no_remote_call);
  // Commits that wrote since this manager was made: every CommitTransaction that ran to its end, one that keeps
  // the transaction going (release_locks false) as well as the final one. A commit that raised, a rollback and a
  // call outside a transaction do not count.
  int64_t CommitCount() const { return commit_count_; }
  // Commits a pending transaction (force flush, release locks).
  void CheckTransaction();
  // Whether commits keep the folder's rollback journal (database/commit_journal.h), so that a commit is all or
  // nothing across its tables; on by default. Off, a commit writes table after table as it did without one (for
  // the benchmark that measures the journal's cost).
  bool CommitJournal() const { return commit_journal_; }
  void SetCommitJournal(bool value) { commit_journal_ = value; }

  // --- Backup and restore (database_backup.cpp) ---
  // Failures are logged and reported as false, except that a server session's backup_name outside the host's file
  // folders raises 11013 naming it (root/server_file_paths.h).
  bool Backup(std::string_view backup_name, std::string_view backup_description, uint8_t compression,
              const rtl::StringList& backup_tables, bool send_progress, bool send_log);
  bool BackupInfo(std::string_view backup_name, std::string& backup_description, double& backup_date_time,
                  rtl::StringList& backup_tables);
  bool Restore(std::string_view backup_name, const rtl::StringList& backup_tables, bool send_progress,
               bool send_log);

 private:
  using TableManagerList = std::vector<std::unique_ptr<TZODAVETableManager>>;

  // Raises `error_code` with table_name and ProperDatabaseName().
  [[noreturn]] void RaiseDatabaseError(uint16_t error_code, std::string_view table_name) const;
  // The list's key of a table name: the trimmed file-name part without the (temporary) data extension, cut to 60
  // bytes at a character boundary.
  std::string TableKey(std::string_view table_name, bool is_temporary);
  // Binary search by trimmed name without case: true and its position, or false and the insertion point.
  bool FindTableManager(std::string_view name, int32_t& position) const;
  // Inserts a table manager at the place of its name.
  TZODAVETableManager& InsertTableManager(std::unique_ptr<TZODAVETableManager> table_manager);
  // Takes the manager at `position` out of the list (the caller frees or re-inserts it).
  std::unique_ptr<TZODAVETableManager> ExtractTableManager(int32_t position);
  // The listed manager of a table whose files are to be renamed, deleted or created anew: null when none is listed;
  // 11013 when it is in use; a manager the database keeps open has its files closed first.
  TZODAVETableManager* PrepareTableForFileChange(std::string_view table_name, std::string_view key,
                                                 int32_t& position);
  // Closes the files of an idle table manager that the database keeps open.
  void CloseKeptTable(TZODAVETableManager& table_manager);
  // Closed tables whose caches are kept (table_manager_kept.cpp): an unlisted idle manager that kept them is held
  // here, the longest held going first while all of them hold more than MaxDataBufferSize + MaxIndexBufferSize
  // bytes; without kept caches it is freed. TakeClosedTable hands back the held manager of a key (null when none);
  // DropClosedTable frees it, for a table whose files are about to change.
  void HoldClosedTable(std::unique_ptr<TZODAVETableManager> table_manager);
  std::unique_ptr<TZODAVETableManager> TakeClosedTable(std::string_view key);
  void DropClosedTable(std::string_view key);
  // ListTableNames with partial_directory, locally.
  void ListPartialDirectoryTables(rtl::StringList& table_name_list);
  // A table opened in a database-wide transaction joins it (not a result set).
  void JoinDatabaseTransaction(TZODAVETableManager& table_manager, bool is_result_set);
  // Transactions (database_transactions.cpp): the two kinds of start; the end of a transaction (flags cleared,
  // the trigger fired, the tables only the transaction kept closed); the engine's transaction trigger; closing the
  // unused tables after a failed start, errors dropped.
  void StartRestrictedTransaction(const rtl::StringList& tables_list);
  void StartDatabaseTransaction();
  void EndTransaction(uint8_t trigger_type);
  // The three ways of a local or remote commit (before the count and the end of the transaction).
  void CommitJournalled(TZODAVEDatabaseLockManager& locks, bool force_flush, bool release_locks);
  void CommitRestricted(bool force_flush, bool release_locks);
  void CommitDatabaseWide(bool force_flush, bool release_locks);
  void FireTransactionTrigger(uint8_t trigger_type, const rtl::StringList* tables);
  void CloseUnusedTablesQuietly() noexcept;
  // Remote branches of the transactions (database_transactions.cpp).
  void RemoteStartTransaction(const rtl::StringList* tables_list);
  void RemoteCommitTransaction(bool force_flush, bool release_locks);
  void RemoteRollbackTransaction();
  // Frees the statement managers, the cursors and the table managers (in this order), never raising.
  void FreeLists() noexcept;

  // The remote client's database calls of this database's session; raises 11280 without one.
  TZODAVERemoteDatabaseCalls& RemoteCalls();
  // Remote branches (database_remote.cpp): one call each into the remote client.
  void RemoteListTableNames(rtl::StringList& table_name_list);
  bool RemoteTableExists(std::string_view search_table_name);

  TZODAVESessionOwner& session_;                     // The session (borrowed; outlives the database).
  int32_t remote_id_ = 0;                            // The server's handle of this database (remote only).
  std::string name_;                                 // Database name, at most 60 bytes.
  std::string directory_;                            // Folder of the tables, ending with "/" (or empty).
  bool read_only_ = false;                           // From the lock manager (or the server).
  bool keep_tables_open_ = false;                    // Shared tables without users stay open.
  std::unique_ptr<TZODAVEDatabaseLockManager> lock_manager_;  // The folder's lock file (local only).
  bool freeing_ = false;                             // The lists are being freed: removals leave them alone.
  TableManagerList table_managers_;                  // Open tables, sorted by trimmed name without case.
  TableManagerList closed_tables_;                   // Closed tables holding kept caches, the longest held first.
  std::vector<TZODAVETableManager*> transaction_table_managers_;  // A restricted transaction's tables (borrowed).
  std::vector<std::unique_ptr<TZODAVEDatabaseCursor>> cursors_;  // Registered cursors, in order of registration.
  std::vector<std::unique_ptr<TZODAVEDatabaseStatement>> statement_managers_;  // Registered statement managers.
  uint16_t use_count_ = 0;                           // Opens by the session.
  bool resetting_ = false;                           // Reset is running.
  bool in_transaction_ = false;                      // A transaction is open.
  bool restricted_transaction_ = false;              // ... over transaction_table_managers_ only.
  int64_t commit_count_ = 0;                         // Commits that wrote (CommitCount).
  bool commit_journal_ = true;                       // Commits keep the folder's journal (CommitJournal).
  bool suppress_triggers_ = false;                   // Transaction triggers are not fired.
  int32_t server_rights_ = 0;                        // Rights of a server session on this database.
  std::unique_ptr<TZODAVECallbackObject> callback_database_object_;  // Kept for the user; freed by Reset.
};

}  // namespace orvelle::db
