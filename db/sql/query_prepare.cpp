// Preparation of a parsed statement: the steps per statement kind.
#include "db/sql/query_manager.h"

namespace orvelle::db {

void TZODAVEQueryManager::PrepareQuery() { NotBuilt("Statement preparation"); }

}  // namespace orvelle::db
