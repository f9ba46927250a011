// TZODAVEServerDelegations: the database server's administration and events as the engine root offers them. The
// engine manager derives from it, so the operations are the engine manager's.
//
// Server manager. On a server engine Initialize creates the server manager through the factory that the database
// server installs (SetServerManagerFactory) when there is none yet; Reset frees it. Without a factory a server
// engine has no server manager.
//
// Administration (users, databases, procedures, scheduled events, settings, listeners, status, sessions). On an
// engine that is not a server, or that has no server manager, list operations only empty their lists, counts and
// times are 0, Boolean operations False, and the rest do nothing. On a server engine they forward to the server
// manager or its configuration (server_manager.h) and turn a False result of the configuration into an engine error
// raised through the engine manager (so it is recorded as the last error): the remote name is the server manager's
// Name, the object's name goes into its context field (user, database, procedure or event name). Codes:
//   users       11290 empty name on Add; 11291 no such user; 11292 user exists
//   databases   11293 empty name, "Memory" or "Remote_Query" (any case) on Add, or a data folder that cannot be
//               made; 11294 no such database; 11295 database exists; 11296 blank user pattern on Add (before
//               the database is looked up); 11297 user not authorized; 11298 already
//   procedures  11299 empty name on Add; 11300 no such procedure; 11301 exists; 11302 blank user pattern on Add
//               (before the procedure is looked up); 11303 user not authorized; 11304 already authorized
//   events      11305 empty name on Add; 11306 no such event; 11307 exists
// ModifyServerConfig stores a ConnectTimeout below 60 as 60 and restarts the dead-session timer with
// DeadSessionInterval seconds.
//
// Server events (ServerStart ... ServerScheduledEvent): each does nothing on an engine that is not a server or while
// its event is unassigned. ServerProcedure sets the session's inside-engine flag around its handler.
//
// Thread safety: install the factory and assign the events while the engine is configured. The delegations take no
// lock of their own (the configuration guards itself); the server's events run on the server's worker threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "db/engine/events/engine_session.h"
#include "db/engine/events/log_record.h"
#include "db/engine/events/server_manager.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/expr/engine_params.h"
#include "platform/rtl/object.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

class TZODAVEEngineManager;
struct TZODAVEServerSettings;

// Makes the server manager of a server engine from the settings handed to Initialize.
using TZODAVEServerManagerFactory =
    std::function<std::unique_ptr<IZODAVEServerManager>(const TZODAVEServerSettings& settings)>;

using TZODAVEServerNotifyEvent = std::function<void()>;
using TZODAVEServerLogEventEvent = std::function<void(const TZODAVELogRecord& LogRecord)>;
using TZODAVEServerLogCountEvent = std::function<void(int32_t& LogCount)>;
using TZODAVEServerLogRecordEvent = std::function<void(int32_t Number, TZODAVELogRecord& LogRecord)>;
// Sets UserData: the connection's own object, owned by the server session from then on.
using TZODAVEServerConnectEvent =
    std::function<void(bool IsEncrypted, std::string_view ConnectAddress, std::unique_ptr<rtl::Object>& UserData)>;
using TZODAVEServerReconnectEvent =
    std::function<void(bool IsEncrypted, std::string_view ConnectAddress, rtl::Object* UserData)>;
using TZODAVEServerLoginEvent = std::function<void(std::string_view UserName, rtl::Object* UserData)>;
// May free the connection's object (reset UserData).
using TZODAVEServerLogoutEvent = std::function<void(std::unique_ptr<rtl::Object>& UserData)>;
using TZODAVEServerDisconnectEvent = std::function<void(rtl::Object* UserData, std::string_view LastConnectAddress)>;
using TZODAVEServerScheduledEventEvent = std::function<void(std::string_view EventName, bool& Completed)>;
// Runs a server procedure: its parameters in the engine parameter format, its results into OutParams (empty on
// entry).
using TZODAVEServerProcedureEvent =
    std::function<void(TZODAVEEngineSession* SessionManager, std::string_view ProcedureName,
                       const TZODAVEParamSet& InParams, TZODAVEParamSet& OutParams)>;

