// Preparation of UPDATE and DELETE: the tables opened and joined, the WHERE conditions moved and verified, for
// UPDATE the SET columns paired with their values; and the changed table among the source tables.
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {

void TZODAVEQueryManager::PrepareDataChange(bool is_update) {
  OpenSourceTables(FWantLiveResult);
  // The join tree as a canned SELECT builds it; the changed table stays above every RIGHT OUTER JOIN's target.
  LinkSourceTables();
  AttachJoinExpressions();
  ConvertRightOuterJoins();
  if (FHasWhereExpression) MoveWhereJoins();
  if (FHasHavingExpression) NotBuilt("HAVING");
  SortSourceTables();
  RenumberJoinOrders();
  TZODAVEDatabaseManager* database = DataChangeTarget()->DatabaseManager();
  if (database != nullptr) CheckStatementRights(*database);
  RemoveRedundantJoins();
  OrderJoinTree();
  CheckJoinTree();
  if (is_update) {
    ResolveUpdateFields(/*is_insert=*/false);
    VerifyUpdateValues(/*allow_unknown_types=*/true, /*setup_parameters=*/true);
  }
  if (FHasWhereExpression) VerifyWhereExpression(/*allow_unknown_types=*/true, /*setup_parameters=*/true);
  if (FHasScanExpressions) VerifyScanExpression(/*allow_unknown_types=*/true, /*setup_parameters=*/true);
  FinishJoinSetUp();
  OpenExtraTables();
}

TZODAVESourceTable* TZODAVEQueryManager::DataChangeTarget() const {
  if (FQueryType != kStatementUpdate && FQueryType != kStatementDelete) return nullptr;
  for (int32_t i = 0; i < FSourceTables.Count(); ++i) {
    if (SourceTable(i).OutputOrder() == 1) return &SourceTable(i);
  }
  return nullptr;
}

}  // namespace orvelle::db
