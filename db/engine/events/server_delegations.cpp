// The database server's administration and events as the engine root offers them.
#include "db/engine/events/server_delegations.h"

#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

// The procedure and event codes, which have no constant names.
constexpr uint16_t kInvalidProcedure = 11299;
// Used for a failed read, change or removal of a procedure, and by RequireProcedure before a
// procedure's users are touched.
constexpr uint16_t kNoProcedure = 11300;
constexpr uint16_t kDuplicateProcedure = 11301;
constexpr uint16_t kInvalidProcedureUser = 11302;
// The procedure itself was found, but it has no entry for the given user.
constexpr uint16_t kNoProcedureUser = 11303;
constexpr uint16_t kDuplicateProcedureUser = 11304;
constexpr uint16_t kInvalidEvent = 11305;
constexpr uint16_t kNoEvent = 11306;
constexpr uint16_t kDuplicateEvent = 11307;

// A connect time-out below this is stored as this (seconds).
constexpr uint16_t kMinConnectTimeout = 60;

// Database names the engine keeps for itself.
bool IsReservedDatabaseName(std::string_view name) {
  // Consulted when a database is added; the other database calls simply look such a name up in the
  // configuration.
  return rtl::SameText(name, "Memory") || rtl::SameText(name, "Remote_Query");
}

// Makes the owned copy an error context keeps, so the error may outlive the caller's view.
// std::string does not convert from a string_view implicitly, hence the helper.
std::string Text(std::string_view value) { return std::string(value); }

}  // namespace

TZODAVEServerDelegations::~TZODAVEServerDelegations() = default;

// The first call with a factory creates the server; later calls keep it and ignore their settings.
// Without a factory server_ stays null. The engine's role is not tested here: a server created
// while IsServer() is false is held, but Server() hides it.
void TZODAVEServerDelegations::CreateServerManager(const TZODAVEServerSettings& settings) {
  if (server_ == nullptr && server_factory_) server_ = server_factory_(settings);
}

// The gate for the administration calls: null when the engine is not in the server role or no
// server has been created. They test it before using Config() and then return quietly, with no
// error raised. The pointer is borrowed; server_ keeps ownership.
IZODAVEServerManager* TZODAVEServerDelegations::Server() const {
  return engine_.IsServer() ? server_.get() : nullptr;
}

// Adds the server's name to the caller's context and raises through the engine, so that the error
// takes the same path as other engine errors. It dereferences server_, so call it after Server()
// has returned non-null. The context is taken by value because it is changed here.
void TZODAVEServerDelegations::RaiseServerError(uint16_t code, TZODAVEErrorContext context) const {
  context.remote_name = server_->Name();
  engine_.RaiseError(code, context);
  // RaiseError never returns; the compiler cannot tell through the virtual call.
  throw EZODAVEEngineError(code, context.message, context);
}

// Reads the entry into a throwaway object just to learn whether the database exists. The database
// user calls run this first because their own false result is reported as a user problem; without
// it, an unknown database would be reported as a missing or duplicate user.
void TZODAVEServerDelegations::RequireDatabase(std::string_view database_name) const {
  TZODAVEServerDatabase database;
  if (!Config().GetDatabase(database_name, database))
    RaiseServerError(ZODAVE_REMOTENODB, {.database_name = Text(database_name)});
}

// The counterpart of RequireDatabase for procedure users: an unknown procedure raises kNoProcedure
// before a false result can be taken for a missing or duplicate user. The description read is
// discarded.
void TZODAVEServerDelegations::RequireProcedure(std::string_view procedure_name) const {
  std::string description;
  if (!Config().GetProcedure(procedure_name, description))
    RaiseServerError(kNoProcedure, {.procedure_name = Text(procedure_name)});
}

// --- Users ---

void TZODAVEServerDelegations::GetServerUserNames(rtl::StringList& list) {
  // Cleared before the server test, so without a server the caller gets an empty list and not its
  // earlier contents.
  list.Clear();
  if (Server() != nullptr) Config().GetUserList(list);
}

void TZODAVEServerDelegations::GetServerUser(std::string_view user_name, TZODAVEServerUser& user) {
  // Without a server `user` keeps what the caller put in it, and no error tells the caller so.
  if (Server() == nullptr) return;
  if (!Config().GetUser(user_name, user)) RaiseServerError(ZODAVE_REMOTENOUSER, {.user_name = Text(user_name)});
}

