// The database component: construction, names, connecting and disconnecting, transactions, backup and restore.
#include "db/components/session/database.h"

#include <utility>

#include "db/components/dataset/db_dataset.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/session/session.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/os/path_routines.h"
#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

// The session a new database joins: its owner when that is a session, else an automatically named session of its
// owner, else the default session.
TZODAVESession* InitialSession(rtl::Component* owner) {
  if (auto* session = dynamic_cast<TZODAVESession*>(owner); session != nullptr) return session;
  if (owner != nullptr) {
    // Components are tried in the owner's order and the first automatically named session wins.
    // Sessions with a hand-given name are passed over, so an owner that holds nothing but those
    // leaves its new database with the default session.
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      auto* session = dynamic_cast<TZODAVESession*>(owner->Components(i));
      if (session != nullptr && session->AutoSessionName()) return session;
    }
  }
  return GetDefaultSession();
}

// Directory: blanks and trailing "/" dropped, a lone "/" kept.
std::string NormalizeDirectory(std::string_view value) {
  const std::string path = NormalizePathDelimiters(rtl::Trim(value));
  std::string result = RemoveTrailingPathDelimiters(path);
  // Removing the delimiters can use up the whole path, as it does for "/", so one is put back.
  // Blank input has an empty path and stays empty, while " data/ " becomes "data".
  if (result.empty() && !path.empty()) result = std::string(1, kPathDelimiter);
  return result;
}

}  // namespace

// Points the engine database's OnSteppedProgress and OnLog at the component's events for one backup or restore,
// and clears both on every path out. An event not assigned when the operation starts gets no forwarder: the engine
// is then not asked for those reports at all (nor told to send them, for a remote database).
class TZODAVEDatabase::ProgressForwarding {
 public:
  // Dereferences handle_, so callers run CheckConnected first. The lambdas hold their own copies
  // of the events, so a handler that reassigns the component's event midway does not affect the
  // running operation.
  ProgressForwarding(TZODAVEDatabase& database, TSteppedProgressEvent progress, TLogEvent log)
      : manager_(*database.handle_) {
    if (progress) {
      manager_.OnSteppedProgress = [&database, progress](std::string_view step, uint16_t percent_done) {
        progress(database, std::string(step), percent_done);
      };
    }
    if (log) {
      manager_.OnLog = [&database, log](std::string_view log_message) { log(database, std::string(log_message)); };
    }
  }
  // The lambdas refer to the component, while the engine database can outlive it, for example when
  // its handle was handed in by AcquireHandle. They therefore must not stay behind after the
  // operation.
  ~ProgressForwarding() {
    manager_.OnSteppedProgress = nullptr;
    manager_.OnLog = nullptr;
  }
  // A copy would clear the callbacks on its own destruction while the operation was still running.
  ProgressForwarding(const ProgressForwarding&) = delete;
  ProgressForwarding& operator=(const ProgressForwarding&) = delete;

 private:
  TZODAVEDatabaseManager& manager_;  // Borrowed: the open database.
};

// --- Construction and destruction ---

TZODAVEDatabase::TZODAVEDatabase(rtl::Component* owner) : data::TCustomConnection({}, owner) {
  TZODAVESession* session = InitialSession(owner);
  // Without a session the database starts unbound and with an empty session name. CheckSessionName
  // can still bind it later, at the latest in DoConnect.
  if (session != nullptr) session_name_ = session->SessionName();
  JoinSession(session);
}

TZODAVEDatabase::~TZODAVEDatabase() {
  // Comes first so that code reached during the teardown can tell: CheckSessionName then just
  // leaves the session instead of looking one up and joining it.
  Destroying();
  try {
    Close();
  } catch (...) {
    // A database that goes away cannot report; an explicit Close does.
  }
  // Closing gave back every dataset's open flag; a dataset that still holds the database for another reason (a
  // provider transaction, a table reading its definitions) must not keep a reference to it.
  for (int i = DataSetCount() - 1; i >= 0; --i) {
    // The loop runs backwards because a dataset may unregister itself in this call, which would
    // shift the ones behind it.
    if (auto* bound = dynamic_cast<TZODAVEDBDataSet*>(GetDataSet(i)); bound != nullptr) bound->DatabaseDestroyed(*this);
  }
  JoinSession(nullptr);
}

// Changes the pointer and the session lists together but leaves session_name_ alone. The name can
// therefore differ from the bound session, for instance after SetSessionName stored a name that no
// session has yet.
void TZODAVEDatabase::JoinSession(TZODAVESession* session) {
  if (session == session_) return;
  if (session_ != nullptr) session_->RemoveDatabase(*this);
  session_ = session;
  if (session_ != nullptr) session_->AddDatabase(*this);
}

void TZODAVEDatabase::SessionDestroyed(TZODAVESession& session) {
  if (session_ != &session) return;
  // The handle is forgotten, not closed: the engine database belonged to the session that is
  // going, and closing it is the business of that session's deactivation.
  handle_ = nullptr;
  acquired_handle_ = false;
  ref_count_ = 0;
  session_ = nullptr;
  session_name_.clear();
  // The session's list is gone already: join the default session directly.
  if (TZODAVESession* fallback = GetDefaultSession(); fallback != nullptr && fallback != &session) {
    // A dying default session is ruled out by the test above, because its destructor resets the
    // default after this call. session_name_ stays empty, which is the name that stands for the
    // default session.
    session_ = fallback;
    session_->AddDatabase(*this);
  }
}

