// The session's requests: settings, in-memory tables, passwords, databases and server procedures.
//
//   40 REQUEST_SESSIONPARAMS     ForceBufferFlush (1), StrictChangeDetection (1), LockRetries (1), LockWait (2),
//                                LockProtocol (1), Progress (2)
//   41 REQUEST_DELALLMEMTABLES   the computer name (servers from 4.20; older ones get nothing)
//   80, 90, 100                  add / delete a password (its text), delete all (nothing)
//   60 REQUEST_OPENDATADIR       database name, keep shared tables open (1, servers from 4.17);
//                                reply: the database's handle (4), read-only (1); sent for the session's first open
//   70 REQUEST_CLOSEDATADIR      the database's handle (4); sent for the session's last close
#include <string>

#include "db/engine/database/database_manager.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_request.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/version_gates.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/os/system_info.h"

namespace orvelle::db {

void TZODAVERemoteClient::SetSessionParams() {
  TZODAVERemoteRequest request(*this, REQUEST_SESSIONPARAMS, /*check_connection=*/false);
  TZODAVEFrameWriter& params = request.Params();
  params.PackValue<uint8_t>(session_.ForceBufferFlush() ? 1 : 0);
  params.PackValue<uint8_t>(session_.StrictChangeDetection() ? 1 : 0);
  params.PackValue<uint8_t>(session_.LockRetries());
  params.PackValue<uint16_t>(session_.LockWait());
  params.PackValue<uint8_t>(session_.LockProtocol());
  params.PackValue<uint16_t>(session_.Progress());
  request.SendReceive();
  request.CheckForException();
}

void TZODAVERemoteClient::RemoveAllRemoteMemoryTables() {
  if (!GateOpen(TZODAVEVersionGate::kDeleteAllMemoryTables, remote_engine_version_)) return;
  TZODAVERemoteRequest request(*this, REQUEST_DELALLMEMTABLES);
  request.Params().PackString(ComputerName());
  request.SendReceive();
  request.CheckForException();
}

void TZODAVERemoteClient::AddPassword(std::string_view password) {
  TZODAVERemoteRequest request(*this, REQUEST_ADDPASSWORD);
  request.Params().PackString(password);
  request.SendReceive();
  request.CheckForException();
}

void TZODAVERemoteClient::DeletePassword(std::string_view password) {
  TZODAVERemoteRequest request(*this, REQUEST_DELPASSWORD);
  request.Params().PackString(password);
  request.SendReceive();
  request.CheckForException();
}

void TZODAVERemoteClient::DeleteAllPasswords() {
  TZODAVERemoteRequest request(*this, REQUEST_DELALLPASSWORDS);
  request.SendReceive();
  request.CheckForException();
}

TZODAVEDatabaseManager& TZODAVERemoteClient::OpenDatabase(std::string_view database_name,
                                                          bool keep_shared_tables_open) {
  // A database the session has open already is shared without a request: the server's handle stays open until
  // the session's last close, which alone is sent.
  TZODAVEDatabaseManager& manager =
      session_.OpenDatabase(database_name, "", keep_shared_tables_open, /*no_remote_call=*/true);
  if (manager.UseCount() > 1) return manager;
  try {
    TZODAVERemoteRequest request(*this, REQUEST_OPENDATADIR);
    request.Params().PackString(database_name);
    if (GateOpen(TZODAVEVersionGate::kKeepSharedTablesOpen, remote_engine_version_)) {
      request.Params().PackValue<uint8_t>(keep_shared_tables_open ? 1 : 0);
    }
    request.SendReceive();
    request.CheckForException();
    manager.SetRemoteID(request.Reply().UnpackValue<int32_t>());
    manager.SetReadOnly(request.Reply().UnpackValue<uint8_t>() != 0);
  } catch (...) {
    session_.CloseDatabase(manager, /*no_remote_call=*/true);
    throw;
  }
  return manager;
}

void TZODAVERemoteClient::CloseDatabase(TZODAVEDatabaseManager& manager) noexcept {
  try {
    TZODAVERemoteRequest request(*this, REQUEST_CLOSEDATADIR);
    request.Params().PackValue<int32_t>(manager.RemoteID());
    request.SendReceive();
    request.CheckForException();
  } catch (...) {
    // Closing a remote database never fails.
  }
}

}  // namespace orvelle::db
