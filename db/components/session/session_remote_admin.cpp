// The session component's administration of a database server: each operation requires an active session and
// forwards to the engine session's remote administration with the engine component's conversions (rights sets as
// masks, day of month and week counted from 1 by the server; name lists and both address lists cleared first).
#include "db/components/bridges/server_event_conversion.h"
#include "db/components/session/session.h"
#include "db/components/engine/type_mappings.h"
#include "db/engine/session/remote_administration.h"
#include "db/engine/session/session_manager.h"

namespace orvelle::db {
namespace {

// A name list filled by the server: emptied first.
template <typename Call>
void FillNames(rtl::StringList& list, Call call) {
  // Clearing here means that names from an earlier call do not mix with the new ones, even when
  // the server returns none.
  list.Clear();
  call(list);
}

}  // namespace

// The active check runs again on each call and no reference is kept in the session component, so a
// session closed between two operations is noticed by the next one.
TZODAVERemoteAdministration& TZODAVESession::RemoteAdministration() const {
  return CheckActive().RemoteAdministration();
}

// --- Users ---

void TZODAVESession::GetRemoteUserNames(rtl::StringList& List) {
  // Fetched before FillNames runs, so an inactive session is reported while the caller's list
  // still has its old content. The other name list methods keep the same order.
  TZODAVERemoteAdministration& admin = RemoteAdministration();
  FillNames(List, [&](rtl::StringList& list) { admin.GetRemoteUserNames(list); });
}

void TZODAVESession::GetRemoteUser(std::string_view UserName, std::string& UserPassword, std::string& UserDescription,
                                   bool& IsAdministrator, uint16_t& MaxConnections) {
  // The answer goes into a local first. If the request throws, none of the caller's four variables
  // has been changed.
  TZODAVEServerUser user;
  RemoteAdministration().GetRemoteUser(UserName, user);
  UserPassword = user.UserPassword;
  UserDescription = user.UserDescription;
  IsAdministrator = user.IsAdministrator;
  MaxConnections = user.MaxConnections;
}

void TZODAVESession::AddRemoteUser(std::string_view UserName, std::string_view UserPassword,
                                   std::string_view UserDescription, bool IsAdministrator, uint16_t MaxConnections) {
  // The braces fill the structure by position: password, description, administrator flag,
  // connection limit. A change to the member order of TZODAVEServerUser has to be followed here
  // and in ModifyRemoteUser.
  RemoteAdministration().AddRemoteUser(
      UserName, TZODAVEServerUser{std::string(UserPassword), std::string(UserDescription), IsAdministrator,
                                  MaxConnections});
}

// All four values travel together and none can be marked as unchanged. To alter one of them, read
// the user with GetRemoteUser first and pass the other three back as they were.
void TZODAVESession::ModifyRemoteUser(std::string_view UserName, std::string_view UserPassword,
                                      std::string_view UserDescription, bool IsAdministrator,
                                      uint16_t MaxConnections) {
  RemoteAdministration().ModifyRemoteUser(
      UserName, TZODAVEServerUser{std::string(UserPassword), std::string(UserDescription), IsAdministrator,
                                  MaxConnections});
}

// Sends the password alone, so the caller need not know the description, administrator flag or
// connection limit that ModifyRemoteUser asks for.
void TZODAVESession::ModifyRemoteUserPassword(std::string_view UserName, std::string_view UserPassword) {
  RemoteAdministration().ModifyRemoteUserPassword(UserName, UserPassword);
}

void TZODAVESession::DeleteRemoteUser(std::string_view UserName) { RemoteAdministration().DeleteRemoteUser(UserName); }

// --- Databases ---

void TZODAVESession::GetRemoteDatabaseNames(rtl::StringList& List) {
  TZODAVERemoteAdministration& admin = RemoteAdministration();
  // The lambda's own parameter is the list that FillNames has just cleared, which is the same
  // object as List.
  FillNames(List, [&](rtl::StringList& list) { admin.GetRemoteDatabaseNames(list); });
}

void TZODAVESession::GetRemoteDatabase(std::string_view DatabaseName, std::string& DatabaseDescription,
                                       std::string& ServerPath) {
  // As with users, a local takes the answer so that a failed request leaves both output strings
  // alone.
  TZODAVEServerDatabase database;
  RemoteAdministration().GetRemoteDatabase(DatabaseName, database);
  DatabaseDescription = database.DatabaseDescription;
  ServerPath = database.ServerPath;
}

void TZODAVESession::AddRemoteDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                                       std::string_view ServerPath) {
  // Description comes first and server path second. Both are strings, so the compiler would not
  // notice if they were exchanged.
  RemoteAdministration().AddRemoteDatabase(
      DatabaseName, TZODAVEServerDatabase{std::string(DatabaseDescription), std::string(ServerPath)});
}