// --- Names ---

void TZODAVEDatabase::SetDatabaseName(std::string_view value) {
  std::string name = NormalizePathDelimiters(value);
  // During loading the session may not be known yet, so the name is stored unchecked.
  // CheckSessionName validates it afterwards, from Loaded or from DoConnect.
  if (IsLoading()) {
    database_name_ = std::move(name);
    return;
  }
  // Equal values return before CheckInactive, so writing back the current name is accepted even
  // while connected.
  if (name == database_name_) return;
  CheckInactive();
  if (!name.empty() && !temporary_ && IsDirectoryPath(name)) {
    data::DatabaseErrorFmt("Database name '%s' is not valid", {name});
  }
  // Runs before the assignment, so a name clash leaves the old name in place.
  ValidateName(name);
  database_name_ = std::move(name);
}

void TZODAVEDatabase::SetDirectory(std::string_view value) {
  if (IsLoading()) {
    directory_ = NormalizePathDelimiters(value);
    return;
  }
  std::string directory = NormalizeDirectory(value);
  if (directory == directory_) return;
  CheckInactive();
  directory_ = std::move(directory);
}

void TZODAVEDatabase::SetRemoteDatabase(std::string_view value) {
  std::string name = TrimPathDelimiters(NormalizePathDelimiters(value));
  if (IsLoading()) {
    remote_database_ = std::move(name);
    return;
  }
  if (name == remote_database_) return;
  CheckInactive();
  remote_database_ = std::move(name);
}

void TZODAVEDatabase::SetSessionName(std::string_view value) {
  if (IsLoading()) {
    session_name_ = value;
    return;
  }
  if (value == session_name_) return;
  CheckInactive();
  session_name_ = value;
  // Not required here: a name that no session has is kept, and the lookup is repeated, this time
  // as required, when the database connects.
  CheckSessionName(/*required=*/false);
}

// --- Settings ---

void TZODAVEDatabase::SetKeepConnection(bool value) {
  if (value == keep_connection_) return;
  keep_connection_ = value;
  if (!value && ref_count_ == 0) Close();
}

void TZODAVEDatabase::SetKeepTablesOpen(bool value) {
  CheckInactive();
  keep_tables_open_ = value;
}

// --- Checks ---

void TZODAVEDatabase::CheckConnected() const {
  if (handle_ == nullptr) data::DatabaseError("Cannot perform this operation on a closed database");
}

void TZODAVEDatabase::CheckInactive() const {
  if (handle_ != nullptr) data::DatabaseError("Cannot perform this operation on an open database");
}

void TZODAVEDatabase::CheckDatabaseName() const {
  if (database_name_.empty() && !temporary_) data::DatabaseError("Database name is missing");
}

void TZODAVEDatabase::ValidateName(std::string_view name) {
  if (name.empty() || session_ == nullptr) return;
  TZODAVEDatabase* other = session_->FindDatabase(name);
  if (other == nullptr || other == this) return;
  if (!other->Temporary() || other->RefCount() > 0) data::DatabaseErrorFmt("Database name '%s' already exists", {name});
  // Reached for a temporary database without users. Its destructor takes it off the session's
  // list, so the name is free when this returns.
  delete other;
}

void TZODAVEDatabase::CheckSessionName(bool required) {
  if (IsDestroying()) {
    JoinSession(nullptr);
    return;
  }
  TZODAVEEngineInstance* instance = GetEngineInstance();
  if (instance == nullptr) data::DatabaseError("The database engine is not initialised");
  TZODAVESession* session =
      required ? &instance->GetSessionByName(session_name_) : instance->FindSession(session_name_);
  if (session != nullptr && session != session_) JoinSession(session);
  // The join has already happened at this point. On a clash the database stays in the new session,
  // and its name is emptied so that it does not remain there as a duplicate.
  try {
    ValidateName(database_name_);
  } catch (...) {
    database_name_.clear();
    throw;
  }
  // Activation comes last, so a missing session or a rejected name raises before the session is
  // started.
  if (required && session_ != nullptr) session_->SetActive(true);
}

void TZODAVEDatabase::Loaded() {
  data::TCustomConnection::Loaded();
  // A database that the base call has connected was bound by DoConnect already.
  if (!Connected()) CheckSessionName(/*required=*/false);
}

// --- Connecting ---

