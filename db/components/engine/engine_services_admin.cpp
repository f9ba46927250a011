// Server administration and locale queries of the engine component, forwarded to the engine root's delegations
// (db/engine/events/server_delegations.h) and locales. Each needs an active engine (CheckActive first).
//
// Conversions on the way: rights sets to and from 32-bit masks (type_mappings.h); the day of month and the day of
// week go to the engine as ordinal + 1 and come back as engine value - 1 (the engine counts from 1); the string
// results of the Get operations start empty; those of GetServerSessionInfo are set only when it returns True. On an
// engine that is not a server the engine root does nothing: lists come back empty, adds change nothing.
#include <utility>

#include "db/components/engine/engine_instance.h"
#include "db/components/bridges/server_event_conversion.h"
#include "db/components/engine/type_mappings.h"

namespace orvelle::db {

// --- Users ---

void TZODAVEEngineInstance::GetServerUserNames(rtl::StringList& List) {
  // Comes before the first use of handle_, here and in the methods below, so that an inactive
  // engine is caught before the pointer is followed.
  CheckActive();
  handle_->GetServerUserNames(List);
}

// The flag and the number are read as well as written, so the caller must initialise them. If the
// engine leaves the record untouched, a caller that passed MaxConnections 5 gets 5 back, together
// with two empty strings.
void TZODAVEEngineInstance::GetServerUser(std::string_view UserName, std::string& UserPassword,
                                          std::string& UserDescription, bool& IsAdministrator,
                                          uint16_t& MaxConnections) {
  CheckActive();
  // The strings are emptied before the engine is asked, so they hold no old values even if that
  // call throws. UserName must therefore not be a view into either of them.
  UserPassword.clear();
  UserDescription.clear();
  // Seeds the record with the caller's flag and number; the members not named here take their
  // defaults.
  TZODAVEServerUser user{.IsAdministrator = IsAdministrator, .MaxConnections = MaxConnections};
  handle_->GetServerUser(UserName, user);
  // The record is a local that is not used again, so its strings can be moved out instead of
  // copied.
  UserPassword = std::move(user.UserPassword);
  UserDescription = std::move(user.UserDescription);
  IsAdministrator = user.IsAdministrator;
  MaxConnections = user.MaxConnections;
}

void TZODAVEEngineInstance::AddServerUser(std::string_view UserName, std::string_view UserPassword,
                                          std::string_view UserDescription, bool IsAdministrator,
                                          uint16_t MaxConnections) {
  CheckActive();
  // The braces fill the record by position: password, description, administrator flag, connection
  // limit. Swapping the first two would still compile, as both are strings. The views are turned
  // into owned strings because the record holds std::string members.
  handle_->AddServerUser(UserName, {std::string(UserPassword), std::string(UserDescription), IsAdministrator,
                                    MaxConnections});
}

// Sends the complete record. There is no way to mark a value as unchanged, so a caller that wants
// to alter one must pass the others with their present values.
void TZODAVEEngineInstance::ModifyServerUser(std::string_view UserName, std::string_view UserPassword,
                                             std::string_view UserDescription, bool IsAdministrator,
                                             uint16_t MaxConnections) {
  CheckActive();
  handle_->ModifyServerUser(UserName, {std::string(UserPassword), std::string(UserDescription), IsAdministrator,
                                       MaxConnections});
}

// Sends the password alone, so the description, administrator flag and limit need not be known to
// change it.
void TZODAVEEngineInstance::ModifyServerUserPassword(std::string_view UserName, std::string_view UserPassword) {
  CheckActive();
  handle_->ModifyServerUserPassword(UserName, UserPassword);
}

void TZODAVEEngineInstance::DeleteServerUser(std::string_view UserName) {
  CheckActive();
  handle_->DeleteServerUser(UserName);
}

// --- Databases ---

void TZODAVEEngineInstance::GetServerDatabaseNames(rtl::StringList& List) {
  CheckActive();
  handle_->GetServerDatabaseNames(List);
}

void TZODAVEEngineInstance::GetServerDatabase(std::string_view DatabaseName, std::string& DatabaseDescription,
                                              std::string& ServerPath) {
  CheckActive();
  DatabaseDescription.clear();
  ServerPath.clear();
  // Nothing is seeded here, unlike in GetServerUser, because both results are strings that start
  // empty anyway.
  TZODAVEServerDatabase database;
  handle_->GetServerDatabase(DatabaseName, database);
  DatabaseDescription = std::move(database.DatabaseDescription);
  ServerPath = std::move(database.ServerPath);
}

void TZODAVEEngineInstance::AddServerDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                                              std::string_view ServerPath) {
  CheckActive();
  // Filled by position, description before path; both are strings, so the compiler would not
  // notice a swap.
  handle_->AddServerDatabase(DatabaseName, {std::string(DatabaseDescription), std::string(ServerPath)});
}