// The name only selects the database, and no new name can be given here. Description and path are
// both sent, so a caller changing one must supply the current value of the other.
void TZODAVESession::ModifyRemoteDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                                          std::string_view ServerPath) {
  RemoteAdministration().ModifyRemoteDatabase(
      DatabaseName, TZODAVEServerDatabase{std::string(DatabaseDescription), std::string(ServerPath)});
}

void TZODAVESession::DeleteRemoteDatabase(std::string_view DatabaseName) {
  RemoteAdministration().DeleteRemoteDatabase(DatabaseName);
}

void TZODAVESession::GetRemoteDatabaseUserNames(std::string_view DatabaseName, rtl::StringList& List) {
  TZODAVERemoteAdministration& admin = RemoteAdministration();
  // The lambda holds DatabaseName by reference. That works because FillNames calls it before
  // returning and does not store it.
  FillNames(List, [&](rtl::StringList& list) { admin.GetRemoteDatabaseUserNames(DatabaseName, list); });
}

void TZODAVESession::GetRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                           TDatabaseRights& UserRights) {
  // Starting from 0 gives the conversion a defined value to read. The caller's set is assigned
  // only after the request has returned.
  uint32_t flags = 0;
  RemoteAdministration().GetRemoteDatabaseUser(DatabaseName, AuthorizedUser, flags);
  UserRights = DatabaseRightsFromFlags(flags);
}

void TZODAVESession::AddRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                           TDatabaseRights RightsToAssign) {
  // The set becomes a mask here, the reverse of the conversion in GetRemoteDatabaseUser. Both
  // directions must agree on the bit for each right.
  RemoteAdministration().AddRemoteDatabaseUser(DatabaseName, AuthorizedUser, DatabaseRightsToFlags(RightsToAssign));
}

// The mask holds the complete set passed in, and no difference from the present rights is worked
// out. To grant one more right, read the set with GetRemoteDatabaseUser, add to it and pass the
// whole set.
void TZODAVESession::ModifyRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                              TDatabaseRights RightsToAssign) {
  RemoteAdministration().ModifyRemoteDatabaseUser(DatabaseName, AuthorizedUser,
                                                  DatabaseRightsToFlags(RightsToAssign));
}

// Takes the pair of database and user, so it concerns this user's entry for one database, while
// DeleteRemoteUser takes the user name alone.
void TZODAVESession::DeleteRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser) {
  RemoteAdministration().DeleteRemoteDatabaseUser(DatabaseName, AuthorizedUser);
}

// --- Procedures ---

void TZODAVESession::GetRemoteProcedureNames(rtl::StringList& List) {
  TZODAVERemoteAdministration& admin = RemoteAdministration();
  FillNames(List, [&](rtl::StringList& list) { admin.GetRemoteProcedureNames(list); });
}

void TZODAVESession::GetRemoteProcedure(std::string_view ProcedureName, std::string& ProcedureDescription) {
  // Received in a local, so a request that throws leaves the caller's description as it was.
  std::string description;
  RemoteAdministration().GetRemoteProcedure(ProcedureName, description);
  // The local is not used again, so its text can be moved instead of copied.
  ProcedureDescription = std::move(description);
}

void TZODAVESession::AddRemoteProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) {
  RemoteAdministration().AddRemoteProcedure(ProcedureName, ProcedureDescription);
}

// The description is the only value sent besides the name. Rights on the procedure are handled by
// the procedure user methods below.
void TZODAVESession::ModifyRemoteProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) {
  RemoteAdministration().ModifyRemoteProcedure(ProcedureName, ProcedureDescription);
}

void TZODAVESession::DeleteRemoteProcedure(std::string_view ProcedureName) {
  RemoteAdministration().DeleteRemoteProcedure(ProcedureName);
}

