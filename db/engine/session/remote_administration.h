// TZODAVERemoteAdministration: the administration of a database server through a remote session that is logged in
// as an administrator. The remote client implements it (one request on the administration's behalf per call, each
// answered by the server's administration, configuration and status); a session reaches it through
// TZODAVESessionManager::RemoteAdministration, which raises 11280 (ZODAVE_REMOTECONNECT) while the session has no
// remote client.
//
// Parameters are those of the engine root's own server administration (events/server_delegations.h): 8-bit strings,
// rights as 32-bit masks (bit n stands for right n), days of month and week counted from 1. Name lists are filled
// by the call (the caller empties them first). Failures the server reports arrive as engine errors.
//
// Thread safety: called by the thread that uses the session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/engine/events/log_record.h"
#include "db/engine/events/server_manager.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

class TZODAVERemoteAdministration {
 public:
  TZODAVERemoteAdministration() = default;
  TZODAVERemoteAdministration(const TZODAVERemoteAdministration&) = delete;
  TZODAVERemoteAdministration& operator=(const TZODAVERemoteAdministration&) = delete;
  virtual ~TZODAVERemoteAdministration() = default;

  // --- Users ---
  virtual void GetRemoteUserNames(rtl::StringList& list) = 0;
  virtual void GetRemoteUser(std::string_view user_name, TZODAVEServerUser& user) = 0;
  virtual void AddRemoteUser(std::string_view user_name, const TZODAVEServerUser& user) = 0;
  virtual void ModifyRemoteUser(std::string_view user_name, const TZODAVEServerUser& user) = 0;
  virtual void ModifyRemoteUserPassword(std::string_view user_name, std::string_view user_password) = 0;
  virtual void DeleteRemoteUser(std::string_view user_name) = 0;

  // --- Databases ---
  virtual void GetRemoteDatabaseNames(rtl::StringList& list) = 0;
  virtual void GetRemoteDatabase(std::string_view database_name, TZODAVEServerDatabase& database) = 0;
  virtual void AddRemoteDatabase(std::string_view database_name, const TZODAVEServerDatabase& database) = 0;
  virtual void ModifyRemoteDatabase(std::string_view database_name, const TZODAVEServerDatabase& database) = 0;
  virtual void DeleteRemoteDatabase(std::string_view database_name) = 0;
  virtual void GetRemoteDatabaseUserNames(std::string_view database_name, rtl::StringList& list) = 0;
  virtual void GetRemoteDatabaseUser(std::string_view database_name, std::string_view authorized_user,
                                     uint32_t& user_rights) = 0;
  virtual void AddRemoteDatabaseUser(std::string_view database_name, std::string_view authorized_user,
                                     uint32_t rights_to_assign) = 0;
  virtual void ModifyRemoteDatabaseUser(std::string_view database_name, std::string_view authorized_user,
                                        uint32_t rights_to_assign) = 0;
  virtual void DeleteRemoteDatabaseUser(std::string_view database_name, std::string_view authorized_user) = 0;

  // --- Procedures ---
  virtual void GetRemoteProcedureNames(rtl::StringList& list) = 0;
  virtual void GetRemoteProcedure(std::string_view procedure_name, std::string& procedure_description) = 0;
  virtual void AddRemoteProcedure(std::string_view procedure_name, std::string_view procedure_description) = 0;
  virtual void ModifyRemoteProcedure(std::string_view procedure_name, std::string_view procedure_description) = 0;
  virtual void DeleteRemoteProcedure(std::string_view procedure_name) = 0;
  virtual void GetRemoteProcedureUserNames(std::string_view procedure_name, rtl::StringList& list) = 0;
  virtual void GetRemoteProcedureUser(std::string_view procedure_name, std::string_view authorized_user,
                                      uint32_t& user_rights) = 0;
  virtual void AddRemoteProcedureUser(std::string_view procedure_name, std::string_view authorized_user,
                                      uint32_t rights_to_assign) = 0;
  virtual void ModifyRemoteProcedureUser(std::string_view procedure_name, std::string_view authorized_user,
                                         uint32_t rights_to_assign) = 0;
  virtual void DeleteRemoteProcedureUser(std::string_view procedure_name, std::string_view authorized_user) = 0;

  // --- Scheduled events ---
  virtual void GetRemoteEventNames(rtl::StringList& list) = 0;
  virtual void GetRemoteEvent(std::string_view event_name, TZODAVEServerEvent& event) = 0;
  virtual void AddRemoteEvent(std::string_view event_name, const TZODAVEServerEvent& event) = 0;
  virtual void ModifyRemoteEvent(std::string_view event_name, const TZODAVEServerEvent& event) = 0;
  virtual void DeleteRemoteEvent(std::string_view event_name) = 0;

  // --- Settings ---
  virtual void GetRemoteConfig(TZODAVEServerConfig& config, rtl::StringList& authorized_addresses,
                               rtl::StringList& blocked_addresses) = 0;
  virtual void ModifyRemoteConfig(const TZODAVEServerConfig& config, const rtl::StringList& authorized_addresses,
                                  const rtl::StringList& blocked_addresses) = 0;

  // --- Log ---
  virtual int32_t GetRemoteLogCount() = 0;
  virtual TZODAVELogRecord GetRemoteLogRecord(int32_t number) = 0;

  // --- Listeners, status and sessions ---
  virtual void StartRemoteServer() = 0;
  virtual void StopRemoteServer() = 0;
  virtual std::string GetRemoteEngineVersion() = 0;
  virtual double GetRemoteDateTime() = 0;
  virtual double GetRemoteUTCDateTime() = 0;
  virtual int64_t GetRemoteUpTime() = 0;
  virtual double GetRemoteMemoryUsage() = 0;
  virtual std::string GetRemoteServerName() = 0;
  virtual std::string GetRemoteServerDescription() = 0;
  virtual std::string GetRemoteMainAddress() = 0;
  virtual int32_t GetRemoteMainPort() = 0;
  virtual int32_t GetRemoteMainThreadCacheSize() = 0;
  virtual std::string GetRemoteAdminAddress() = 0;
  virtual int32_t GetRemoteAdminPort() = 0;
  virtual int32_t GetRemoteAdminThreadCacheSize() = 0;
  virtual int32_t GetRemoteSessionCount() = 0;
  virtual int32_t GetRemoteConnectedSessionCount() = 0;
  // False when the server has no session at that position (info is then unchanged).
  virtual bool GetRemoteSessionInfo(int32_t session_num, TZODAVEServerSessionInfo& info) = 0;
  // False when no session has that ID.
  virtual bool DisconnectRemoteSession(int32_t session_id) = 0;
  virtual bool RemoveRemoteSession(int32_t session_id) = 0;
};

}  // namespace orvelle::db
