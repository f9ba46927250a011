// The database requests of the main port (the table in database_requests.h).
#include "db/server/requests/database_requests.h"

#include <string>

#include "db/engine/database/database_manager.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/version_gates.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/os/path_routines.h"
#include "db/server/dispatch/server_thread.h"
#include "db/server/requests/request_lookups.h"
#include "db/server/sessions/server_session.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// Binds the database's stepped-progress and log events to the session's callbacks, each only when the client asked
// for it, for the life of a backup or restore; puts the database's own handlers back afterwards.
class BackupEventBinding {
 public:
  // The initialisers save the current handlers before the body overwrites them. An event the
  // client did not ask for gets an empty handler, so the database's own handler does not run
  // during the operation either. The database is held by reference and must outlive this object.
  BackupEventBinding(TZODAVEDatabaseManager& database, const TZODAVEDatabaseEventHandlers& handlers,
                     bool send_progress, bool send_log)
      : database_(database),
        stepped_progress_(database.OnSteppedProgress),
        log_(database.OnLog) {
    database.OnSteppedProgress = send_progress ? handlers.stepped_progress : TZODAVESteppedProgressEvent{};
    database.OnLog = send_log ? handlers.log : TZODAVELogEvent{};
  }
  // Runs on an exception too, so a failed backup or restore does not leave the session's callbacks
  // on the database.
  ~BackupEventBinding() {
    database_.OnSteppedProgress = std::move(stepped_progress_);
    database_.OnLog = std::move(log_);
  }
  // A copy would put the saved handlers back a second time, whenever its own life ended.
  BackupEventBinding(const BackupEventBinding&) = delete;
  BackupEventBinding& operator=(const BackupEventBinding&) = delete;

 private:
  TZODAVEDatabaseManager& database_;
  TZODAVESteppedProgressEvent stepped_progress_;
  TZODAVELogEvent log_;
};

}  // namespace

// Must stay in step with DatabaseRequest, which serves the procedure and open requests ahead of
// its switch and the rest inside it. A code listed here without a branch there ends in the
// invalid-request reply.
bool IsDatabaseRequest(uint16_t code) {
  switch (code) {
    case REQUEST_GETTABLENAMES:
    case REQUEST_OPENDATADIR:
    case REQUEST_CLOSEDATADIR:
    case REQUEST_STARTTRANS:
    case REQUEST_COMMITTRANS:
    case REQUEST_ROLLBACKTRANS:
    case REQUEST_BACKUP:
    case REQUEST_BACKUPINFO:
    case REQUEST_RESTORE:
    case REQUEST_TABLEEXISTS:
    case REQUEST_PROCEDURE:
      return true;
    default:
      return false;
  }
}

