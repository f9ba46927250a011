// Opening the source and extra tables of a statement, and the extra tables the verifier registers.
#include "db/sql/query_manager.h"

namespace orvelle::db {

void TZODAVEQueryManager::OpenSourceTables(bool /*want_live*/) { NotBuilt("Opening source tables"); }

void TZODAVEQueryManager::OpenExtraTables() { NotBuilt("Opening extra tables"); }

TZODAVEBaseObject* TZODAVEQueryManager::AddExtraSourceTable(const std::string& /*table_name*/) {
  NotBuilt("LASTAUTOINC and IDENT_CURRENT");
}

}  // namespace orvelle::db
