// TZODAVERemoteDatabaseCalls: what a database of a remote session sends to its database server. The remote client
// implements it beside TZODAVESessionRemoteCalls (TZODAVESessionRemoteCalls::DatabaseCalls); the database manager's
// remote branches are one call here each. Every request starts with the database's RemoteID; the server's errors
// arrive as engine errors, and a lost connection as 11276 (ZODAVE_REMOTECOMMLOST) after the session's one
// reconnect.
//
// During an exchange the server may send the stepped-progress and log callbacks (types 4 and 5); the client hands
// them to the database's DoSteppedProgress and DoLog and goes on waiting for the reply.
//
// Thread safety: called by the thread that uses the database; the client serialises its exchanges with the
// session's request lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle::rtl {
class StringList;
}

namespace orvelle::db {

class TZODAVEDatabaseManager;

// What a remote backup file's header says (REQUEST_BACKUPINFO).
struct TZODAVERemoteBackupInfo {
  bool result = false;          // The server read the backup file.
  std::string description{};    // Its description.
  double backup_time = 0;       // When it was written (date-time).
};

class TZODAVERemoteDatabaseCalls {
 public:
  TZODAVERemoteDatabaseCalls() = default;
  TZODAVERemoteDatabaseCalls(const TZODAVERemoteDatabaseCalls&) = delete;
  TZODAVERemoteDatabaseCalls& operator=(const TZODAVERemoteDatabaseCalls&) = delete;
  virtual ~TZODAVERemoteDatabaseCalls() = default;

  // REQUEST_GETTABLENAMES: adds the server's table names to `names` (the caller clears it).
  virtual void ListTableNames(TZODAVEDatabaseManager& database, rtl::StringList& names) = 0;
  // REQUEST_TABLEEXISTS.
  virtual bool TableExists(TZODAVEDatabaseManager& database, std::string_view table_name) = 0;
  // REQUEST_STARTTRANS (the table list only to servers that know it; null: all tables), REQUEST_COMMITTRANS,
  // REQUEST_ROLLBACKTRANS.
  virtual void StartTransaction(TZODAVEDatabaseManager& database, const rtl::StringList* tables) = 0;
  virtual void CommitTransaction(TZODAVEDatabaseManager& database, bool force_flush, bool release_locks) = 0;
  virtual void RollbackTransaction(TZODAVEDatabaseManager& database) = 0;
  // REQUEST_BACKUP, REQUEST_BACKUPINFO (fills `tables`, which the caller clears), REQUEST_RESTORE: the server's
  // result. The backup file is a file of the server.
  virtual bool Backup(TZODAVEDatabaseManager& database, std::string_view backup_name,
                      std::string_view backup_description, uint8_t compression, const rtl::StringList& tables,
                      bool send_progress, bool send_log) = 0;
  virtual TZODAVERemoteBackupInfo BackupInfo(TZODAVEDatabaseManager& database, std::string_view backup_name,
                                             rtl::StringList& tables) = 0;
  virtual bool Restore(TZODAVEDatabaseManager& database, std::string_view backup_name,
                       const rtl::StringList& tables, bool send_progress, bool send_log) = 0;
};

}  // namespace orvelle::db