void TZODAVEServerDelegations::AddServerUser(std::string_view user_name, const TZODAVEServerUser& user) {
  if (Server() == nullptr) return;
  // Tested before the configuration is asked, because a false from AddUser is reported as a
  // duplicate name. The context carries no user name, as there is none to show.
  if (user_name.empty()) RaiseServerError(ZODAVE_REMOTEINVUSER, {});
  if (!Config().AddUser(user_name, user)) RaiseServerError(ZODAVE_REMOTEDUPUSER, {.user_name = Text(user_name)});
}

void TZODAVEServerDelegations::ModifyServerUser(std::string_view user_name, const TZODAVEServerUser& user) {
  if (Server() == nullptr) return;
  // On a change, false is read as an unknown user, where AddServerUser reads it as a duplicate.
  if (!Config().ModifyUser(user_name, user)) RaiseServerError(ZODAVE_REMOTENOUSER, {.user_name = Text(user_name)});
}

// Hands over just the name and the new password, so the caller need not supply a whole
// TZODAVEServerUser to change a password.
void TZODAVEServerDelegations::ModifyServerUserPassword(std::string_view user_name, std::string_view user_password) {
  if (Server() == nullptr) return;
  if (!Config().ModifyUserPassword(user_name, user_password))
    RaiseServerError(ZODAVE_REMOTENOUSER, {.user_name = Text(user_name)});
}

void TZODAVEServerDelegations::DeleteServerUser(std::string_view user_name) {
  if (Server() == nullptr) return;
  if (!Config().DeleteUser(user_name)) RaiseServerError(ZODAVE_REMOTENOUSER, {.user_name = Text(user_name)});
}

// --- Databases ---

void TZODAVEServerDelegations::GetServerDatabaseNames(rtl::StringList& list) {
  list.Clear();
  // Config() is reached only with a server present; otherwise the cleared list is the result.
  if (Server() != nullptr) Config().GetAllDatabaseList(list);
}

void TZODAVEServerDelegations::GetServerDatabase(std::string_view database_name, TZODAVEServerDatabase& database) {
  if (Server() == nullptr) return;
  if (!Config().GetDatabase(database_name, database))
    RaiseServerError(ZODAVE_REMOTENODB, {.database_name = Text(database_name)});
}

void TZODAVEServerDelegations::AddServerDatabase(std::string_view database_name,
                                                 const TZODAVEServerDatabase& database) {
  if (Server() == nullptr) return;
  // An empty name and a reserved one share one error code: adding "Memory" raises
  // ZODAVE_REMOTEINVDB and AddDatabase is not called.
  if (database_name.empty() || IsReservedDatabaseName(database_name))
    RaiseServerError(ZODAVE_REMOTEINVDB, {.database_name = Text(database_name)});
  // AddDatabase answers false for two reasons and this flag tells them apart: true gives
  // ZODAVE_REMOTEINVDB, false gives ZODAVE_REMOTEDUPDB. It starts false, so a failure that leaves
  // it alone counts as a duplicate.
  bool directory_error = false;
  if (!Config().AddDatabase(database_name, database, directory_error))
    RaiseServerError(directory_error ? ZODAVE_REMOTEINVDB : ZODAVE_REMOTEDUPDB,
                     {.database_name = Text(database_name)});
}

void TZODAVEServerDelegations::ModifyServerDatabase(std::string_view database_name,
                                                    const TZODAVEServerDatabase& database) {
  if (Server() == nullptr) return;
  // Works as in AddServerDatabase, except that a failure without the flag means the database was
  // not found.
  bool directory_error = false;
  if (!Config().ModifyDatabase(database_name, database, directory_error))
    RaiseServerError(directory_error ? ZODAVE_REMOTEINVDB : ZODAVE_REMOTENODB,
                     {.database_name = Text(database_name)});
}

void TZODAVEServerDelegations::DeleteServerDatabase(std::string_view database_name) {
  if (Server() == nullptr) return;
  if (!Config().DeleteDatabase(database_name))
    RaiseServerError(ZODAVE_REMOTENODB, {.database_name = Text(database_name)});
}

void TZODAVEServerDelegations::GetServerDatabaseUserNames(std::string_view database_name, rtl::StringList& list) {
  list.Clear();
  if (Server() == nullptr) return;
  // Needs no RequireDatabase: a false here is itself reported as an unknown database, while a
  // database without users can give an empty list.
  if (!Config().GetDatabaseUserList(database_name, list))
    RaiseServerError(ZODAVE_REMOTENODB, {.database_name = Text(database_name)});
}

