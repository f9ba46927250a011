// The database requests; every one starts with the database's handle on the server (4 bytes).
//
//   50  REQUEST_GETTABLENAMES  -                                          count (4), names
//   450 REQUEST_TABLEEXISTS    table name                                 exists (1)
//   110 REQUEST_STARTTRANS     count (4, 0 for all tables) and names (servers from 4.06; older: nothing)
//   120 REQUEST_COMMITTRANS    release locks (1), force flush (1)
//   130 REQUEST_ROLLBACKTRANS  -
//   131 REQUEST_BACKUP         name, description, compression (1), count (4), names, send progress (1),
//                              send log (1)                               result (1)
//   132 REQUEST_BACKUPINFO     name                                       result (1), description, time (8),
//                                                                         count (4), names
//   133 REQUEST_RESTORE        name, count (4), names, send progress (1), send log (1)        result (1)
// Callbacks while they run: 4 stepped progress (step text, percent (2)) and 5 log (text); neither is answered.
#include "db/engine/remote/remote_database_requests.h"

#include <string>

#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_request.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/version_gates.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

namespace {

// The numbers must match what the server sends as callback type. Types 0 and 7 can't be served
// here, because ReceiveWithCallbacks handles both itself before it asks this server.
constexpr uint16_t kSteppedProgressCallback = 4;
constexpr uint16_t kLogCallback = 5;

// Serves the database's callbacks of an exchange.
TZODAVECallbackServer DatabaseCallbacks(TZODAVEDatabaseManager& database) {
  // The lambda holds the database by reference, so it may live only as long as the SendReceive
  // call it is passed to. The answer is left untouched in both branches, so no
  // REQUEST_CALLBACKRESPONSE goes out and the loop goes straight on to the next reply.
  return [&database](uint16_t type, TZODAVEFrameReader& params, TZODAVECallbackAnswer&) {
    std::string text;
    if (type == kSteppedProgressCallback) {
      // The text has to be unpacked before the percent: the reader moves forward through the body,
      // so the order of the calls is the layout.
      params.UnpackString(text);
      const uint16_t percent = params.UnpackValue<uint16_t>();
      // A handler that sends another request through the same client gets past the re-entrant lock
      // and replaces the outer request's frame. If the connection is then lost, the outer request
      // is not resent but fails with 11276.
      database.DoSteppedProgress(text, percent);
      return true;
    }
    if (type == kLogCallback) {
      params.UnpackString(text);
      database.DoLog(text);
      return true;
    }
    // False makes ReceiveWithCallbacks raise ZODAVE_REMOTECALLBACKERR, so a callback type unknown
    // to both sides ends the request instead of being skipped.
    return false;
  };
}

// Writes the count first, then the names in list order; an empty list is just a count of 0.
void RemoteDatabaseRequestsPackList(TZODAVEFrameWriter& params, const rtl::StringList& list) {
  params.PackValue<int32_t>(list.Count());
  for (int32_t i = 0; i < list.Count(); ++i) params.PackString(list[i]);
}

// Appends to the list without clearing it, so names the caller left there stay in front of the
// ones read.
void RemoteDatabaseRequestsReadList(TZODAVEEngineManager& engine, TZODAVEFrameReader& reply, rtl::StringList& list) {
  const int32_t count = reply.UnpackValue<int32_t>();
  // The count comes off the wire, so it is checked before the loop trusts it. The bound allows at
  // least 4 bytes for each name: with 40 bytes left, 10 names pass and 11 raise ZODAVE_UNCOMPRESS,
  // as a negative count does.
  if (count < 0 || count > reply.Remaining() / 4) engine.TZODAVEEngineManager::RaiseError(ZODAVE_UNCOMPRESS);
  for (int32_t i = 0; i < count; ++i) {
    std::string name;
    reply.UnpackString(name);
    list.Add(name);
  }
}

}  // namespace

// The cast yields null when the session's database calls are another implementation, and a missing
// session is treated the same way. The return relies on RaiseError not coming back, since requests
// would be null there.
TZODAVERemoteClient& RemoteClientOf(TZODAVEDatabaseManager& database) {
  TZODAVESessionManager* session = database.SessionManager();
  auto* requests =
      session != nullptr ? dynamic_cast<TZODAVERemoteDatabaseRequests*>(&session->RemoteDatabaseCalls()) : nullptr;
  if (requests == nullptr) {
    database.Engine().TZODAVEEngineManager::RaiseError(ZODAVE_REMOTECONNECT,
                                                       {.database_name = database.ProperDatabaseName()});
  }
  return requests->Client();
}

// The request object holds the client's request lock until it goes out of scope, so the reply is
// read before another thread can start an exchange that overwrites it.
void TZODAVERemoteDatabaseRequests::ListTableNames(TZODAVEDatabaseManager& database, rtl::StringList& names) {
  TZODAVERemoteRequest request(client_, REQUEST_GETTABLENAMES);
  request.Params().PackValue<int32_t>(database.RemoteID());
  request.SendReceive(DatabaseCallbacks(database));
  // This has to precede the first read of the reply: an error reply carries the error's texts in
  // place of the result, and they would be unpacked as a count and names.
  request.CheckForException();
  RemoteDatabaseRequestsReadList(client_.Session().EngineManager(), request.Reply(), names);
}