class TZODAVEServerDelegations {
 public:
  // REQUIRES: `engine` is the engine manager that derives from this object (it raises the errors).
  explicit TZODAVEServerDelegations(TZODAVEEngineManager& engine) : engine_(engine) {}
  TZODAVEServerDelegations(const TZODAVEServerDelegations&) = delete;
  TZODAVEServerDelegations& operator=(const TZODAVEServerDelegations&) = delete;
  ~TZODAVEServerDelegations();

  // --- The server manager ---
  void SetServerManagerFactory(TZODAVEServerManagerFactory factory) { server_factory_ = std::move(factory); }
  // Makes the server manager when there is none and a factory is installed (Initialize on a server engine).
  void CreateServerManager(const TZODAVEServerSettings& settings);
  // Frees the server manager (Reset).
  void FreeServerManager() noexcept { server_.reset(); }
  // The server manager, or null.
  IZODAVEServerManager* ServerManager() const { return server_.get(); }

  // --- Users ---
  void GetServerUserNames(rtl::StringList& list);
  void GetServerUser(std::string_view user_name, TZODAVEServerUser& user);
  void AddServerUser(std::string_view user_name, const TZODAVEServerUser& user);
  void ModifyServerUser(std::string_view user_name, const TZODAVEServerUser& user);
  void ModifyServerUserPassword(std::string_view user_name, std::string_view user_password);
  void DeleteServerUser(std::string_view user_name);

  // --- Databases ---
  void GetServerDatabaseNames(rtl::StringList& list);
  void GetServerDatabase(std::string_view database_name, TZODAVEServerDatabase& database);
  void AddServerDatabase(std::string_view database_name, const TZODAVEServerDatabase& database);
  void ModifyServerDatabase(std::string_view database_name, const TZODAVEServerDatabase& database);
  void DeleteServerDatabase(std::string_view database_name);
  void GetServerDatabaseUserNames(std::string_view database_name, rtl::StringList& list);
  void GetServerDatabaseUser(std::string_view database_name, std::string_view authorized_user, uint32_t& user_rights);
  void AddServerDatabaseUser(std::string_view database_name, std::string_view authorized_user,
                             uint32_t rights_to_assign);
  void ModifyServerDatabaseUser(std::string_view database_name, std::string_view authorized_user,
                                uint32_t rights_to_assign);
  void DeleteServerDatabaseUser(std::string_view database_name, std::string_view authorized_user);

  // --- Procedures ---
  void GetServerProcedureNames(rtl::StringList& list);
  void GetServerProcedure(std::string_view procedure_name, std::string& procedure_description);
  void AddServerProcedure(std::string_view procedure_name, std::string_view procedure_description);
  void ModifyServerProcedure(std::string_view procedure_name, std::string_view procedure_description);
  void DeleteServerProcedure(std::string_view procedure_name);
  void GetServerProcedureUserNames(std::string_view procedure_name, rtl::StringList& list);
  void GetServerProcedureUser(std::string_view procedure_name, std::string_view authorized_user,
                              uint32_t& user_rights);
  void AddServerProcedureUser(std::string_view procedure_name, std::string_view authorized_user,
                              uint32_t rights_to_assign);
  void ModifyServerProcedureUser(std::string_view procedure_name, std::string_view authorized_user,
                                 uint32_t rights_to_assign);
  void DeleteServerProcedureUser(std::string_view procedure_name, std::string_view authorized_user);

  // --- Scheduled events ---
  void GetServerEventNames(rtl::StringList& list);
  // Everything but EventInProgress, which is left as it was.
  void GetServerEvent(std::string_view event_name, TZODAVEServerEvent& event);
  void AddServerEvent(std::string_view event_name, const TZODAVEServerEvent& event);
  void ModifyServerEvent(std::string_view event_name, const TZODAVEServerEvent& event);
  void DeleteServerEvent(std::string_view event_name);

