// TZODAVEDatabase: the component through which programs and datasets reach one database of a session: a folder of
// table files, the engine's in-memory database "Memory", or a database a server publishes (remote session). It
// holds the session's open database (TZODAVEDatabaseManager) while connected and offers transactions, backup and
// restore of table sets.
//
// Life cycle (Connected, Open and Close come from TCustomConnection):
//   construction  joins the session that owns it, else an automatically named session of its owner, else the
//                 default session; KeepConnection and StoreConnected are true.
//   connect       "Database name is missing" unless named (or temporary); the session of SessionName ("Session name
//                 '%s' is not valid" when none has it) is activated; the engine session opens the database: remote
//                 by RemoteDatabase, "Memory" (any case, "/" around it ignored) by the session's path handler,
//                 otherwise by DatabaseName in Directory. A failure leaves the database disconnected.
//   disconnect    closes its datasets; a database handed in by the engine (AcquireHandle) is only let go, otherwise
//                 the engine session closes it; the user count returns to 0.
//   destruction   disconnects (errors dropped) and leaves its session.
// While connected DatabaseName, Directory, RemoteDatabase, SessionName and KeepTablesOpen cannot change ("Cannot
// perform this operation on an open database").
//
// Names: a "\" is read as "/". DatabaseName: a database that is not temporary must not hold "/" ("Database name '%s'
// is not valid"); a second database of the session with the same name raises "Database name '%s' already exists",
// except that a temporary one without users is freed in its favour. Directory: surrounding blanks and trailing "/"
// are dropped, a lone "/" stays. RemoteDatabase: surrounding blanks and every leading and trailing "/" dropped.
//
// Transactions: OnStartTransaction fires before the engine starts one, OnCommit and OnRollback after the engine
// ended it; "Database '%s' already has an active transaction" and "Database '%s' has no active transaction" fire
// nothing.
//
// Thread safety: one thread at a time, like its session.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/data/connection.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

class TZODAVEDatabase;
class TZODAVEDatabaseManager;
class TZODAVEParams;
class TZODAVEQuery;
class TZODAVESession;

// Database events; Sender is the database.
using TDatabaseNotifyEvent = std::function<void(TZODAVEDatabase& Sender)>;
// A named step of a backup or restore (a table's data, indexes or BLOBs) and its percentage done.
using TSteppedProgressEvent =
    std::function<void(TZODAVEDatabase& Sender, const std::string& Step, uint16_t PercentDone)>;
// One log line of a backup or restore.
using TLogEvent = std::function<void(TZODAVEDatabase& Sender, const std::string& LogMessage)>;

class TZODAVEDatabase : public data::TCustomConnection {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVEDatabase", &data::TCustomConnection::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // The version the engine reports; assigning it has no effect.
  static constexpr std::string_view kEngineVersion = "4.51 Build 1";

  // See "Life cycle". REQUIRES: the engine instance exists; allocated with new when it has an owner.
  explicit TZODAVEDatabase(rtl::Component* owner = nullptr);
  // See "Life cycle". Never raises.
  ~TZODAVEDatabase() override;

  std::string EngineVersion() const { return std::string(kEngineVersion); }

  // --- Names (see the top) ---
  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(std::string_view value);
  const std::string& Directory() const { return directory_; }
  void SetDirectory(std::string_view value);
  const std::string& RemoteDatabase() const { return remote_database_; }
  void SetRemoteDatabase(std::string_view value);
  const std::string& SessionName() const { return session_name_; }
  // While disconnected: stores the name and joins that session when one has it (an empty name: the default one).
  void SetSessionName(std::string_view value);
  // The session the database belongs to, or null (while its session is being destroyed).
  TZODAVESession* Session() const { return session_; }

  // --- Settings ---
  bool KeepConnection() const { return keep_connection_; }
  // Switching it off while no user holds the database closes it.
  void SetKeepConnection(bool value);
  bool KeepTablesOpen() const { return keep_tables_open_; }
  // Raises "Cannot perform this operation on an open database" while connected, even for the same value.
  void SetKeepTablesOpen(bool value);
  bool StoreConnected() const { return store_connected_; }
  void SetStoreConnected(bool value) { store_connected_ = value; }
  // Created by a session for a database named without a component; freed when its last user leaves.
  bool Temporary() const { return temporary_; }
  void SetTemporary(bool value) { temporary_ = value; }
  // The users counted by the session's OpenDatabase and CloseDatabase.
  int32_t RefCount() const { return ref_count_; }
  void IncRefCount() { ++ref_count_; }
  void DecRefCount() { --ref_count_; }