void TZODAVEEngineInstance::ModifyServerDatabase(std::string_view DatabaseName,
                                                 std::string_view DatabaseDescription, std::string_view ServerPath) {
  CheckActive();
  handle_->ModifyServerDatabase(DatabaseName, {std::string(DatabaseDescription), std::string(ServerPath)});
}

void TZODAVEEngineInstance::DeleteServerDatabase(std::string_view DatabaseName) {
  CheckActive();
  handle_->DeleteServerDatabase(DatabaseName);
}

void TZODAVEEngineInstance::GetServerDatabaseUserNames(std::string_view DatabaseName, rtl::StringList& List) {
  CheckActive();
  handle_->GetServerDatabaseUserNames(DatabaseName, List);
}

// UserRights is both input and output: it must hold a valid set before the call, because it is
// converted to a mask first.
void TZODAVEEngineInstance::GetServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                                  TDatabaseRights& UserRights) {
  CheckActive();
  // Starting from the caller's rights means that an engine which does not write to flags gives
  // back the caller's own set, converted to a mask and back.
  uint32_t flags = DatabaseRightsToFlags(UserRights);
  handle_->GetServerDatabaseUser(DatabaseName, AuthorizedUser, flags);
  UserRights = DatabaseRightsFromFlags(flags);
}

void TZODAVEEngineInstance::AddServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                                  TDatabaseRights RightsToAssign) {
  CheckActive();
  handle_->AddServerDatabaseUser(DatabaseName, AuthorizedUser, DatabaseRightsToFlags(RightsToAssign));
}

// Passes the whole set as one mask. No difference from the present rights is worked out here, so a
// caller that wants to add a right includes those to be kept.
void TZODAVEEngineInstance::ModifyServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                                     TDatabaseRights RightsToAssign) {
  CheckActive();
  handle_->ModifyServerDatabaseUser(DatabaseName, AuthorizedUser, DatabaseRightsToFlags(RightsToAssign));
}

void TZODAVEEngineInstance::DeleteServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser) {
  CheckActive();
  handle_->DeleteServerDatabaseUser(DatabaseName, AuthorizedUser);
}

// --- Procedures ---

void TZODAVEEngineInstance::GetServerProcedureNames(rtl::StringList& List) {
  CheckActive();
  handle_->GetServerProcedureNames(List);
}

// The engine writes straight into the caller's string, with no record in between. Clearing it
// first makes the result empty when the engine writes nothing, and ProcedureName must not be a
// view into that string.
void TZODAVEEngineInstance::GetServerProcedure(std::string_view ProcedureName, std::string& ProcedureDescription) {
  CheckActive();
  ProcedureDescription.clear();
  handle_->GetServerProcedure(ProcedureName, ProcedureDescription);
}

void TZODAVEEngineInstance::AddServerProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) {
  CheckActive();
  // Both views go on as they are; no owned copies are made at this level, unlike for users and
  // databases.
  handle_->AddServerProcedure(ProcedureName, ProcedureDescription);
}

void TZODAVEEngineInstance::ModifyServerProcedure(std::string_view ProcedureName,
                                                  std::string_view ProcedureDescription) {
  CheckActive();
  handle_->ModifyServerProcedure(ProcedureName, ProcedureDescription);
}

void TZODAVEEngineInstance::DeleteServerProcedure(std::string_view ProcedureName) {
  CheckActive();
  handle_->DeleteServerProcedure(ProcedureName);
}

void TZODAVEEngineInstance::GetServerProcedureUserNames(std::string_view ProcedureName, rtl::StringList& List) {
  CheckActive();
  handle_->GetServerProcedureUserNames(ProcedureName, List);
}

