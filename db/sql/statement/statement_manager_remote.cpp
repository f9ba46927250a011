// The remote branches of the statement handle. Each becomes one request of the client/server protocol; until the
// remote client exists they raise 11280 (ZODAVE_REMOTECONNECT) naming the database.
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {

void TZODAVEStatementManager::CreateRemote() {
  FDatabaseManager.Engine().TZODAVEEngineManager::RaiseError(ZODAVE_REMOTECONNECT,
                                                             {.database_name = ProperDatabaseName()});
}

void TZODAVEStatementManager::ResetRemote() noexcept {
  // Freeing the server's statement never fails the handle: there is nothing to free until a remote one exists.
  FRemoteID = 0;
}

void TZODAVEStatementManager::PrepareStatementRemote(std::string_view /*sql_text*/, int32_t /*line_offset*/,
                                                     int32_t /*column_offset*/) {
  FDatabaseManager.Engine().TZODAVEEngineManager::RaiseError(ZODAVE_REMOTECONNECT,
                                                             {.database_name = ProperDatabaseName()});
}

}  // namespace orvelle::db