  // --- The open database ---
  // The engine's open database while connected, else null.
  TZODAVEDatabaseManager* Handle() const { return handle_; }
  // Wraps a database the engine hands in (trigger and error events): connected from now on, without owning it;
  // DatabaseName and Directory are taken from it unchecked.
  void AcquireHandle(TZODAVEDatabaseManager& database_manager);
  bool AcquiredHandle() const { return acquired_handle_; }
  // The engine's InTransaction; false while disconnected.
  bool InTransaction() const;
  // Closes every dataset registered with the database, last first (a database-bound dataset through its
  // CloseForDatabase).
  void CloseDataSets();

  // --- Transactions (see the top); each raises "Cannot perform this operation on a closed database" while
  // disconnected ---
  // tables: null or empty for the whole database, else the transaction covers only those tables.
  virtual void StartTransaction(const rtl::StringList* Tables = nullptr);
  virtual void Commit(bool ForceFlush = true);
  virtual void Rollback();

  // --- Backup and restore; false when the engine fails (errors are not raised). Progress and log lines are asked
  // of the engine only while the matching event is assigned. ---
  bool Backup(std::string_view BackupName, std::string_view BackupDescription, uint8_t Compression,
              const rtl::StringList& BackupTables);
  bool BackupInfo(std::string_view BackupName, std::string& BackupDescription, rtl::TDateTime& BackupDateTime,
                  rtl::StringList& BackupTables);
  bool Restore(std::string_view BackupName, const rtl::StringList& BackupTables);

  // --- SQL (database_execute.cpp) ---
  // Connects, then runs SQL (one statement or a script) through Query, or through a query of its own that is freed
  // afterwards: the query is closed, bound to this database and its session, takes SQL and, with Params, the
  // values of the parameters of the same names; ExecSQL. Returns the rows affected. A final SELECT leaves Query
  // open on its result. Raises what connecting and the query raise.
  int32_t Execute(std::string_view SQL, const TZODAVEParams* Params = nullptr, TZODAVEQuery* Query = nullptr);

  // --- Checks ---
  // Nothing for an empty name or without a session; see "Names" at the top for the rest.
  void ValidateName(std::string_view name);
  // Binds the database to the session named SessionName: with `required`, a missing session raises "Session name
  // '%s' is not valid" and the session is activated; without, a missing session leaves the binding as it is.
  void CheckSessionName(bool required);
  // "Cannot perform this operation on a closed database" / "... on an open database" / "Database name is missing".
  void CheckConnected() const;
  void CheckInactive() const;
  void CheckDatabaseName() const;
  // Its session goes away: forget it (and, unless it was the default session, its name). Called by the session.
  void SessionDestroyed(TZODAVESession& session);

  // --- Events ---
  TSteppedProgressEvent OnBackupProgress;
  TSteppedProgressEvent OnRestoreProgress;
  TLogEvent OnBackupLog;
  TLogEvent OnRestoreLog;
  TDatabaseNotifyEvent OnStartTransaction;
  TDatabaseNotifyEvent OnCommit;
  TDatabaseNotifyEvent OnRollback;

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return handle_ != nullptr; }
  // Binds to the session by name when the database was not stored connected.
  void Loaded() override;

 private:
  // Leaves the current session's list and joins `session`'s (null: none).
  void JoinSession(TZODAVESession* session);
  // Points the engine database's progress and log events at this database's events for one backup or restore;
  // clears them on every path out.
  class ProgressForwarding;

  TZODAVEDatabaseManager* handle_ = nullptr;  // FHandle: the open database while connected (the session's).
  bool acquired_handle_ = false;              // FAcquiredHandle: handle_ was handed in and is not ours to close.
  TZODAVESession* session_ = nullptr;         // FSession (borrowed): the session whose list holds this database.
  std::string session_name_;                  // FSessionName.
  std::string database_name_;                 // FDatabaseName.
  std::string directory_;                     // FDirectory.
  std::string remote_database_;               // FRemoteDatabase.
  bool store_connected_ = true;
  bool keep_connection_ = true;
  bool keep_tables_open_ = false;
  bool temporary_ = false;
  int32_t ref_count_ = 0;                     // FRefCount: users counted by the session.
};

}  // namespace orvelle::db