// Parameters are unpacked strictly in the order the client packed them, since each read moves the
// reader on. In the requests served here, the reply is begun only once the engine's work has
// returned, so an exception from that work leaves no half-written reply.
void TZODAVEServerThread::DatabaseRequest(uint16_t request_code, TZODAVEServerSession& session) {
  TZODAVESessionManager& engine_session = session.SessionManager();
  TZODAVEEngineManager& engine = engine_session.EngineManager();
  ReplyHeader().ResultCode = 0;
  // This request and the open request branch off before the handle is read below, because their
  // first parameter is a name.
  if (request_code == REQUEST_PROCEDURE) return ProcedureRequest(session);
  if (request_code == REQUEST_OPENDATADIR) {
    std::string name;
    UnpackString(name);
    bool keep_shared_tables_open = false;
    // An older client does not send this byte, so it is read only when the gate is open; otherwise
    // the flag stays false.
    if (GateOpen(TZODAVEVersionGate::kKeepSharedTablesOpen, ClientVersion())) {
      keep_shared_tables_open = UnpackValue<uint8_t>() != 0;
    }
    // The session's own in-memory folder, or the configured folder the user may read (11294 otherwise).
    std::string path;
    session.GetPath(name, path);
    // Spaces around the name and its case are ignored here, and the result turns off compare_names
    // for the in-memory database.
    const bool memory = rtl::SameText(rtl::Trim(name), kInMemoryDatabaseName);
    TZODAVEDatabaseManager& database = engine_session.OpenDatabase(name, path, keep_shared_tables_open,
                                                                   /*no_remote_call=*/false,
                                                                   /*compare_names=*/!memory);
    try {
      // The rights are stored on the database itself, where the cursor requests later read them to
      // decide whether a table is sent as read-only.
      database.SetServerRights(static_cast<int32_t>(session.GetRights(name)));
      session.InstallDatabaseEventHandlers();
      BeginPack();
      PackValue<int32_t>(database.Handle());
      PackValue<uint8_t>(database.ReadOnly() ? 1 : 0);
      return EndPack();
    } catch (...) {
      // The client has not received the handle and could not close the database itself, so the use
      // just taken is given back here.
      engine_session.CloseDatabase(database);
      throw;
    }
  }

  // Every request from here on starts with the database handle, so the cases below begin at their
  // second parameter.
  TZODAVEDatabaseManager& database = RequestDatabase(session, UnpackValue<int32_t>());
  switch (request_code) {
    case REQUEST_GETTABLENAMES: {
      rtl::StringList names;
      database.ListTableNames(names, /*partial_directory=*/false);
      BeginPack();
      PackValue<int32_t>(names.Count());
      for (int32_t i = 0; i < names.Count(); ++i) PackString(names[i]);
      return EndPack();
    }
    // The use count is tested before the close lowers it. With two uses, the first close leaves
    // the session's cursors and statements alone; the second finds a count of 1 and makes the
    // session forget them before they are freed.
    case REQUEST_CLOSEDATADIR:
      // The last close frees the database's cursors and statements: the session's tables must not keep them.
      if (database.UseCount() == 1) session.ForgetDatabaseObjects(database);
      engine_session.CloseDatabase(database);
      break;
    case REQUEST_TABLEEXISTS: {
      std::string table_name;
      UnpackString(table_name);
      const bool exists = database.TableExists(table_name, /*open_only=*/false, /*is_temporary=*/false);
      BeginPack();
      PackValue<uint8_t>(exists ? 1 : 0);
      return EndPack();
    }
    case REQUEST_STARTTRANS: {
      rtl::StringList tables;
      if (GateOpen(TZODAVEVersionGate::kTransactionTables, ClientVersion())) {
        UnpackNameList(RequestReader(), engine, tables);
      }
      // An older client and a newer one that sends a count of 0 both end up here with an empty
      // list, and both pass a null pointer rather than an empty list.
      database.StartTransaction(/*no_remote_call=*/false, tables.Count() > 0 ? &tables : nullptr);
      break;
    }
    case REQUEST_COMMITTRANS: {
      // The request carries ReleaseLocks first, while CommitTransaction takes force_flush first.
      // Both are bools, so a swap would compile without complaint.
      const bool release_locks = UnpackValue<uint8_t>() != 0;
      const bool force_flush = UnpackValue<uint8_t>() != 0;
      // ReleaseLocks 0 is an intermediate commit: the client keeps its transaction, so the server keeps its own.
      database.CommitTransaction(force_flush, release_locks, /*no_remote_call=*/false);
      break;
    }
    case REQUEST_ROLLBACKTRANS:
      database.RollbackTransaction(/*no_remote_call=*/false);
      break;
    case REQUEST_BACKUP: {
      std::string backup_name, description;
      UnpackString(backup_name);
      UnpackString(description);
      const auto compression = UnpackValue<uint8_t>();
      rtl::StringList tables;
      UnpackNameList(RequestReader(), engine, tables);
      const bool send_progress = UnpackValue<uint8_t>() != 0;
      const bool send_log = UnpackValue<uint8_t>() != 0;
      // Checked after the parameters are read but before the handlers are bound or the backup
      // starts, so a refusal changes nothing on the database.
      session.CheckRight(database, kRightBackup);
      bool success = false;
      {
        // The inner block ends the binding before the reply is begun, so the database has its own
        // handlers back by then.
        BackupEventBinding binding(database, session.DatabaseEventHandlers(), send_progress, send_log);
        // The client's two flags act through the binding alone; Backup itself is given false for
        // both.
        success = database.Backup(backup_name, description, compression, tables, /*send_progress=*/false,
                                  /*send_log=*/false);
      }
      BeginPack();
      PackValue<uint8_t>(success ? 1 : 0);
      return EndPack();
    }
    case REQUEST_BACKUPINFO: {
      std::string backup_name;
      UnpackString(backup_name);
      session.CheckRight(database, kRightRestore);
      std::string description;
      double backup_time = 0;
      rtl::StringList tables;
      const bool success = database.BackupInfo(backup_name, description, backup_time, tables);
      // The reply has the same shape on success and failure, so the client can read all its items
      // whatever the first byte says.
      BeginPack();
      PackValue<uint8_t>(success ? 1 : 0);
      PackString(description);
      PackDouble(backup_time);
      PackValue<int32_t>(tables.Count());
      for (int32_t i = 0; i < tables.Count(); ++i) PackString(tables[i]);
      return EndPack();
    }
    case REQUEST_RESTORE: {
      std::string backup_name;
      UnpackString(backup_name);
      rtl::StringList tables;
      UnpackNameList(RequestReader(), engine, tables);
      const bool send_progress = UnpackValue<uint8_t>() != 0;
      const bool send_log = UnpackValue<uint8_t>() != 0;
      // Restoring has a right of its own; holding the backup right is not enough.
      session.CheckRight(database, kRightRestore);
      bool success = false;
      {
        // Works as in the backup case: bound for the length of the call, with the client's flags
        // choosing the handlers.
        BackupEventBinding binding(database, session.DatabaseEventHandlers(), send_progress, send_log);
        success = database.Restore(backup_name, tables, /*send_progress=*/false, /*send_log=*/false);
      }
      BeginPack();
      PackValue<uint8_t>(success ? 1 : 0);
      return EndPack();
    }
    // Returns rather than breaks, so the empty success reply below is not sent as well.
    default:
      return SendInvalidRequest();
  }
  // Close, start, commit and rollback end here. They have nothing to report, and the empty reply
  // with result code 0 tells the client that the call returned without an exception.
  BeginPack();
  EndPack();
}

}  // namespace orvelle::db