void TZODAVEServerDelegations::GetServerDatabaseUser(std::string_view database_name,
                                                     std::string_view authorized_user, uint32_t& user_rights) {
  if (Server() == nullptr) return;
  // Separates the two failures: an unknown database raises ZODAVE_REMOTENODB here, so a false
  // below is reported as a user missing from a known database.
  RequireDatabase(database_name);
  if (!Config().GetDatabaseUser(database_name, authorized_user, user_rights))
    RaiseServerError(ZODAVE_REMOTENODBUSER,
                     {.user_name = Text(authorized_user), .database_name = Text(database_name)});
}

void TZODAVEServerDelegations::AddServerDatabaseUser(std::string_view database_name,
                                                     std::string_view authorized_user, uint32_t rights_to_assign) {
  if (Server() == nullptr) return;
  // Comes before RequireDatabase, so an empty user name combined with an unknown database is
  // reported as an invalid user.
  if (authorized_user.empty()) RaiseServerError(ZODAVE_REMOTEINVDBUSER, {.database_name = Text(database_name)});
  RequireDatabase(database_name);
  if (!Config().AddDatabaseUser(database_name, authorized_user, rights_to_assign))
    RaiseServerError(ZODAVE_REMOTEDUPDBUSER,
                     {.user_name = Text(authorized_user), .database_name = Text(database_name)});
}

void TZODAVEServerDelegations::ModifyServerDatabaseUser(std::string_view database_name,
                                                        std::string_view authorized_user, uint32_t rights_to_assign) {
  if (Server() == nullptr) return;
  // Must precede the change; the error below names both user and database and presumes that the
  // database exists.
  RequireDatabase(database_name);
  if (!Config().ModifyDatabaseUser(database_name, authorized_user, rights_to_assign))
    RaiseServerError(ZODAVE_REMOTENODBUSER,
                     {.user_name = Text(authorized_user), .database_name = Text(database_name)});
}

void TZODAVEServerDelegations::DeleteServerDatabaseUser(std::string_view database_name,
                                                        std::string_view authorized_user) {
  if (Server() == nullptr) return;
  // Deleting a user from an unknown database thus fails with the database's error, not with a
  // missing user.
  RequireDatabase(database_name);
  if (!Config().DeleteDatabaseUser(database_name, authorized_user))
    RaiseServerError(ZODAVE_REMOTENODBUSER,
                     {.user_name = Text(authorized_user), .database_name = Text(database_name)});
}

// --- Procedures ---

void TZODAVEServerDelegations::GetServerProcedureNames(rtl::StringList& list) {
  list.Clear();
  if (Server() != nullptr) Config().GetAllProcedureList(list);
}

void TZODAVEServerDelegations::GetServerProcedure(std::string_view procedure_name,
                                                  std::string& procedure_description) {
  if (Server() == nullptr) return;
  // The description goes straight into the caller's string; an unknown name raises instead of
  // giving an empty description.
  if (!Config().GetProcedure(procedure_name, procedure_description))
    RaiseServerError(kNoProcedure, {.procedure_name = Text(procedure_name)});
}

void TZODAVEServerDelegations::AddServerProcedure(std::string_view procedure_name,
                                                  std::string_view procedure_description) {
  if (Server() == nullptr) return;
  // An empty name has its own code, since a false from AddProcedure is reported as
  // kDuplicateProcedure.
  if (procedure_name.empty()) RaiseServerError(kInvalidProcedure, {});
  if (!Config().AddProcedure(procedure_name, procedure_description))
    RaiseServerError(kDuplicateProcedure, {.procedure_name = Text(procedure_name)});
}

void TZODAVEServerDelegations::ModifyServerProcedure(std::string_view procedure_name,
                                                     std::string_view procedure_description) {
  if (Server() == nullptr) return;
  if (!Config().ModifyProcedure(procedure_name, procedure_description))
    RaiseServerError(kNoProcedure, {.procedure_name = Text(procedure_name)});
}

void TZODAVEServerDelegations::DeleteServerProcedure(std::string_view procedure_name) {
  if (Server() == nullptr) return;
  if (!Config().DeleteProcedure(procedure_name))
    RaiseServerError(kNoProcedure, {.procedure_name = Text(procedure_name)});
}