bool TZODAVERemoteDatabaseRequests::TableExists(TZODAVEDatabaseManager& database, std::string_view table_name) {
  TZODAVERemoteRequest request(client_, REQUEST_TABLEEXISTS);
  request.Params().PackValue<int32_t>(database.RemoteID());
  request.Params().PackString(table_name);
  request.SendReceive(DatabaseCallbacks(database));
  request.CheckForException();
  return request.Reply().UnpackValue<uint8_t>() != 0;
}

void TZODAVERemoteDatabaseRequests::StartTransaction(TZODAVEDatabaseManager& database,
                                                     const rtl::StringList* tables) {
  TZODAVERemoteRequest request(client_, REQUEST_STARTTRANS);
  request.Params().PackValue<int32_t>(database.RemoteID());
  // The version is the one the server gave at connect. For a server below the gate the message
  // ends after the handle, and a table list from the caller is dropped without an error.
  if (GateOpen(TZODAVEVersionGate::kTransactionTables, client_.RemoteEngineVersion())) {
    if (tables == nullptr) {
      // A null list goes out as count 0, the same bytes an empty list gives; two names would give
      // count 2 and then the names.
      request.Params().PackValue<int32_t>(0);
    } else {
      RemoteDatabaseRequestsPackList(request.Params(), *tables);
    }
  }
  request.SendReceive(DatabaseCallbacks(database));
  request.CheckForException();
}

void TZODAVERemoteDatabaseRequests::CommitTransaction(TZODAVEDatabaseManager& database, bool force_flush,
                                                      bool release_locks) {
  TZODAVERemoteRequest request(client_, REQUEST_COMMITTRANS);
  request.Params().PackValue<int32_t>(database.RemoteID());
  // The wire order is the reverse of the parameter order: release_locks goes first, then
  // force_flush. Both are single bytes, so swapping them would still send a well-formed message
  // with the wrong meaning.
  request.Params().PackValue<uint8_t>(release_locks ? 1 : 0);
  request.Params().PackValue<uint8_t>(force_flush ? 1 : 0);
  request.SendReceive(DatabaseCallbacks(database));
  request.CheckForException();
}

void TZODAVERemoteDatabaseRequests::RollbackTransaction(TZODAVEDatabaseManager& database) {
  TZODAVERemoteRequest request(client_, REQUEST_ROLLBACKTRANS);
  request.Params().PackValue<int32_t>(database.RemoteID());
  request.SendReceive(DatabaseCallbacks(database));
  request.CheckForException();
}

// Failure has two forms: a server error is raised by CheckForException, while false is the result
// byte of a reply that carried no error.
bool TZODAVERemoteDatabaseRequests::Backup(TZODAVEDatabaseManager& database, std::string_view backup_name,
                                           std::string_view backup_description, uint8_t compression,
                                           const rtl::StringList& tables, bool send_progress, bool send_log) {
  TZODAVERemoteRequest request(client_, REQUEST_BACKUP);
  TZODAVEFrameWriter& params = request.Params();
  params.PackValue<int32_t>(database.RemoteID());
  params.PackString(backup_name);
  params.PackString(backup_description);
  params.PackValue<uint8_t>(compression);
  RemoteDatabaseRequestsPackList(params, tables);
  // These flags ask the server for callbacks 4 and 5, which arrive while SendReceive waits and run
  // the database's handlers on the calling thread, under the request lock.
  params.PackValue<uint8_t>(send_progress ? 1 : 0);
  params.PackValue<uint8_t>(send_log ? 1 : 0);
  request.SendReceive(DatabaseCallbacks(database));
  request.CheckForException();
  return request.Reply().UnpackValue<uint8_t>() != 0;
}

// The description, time and table names are read whatever the result byte says, so the reply must
// hold all of them even when result is false. The names are appended to tables.
TZODAVERemoteBackupInfo TZODAVERemoteDatabaseRequests::BackupInfo(TZODAVEDatabaseManager& database,
                                                                  std::string_view backup_name,
                                                                  rtl::StringList& tables) {
  TZODAVERemoteRequest request(client_, REQUEST_BACKUPINFO);
  request.Params().PackValue<int32_t>(database.RemoteID());
  request.Params().PackString(backup_name);
  request.SendReceive(DatabaseCallbacks(database));
  request.CheckForException();
  TZODAVEFrameReader& reply = request.Reply();
  TZODAVERemoteBackupInfo info;
  info.result = reply.UnpackValue<uint8_t>() != 0;
  reply.UnpackString(info.description);
  info.backup_time = reply.UnpackDouble();
  RemoteDatabaseRequestsReadList(client_.Session().EngineManager(), reply, tables);
  return info;
}

// Takes the same path as Backup, but its message has no description or compression byte between
// the name and the table list.
bool TZODAVERemoteDatabaseRequests::Restore(TZODAVEDatabaseManager& database, std::string_view backup_name,
                                            const rtl::StringList& tables, bool send_progress, bool send_log) {
  TZODAVERemoteRequest request(client_, REQUEST_RESTORE);
  TZODAVEFrameWriter& params = request.Params();
  params.PackValue<int32_t>(database.RemoteID());
  params.PackString(backup_name);
  RemoteDatabaseRequestsPackList(params, tables);
  params.PackValue<uint8_t>(send_progress ? 1 : 0);
  params.PackValue<uint8_t>(send_log ? 1 : 0);
  request.SendReceive(DatabaseCallbacks(database));
  request.CheckForException();
  return request.Reply().UnpackValue<uint8_t>() != 0;
}

}  // namespace orvelle::db
