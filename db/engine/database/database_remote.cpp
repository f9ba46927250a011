// The remote branches of the database's own operations: each is one call into the remote client of its session
// (session/remote_database_calls.h), which raises 11280 (ZODAVE_REMOTECONNECT) while there is none.
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/remote_database_calls.h"
#include "db/engine/session/session_manager.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

TZODAVERemoteDatabaseCalls& TZODAVEDatabaseManager::RemoteCalls() {
  TZODAVESessionManager* session = SessionManager();
  if (session == nullptr) RaiseDatabaseError(ZODAVE_REMOTECONNECT, "");
  return session->RemoteDatabaseCalls();
}

void TZODAVEDatabaseManager::RemoteListTableNames(rtl::StringList& table_name_list) {
  RemoteCalls().ListTableNames(*this, table_name_list);
}

bool TZODAVEDatabaseManager::RemoteTableExists(std::string_view search_table_name) {
  return RemoteCalls().TableExists(*this, search_table_name);
}

void TZODAVEDatabaseManager::RemoteStartTransaction(const rtl::StringList* tables_list) {
  RemoteCalls().StartTransaction(*this, tables_list);
}

void TZODAVEDatabaseManager::RemoteCommitTransaction(bool force_flush, bool release_locks) {
  RemoteCalls().CommitTransaction(*this, force_flush, release_locks);
}

void TZODAVEDatabaseManager::RemoteRollbackTransaction() { RemoteCalls().RollbackTransaction(*this); }

}  // namespace orvelle::db
