// TZODAVERemoteAdminCalls: the server's administration through a remote client (remote_administration.h), one
// request per call; the server answers most of them only on its administration port and to an administrator, and
// every refusal arrives as the server's engine error. Layouts: remote_admin.cpp.
//
// Server versions change two calls: before 4.09 a user record has no maximum of connections (GetRemoteUser gives
// 100, AddRemoteUser and ModifyRemoteUser send four values). GetRemoteEngineVersion sends nothing: it writes the
// version of the connect reply as "4.51 Build 7" ("." whatever the locale, at least two decimals).
//
// In a local session every call sends nothing: name lists are cleared, results are 0, empty, false or an all-zero
// log record, and other outputs are left as they are.
//
// Thread safety: as the client's requests (remote_request.h).
#pragma once

#include <cstdint>
#include <string>

#include "db/engine/session/remote_administration.h"

namespace orvelle::db {

class TZODAVERemoteClient;
class TZODAVERemoteRequest;

// The text of a server version (currency integer, 4.51 = 45100) and build: "4.51 Build 7".
std::string RemoteEngineVersionText(int64_t version, int32_t build);

class TZODAVERemoteAdminCalls final : public TZODAVERemoteAdministration {
 public:
  // Borrows the client, which owns this object.
  explicit TZODAVERemoteAdminCalls(TZODAVERemoteClient& client) : client_(client) {}

  void GetRemoteUserNames(rtl::StringList& list) override;
  void GetRemoteUser(std::string_view user_name, TZODAVEServerUser& user) override;
  void AddRemoteUser(std::string_view user_name, const TZODAVEServerUser& user) override;
  void ModifyRemoteUser(std::string_view user_name, const TZODAVEServerUser& user) override;
  void ModifyRemoteUserPassword(std::string_view user_name, std::string_view user_password) override;
  void DeleteRemoteUser(std::string_view user_name) override;

  void GetRemoteDatabaseNames(rtl::StringList& list) override;
  void GetRemoteDatabase(std::string_view database_name, TZODAVEServerDatabase& database) override;
  void AddRemoteDatabase(std::string_view database_name, const TZODAVEServerDatabase& database) override;
  void ModifyRemoteDatabase(std::string_view database_name, const TZODAVEServerDatabase& database) override;
  void DeleteRemoteDatabase(std::string_view database_name) override;
  void GetRemoteDatabaseUserNames(std::string_view database_name, rtl::StringList& list) override;
  void GetRemoteDatabaseUser(std::string_view database_name, std::string_view authorized_user,
                             uint32_t& user_rights) override;
  void AddRemoteDatabaseUser(std::string_view database_name, std::string_view authorized_user,
                             uint32_t rights_to_assign) override;
  void ModifyRemoteDatabaseUser(std::string_view database_name, std::string_view authorized_user,
                                uint32_t rights_to_assign) override;
  void DeleteRemoteDatabaseUser(std::string_view database_name, std::string_view authorized_user) override;

  void GetRemoteProcedureNames(rtl::StringList& list) override;
  void GetRemoteProcedure(std::string_view procedure_name, std::string& procedure_description) override;
  void AddRemoteProcedure(std::string_view procedure_name, std::string_view procedure_description) override;
  void ModifyRemoteProcedure(std::string_view procedure_name, std::string_view procedure_description) override;
  void DeleteRemoteProcedure(std::string_view procedure_name) override;
  void GetRemoteProcedureUserNames(std::string_view procedure_name, rtl::StringList& list) override;
  void GetRemoteProcedureUser(std::string_view procedure_name, std::string_view authorized_user,
                              uint32_t& user_rights) override;
  void AddRemoteProcedureUser(std::string_view procedure_name, std::string_view authorized_user,
                              uint32_t rights_to_assign) override;
  void ModifyRemoteProcedureUser(std::string_view procedure_name, std::string_view authorized_user,
                                 uint32_t rights_to_assign) override;
  void DeleteRemoteProcedureUser(std::string_view procedure_name, std::string_view authorized_user) override;

  void GetRemoteEventNames(rtl::StringList& list) override;
  void GetRemoteEvent(std::string_view event_name, TZODAVEServerEvent& event) override;
  void AddRemoteEvent(std::string_view event_name, const TZODAVEServerEvent& event) override;
  void ModifyRemoteEvent(std::string_view event_name, const TZODAVEServerEvent& event) override;
  void DeleteRemoteEvent(std::string_view event_name) override;

  void GetRemoteConfig(TZODAVEServerConfig& config, rtl::StringList& authorized_addresses,
                       rtl::StringList& blocked_addresses) override;
  void ModifyRemoteConfig(const TZODAVEServerConfig& config, const rtl::StringList& authorized_addresses,
                          const rtl::StringList& blocked_addresses) override;

  int32_t GetRemoteLogCount() override;
  TZODAVELogRecord GetRemoteLogRecord(int32_t number) override;

  void StartRemoteServer() override;
  void StopRemoteServer() override;
  std::string GetRemoteEngineVersion() override;
  double GetRemoteDateTime() override;
  double GetRemoteUTCDateTime() override;
  int64_t GetRemoteUpTime() override;
  double GetRemoteMemoryUsage() override;
  std::string GetRemoteServerName() override;
  std::string GetRemoteServerDescription() override;
  std::string GetRemoteMainAddress() override;
  int32_t GetRemoteMainPort() override;
  int32_t GetRemoteMainThreadCacheSize() override;
  std::string GetRemoteAdminAddress() override;
  int32_t GetRemoteAdminPort() override;
  int32_t GetRemoteAdminThreadCacheSize() override;
  int32_t GetRemoteSessionCount() override;
  int32_t GetRemoteConnectedSessionCount() override;
  bool GetRemoteSessionInfo(int32_t session_num, TZODAVEServerSessionInfo& info) override;
  bool DisconnectRemoteSession(int32_t session_id) override;
  bool RemoveRemoteSession(int32_t session_id) override;

 private:
  TZODAVERemoteClient& client_;  // Borrowed (the owner).
};

}  // namespace orvelle::db
