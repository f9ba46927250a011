// TZODAVESessionRemoteCalls: what a remote session sends to its database server. The remote client implements it
// and hands it to the session (TZODAVESessionManager::SetRemoteCalls); each remote branch of a session operation is
// one call here. A remote session without it raises 11280 (ZODAVE_REMOTECONNECT) from every operation that must
// reach the server, and sends nothing where a call is optional (settings, closing a database).
//
// The connection's settings (host, address, port, user, password, ...) are the session's remote connection
// (TZODAVESessionManager::RemoteConnection), read by Connect and Login; the login asks the session's OnLogin
// (DoLogin) when it needs a user name and password.
//
// Thread safety: called by the thread that uses the session; the implementation serialises its exchanges with the
// session's request lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "db/lib/expr/engine_params.h"

namespace orvelle::db {

class TZODAVEDatabaseManager;
class TZODAVERemoteAdministration;
class TZODAVERemoteDatabaseCalls;
class TZODAVESessionManager;
class TZODAVESessionRemoteCalls;

// Makes the remote client of a remote session (installed on the engine manager by the remote client; the session
// owns what it returns).
using TZODAVERemoteClientFactory =
    std::function<std::unique_ptr<TZODAVESessionRemoteCalls>(TZODAVESessionManager& session)>;

class TZODAVESessionRemoteCalls {
 public:
  TZODAVESessionRemoteCalls() = default;
  TZODAVESessionRemoteCalls(const TZODAVESessionRemoteCalls&) = delete;
  TZODAVESessionRemoteCalls& operator=(const TZODAVESessionRemoteCalls&) = delete;
  virtual ~TZODAVESessionRemoteCalls() = default;

  // The connection is up; the login succeeded.
  virtual bool Connected() const = 0;
  virtual bool LoggedIn() const = 0;
  // Opens the connection to the server; logs in (asking the session's OnLogin when needed); logs out and closes the
  // connection. Connect and Login raise engine errors (a refused connection or login); Logout drops them.
  virtual void Connect() = 0;
  virtual void Login() = 0;
  virtual void Logout() noexcept = 0;
  // The server's administration through this connection (borrowed; lives as long as this object).
  virtual TZODAVERemoteAdministration& Administration() = 0;
  // Drops the session's in-memory tables on the server.
  virtual void RemoveAllRemoteMemoryTables() = 0;
  // Sends the session's settings (lock retries and wait, protocol, change detection, flushing, progress).
  virtual void SetSessionParams() = 0;
  // The server's password list of this session.
  virtual void AddPassword(std::string_view password) = 0;
  virtual void DeletePassword(std::string_view password) = 0;
  virtual void DeleteAllPasswords() = 0;
  // Opens the database on the server and returns the session's manager of it (registered, its use count raised,
  // its keep-tables-open flag set).
  virtual TZODAVEDatabaseManager& OpenDatabase(std::string_view database_name, bool keep_shared_tables_open) = 0;
  // Tells the server that the session closed the database; every error is dropped.
  virtual void CloseDatabase(TZODAVEDatabaseManager& manager) noexcept = 0;
  // Runs the server procedure of that name with `in_params` and fills `out_params` (empty on entry) with what the
  // server sent back; the session reads that set only through TZODAVEParamReader. Returns false when this client
  // cannot call procedures (the base); the session then raises 11280.
  virtual bool CallRemoteProcedure(std::string_view /*procedure_name*/, const TZODAVEParamSet& /*in_params*/,
                                   TZODAVEParamSet& /*out_params*/) {
    return false;
  }
  // The calls of the session's databases (remote_database_calls.h; borrowed, lives as long as this object); null
  // when this client has none, and a database then raises 11280.
  virtual TZODAVERemoteDatabaseCalls* DatabaseCalls() { return nullptr; }
  // What the server told at connect: its engine version as a currency integer (4.51 = 45100) and its build number;
  // 0 before the first connect.
  virtual int64_t RemoteEngineVersion() const { return 0; }
  virtual int32_t RemoteEngineBuildNumber() const { return 0; }
  // The session's Ping or PingInterval changed (TZODAVESessionManager::SetPing, SetPingInterval): start, stop or
  // re-arm pinging. Called by the thread that uses the session, never under the session's request lock.
  virtual void PingSettingsChanged() {}
};

}  // namespace orvelle::db
