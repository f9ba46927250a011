// Preparation of UPDATE and DELETE: the target opened, the WHERE conditions moved and verified, and for UPDATE the
// SET columns paired with their values; the changed table among the source tables and the RIGHT OUTER JOIN rule.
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
  TZODAVEDatabaseManager* database = DataChangeTarget()->DatabaseManager();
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

TZODAVESourceTable* TZODAVEQueryManager::DataChangeTarget() const {
  if (FQueryType != kStatementUpdate && FQueryType != kStatementDelete) return nullptr;
  for (int32_t i = 0; i < FSourceTables.Count(); ++i) {
    if (SourceTable(i).OutputOrder() == 1) return &SourceTable(i);
  }
  return nullptr;
}

void TZODAVEQueryManager::CheckRightOuterJoinTarget(const TZODAVESourceTable& table) {
  const TZODAVESourceTable* target = DataChangeTarget();
  if (target == nullptr) return;
  // Up the typed joins from table; each table has at most one source join, and join orders only grow downwards,
  // so the climb ends after at most one step per table.
  const TZODAVESourceTable* at = &table;
  for (int32_t steps = 0; at != nullptr && steps <= FSourceTables.Count(); ++steps) {
    if (at == target) {
      Verifier().GeneralError(table.Line(), table.Column(),
                              table.TableName() + " table cannot be the target of a RIGHT OUTER JOIN");
    }
    const TZODAVESourceTable* source = nullptr;
    for (int32_t i = 0; i < FSourceTables.Count() && source == nullptr; ++i) {
      const TZODAVESourceTable& candidate = SourceTable(i);
      for (int32_t j = 0; j < candidate.Joins().Count(); ++j) {
        const TZODAVEJoin& join = candidate.Join(j);
        if (join.TargetTable() == at && join.JoinType() != TZODAVEJoinType::jtNone) {
          source = &candidate;
          break;
        }
      }
    }
    at = source;
  }
}

}  // namespace orvelle::db