void TZODAVESession::GetRemoteProcedureUserNames(std::string_view ProcedureName, rtl::StringList& List) {
  TZODAVERemoteAdministration& admin = RemoteAdministration();
  // ProcedureName is captured by reference, which is enough because the call finishes inside
  // FillNames.
  FillNames(List, [&](rtl::StringList& list) { admin.GetRemoteProcedureUserNames(ProcedureName, list); });
}

void TZODAVESession::GetRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                            TProcedureRights& UserRights) {
  uint32_t flags = 0;
  RemoteAdministration().GetRemoteProcedureUser(ProcedureName, AuthorizedUser, flags);
  // Procedure rights have their own set type and conversion. A mask from the database rights
  // functions must not be passed through this one.
  UserRights = ProcedureRightsFromFlags(flags);
}

// Parallel to AddRemoteDatabaseUser, with the procedure name as the key and the procedure
// conversion for the mask.
void TZODAVESession::AddRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                            TProcedureRights RightsToAssign) {
  RemoteAdministration().AddRemoteProcedureUser(ProcedureName, AuthorizedUser,
                                                ProcedureRightsToFlags(RightsToAssign));
}

void TZODAVESession::ModifyRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                               TProcedureRights RightsToAssign) {
  // The full set is sent again, as for databases. A right left out of RightsToAssign is missing
  // from the mask too.
  RemoteAdministration().ModifyRemoteProcedureUser(ProcedureName, AuthorizedUser,
                                                   ProcedureRightsToFlags(RightsToAssign));
}

void TZODAVESession::DeleteRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser) {
  RemoteAdministration().DeleteRemoteProcedureUser(ProcedureName, AuthorizedUser);
}

// --- Scheduled events ---

void TZODAVESession::GetRemoteEventNames(rtl::StringList& List) {
  TZODAVERemoteAdministration& admin = RemoteAdministration();
  FillNames(List, [&](rtl::StringList& list) { admin.GetRemoteEventNames(list); });
}

// Returns the definition in twelve separate outputs. EventLastRun is the one that AddRemoteEvent
// and ModifyRemoteEvent have no parameter for, so it can be read here but not set through them.
void TZODAVESession::GetRemoteEvent(std::string_view EventName, std::string& EventDescription,
                                    TEventRunType& EventRunType, rtl::TDateTime& EventStartDate,
                                    rtl::TDateTime& EventEndDate, rtl::TDateTime& EventStartTime,
                                    rtl::TDateTime& EventEndTime, uint16_t& EventInterval, TEventDays& EventDays,
                                    TEventDayOfMonth& EventDayOfMonth, TEventDayOfWeek& EventDayOfWeek,
                                    TEventMonths& EventMonths, rtl::TDateTime& EventLastRun) {
  TZODAVEServerEvent event;
  // The whole event is fetched before the conversion starts, so the outputs keep their values if
  // the request throws.
  RemoteAdministration().GetRemoteEvent(EventName, event);
  // Arguments match by position. Start date, end date, start time and end time share one type and
  // stand side by side, so exchanging two of them would still compile.
  FromServerEvent(event, EventDescription, EventRunType, EventStartDate, EventEndDate, EventStartTime, EventEndTime,
                  EventInterval, EventDays, EventDayOfMonth, EventDayOfWeek, EventMonths, EventLastRun);
}

void TZODAVESession::AddRemoteEvent(std::string_view EventName, std::string_view EventDescription,
                                    TEventRunType EventRunType, rtl::TDateTime EventStartDate,
                                    rtl::TDateTime EventEndDate, rtl::TDateTime EventStartTime,
                                    rtl::TDateTime EventEndTime, uint16_t EventInterval, const TEventDays& EventDays,
                                    TEventDayOfMonth EventDayOfMonth, TEventDayOfWeek EventDayOfWeek,
                                    const TEventMonths& EventMonths) {
  // The name is passed beside the event and is not one of the arguments to ToServerEvent. The
  // remaining eleven parameters are converted together.
  RemoteAdministration().AddRemoteEvent(
      EventName, ToServerEvent(EventDescription, EventRunType, EventStartDate, EventEndDate, EventStartTime,
                               EventEndTime, EventInterval, EventDays, EventDayOfMonth, EventDayOfWeek, EventMonths));
}

