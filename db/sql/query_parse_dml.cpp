// INSERT, UPDATE, DELETE and their COMMIT clause.
#include "db/sql/query_manager.h"

namespace orvelle::db {

void TZODAVEQueryManager::ParseInsert() { NotBuilt("INSERT"); }

void TZODAVEQueryManager::ParseUpdate() { NotBuilt("UPDATE"); }

void TZODAVEQueryManager::ParseDelete() { NotBuilt("DELETE"); }

void TZODAVEQueryManager::ParseCommitClause() { NotBuilt("COMMIT clause"); }

}  // namespace orvelle::db
