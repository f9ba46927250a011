// Preparation of a parsed statement: the steps per statement kind. Sub-queries and merged queries are prepared
// before the query that holds them.
#include "db/engine/cursor/cursor.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {

void TZODAVEQueryManager::PrepareQuery() {
  // The insert reads the SELECT's rows once, in order, from a canned result (which also ends a SELECT from the
  // target itself).
  if (FQueryType == kStatementInsert && FSubQueries.Count() > 0) {
    ListItem<TZODAVEQueryManager>(FSubQueries, 0).SetWantLiveResult(false);
  }
  CanSubQueriesReadingTarget();
  for (int32_t i = 0; i < FSubQueries.Count(); ++i) ListItem<TZODAVEQueryManager>(FSubQueries, i).PrepareQuery();
  for (int32_t i = 0; i < FMergeQueries.Count(); ++i) {
    ListItem<TZODAVEQueryManager>(FMergeQueries, i).PrepareQuery();
  }
  switch (FQueryType) {
    case kStatementSelect:
      PrepareSelect();
      break;
    case kStatementInsert:
      PrepareInsert();
      break;
    case kStatementUpdate:
      PrepareDataChange(/*is_update=*/true);
      break;
    case kStatementDelete:
      PrepareDataChange(/*is_update=*/false);
      break;
    case kStatementCreateTable:
      PrepareCreateTable();
      break;
    case kStatementCreateIndex:
      PrepareCreateIndex();
      break;
    case kStatementAlterTable:
      PrepareAlterTable();
      break;
    case kStatementEmptyTable:
    case kStatementOptimizeTable:
    case kStatementExportTable:
    case kStatementImportTable:
    case kStatementVerifyTable:
    case kStatementRepairTable:
    case kStatementUpgradeTable:
    case kStatementDropTable:
    case kStatementRenameTable:
    case kStatementDropIndex:
      OpenResultTarget();
      break;
    default:  // START TRANSACTION, ROLLBACK and COMMIT need nothing.
      break;
  }
}

bool TZODAVEQueryManager::IsStatementQuery() const {
  return FParentQuery == nullptr && FSubSelectType == TZODAVESubSelectType::stNone &&
         FMergeType == TZODAVEMergeType::mtNone;
}

void TZODAVEQueryManager::PrepareSelect() {
  // A query with merged queries is no identity select (@@IDENTITY takes none).
  if (FMergeQueries.Count() > 0) {
    PrepareSelectBody();
    return;
  }
  // 1. The identity select needs its result table only.
  if (FIdentityOnly) {
    OpenResultTarget();
    CreateResultTable();
    return;
  }
  PrepareSelectBody();
}

void TZODAVEQueryManager::PrepareSelectBody() {
  // 2. Grouping makes DISTINCT redundant.
  if (FDistinctResult && FGroupedResult) FDistinctResult = false;
  // 3. to 7. Tables, columns, the shape of the result and an index for the order.
  OpenSourceTables(FWantLiveResult);
  ResolveSelectColumns();
  PrepareMergeColumns();
  if (!FGroupedResult) {
    if (FHasHavingExpression) {
      Verifier().GeneralError(FHavingExpressionTokens.get(),
                              "A GROUP BY clause must exist in order to use the HAVING clause");
    }
    FSingleRowResult = IsSingleRowResult();
    if (FSingleRowResult) FGroupedResult = true;
    FSimpleFunctionResult = IsSimpleFunctionResult();
  }
  if (FOrderedResult) CheckOrderByColumns();
  FindOrderByIndex();
  if (IsLiveResultPossible()) {
    PrepareLiveSelect();
  } else {
    PrepareCannedSelect();
  }
}

void TZODAVEQueryManager::PrepareLiveSelect() {
  FIsLiveResult = true;
  FInPlaceResult = true;
  if (FHasWhereExpression) {
    VerifyWhereExpression(/*allow_unknown_types=*/true, /*setup_parameters=*/true);
    MoveWhereJoins();
  }
  TZODAVECursor& cursor = *SourceTable(0).Cursor();
  if (IsStatementQuery()) {
    cursor.SetResultSet(true);
    if (cursor.SourceTable() && cursor.TableManager() != nullptr) cursor.TableManager()->IncClientUseCount();
  }
  OpenExtraTables();
  MapLiveResultFields();
  FResultCursor = &cursor;
  const bool nested = FSubSelectType != TZODAVESubSelectType::stNone || FMergeType != TZODAVEMergeType::mtNone;
  cursor.SetIndexPos(nested ? kPhysicalIndexPos : FOrderByIndexPos);
}

void TZODAVEQueryManager::PrepareCannedSelect() {
  FIsLiveResult = false;
  FInPlaceResult = false;
  // Join set-up: the tree from the FROM list and the JOIN clauses, right outer joins turned round.
  LinkSourceTables();
  AttachJoinExpressions();
  ConvertRightOuterJoins();
  if (FTopRows == -1) {
    FOrderByExistingIndex = false;
  } else {
    FindOrderByIndex();
  }
  if (FHasWhereExpression) {
    VerifyWhereExpression(/*allow_unknown_types=*/true, /*setup_parameters=*/true);
    MoveWhereJoins();
  }
  if (FHasHavingExpression) {
    VerifyHavingExpression(/*result_columns=*/false);
    ResolveHavingAggregates();
    VerifyHavingExpression(/*result_columns=*/true);
  }
  SortSourceTables();
  RenumberJoinOrders();
  RemoveRedundantJoins();
  OrderJoinTree();
  CheckJoinTree();
  if (FGroupedResult && !FSingleRowResult) {
    CheckGroupByColumns();
  } else if (FDistinctResult) {
    CheckDistinctColumns();
  }
  if (FHasScanExpressions) VerifyScanExpression(/*allow_unknown_types=*/true, /*setup_parameters=*/true);
  FinishJoinSetUp();
  OpenResultTarget();
  CreateResultTable();
  OpenExtraTables();
}

void TZODAVEQueryManager::PrepareInsert() {
  OpenSourceTables(FWantLiveResult);
  TZODAVEDatabaseManager* database = SourceTable(0).DatabaseManager();
  if (database != nullptr) CheckStatementRights(*database);
  if (FSubQueries.Count() > 0) AddInsertSelectValues();
  ResolveUpdateFields(/*is_insert=*/true);
  VerifyUpdateValues(/*allow_unknown_types=*/true, /*setup_parameters=*/true);
  OpenExtraTables();
}

}  // namespace orvelle::db