void TZODAVEEngineInstance::GetServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                                   TProcedureRights& UserRights) {
  CheckActive();
  // Same round trip as for database rights but with the procedure conversions; the two kinds of
  // mask must not be mixed, as both are plain uint32_t values to the compiler.
  uint32_t flags = ProcedureRightsToFlags(UserRights);
  handle_->GetServerProcedureUser(ProcedureName, AuthorizedUser, flags);
  UserRights = ProcedureRightsFromFlags(flags);
}

void TZODAVEEngineInstance::AddServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                                   TProcedureRights RightsToAssign) {
  CheckActive();
  handle_->AddServerProcedureUser(ProcedureName, AuthorizedUser, ProcedureRightsToFlags(RightsToAssign));
}

void TZODAVEEngineInstance::ModifyServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                                      TProcedureRights RightsToAssign) {
  CheckActive();
  // The mask stands for the complete set that was passed in, not for a change to the existing one.
  handle_->ModifyServerProcedureUser(ProcedureName, AuthorizedUser, ProcedureRightsToFlags(RightsToAssign));
}

void TZODAVEEngineInstance::DeleteServerProcedureUser(std::string_view ProcedureName,
                                                      std::string_view AuthorizedUser) {
  CheckActive();
  handle_->DeleteServerProcedureUser(ProcedureName, AuthorizedUser);
}

// --- Scheduled events ---

void TZODAVEEngineInstance::GetServerEventNames(rtl::StringList& List) {
  CheckActive();
  handle_->GetServerEventNames(List);
}

// Apart from the description, the output arguments are also read, so each must hold a valid value
// beforehand, the two day ordinals included. The engine then overwrites what it knows, and the
// record is unpacked into the same arguments.
void TZODAVEEngineInstance::GetServerEvent(std::string_view EventName, std::string& EventDescription,
                                           TEventRunType& EventRunType, rtl::TDateTime& EventStartDate,
                                           rtl::TDateTime& EventEndDate, rtl::TDateTime& EventStartTime,
                                           rtl::TDateTime& EventEndTime, uint16_t& EventInterval,
                                           TEventDays& EventDays, TEventDayOfMonth& EventDayOfMonth,
                                           TEventDayOfWeek& EventDayOfWeek, TEventMonths& EventMonths,
                                           rtl::TDateTime& EventLastRun) {
  CheckActive();
  EventDescription.clear();
  // The empty braces stand for the description, which starts blank. A day of month with ordinal 14
  // is stored as 15 here and comes back as 14 below, so a value the engine leaves alone survives
  // both conversions.
  TZODAVEServerEvent event = ToServerEvent({}, EventRunType, EventStartDate, EventEndDate, EventStartTime,
                                           EventEndTime, EventInterval, EventDays, EventDayOfMonth, EventDayOfWeek,
                                           EventMonths);
  // ToServerEvent has no argument for the last run, so it is seeded separately; without this line
  // an untouched record would not return the caller's value.
  event.EventLastRun = EventLastRun;
  handle_->GetServerEvent(EventName, event);
  // Unpacks all the fields, the last run included. A new event field has to be added both here and
  // in the conversion above, or it is lost in one direction.
  FromServerEvent(event, EventDescription, EventRunType, EventStartDate, EventEndDate, EventStartTime, EventEndTime,
                  EventInterval, EventDays, EventDayOfMonth, EventDayOfWeek, EventMonths, EventLastRun);
}

// There is no argument for the last run: callers can read it through GetServerEvent but cannot set
// it here.
void TZODAVEEngineInstance::AddServerEvent(std::string_view EventName, std::string_view EventDescription,
                                           TEventRunType EventRunType, rtl::TDateTime EventStartDate,
                                           rtl::TDateTime EventEndDate, rtl::TDateTime EventStartTime,
                                           rtl::TDateTime EventEndTime, uint16_t EventInterval,
                                           const TEventDays& EventDays, TEventDayOfMonth EventDayOfMonth,
                                           TEventDayOfWeek EventDayOfWeek, const TEventMonths& EventMonths) {
  CheckActive();
  handle_->AddServerEvent(EventName, ToServerEvent(EventDescription, EventRunType, EventStartDate, EventEndDate,
                                                 EventStartTime, EventEndTime, EventInterval, EventDays,
                                                 EventDayOfMonth, EventDayOfWeek, EventMonths));
}