void TZODAVEServerDelegations::GetServerProcedureUserNames(std::string_view procedure_name, rtl::StringList& list) {
  list.Clear();
  if (Server() == nullptr) return;
  // As with database users, a false stands for an unknown procedure, so no separate existence
  // check comes first.
  if (!Config().GetProcedureUserList(procedure_name, list))
    RaiseServerError(kNoProcedure, {.procedure_name = Text(procedure_name)});
}

void TZODAVEServerDelegations::GetServerProcedureUser(std::string_view procedure_name,
                                                      std::string_view authorized_user, uint32_t& user_rights) {
  if (Server() == nullptr) return;
  // After this, a false from GetProcedureUser can be reported as kNoProcedureUser for a procedure
  // known to exist.
  RequireProcedure(procedure_name);
  if (!Config().GetProcedureUser(procedure_name, authorized_user, user_rights))
    RaiseServerError(kNoProcedureUser,
                     {.user_name = Text(authorized_user), .procedure_name = Text(procedure_name)});
}

void TZODAVEServerDelegations::AddServerProcedureUser(std::string_view procedure_name,
                                                      std::string_view authorized_user, uint32_t rights_to_assign) {
  if (Server() == nullptr) return;
  // The empty name is refused before the procedure is looked up, so this error wins when both
  // arguments are wrong. The context still names the procedure that was asked for.
  if (authorized_user.empty()) RaiseServerError(kInvalidProcedureUser, {.procedure_name = Text(procedure_name)});
  RequireProcedure(procedure_name);
  if (!Config().AddProcedureUser(procedure_name, authorized_user, rights_to_assign))
    RaiseServerError(kDuplicateProcedureUser,
                     {.user_name = Text(authorized_user), .procedure_name = Text(procedure_name)});
}

void TZODAVEServerDelegations::ModifyServerProcedureUser(std::string_view procedure_name,
                                                         std::string_view authorized_user,
                                                         uint32_t rights_to_assign) {
  if (Server() == nullptr) return;
  // Checked first so that a mistyped procedure name raises kNoProcedure and not kNoProcedureUser.
  RequireProcedure(procedure_name);
  if (!Config().ModifyProcedureUser(procedure_name, authorized_user, rights_to_assign))
    RaiseServerError(kNoProcedureUser,
                     {.user_name = Text(authorized_user), .procedure_name = Text(procedure_name)});
}

void TZODAVEServerDelegations::DeleteServerProcedureUser(std::string_view procedure_name,
                                                         std::string_view authorized_user) {
  if (Server() == nullptr) return;
  // Makes the failure below mean that the user has no entry, not that the procedure is unknown.
  RequireProcedure(procedure_name);
  if (!Config().DeleteProcedureUser(procedure_name, authorized_user))
    RaiseServerError(kNoProcedureUser,
                     {.user_name = Text(authorized_user), .procedure_name = Text(procedure_name)});
}

// --- Scheduled events ---

void TZODAVEServerDelegations::GetServerEventNames(rtl::StringList& list) {
  list.Clear();
  if (Server() != nullptr) Config().GetEventList(list);
}

void TZODAVEServerDelegations::GetServerEvent(std::string_view event_name, TZODAVEServerEvent& event) {
  if (Server() == nullptr) return;
  // Saved because GetEvent fills the whole of `event`; the flag is put back afterwards, so the
  // caller's value survives the read. If the caller passes true and the configuration's entry says
  // false, the caller still has true. The restore is skipped when the event is unknown, because
  // the error leaves first.
  const bool in_progress = event.EventInProgress;
  if (!Config().GetEvent(event_name, event)) RaiseServerError(kNoEvent, {.event_name = Text(event_name)});
  event.EventInProgress = in_progress;
}

void TZODAVEServerDelegations::AddServerEvent(std::string_view event_name, const TZODAVEServerEvent& event) {
  if (Server() == nullptr) return;
  // Refused here with its own code; a false from AddEvent is reported as a duplicate.
  if (event_name.empty()) RaiseServerError(kInvalidEvent, {});
  if (!Config().AddEvent(event_name, event)) RaiseServerError(kDuplicateEvent, {.event_name = Text(event_name)});
}

void TZODAVEServerDelegations::ModifyServerEvent(std::string_view event_name, const TZODAVEServerEvent& event) {
  if (Server() == nullptr) return;
  // Stores `event` under an existing name; an unknown name raises and does not create an entry.
  if (!Config().ModifyEvent(event_name, event)) RaiseServerError(kNoEvent, {.event_name = Text(event_name)});
}

