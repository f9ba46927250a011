// The join steps of preparation for statements over one table.
#include "db/sql/query_manager.h"

namespace orvelle::db {

void TZODAVEQueryManager::LinkSourceTables() { NotBuilt("Linking source tables"); }

void TZODAVEQueryManager::MoveWhereJoins() { NotBuilt("Moving WHERE joins"); }

void TZODAVEQueryManager::SortSourceTables() { NotBuilt("Sorting source tables"); }

void TZODAVEQueryManager::RenumberJoinOrders() { NotBuilt("Numbering join orders"); }

void TZODAVEQueryManager::RemoveRedundantJoins() { NotBuilt("Removing redundant joins"); }

}  // namespace orvelle::db