// Takes the full schedule, just as AddServerEvent does. To change one field, read the event with
// GetServerEvent first and pass the other values back.
void TZODAVEEngineInstance::ModifyServerEvent(std::string_view EventName, std::string_view EventDescription,
                                              TEventRunType EventRunType, rtl::TDateTime EventStartDate,
                                              rtl::TDateTime EventEndDate, rtl::TDateTime EventStartTime,
                                              rtl::TDateTime EventEndTime, uint16_t EventInterval,
                                              const TEventDays& EventDays, TEventDayOfMonth EventDayOfMonth,
                                              TEventDayOfWeek EventDayOfWeek, const TEventMonths& EventMonths) {
  CheckActive();
  handle_->ModifyServerEvent(EventName, ToServerEvent(EventDescription, EventRunType, EventStartDate, EventEndDate,
                                                    EventStartTime, EventEndTime, EventInterval, EventDays,
                                                    EventDayOfMonth, EventDayOfWeek, EventMonths));
}

void TZODAVEEngineInstance::DeleteServerEvent(std::string_view EventName) {
  CheckActive();
  handle_->DeleteServerEvent(EventName);
}

// --- Configuration and log ---

void TZODAVEEngineInstance::GetServerConfig(bool& DenyLogins, uint16_t& MaxConnections, uint16_t& ConnectTimeout,
                                            uint16_t& DeadSessionInterval, uint16_t& DeadSessionExpires,
                                            uint16_t& MaxDeadSessions, std::string& TempDirectory,
                                            rtl::StringList& AuthorizedAddresses, rtl::StringList& BlockedAddresses) {
  CheckActive();
  // The settings go in as starting values, so the caller must initialise them; those the engine
  // does not write come back as they went in.
  TZODAVEServerConfig config = ToServerConfig(DenyLogins, MaxConnections, ConnectTimeout, DeadSessionInterval,
                                              DeadSessionExpires, MaxDeadSessions, TempDirectory);
  // The two address lists are not part of the record. The engine gets the caller's own list
  // objects, so they need no copying back afterwards.
  handle_->GetServerConfig(config, AuthorizedAddresses, BlockedAddresses);
  // Copied back field by field, so a setting added to the record needs a line here as well as a
  // parameter.
  DenyLogins = config.DenyLogins;
  MaxConnections = config.MaxConnections;
  ConnectTimeout = config.ConnectTimeout;
  DeadSessionInterval = config.DeadSessionInterval;
  DeadSessionExpires = config.DeadSessionExpires;
  MaxDeadSessions = config.MaxDeadSessions;
  TempDirectory = std::move(config.TempDirectory);
}

void TZODAVEEngineInstance::ModifyServerConfig(bool DenyLogins, uint16_t MaxConnections, uint16_t ConnectTimeout,
                                               uint16_t DeadSessionInterval, uint16_t DeadSessionExpires,
                                               uint16_t MaxDeadSessions, std::string_view TempDirectory,
                                               const rtl::StringList& AuthorizedAddresses,
                                               const rtl::StringList& BlockedAddresses) {
  CheckActive();
  // Sends all settings and both lists together; leaving an address out of a list means passing the
  // list without it, as no merging with the present lists happens here.
  handle_->ModifyServerConfig(ToServerConfig(DenyLogins, MaxConnections, ConnectTimeout, DeadSessionInterval,
                                             DeadSessionExpires, MaxDeadSessions, TempDirectory),
                              AuthorizedAddresses, BlockedAddresses);
}

int32_t TZODAVEEngineInstance::GetServerLogCount() {
  CheckActive();
  // Nothing ties this count to a later GetServerLogRecord call; each is a request of its own, so
  // the log may have changed in between.
  return handle_->GetServerLogCount();
}

TLogRecord TZODAVEEngineInstance::GetServerLogRecord(int32_t Number) {
  CheckActive();
  // Number is passed on without a range check here; what happens outside the range is up to the
  // engine root.
  return handle_->GetServerLogRecord(Number);
}

// --- Listeners and status ---

void TZODAVEEngineInstance::StartAdminServer() {
  CheckActive();
  handle_->StartAdminServer();
}

void TZODAVEEngineInstance::StopAdminServer() {
  CheckActive();
  handle_->StopAdminServer();
}

void TZODAVEEngineInstance::StartMainServer() {
  CheckActive();
  handle_->StartMainServer();
}

// Stops the main server only; the admin server has to be stopped by its own call.
void TZODAVEEngineInstance::StopMainServer() {
  CheckActive();
  handle_->StopMainServer();
}