void TZODAVEServerDelegations::DeleteServerEvent(std::string_view event_name) {
  if (Server() == nullptr) return;
  if (!Config().DeleteEvent(event_name)) RaiseServerError(kNoEvent, {.event_name = Text(event_name)});
}

// --- Settings ---

void TZODAVEServerDelegations::GetServerConfig(TZODAVEServerConfig& config, rtl::StringList& authorized_addresses,
                                               rtl::StringList& blocked_addresses) {
  // Both lists are emptied even without a server, but `config` then keeps the caller's values.
  authorized_addresses.Clear();
  blocked_addresses.Clear();
  if (Server() != nullptr) Config().GetServer(config, authorized_addresses, blocked_addresses);
}

void TZODAVEServerDelegations::ModifyServerConfig(const TZODAVEServerConfig& config,
                                                  const rtl::StringList& authorized_addresses,
                                                  const rtl::StringList& blocked_addresses) {
  // Kept in a variable because the running server needs the new timer interval after the
  // configuration has been changed.
  IZODAVEServerManager* server = Server();
  if (server == nullptr) return;
  // A copy, because the caller's settings are const and the adjusted time-out must be the one
  // stored.
  TZODAVEServerConfig stored = config;
  // A time-out of 10 is stored as 60, while 60 and above stay as given. The caller's own `config`
  // still says 10, so reading the settings back can show a different value.
  if (stored.ConnectTimeout < kMinConnectTimeout) stored.ConnectTimeout = kMinConnectTimeout;
  Config().ModifyServer(stored, authorized_addresses, blocked_addresses);
  // Comes after ModifyServer, so if storing the settings throws, the timer keeps its earlier
  // interval. The factor makes a stored 30 into 30,000; the braces reject a narrowing conversion
  // when the field is widened.
  server->SetDeadSessionTimerInterval(uint32_t{stored.DeadSessionInterval} * 1000u);
}

// --- Listeners, status and sessions ---

void TZODAVEServerDelegations::StartAdminServer() {
  // Server() is asked once and its result used, so the null test and the call concern the same
  // pointer. Without a server the four start and stop calls do nothing.
  if (IZODAVEServerManager* server = Server()) server->StartAdminServer();
}

void TZODAVEServerDelegations::StopAdminServer() {
  if (IZODAVEServerManager* server = Server()) server->StopAdminServer();
}

void TZODAVEServerDelegations::StartMainServer() {
  if (IZODAVEServerManager* server = Server()) server->StartMainServer();
}

void TZODAVEServerDelegations::StopMainServer() {
  if (IZODAVEServerManager* server = Server()) server->StopMainServer();
}

double TZODAVEServerDelegations::GetServerUTCDateTime() {
  IZODAVEServerManager* server = Server();
  // The 0 stands in for a missing server here and in the status calls below, so it does not by
  // itself prove that a server answered.
  return server != nullptr ? server->GetUTCDateTime() : 0;
}

int64_t TZODAVEServerDelegations::GetServerUpTime() {
  IZODAVEServerManager* server = Server();
  return server != nullptr ? server->GetUpTime() : 0;
}

double TZODAVEServerDelegations::GetServerMemoryUsage() {
  IZODAVEServerManager* server = Server();
  return server != nullptr ? server->GetMemoryUsage() : 0;
}

int32_t TZODAVEServerDelegations::GetServerSessionCount() {
  IZODAVEServerManager* server = Server();
  return server != nullptr ? server->GetServerSessionCount() : 0;
}

int32_t TZODAVEServerDelegations::GetServerConnectedSessionCount() {
  IZODAVEServerManager* server = Server();
  return server != nullptr ? server->GetConnectedServerSessionCount() : 0;
}

bool TZODAVEServerDelegations::GetServerSessionInfo(int32_t session_num, TZODAVEServerSessionInfo& info) {
  IZODAVEServerManager* server = Server();
  // False covers both a missing server and the server's own refusal. The && keeps the null pointer
  // from being used, and `info` is untouched when there is no server.
  return server != nullptr && server->GetServerSessionInfo(session_num, info);
}

bool TZODAVEServerDelegations::DisconnectServerSession(int32_t session_id) {
  IZODAVEServerManager* server = Server();
  // The id goes to the server unchanged and its answer comes back as it is; a failure gives false,
  // without raising an engine error.
  return server != nullptr && server->DisconnectServerSession(session_id);
}