// Takes the complete definition, like AddRemoteEvent. A caller who wants to move only the start
// time still has to pass the days, months, interval and other values, usually as GetRemoteEvent
// returned them.
void TZODAVESession::ModifyRemoteEvent(std::string_view EventName, std::string_view EventDescription,
                                       TEventRunType EventRunType, rtl::TDateTime EventStartDate,
                                       rtl::TDateTime EventEndDate, rtl::TDateTime EventStartTime,
                                       rtl::TDateTime EventEndTime, uint16_t EventInterval,
                                       const TEventDays& EventDays, TEventDayOfMonth EventDayOfMonth,
                                       TEventDayOfWeek EventDayOfWeek, const TEventMonths& EventMonths) {
  RemoteAdministration().ModifyRemoteEvent(
      EventName, ToServerEvent(EventDescription, EventRunType, EventStartDate, EventEndDate, EventStartTime,
                               EventEndTime, EventInterval, EventDays, EventDayOfMonth, EventDayOfWeek, EventMonths));
}

void TZODAVESession::DeleteRemoteEvent(std::string_view EventName) {
  RemoteAdministration().DeleteRemoteEvent(EventName);
}

// --- Settings ---

void TZODAVESession::GetRemoteConfig(bool& DenyLogins, uint16_t& MaxConnections, uint16_t& ConnectTimeout,
                                     uint16_t& DeadSessionInterval, uint16_t& DeadSessionExpires,
                                     uint16_t& MaxDeadSessions, std::string& TempDirectory,
                                     rtl::StringList& AuthorizedAddresses, rtl::StringList& BlockedAddresses) {
  // Obtained before anything is cleared, so an inactive session leaves both address lists
  // untouched.
  TZODAVERemoteAdministration& admin = RemoteAdministration();
  // FillNames handles one list, but a single request fills two here, so both are cleared by hand.
  // If the request then throws, the old addresses are already gone while the seven plain settings
  // below still have their old values.
  AuthorizedAddresses.Clear();
  BlockedAddresses.Clear();
  TZODAVEServerConfig config;
  admin.GetRemoteConfig(config, AuthorizedAddresses, BlockedAddresses);
  // Copied only after the request has returned, so these seven outputs change together or not at
  // all when it throws.
  DenyLogins = config.DenyLogins;
  MaxConnections = config.MaxConnections;
  ConnectTimeout = config.ConnectTimeout;
  DeadSessionInterval = config.DeadSessionInterval;
  DeadSessionExpires = config.DeadSessionExpires;
  MaxDeadSessions = config.MaxDeadSessions;
  TempDirectory = config.TempDirectory;
}

// Five 16-bit numbers follow one another: connection limit, connect timeout, dead session
// interval, dead session expiry and dead session limit. The compiler cannot tell them apart, so
// callers must keep to this order.
void TZODAVESession::ModifyRemoteConfig(bool DenyLogins, uint16_t MaxConnections, uint16_t ConnectTimeout,
                                        uint16_t DeadSessionInterval, uint16_t DeadSessionExpires,
                                        uint16_t MaxDeadSessions, std::string_view TempDirectory,
                                        const rtl::StringList& AuthorizedAddresses,
                                        const rtl::StringList& BlockedAddresses) {
  // ToServerConfig bundles the seven plain settings, while the address lists go beside them as
  // separate arguments. Both lists are sent in full, so to add one address pass the existing ones
  // as well.
  RemoteAdministration().ModifyRemoteConfig(ToServerConfig(DenyLogins, MaxConnections, ConnectTimeout,
                                                           DeadSessionInterval, DeadSessionExpires, MaxDeadSessions,
                                                           TempDirectory),
                                            AuthorizedAddresses, BlockedAddresses);
}

// --- Log, listeners, status and sessions ---

