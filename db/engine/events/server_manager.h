// What the engine root needs of its database server: IZODAVEServerManager (the server manager of an engine that runs
// as a server) and IZODAVEServerConfiguration (the server's stored configuration: users, databases, procedures,
// scheduled events and settings). The database server implements both; the engine manager creates its server
// manager through a factory that the server installs, owns it and forwards its server administration to it
// (server_delegations.h). Also the records that travel through those calls.
//
// Results: a configuration call returns False when the named object does not exist (Get, Modify, Delete) or
// already exists (Add); every change writes the configuration file. The implementations guard their data
// themselves: any thread may call them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/string_list.h"

namespace orvelle::db {

// A server user.
struct TZODAVEServerUser {
  std::string UserPassword{};
  std::string UserDescription{};
  bool IsAdministrator = false;
  uint16_t MaxConnections = 0;
};

// A database the server publishes.
struct TZODAVEServerDatabase {
  std::string DatabaseDescription{};
  std::string ServerPath{};  // Its data folder.
};

// The days (Sunday first) and months (January first) a scheduled event runs.
using TZODAVEConfigDays = std::array<bool, 7>;
using TZODAVEConfigMonths = std::array<bool, 12>;

// A scheduled event of the server.
struct TZODAVEServerEvent {
  std::string EventDescription{};
  uint8_t EventRunType = 0;   // TEventRunType: once, hourly, daily, weekly, monthly, minute.
  double EventStartDate = 0;  // Date-time values.
  double EventEndDate = 0;
  double EventStartTime = 0;
  double EventEndTime = 0;
  uint16_t EventInterval = 0;
  TZODAVEConfigDays EventDays{};
  uint8_t EventDayOfMonth = 0;  // Counted from 1.
  uint8_t EventDayOfWeek = 0;   // 1 Sunday .. 7 Saturday.
  TZODAVEConfigMonths EventMonths{};
  double EventLastRun = 0;      // Read only: set by the server.
  bool EventInProgress = false; // Read only: the event runs now.
};

// The server's settings.
struct TZODAVEServerConfig {
  bool DenyLogins = false;
  uint16_t MaxConnections = 0;
  uint16_t ConnectTimeout = 0;       // Seconds a connection may stay silent.
  uint16_t DeadSessionInterval = 0;  // Seconds between dead-session sweeps.
  uint16_t DeadSessionExpires = 0;   // Seconds after which a dead session is removed; 0 never by age.
  uint16_t MaxDeadSessions = 0;
  std::string TempDirectory{};
};

// One session of the server.
struct TZODAVEServerSessionInfo {
  int32_t SessionID = 0;
  double CreatedOn = 0;
  double LastConnectedOn = 0;
  std::string UserName{};
  std::string UserAddress{};
  bool IsEncryptedSession = false;
  std::string LastUserAddress{};
};

class IZODAVEServerConfiguration {
 public:
  virtual ~IZODAVEServerConfiguration() = default;

  // Users.
  virtual void GetUserList(rtl::StringList& list) = 0;
  virtual bool GetUser(std::string_view user_name, TZODAVEServerUser& user) = 0;
  virtual bool AddUser(std::string_view user_name, const TZODAVEServerUser& user) = 0;
  virtual bool ModifyUser(std::string_view user_name, const TZODAVEServerUser& user) = 0;
  virtual bool ModifyUserPassword(std::string_view user_name, std::string_view user_password) = 0;
  virtual bool DeleteUser(std::string_view user_name) = 0;