void TZODAVEDatabase::DoConnect() {
  if (handle_ != nullptr) return;
  // The order matters: a database without a name raises here, before CheckSessionName gets to
  // activate a session for it. Further down, handle_ is assigned once OpenDatabase has returned,
  // so an error there leaves GetConnected false.
  CheckDatabaseName();
  CheckSessionName(/*required=*/true);
  TZODAVESessionManager& engine_session = session_->Handle();
  if (session_->SessionType() == stRemote) {
    handle_ = &engine_session.OpenDatabase(remote_database_, "", keep_tables_open_);
  } else {
    const std::string name = TrimPathDelimiters(database_name_);
    if (IsInMemoryDatabaseName(database_name_)) {
      // directory_ plays no part for the in-memory database; DoGetPath supplies the path, which is
      // empty unless that call fills it.
      std::string path;
      engine_session.DoGetPath(name, path);
      handle_ = &engine_session.OpenDatabase(name, path, keep_tables_open_);
    } else {
      handle_ = &engine_session.OpenDatabase(name, directory_, keep_tables_open_);
    }
  }
  acquired_handle_ = false;
}

void TZODAVEDatabase::DoDisconnect() {
  if (handle_ == nullptr) return;
  CloseDataSets();
  // The last dataset that let go of a database that keeps no connection has closed it already.
  if (handle_ == nullptr) return;
  // handle_ is emptied before the engine closes the database, so the component already counts as
  // disconnected if closing raises or calls back.
  TZODAVEDatabaseManager* manager = std::exchange(handle_, nullptr);
  ref_count_ = 0;
  if (acquired_handle_) {
    acquired_handle_ = false;
    return;
  }
  // Asks EngineSession and not Handle, because Handle would activate an inactive session just to
  // close something in it.
  if (session_ != nullptr && session_->EngineSession() != nullptr) session_->EngineSession()->CloseDatabase(*manager);
}

void TZODAVEDatabase::AcquireHandle(TZODAVEDatabaseManager& database_manager) {
  handle_ = &database_manager;
  acquired_handle_ = true;
  // The fields are written directly, since the setters would raise now that handle_ is set.
  database_name_ = database_manager.Name();
  directory_ = database_manager.Directory();
}

bool TZODAVEDatabase::InTransaction() const { return handle_ != nullptr && handle_->InTransaction(); }

void TZODAVEDatabase::CloseDataSets() {
  // Closing can make a dataset leave the list, so the walk goes from the end, where a removal does
  // not move the entries still to come.
  for (int i = DataSetCount() - 1; i >= 0; --i) {
    data::TDataSet* dataset = GetDataSet(i);
    if (auto* bound = dynamic_cast<TZODAVEDBDataSet*>(dataset); bound != nullptr) {
      bound->CloseForDatabase();
    } else if (dataset != nullptr) {
      dataset->Close();
    }
  }
}

// --- Transactions ---

void TZODAVEDatabase::StartTransaction(const rtl::StringList* Tables) {
  CheckConnected();
  if (handle_->InTransaction()) {
    data::DatabaseErrorFmt("Database '%s' already has an active transaction", {database_name_});
  }
  // The handler runs after the check and before the engine call, so an exception from it keeps the
  // transaction from starting.
  if (OnStartTransaction) OnStartTransaction(*this);
  handle_->StartTransaction(/*no_remote_call=*/false, Tables);
}

void TZODAVEDatabase::Commit(bool ForceFlush) {
  CheckConnected();
  if (!handle_->InTransaction()) data::DatabaseErrorFmt("Database '%s' has no active transaction", {database_name_});
  // An error raised here skips OnCommit. An error raised by the OnCommit handler, in contrast,
  // reaches the caller when the data is already committed.
  handle_->CommitTransaction(ForceFlush, /*release_locks=*/true, /*no_remote_call=*/false);
  if (OnCommit) OnCommit(*this);
}

void TZODAVEDatabase::Rollback() {
  CheckConnected();
  if (!handle_->InTransaction()) data::DatabaseErrorFmt("Database '%s' has no active transaction", {database_name_});
  handle_->RollbackTransaction(/*no_remote_call=*/false);
  if (OnRollback) OnRollback(*this);
}

// --- Backup and restore ---

bool TZODAVEDatabase::Backup(std::string_view BackupName, std::string_view BackupDescription, uint8_t Compression,
                             const rtl::StringList& BackupTables) {
  CheckConnected();
  // Lives until the return value has been computed, so the callbacks stay in place for the whole
  // engine call. The flags passed below test the same two events.
  ProgressForwarding forwarding(*this, OnBackupProgress, OnBackupLog);
  return handle_->Backup(BackupName, BackupDescription, Compression, BackupTables,
                         /*send_progress=*/static_cast<bool>(OnBackupProgress),
                         /*send_log=*/static_cast<bool>(OnBackupLog));
}

bool TZODAVEDatabase::BackupInfo(std::string_view BackupName, std::string& BackupDescription,
                                 rtl::TDateTime& BackupDateTime, rtl::StringList& BackupTables) {
  CheckConnected();
  return handle_->BackupInfo(BackupName, BackupDescription, BackupDateTime, BackupTables);
}

bool TZODAVEDatabase::Restore(std::string_view BackupName, const rtl::StringList& BackupTables) {
  CheckConnected();
  ProgressForwarding forwarding(*this, OnRestoreProgress, OnRestoreLog);
  return handle_->Restore(BackupName, BackupTables, /*send_progress=*/static_cast<bool>(OnRestoreProgress),
                          /*send_log=*/static_cast<bool>(OnRestoreLog));
}

}  // namespace orvelle::db