int32_t TZODAVESession::GetRemoteLogCount() { return RemoteAdministration().GetRemoteLogCount(); }
// Number is handed on without a range check here. The total comes from GetRemoteLogCount in a
// separate request, so the log may have changed between the two calls.
TLogRecord TZODAVESession::GetRemoteLogRecord(int32_t Number) {
  return RemoteAdministration().GetRemoteLogRecord(Number);
}
// Starting and stopping also go through the active session check, so neither can be called from a
// session that is not active.
void TZODAVESession::StartRemoteServer() { RemoteAdministration().StartRemoteServer(); }
void TZODAVESession::StopRemoteServer() { RemoteAdministration().StopRemoteServer(); }
std::string TZODAVESession::GetRemoteEngineVersion() { return RemoteAdministration().GetRemoteEngineVersion(); }
// Local and UTC time are two separate requests. The difference between their results therefore
// also contains the time that passed between the calls.
rtl::TDateTime TZODAVESession::GetRemoteDateTime() { return RemoteAdministration().GetRemoteDateTime(); }
rtl::TDateTime TZODAVESession::GetRemoteUTCDateTime() { return RemoteAdministration().GetRemoteUTCDateTime(); }
// The number is returned as the engine gives it, with no change of unit here.
int64_t TZODAVESession::GetRemoteUpTime() { return RemoteAdministration().GetRemoteUpTime(); }
double TZODAVESession::GetRemoteMemoryUsage() { return RemoteAdministration().GetRemoteMemoryUsage(); }
std::string TZODAVESession::GetRemoteServerName() { return RemoteAdministration().GetRemoteServerName(); }
std::string TZODAVESession::GetRemoteServerDescription() {
  return RemoteAdministration().GetRemoteServerDescription();
}
// Address, port and thread cache size are asked for one by one, for the main listener here and for
// the administration listener below. There is no call that returns them as one set.
std::string TZODAVESession::GetRemoteMainAddress() { return RemoteAdministration().GetRemoteMainAddress(); }
int32_t TZODAVESession::GetRemoteMainPort() { return RemoteAdministration().GetRemoteMainPort(); }
int32_t TZODAVESession::GetRemoteMainThreadCacheSize() {
  return RemoteAdministration().GetRemoteMainThreadCacheSize();
}
std::string TZODAVESession::GetRemoteAdminAddress() { return RemoteAdministration().GetRemoteAdminAddress(); }
int32_t TZODAVESession::GetRemoteAdminPort() { return RemoteAdministration().GetRemoteAdminPort(); }
int32_t TZODAVESession::GetRemoteAdminThreadCacheSize() {
  return RemoteAdministration().GetRemoteAdminThreadCacheSize();
}
int32_t TZODAVESession::GetRemoteSessionCount() { return RemoteAdministration().GetRemoteSessionCount(); }
// Asked for separately from GetRemoteSessionCount, so sessions that come or go in between can make
// the two numbers disagree.
int32_t TZODAVESession::GetRemoteConnectedSessionCount() {
  return RemoteAdministration().GetRemoteConnectedSessionCount();
}

// SessionNum selects which session to describe, while SessionID is the identifier that comes back.
// DisconnectRemoteSession and RemoveRemoteSession take the identifier: if number 3 returns the ID
// 57, pass them 57 and not 3.
bool TZODAVESession::GetRemoteSessionInfo(int32_t SessionNum, int32_t& SessionID, rtl::TDateTime& CreatedOn,
                                          rtl::TDateTime& LastConnectedOn, std::string& UserName,
                                          std::string& UserAddress, bool& Encrypted, std::string& LastUserAddress) {
  TZODAVEServerSessionInfo info;
  // When the engine reports no information, all seven outputs keep their previous values, so the
  // caller must test the result before reading them.
  if (!RemoteAdministration().GetRemoteSessionInfo(SessionNum, info)) return false;
  SessionID = info.SessionID;
  CreatedOn = info.CreatedOn;
  LastConnectedOn = info.LastConnectedOn;
  UserName = info.UserName;
  UserAddress = info.UserAddress;
  Encrypted = info.IsEncryptedSession;
  LastUserAddress = info.LastUserAddress;
  return true;
}

// The result is the engine's own answer. An inactive session does not show up as false, because
// the check in RemoteAdministration() comes first.
bool TZODAVESession::DisconnectRemoteSession(int32_t SessionID) {
  return RemoteAdministration().DisconnectRemoteSession(SessionID);
}

// Takes the same SessionID as DisconnectRemoteSession but is a separate request, and neither
// method calls the other.
bool TZODAVESession::RemoveRemoteSession(int32_t SessionID) {
  return RemoteAdministration().RemoveRemoteSession(SessionID);
}

}  // namespace orvelle::db