  // Databases. Add and Modify create a missing data folder; when they cannot they set directory_error and return
  // False.
  virtual void GetAllDatabaseList(rtl::StringList& list) = 0;
  virtual bool GetDatabase(std::string_view database_name, TZODAVEServerDatabase& database) = 0;
  virtual bool AddDatabase(std::string_view database_name, const TZODAVEServerDatabase& database,
                           bool& directory_error) = 0;
  virtual bool ModifyDatabase(std::string_view database_name, const TZODAVEServerDatabase& database,
                              bool& directory_error) = 0;
  virtual bool DeleteDatabase(std::string_view database_name) = 0;
  // The users authorized on a database; False when it is not configured.
  virtual bool GetDatabaseUserList(std::string_view database_name, rtl::StringList& list) = 0;
  // Rights: bit n stands for database right n. False when the user is not (Add: already) authorized.
  virtual bool GetDatabaseUser(std::string_view database_name, std::string_view user_name, uint32_t& rights) = 0;
  virtual bool AddDatabaseUser(std::string_view database_name, std::string_view user_name, uint32_t rights) = 0;
  virtual bool ModifyDatabaseUser(std::string_view database_name, std::string_view user_name, uint32_t rights) = 0;
  virtual bool DeleteDatabaseUser(std::string_view database_name, std::string_view user_name) = 0;

  // Procedures (rights: bit 0 execute).
  virtual void GetAllProcedureList(rtl::StringList& list) = 0;
  virtual bool GetProcedure(std::string_view procedure_name, std::string& procedure_description) = 0;
  virtual bool AddProcedure(std::string_view procedure_name, std::string_view procedure_description) = 0;
  virtual bool ModifyProcedure(std::string_view procedure_name, std::string_view procedure_description) = 0;
  virtual bool DeleteProcedure(std::string_view procedure_name) = 0;
  virtual bool GetProcedureUserList(std::string_view procedure_name, rtl::StringList& list) = 0;
  virtual bool GetProcedureUser(std::string_view procedure_name, std::string_view user_name, uint32_t& rights) = 0;
  virtual bool AddProcedureUser(std::string_view procedure_name, std::string_view user_name, uint32_t rights) = 0;
  virtual bool ModifyProcedureUser(std::string_view procedure_name, std::string_view user_name,
                                   uint32_t rights) = 0;
  virtual bool DeleteProcedureUser(std::string_view procedure_name, std::string_view user_name) = 0;

  // Scheduled events (Add and Modify ignore EventLastRun and EventInProgress).
  virtual void GetEventList(rtl::StringList& list) = 0;
  virtual bool GetEvent(std::string_view event_name, TZODAVEServerEvent& event) = 0;
  virtual bool AddEvent(std::string_view event_name, const TZODAVEServerEvent& event) = 0;
  virtual bool ModifyEvent(std::string_view event_name, const TZODAVEServerEvent& event) = 0;
  virtual bool DeleteEvent(std::string_view event_name) = 0;

  // Settings and the authorized and blocked address patterns.
  virtual void GetServer(TZODAVEServerConfig& config, rtl::StringList& authorized_addresses,
                         rtl::StringList& blocked_addresses) = 0;
  virtual void ModifyServer(const TZODAVEServerConfig& config, const rtl::StringList& authorized_addresses,
                            const rtl::StringList& blocked_addresses) = 0;
};

class IZODAVEServerManager {
 public:
  virtual ~IZODAVEServerManager() = default;

  // The server's name: the remote name of the engine errors its administration raises.
  virtual std::string Name() const = 0;
  virtual IZODAVEServerConfiguration& Configuration() = 0;
  // Restarts the dead-session timer with this interval.
  virtual void SetDeadSessionTimerInterval(uint32_t milliseconds) = 0;

  virtual void StartAdminServer() = 0;
  virtual void StopAdminServer() = 0;
  virtual void StartMainServer() = 0;
  virtual void StopMainServer() = 0;

  virtual double GetUTCDateTime() = 0;
  virtual int64_t GetUpTime() = 0;
  virtual double GetMemoryUsage() = 0;
  virtual int32_t GetServerSessionCount() = 0;
  virtual int32_t GetConnectedServerSessionCount() = 0;
  // The session at a position; False when there is none.
  virtual bool GetServerSessionInfo(int32_t session_num, TZODAVEServerSessionInfo& info) = 0;
  // False when no session has that ID.
  virtual bool DisconnectServerSession(int32_t session_id) = 0;
  virtual bool RemoveServerSession(int32_t session_id) = 0;
};

}  // namespace orvelle::db
