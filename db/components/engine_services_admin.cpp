// Server administration and locale queries, forwarded to the engine root.
#include "db/components/engine_instance.h"

#include "platform/data/db_errors.h"

namespace orvelle::db {

// The error is raised before List is touched, so the caller's list keeps its earlier contents.
void TZODAVEEngineInstance::GetServerUserNames(rtl::StringList& /*List*/) { data::DatabaseError("not built"); }

// The call ends in an exception with none of the reference parameters assigned, so the caller's
// variables keep the values they had before it.
void TZODAVEEngineInstance::GetServerUser(std::string_view /*UserName*/, std::string& /*UserPassword*/,
                                          std::string& /*UserDescription*/, bool& /*IsAdministrator*/,
                                          uint16_t& /*MaxConnections*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::AddServerUser(std::string_view /*UserName*/, std::string_view /*UserPassword*/,
                                          std::string_view /*UserDescription*/, bool /*IsAdministrator*/,
                                          uint16_t /*MaxConnections*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::ModifyServerUser(std::string_view /*UserName*/, std::string_view /*UserPassword*/,
                                             std::string_view /*UserDescription*/, bool /*IsAdministrator*/,
                                             uint16_t /*MaxConnections*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::ModifyServerUserPassword(std::string_view /*UserName*/, std::string_view /*UserPassword*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::DeleteServerUser(std::string_view /*UserName*/) { data::DatabaseError("not built"); }

void TZODAVEEngineInstance::GetServerDatabaseNames(rtl::StringList& /*List*/) { data::DatabaseError("not built"); }

void TZODAVEEngineInstance::GetServerDatabase(std::string_view /*DatabaseName*/, std::string& /*DatabaseDescription*/,
                                              std::string& /*ServerPath*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::AddServerDatabase(std::string_view /*DatabaseName*/,
                                              std::string_view /*DatabaseDescription*/,
                                              std::string_view /*ServerPath*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::ModifyServerDatabase(std::string_view /*DatabaseName*/,
                                                 std::string_view /*DatabaseDescription*/,
                                                 std::string_view /*ServerPath*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::DeleteServerDatabase(std::string_view /*DatabaseName*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::GetServerDatabaseUserNames(std::string_view /*DatabaseName*/, rtl::StringList& /*List*/) {
  data::DatabaseError("not built");
}

// UserRights is not written before the error is raised; a caller that catches the error still
// holds its own initial value.
void TZODAVEEngineInstance::GetServerDatabaseUser(std::string_view /*DatabaseName*/,
                                                  std::string_view /*AuthorizedUser*/,
                                                  TDatabaseRights& /*UserRights*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::AddServerDatabaseUser(std::string_view /*DatabaseName*/,
                                                  std::string_view /*AuthorizedUser*/,
                                                  TDatabaseRights /*RightsToAssign*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::ModifyServerDatabaseUser(std::string_view /*DatabaseName*/,
                                                     std::string_view /*AuthorizedUser*/,
                                                     TDatabaseRights /*RightsToAssign*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::DeleteServerDatabaseUser(std::string_view /*DatabaseName*/,
                                                     std::string_view /*AuthorizedUser*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::GetServerProcedureNames(rtl::StringList& /*List*/) { data::DatabaseError("not built"); }

void TZODAVEEngineInstance::GetServerProcedure(std::string_view /*ProcedureName*/,
                                               std::string& /*ProcedureDescription*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::AddServerProcedure(std::string_view /*ProcedureName*/,
                                               std::string_view /*ProcedureDescription*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::ModifyServerProcedure(std::string_view /*ProcedureName*/,
                                                  std::string_view /*ProcedureDescription*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::DeleteServerProcedure(std::string_view /*ProcedureName*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::GetServerProcedureUserNames(std::string_view /*ProcedureName*/, rtl::StringList& /*List*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::GetServerProcedureUser(std::string_view /*ProcedureName*/,
                                                   std::string_view /*AuthorizedUser*/,
                                                   TProcedureRights& /*UserRights*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::AddServerProcedureUser(std::string_view /*ProcedureName*/,
                                                   std::string_view /*AuthorizedUser*/,
                                                   TProcedureRights /*RightsToAssign*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::ModifyServerProcedureUser(std::string_view /*ProcedureName*/,
                                                      std::string_view /*AuthorizedUser*/,
                                                      TProcedureRights /*RightsToAssign*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::DeleteServerProcedureUser(std::string_view /*ProcedureName*/,
                                                      std::string_view /*AuthorizedUser*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::GetServerEventNames(rtl::StringList& /*List*/) { data::DatabaseError("not built"); }

// None of the twelve reference parameters is assigned before the error is raised. EventLastRun
// appears only in this signature: AddServerEvent and ModifyServerEvent take no such value, so a
// caller cannot pass one in.
void TZODAVEEngineInstance::GetServerEvent(std::string_view /*EventName*/, std::string& /*EventDescription*/,
                                           TEventRunType& /*EventRunType*/, rtl::TDateTime& /*EventStartDate*/,
                                           rtl::TDateTime& /*EventEndDate*/, rtl::TDateTime& /*EventStartTime*/,
                                           rtl::TDateTime& /*EventEndTime*/, uint16_t& /*EventInterval*/,
                                           TEventDays& /*EventDays*/, TEventDayOfMonth& /*EventDayOfMonth*/,
                                           TEventDayOfWeek& /*EventDayOfWeek*/, TEventMonths& /*EventMonths*/,
                                           rtl::TDateTime& /*EventLastRun*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::AddServerEvent(std::string_view /*EventName*/, std::string_view /*EventDescription*/,
                                           TEventRunType /*EventRunType*/, rtl::TDateTime /*EventStartDate*/,
                                           rtl::TDateTime /*EventEndDate*/, rtl::TDateTime /*EventStartTime*/,
                                           rtl::TDateTime /*EventEndTime*/, uint16_t /*EventInterval*/,
                                           const TEventDays& /*EventDays*/, TEventDayOfMonth /*EventDayOfMonth*/,
                                           TEventDayOfWeek /*EventDayOfWeek*/, const TEventMonths& /*EventMonths*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::ModifyServerEvent(std::string_view /*EventName*/, std::string_view /*EventDescription*/,
                                              TEventRunType /*EventRunType*/, rtl::TDateTime /*EventStartDate*/,
                                              rtl::TDateTime /*EventEndDate*/, rtl::TDateTime /*EventStartTime*/,
                                              rtl::TDateTime /*EventEndTime*/, uint16_t /*EventInterval*/,
                                              const TEventDays& /*EventDays*/, TEventDayOfMonth /*EventDayOfMonth*/,
                                              TEventDayOfWeek /*EventDayOfWeek*/, const TEventMonths& /*EventMonths*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::DeleteServerEvent(std::string_view /*EventName*/) { data::DatabaseError("not built"); }

// Both string lists and all the scalar settings stay as the caller passed them when the error is
// raised.
void TZODAVEEngineInstance::GetServerConfig(bool& /*DenyLogins*/, uint16_t& /*MaxConnections*/,
                                            uint16_t& /*ConnectTimeout*/, uint16_t& /*DeadSessionInterval*/,
                                            uint16_t& /*DeadSessionExpires*/, uint16_t& /*MaxDeadSessions*/,
                                            std::string& /*TempDirectory*/, rtl::StringList& /*AuthorizedAddresses*/,
                                            rtl::StringList& /*BlockedAddresses*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::ModifyServerConfig(bool /*DenyLogins*/, uint16_t /*MaxConnections*/,
                                               uint16_t /*ConnectTimeout*/, uint16_t /*DeadSessionInterval*/,
                                               uint16_t /*DeadSessionExpires*/, uint16_t /*MaxDeadSessions*/,
                                               std::string_view /*TempDirectory*/,
                                               const rtl::StringList& /*AuthorizedAddresses*/,
                                               const rtl::StringList& /*BlockedAddresses*/) {
  data::DatabaseError("not built");
}

// No return statement is needed here or in the other functions with a result, because
// DatabaseError leaves by exception and control never reaches the closing brace.
int32_t TZODAVEEngineInstance::GetServerLogCount() { data::DatabaseError("not built"); }

TLogRecord TZODAVEEngineInstance::GetServerLogRecord(int32_t /*Number*/) { data::DatabaseError("not built"); }

void TZODAVEEngineInstance::StartAdminServer() { data::DatabaseError("not built"); }

void TZODAVEEngineInstance::StopAdminServer() { data::DatabaseError("not built"); }

void TZODAVEEngineInstance::StartMainServer() { data::DatabaseError("not built"); }

void TZODAVEEngineInstance::StopMainServer() { data::DatabaseError("not built"); }

rtl::TDateTime TZODAVEEngineInstance::GetServerUTCDateTime() { data::DatabaseError("not built"); }

int64_t TZODAVEEngineInstance::GetServerUpTime() { data::DatabaseError("not built"); }

double TZODAVEEngineInstance::GetServerMemoryUsage() { data::DatabaseError("not built"); }

int32_t TZODAVEEngineInstance::GetServerSessionCount() { data::DatabaseError("not built"); }

int32_t TZODAVEEngineInstance::GetServerConnectedSessionCount() { data::DatabaseError("not built"); }

// Raises instead of returning false, so the failure cannot be mistaken for a negative answer about
// the session; the reference parameters stay unassigned.
bool TZODAVEEngineInstance::GetServerSessionInfo(int32_t /*SessionNum*/, int32_t& /*SessionID*/,
                                                 rtl::TDateTime& /*CreatedOn*/, rtl::TDateTime& /*LastConnectedOn*/,
                                                 std::string& /*UserName*/, std::string& /*UserAddress*/,
                                                 bool& /*Encrypted*/, std::string& /*LastUserAddress*/) {
  data::DatabaseError("not built");
}

bool TZODAVEEngineInstance::DisconnectServerSession(int32_t /*SessionID*/) { data::DatabaseError("not built"); }

bool TZODAVEEngineInstance::RemoveServerSession(int32_t /*SessionID*/) { data::DatabaseError("not built"); }

// The failure arrives as an exception, not as false, so a caller must not read it as a verdict on
// the locale.
bool TZODAVEEngineInstance::IsValidLocale(uint32_t /*LocaleID*/) { data::DatabaseError("not built"); }

bool TZODAVEEngineInstance::IsValidLocaleConstant(std::string_view /*LocaleConstant*/) {
  data::DatabaseError("not built");
}

uint32_t TZODAVEEngineInstance::ConvertLocaleConstantToID(std::string_view /*LocaleConstant*/) {
  data::DatabaseError("not built");
}

std::string TZODAVEEngineInstance::ConvertIDToLocaleConstant(uint32_t /*LocaleID*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::GetLocaleNames(rtl::StringList& /*List*/) { data::DatabaseError("not built"); }

}  // namespace orvelle::db
