// Table maintenance (DROP, EMPTY, OPTIMIZE, VERIFY, REPAIR, UPGRADE, RENAME TABLE, DROP INDEX), delimited-text
// transfer (EXPORT, IMPORT) and transactions (START TRANSACTION, ROLLBACK, COMMIT).
#include "db/sql/query_manager.h"

namespace orvelle::db {

void TZODAVEQueryManager::ParseDropTable() { NotBuilt("DROP TABLE"); }

void TZODAVEQueryManager::ParseEmptyTable() { NotBuilt("EMPTY TABLE"); }

void TZODAVEQueryManager::ParseOptimizeTable() { NotBuilt("OPTIMIZE TABLE"); }

void TZODAVEQueryManager::ParseVerifyTable() { NotBuilt("VERIFY TABLE"); }

void TZODAVEQueryManager::ParseRepairTable() { NotBuilt("REPAIR TABLE"); }

void TZODAVEQueryManager::ParseUpgradeTable() { NotBuilt("UPGRADE TABLE"); }

void TZODAVEQueryManager::ParseRenameTable() { NotBuilt("RENAME TABLE"); }

void TZODAVEQueryManager::ParseDropIndex() { NotBuilt("DROP INDEX"); }

void TZODAVEQueryManager::ParseExportTable() { NotBuilt("EXPORT TABLE"); }

void TZODAVEQueryManager::ParseImportTable() { NotBuilt("IMPORT TABLE"); }

void TZODAVEQueryManager::ParseStartTransaction() { NotBuilt("START TRANSACTION"); }

void TZODAVEQueryManager::ParseRollback() { NotBuilt("ROLLBACK"); }

void TZODAVEQueryManager::ParseCommit() { NotBuilt("COMMIT"); }

}  // namespace orvelle::db
