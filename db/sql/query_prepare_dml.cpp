// Preparation of UPDATE and DELETE over one table: the target opened, the WHERE conditions moved and verified, and
// for UPDATE the SET columns paired with their values.
#include "db/sql/query_manager.h"
#include "db/sql/statement_manager.h"

namespace orvelle::db {

void TZODAVEQueryManager::PrepareDataChange(bool is_update) {
  if (FSubQueries.Count() > 0) NotBuilt("Sub-queries");
  if (FSourceTables.Count() > 1 || FJoinExpressions.Count() > 0) {
    NotBuilt(is_update ? "Joined UPDATE" : "Joined DELETE");
  }
  OpenSourceTables(FWantLiveResult);
  LinkSourceTables();
  if (FHasWhereExpression) MoveWhereJoins();
  if (FHasHavingExpression) NotBuilt("HAVING");
  SortSourceTables();
  RenumberJoinOrders();
  TZODAVEDatabaseManager* database = SourceTable(0).DatabaseManager();
  if (database != nullptr) CheckStatementRights(*database);
  RemoveRedundantJoins();
  if (is_update) {
    ResolveUpdateFields(/*is_insert=*/false);
    VerifyUpdateValues(/*allow_unknown_types=*/true, /*setup_parameters=*/true);
  }
  if (FHasWhereExpression) VerifyWhereExpression(/*allow_unknown_types=*/true, /*setup_parameters=*/true);
  if (FHasScanExpressions) VerifyScanExpression(/*allow_unknown_types=*/true, /*setup_parameters=*/true);
  OpenExtraTables();
}

}  // namespace orvelle::db