  // --- Settings ---
  // Not a server: both lists emptied, `config` unchanged.
  void GetServerConfig(TZODAVEServerConfig& config, rtl::StringList& authorized_addresses,
                       rtl::StringList& blocked_addresses);
  void ModifyServerConfig(const TZODAVEServerConfig& config, const rtl::StringList& authorized_addresses,
                          const rtl::StringList& blocked_addresses);

  // --- Listeners, status and sessions ---
  void StartAdminServer();
  void StopAdminServer();
  void StartMainServer();
  void StopMainServer();
  double GetServerUTCDateTime();
  int64_t GetServerUpTime();
  double GetServerMemoryUsage();
  int32_t GetServerSessionCount();
  int32_t GetServerConnectedSessionCount();
  bool GetServerSessionInfo(int32_t session_num, TZODAVEServerSessionInfo& info);
  bool DisconnectServerSession(int32_t session_id);
  bool RemoveServerSession(int32_t session_id);

  // --- Server events ---
  void ServerStart();
  // Only while a server manager exists.
  void ServerStop();
  void LogServerEvent(const TZODAVELogRecord& log_record);
  // What OnServerLogCount sets, starting from 0.
  int32_t GetServerLogCount();
  // A record default-filled first, then filled by OnServerLogRecord.
  TZODAVELogRecord GetServerLogRecord(int32_t number);
  // The object OnServerConnect sets; null otherwise.
  std::unique_ptr<rtl::Object> ServerConnect(bool is_encrypted, std::string_view connect_address);
  void ServerReconnect(bool is_encrypted, std::string_view connect_address, rtl::Object* user_data);
  void ServerLogin(std::string_view user_name, rtl::Object* user_data);
  void ServerLogout(std::unique_ptr<rtl::Object>& user_data);
  void ServerDisconnect(rtl::Object* user_data, std::string_view last_connect_address);
  void ServerScheduledEvent(std::string_view event_name, bool& completed);
  // Empties out_params; then, on a server engine with OnServerProcedure assigned, runs it with the session's
  // inside-engine flag set. An exception of the handler travels on.
  void ServerProcedure(TZODAVEEngineSession* session, std::string_view procedure_name,
                       const TZODAVEParamSet& in_params, TZODAVEParamSet& out_params);

  TZODAVEServerNotifyEvent OnServerStart;
  TZODAVEServerNotifyEvent OnServerStop;
  TZODAVEServerLogEventEvent OnServerLogEvent;
  TZODAVEServerLogCountEvent OnServerLogCount;
  TZODAVEServerLogRecordEvent OnServerLogRecord;
  TZODAVEServerConnectEvent OnServerConnect;
  TZODAVEServerReconnectEvent OnServerReconnect;
  TZODAVEServerLoginEvent OnServerLogin;
  TZODAVEServerLogoutEvent OnServerLogout;
  TZODAVEServerDisconnectEvent OnServerDisconnect;
  TZODAVEServerScheduledEventEvent OnServerScheduledEvent;
  TZODAVEServerProcedureEvent OnServerProcedure;

 private:
  // The server manager when this engine is a server and has one; null otherwise.
  IZODAVEServerManager* Server() const;
  // The configuration of Server(). REQUIRES: Server() is not null.
  IZODAVEServerConfiguration& Config() const { return server_->Configuration(); }
  // Raise 11294 / 11300 unless the database / procedure is configured. REQUIRES: Server() is not null.
  void RequireDatabase(std::string_view database_name) const;
  void RequireProcedure(std::string_view procedure_name) const;
  // Raises `code` through the engine manager with `context` and the server's name as remote name.
  [[noreturn]] void RaiseServerError(uint16_t code, TZODAVEErrorContext context) const;

  TZODAVEEngineManager& engine_;                 // The engine manager this object is part of.
  TZODAVEServerManagerFactory server_factory_;   // Installed by the database server; empty: none.
  std::unique_ptr<IZODAVEServerManager> server_; // The server manager of a server engine (owned).
};

}  // namespace orvelle::db