rtl::TDateTime TZODAVEEngineInstance::GetServerUTCDateTime() {
  CheckActive();
  // The value is in UTC, so it must not be compared directly with a local date and time.
  return handle_->GetServerUTCDateTime();
}

int64_t TZODAVEEngineInstance::GetServerUpTime() {
  CheckActive();
  // Passed on without any conversion of the unit, as is the memory figure below.
  return handle_->GetServerUpTime();
}

double TZODAVEEngineInstance::GetServerMemoryUsage() {
  CheckActive();
  return handle_->GetServerMemoryUsage();
}

int32_t TZODAVEEngineInstance::GetServerSessionCount() {
  CheckActive();
  return handle_->GetServerSessionCount();
}

// Asked for separately from GetServerSessionCount, so the two numbers may belong to slightly
// different moments.
int32_t TZODAVEEngineInstance::GetServerConnectedSessionCount() {
  CheckActive();
  return handle_->GetServerConnectedSessionCount();
}

// SessionNum picks the entry to read, while SessionID is a result. It is this ID, not the number,
// that DisconnectServerSession and RemoveServerSession take.
bool TZODAVEEngineInstance::GetServerSessionInfo(int32_t SessionNum, int32_t& SessionID, rtl::TDateTime& CreatedOn,
                                                 rtl::TDateTime& LastConnectedOn, std::string& UserName,
                                                 std::string& UserAddress, bool& Encrypted,
                                                 std::string& LastUserAddress) {
  CheckActive();
  // The engine fills a local record rather than the caller's variables. The strings are not
  // seeded, so after a True result a string the engine did not fill is empty, while the other
  // values fall back to what the caller passed.
  TZODAVEServerSessionInfo info{.SessionID = SessionID, .CreatedOn = CreatedOn, .LastConnectedOn = LastConnectedOn,
                                .IsEncryptedSession = Encrypted};
  // Leaving before the copies keeps all seven outputs as they were, even if the engine had filled
  // part of the record.
  if (!handle_->GetServerSessionInfo(SessionNum, info)) return false;
  SessionID = info.SessionID;
  CreatedOn = info.CreatedOn;
  LastConnectedOn = info.LastConnectedOn;
  UserName = std::move(info.UserName);
  UserAddress = std::move(info.UserAddress);
  Encrypted = info.IsEncryptedSession;
  LastUserAddress = std::move(info.LastUserAddress);
  return true;
}

bool TZODAVEEngineInstance::DisconnectServerSession(int32_t SessionID) {
  CheckActive();
  // The engine's answer is returned as it is, so a caller that needs to know whether the call took
  // effect must look at the result.
  return handle_->DisconnectServerSession(SessionID);
}

bool TZODAVEEngineInstance::RemoveServerSession(int32_t SessionID) {
  CheckActive();
  return handle_->RemoveServerSession(SessionID);
}

// --- Locales ---

bool TZODAVEEngineInstance::IsValidLocale(uint32_t LocaleID) {
  CheckActive();
  // Called on the class and not through handle_, so the check itself needs no engine; the active
  // test above still applies, as for the other locale queries.
  return TZODAVELocales::IsValidLocale(LocaleID);
}

bool TZODAVEEngineInstance::IsValidLocaleConstant(std::string_view LocaleConstant) {
  CheckActive();
  return handle_->Locales().IsValidLocaleConstant(LocaleConstant);
}

uint32_t TZODAVEEngineInstance::ConvertLocaleConstantToID(std::string_view LocaleConstant) {
  CheckActive();
  // An unknown constant is not caught here. IsValidLocaleConstant can be asked first to tell a
  // real ID from whatever the lookup gives for a bad name.
  return handle_->Locales().ConvertLocaleConstantToID(LocaleConstant);
}

std::string TZODAVEEngineInstance::ConvertIDToLocaleConstant(uint32_t LocaleID) {
  CheckActive();
  // The opposite direction of ConvertLocaleConstantToID, answered by the same locales object of
  // the engine root.
  return handle_->Locales().ConvertIDToLocaleConstant(LocaleID);
}

void TZODAVEEngineInstance::GetLocaleNames(rtl::StringList& List) {
  CheckActive();
  handle_->Locales().GetLocaleNames(List);
}

}  // namespace orvelle::db
