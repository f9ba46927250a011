// TZODAVERemoteDatabaseRequests: a remote session's database requests (session/remote_database_calls.h) over its
// client. Each request starts with the database's RemoteID (4 bytes); the stepped-progress (4) and log (5)
// callbacks of the server reach the database's DoSteppedProgress and DoLog. Layouts: remote_database_requests.cpp.
//
// Thread safety: as the client's requests (remote_request.h).
#pragma once

#include "db/engine/session/remote_database_calls.h"

namespace orvelle::db {

class TZODAVEDatabaseManager;
class TZODAVERemoteClient;

// The remote client of a remote database's session, for the requests of the objects on that database (statements,
// cursors); 11280 (ZODAVE_REMOTECONNECT) when the session has none.
TZODAVERemoteClient& RemoteClientOf(TZODAVEDatabaseManager& database);

class TZODAVERemoteDatabaseRequests final : public TZODAVERemoteDatabaseCalls {
 public:
  // Borrows the client, which owns this object.
  explicit TZODAVERemoteDatabaseRequests(TZODAVERemoteClient& client) : client_(client) {}

  void ListTableNames(TZODAVEDatabaseManager& database, rtl::StringList& names) override;
  bool TableExists(TZODAVEDatabaseManager& database, std::string_view table_name) override;
  void StartTransaction(TZODAVEDatabaseManager& database, const rtl::StringList* tables) override;
  void CommitTransaction(TZODAVEDatabaseManager& database, bool force_flush, bool release_locks) override;
  void RollbackTransaction(TZODAVEDatabaseManager& database) override;
  bool Backup(TZODAVEDatabaseManager& database, std::string_view backup_name, std::string_view backup_description,
              uint8_t compression, const rtl::StringList& tables, bool send_progress, bool send_log) override;
  TZODAVERemoteBackupInfo BackupInfo(TZODAVEDatabaseManager& database, std::string_view backup_name,
                                     rtl::StringList& tables) override;
  bool Restore(TZODAVEDatabaseManager& database, std::string_view backup_name, const rtl::StringList& tables,
               bool send_progress, bool send_log) override;

  TZODAVERemoteClient& Client() noexcept { return client_; }

 private:
  TZODAVERemoteClient& client_;  // Borrowed (the owner).
};

}  // namespace orvelle::db
