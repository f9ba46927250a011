// The statement handle's SaveResultToTable: the local query manager copies its result; a remote handle asks the
// server (statement_manager_remote.cpp).
#include <string_view>

#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {

void TZODAVEStatementManager::SaveResultToTable(std::string_view new_database_name, std::string_view new_table_name,
                                                bool send_progress) {
  if (IsRemote()) return SaveResultToTableRemote(new_database_name, new_table_name, send_progress);
  if (!FQueryManager) return;
  // Locally the progress goes through the handle's OnProgress only.
  FQueryManager->SaveResultToTable(new_database_name, new_table_name, /*send_progress=*/false);
}

}  // namespace orvelle::db