bool TZODAVEServerDelegations::RemoveServerSession(int32_t session_id) {
  IZODAVEServerManager* server = Server();
  return server != nullptr && server->RemoveServerSession(session_id);
}

// --- Server events ---

void TZODAVEServerDelegations::ServerStart() {
  // The server events test the engine's role and then the handler, since an unassigned
  // std::function must not be called. They work without going through Server().
  if (engine_.IsServer() && OnServerStart) OnServerStart();
}

void TZODAVEServerDelegations::ServerStop() {
  // Also needs server_ to exist, so an engine that never created its server reports no stop.
  if (engine_.IsServer() && server_ != nullptr && OnServerStop) OnServerStop();
}

void TZODAVEServerDelegations::LogServerEvent(const TZODAVELogRecord& log_record) {
  if (engine_.IsServer() && OnServerLogEvent) OnServerLogEvent(log_record);
}

int32_t TZODAVEServerDelegations::GetServerLogCount() {
  // Passed by reference to the handler; 0 remains when there is no handler or it assigns nothing.
  int32_t log_count = 0;
  if (engine_.IsServer() && OnServerLogCount) OnServerLogCount(log_count);
  return log_count;
}

TZODAVELogRecord TZODAVEServerDelegations::GetServerLogRecord(int32_t number) {
  // Starts with the defaults, so without a handler the caller gets a record with zero numbers and
  // empty texts, not an error. The number is passed on without a range check.
  TZODAVELogRecord log_record;
  if (engine_.IsServer() && OnServerLogRecord) OnServerLogRecord(number, log_record);
  return log_record;
}

// The handler may store an object of its own in user_data; ownership passes to the caller, and
// null means that there is none. The caller hands it back through the reconnect, login, logout and
// disconnect events, so it must keep the object alive between them.
std::unique_ptr<rtl::Object> TZODAVEServerDelegations::ServerConnect(bool is_encrypted,
                                                                     std::string_view connect_address) {
  std::unique_ptr<rtl::Object> user_data;
  if (engine_.IsServer() && OnServerConnect) OnServerConnect(is_encrypted, connect_address, user_data);
  return user_data;
}

// The object is lent as a raw pointer: ownership stays with the caller, and the pointer may be
// null.
void TZODAVEServerDelegations::ServerReconnect(bool is_encrypted, std::string_view connect_address,
                                               rtl::Object* user_data) {
  if (engine_.IsServer() && OnServerReconnect) OnServerReconnect(is_encrypted, connect_address, user_data);
}

void TZODAVEServerDelegations::ServerLogin(std::string_view user_name, rtl::Object* user_data) {
  if (engine_.IsServer() && OnServerLogin) OnServerLogin(user_name, user_data);
}

// Takes the owning pointer by reference, unlike the login event, so the handler can free or
// replace the object. The caller must read user_data again afterwards, because an earlier raw
// pointer may no longer be valid.
void TZODAVEServerDelegations::ServerLogout(std::unique_ptr<rtl::Object>& user_data) {
  if (engine_.IsServer() && OnServerLogout) OnServerLogout(user_data);
}

// Lends the object for the last address notice without taking it over; freeing it remains the
// caller's task.
void TZODAVEServerDelegations::ServerDisconnect(rtl::Object* user_data, std::string_view last_connect_address) {
  if (engine_.IsServer() && OnServerDisconnect) OnServerDisconnect(user_data, last_connect_address);
}

// Without a handler `completed` keeps the value it came in with, so the caller must set it before
// the call.
void TZODAVEServerDelegations::ServerScheduledEvent(std::string_view event_name, bool& completed) {
  if (engine_.IsServer() && OnServerScheduledEvent) OnServerScheduledEvent(event_name, completed);
}

void TZODAVEServerDelegations::ServerProcedure(TZODAVEEngineSession* session, std::string_view procedure_name,
                                               const TZODAVEParamSet& in_params, TZODAVEParamSet& out_params) {
  // Cleared before the tests, so a call that no handler serves returns no leftover results. For
  // the same reason in_params and out_params must be different objects: clearing a shared one
  // would empty the input.
  out_params = {};
  if (!engine_.IsServer() || !OnServerProcedure) return;
  // Set once it is certain that the handler will run, and held through the call, so the procedure
  // can call the engine on its own session. A null session is accepted.
  TZODAVEInsideEngineGuard inside(session);
  OnServerProcedure(session, procedure_name, in_params, out_params);
}

}  // namespace orvelle::db
