// ExecuteQuery: one execution of a prepared statement, its dispatch over the statement kinds, the SELECT result
// (live or canned) and the transaction statements.
#include <algorithm>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/os/os_misc.h"
#include "db/sql/aggregate/held_row_hashes.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/scratch_bytes.h"

namespace orvelle::db {

namespace {

constexpr uint8_t kPrimaryIndex = 0;
constexpr uint8_t kPhysicalOrder = 255;

// The source tables' read locks from their refresh at the start of a SELECT until its WHERE conditions are filters
// (Release, or the end of the scope on an error): a look-up's reads of the records its filters found then need no
// second lock (and a second check of the table's header) when they miss the block cache. The rows are read after
// the release, taking the lock as reads do; a record scan of a filter reads its first batch of records under the
// hold and gives it back after that batch, as it does after every batch.
class SourceReadHolds {
 public:
  // Room for the locks of `tables` source tables: a statement's few tables need no heap block per execution.
  explicit SourceReadHolds(int32_t tables) : held_(static_cast<size_t>(std::max(tables, 0))) {}
  ~SourceReadHolds() {
    for (TZODAVECursor* cursor : Held()) {
      try {
        cursor->EndReadHold();
      } catch (...) {  // NOLINT(bugprone-empty-catch): the statement's own error is the one to report.
      }
    }
  }
  SourceReadHolds(const SourceReadHolds&) = delete;
  SourceReadHolds& operator=(const SourceReadHolds&) = delete;

  // Refreshes the cursor and keeps its read lock. REQUIRES: fewer holds than the tables given at construction.
  void Hold(TZODAVECursor& cursor) {
    held_.data()[count_++] = &cursor;
    cursor.BeginReadHold();
  }
  // Gives every lock back; the first failure is raised after all were tried.
  void Release() {
    const std::span<TZODAVECursor* const> held = Held();
    count_ = 0;
    std::exception_ptr failure;
    for (TZODAVECursor* cursor : held) {
      try {
        cursor->EndReadHold();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }

 private:
  std::span<TZODAVECursor* const> Held() { return {held_.data(), count_}; }

  rtl::ScratchBytes<TZODAVECursor*, 8> held_;  // Borrowed: the first count_ are the held source tables' cursors.
  size_t count_ = 0;                           // Holds taken and not yet given back.
};

// Whether verifying the tree gives every token a type that follows from the tokens' types alone: columns,
// constants, parameters and NULL under unary and binary operators, IN, BETWEEN and LIKE. Functions are left out
// (a result's size may come from a constant argument's value), and so are sub-selects.
bool TypedByTypesAlone(const TZODAVEExprToken* token) {
  using TokenType = TZODAVEExprTokenType;
  using Operator = TZODAVEExprOperator;
  if (token == nullptr) return true;
  const Operator op = token->TokenOperator();
  switch (token->TokenType()) {
    case TokenType::etFIELD:
    case TokenType::etCONST:
    case TokenType::etNULL:
      return true;
    case TokenType::etUNARY:
      return TypedByTypesAlone(token->LeftExpToken());
    case TokenType::etBINARY:
      if (op == Operator::eoSUBIN || op == Operator::eoNOTSUBIN || op == Operator::eoSUBEXISTS ||
          op == Operator::eoNOTSUBEXISTS) {
        return false;
      }
      return TypedByTypesAlone(token->LeftExpToken()) && TypedByTypesAlone(token->RightExpToken());
    case TokenType::etEXTBINARY:
      if (op != Operator::eoIN && op != Operator::eoNOTIN && op != Operator::eoBETWEEN &&
          op != Operator::eoNOTBETWEEN && op != Operator::eoLIKE && op != Operator::eoNOTLIKE) {
        return false;
      }
      for (int32_t i = 0; i < token->ArgumentCount(); ++i) {
        if (!TypedByTypesAlone(token->GetArgumentExpToken(i))) return false;
      }
      return true;
    default:
      return false;
  }
}

// A parameter's type as verification reads it, packed: type, sub-type, decimals, NULL flag and size.
uint64_t ParameterTypeKey(const TZODAVEExprToken& parameter) {
  return uint64_t{parameter.DataType()} | uint64_t{parameter.SubType()} << 8 |
         uint64_t{parameter.DataDecimals()} << 16 | uint64_t{parameter.IsNull()} << 24 |
         uint64_t{static_cast<uint32_t>(parameter.DataSize())} << 32;
}

const TZODAVEExprToken& ParameterToken(TZODAVEObjectList& parameters, int32_t i) {
  return static_cast<const TZODAVEExprToken&>(*parameters.GetObject(i));
}

// Whether the parameters have the types `verified` holds (false when it is empty).
bool ParameterTypesAsVerified(TZODAVEObjectList& parameters, const std::vector<uint64_t>& verified) {
  bool same = !verified.empty() && verified.size() == static_cast<size_t>(parameters.Count());
  for (int32_t i = 0; same && i < parameters.Count(); ++i) {
    same = verified[static_cast<size_t>(i)] == ParameterTypeKey(ParameterToken(parameters, i));
  }
  return same;
}

// verified := the parameters' types now.
void KeepParameterTypes(TZODAVEObjectList& parameters, std::vector<uint64_t>& verified) {
  verified.clear();
  for (int32_t i = 0; i < parameters.Count(); ++i) verified.push_back(ParameterTypeKey(ParameterToken(parameters, i)));
}

// Whether every value of an INSERT (TZODAVEUpdateValue) takes its type from its tokens' types alone.
bool ValuesTypedByTypesAlone(const TZODAVEObjectList& values) {
  for (int32_t i = 0; i < values.Count(); ++i) {
    if (!TypedByTypesAlone(static_cast<const TZODAVEUpdateValue&>(*values.GetObject(i)).FExpressionTokens.get())) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool TZODAVEQueryManager::ExecuteQuery(TZODAVECursor*& result_set) {
  const uint32_t started = TickCount();
  if (FStatementManager.GeneratePlan()) WritePlanHeader();
  for (int32_t i = 0; i < FSubQueries.Count(); ++i) {
    TZODAVECursor* ignored = nullptr;
    if (!ListItem<TZODAVEQueryManager>(FSubQueries, i).ExecuteQuery(ignored)) return false;
  }
  for (int32_t i = 0; i < FMergeQueries.Count(); ++i) {
    TZODAVECursor* ignored = nullptr;
    if (!ListItem<TZODAVEQueryManager>(FMergeQueries, i).ExecuteQuery(ignored)) return false;
  }
  result_set = nullptr;
  bool completed = true;
  switch (FQueryType) {
    case kStatementSelect:
      completed = ExecuteSelect(result_set);
      break;
    case kStatementInsert:
      ResetWhereState();
      if (FStatementManager.ParametersCount() > 0 &&
          !ParameterTypesAsVerified(FStatementManager.ConstantParameters(), FVerifiedParameterTypes)) {
        FVerifiedParameterTypes.clear();
        VerifyUpdateValues(/*allow_unknown_types=*/true, /*setup_parameters=*/false);
        // Values typed by their tokens' types alone verify the same again while the parameters keep these types,
        // as a SELECT's conditions do (VerifyConditionsWithParameters). INSERT ... SELECT's values are the
        // SELECT's columns.
        if (FSubQueries.Count() == 0 && FParentQuery == nullptr && ValuesTypedByTypesAlone(FUpdateValues)) {
          KeepParameterTypes(FStatementManager.ConstantParameters(), FVerifiedParameterTypes);
        }
      }
      if (FSubQueries.Count() > 0) {
        completed = ExecuteInsertSelect();
      } else {
        ExecuteInsertValues();
      }
      break;
    case kStatementUpdate:
      completed = ExecuteUpdate();
      break;
    case kStatementDelete:
      completed = ExecuteDelete();
      break;
    case kStatementCreateTable:
      ExecuteCreateTable();
      break;
    case kStatementCreateIndex:
      ExecuteCreateIndex();
      break;
    case kStatementAlterTable:
      ExecuteAlterTable();
      break;
    case kStatementEmptyTable:
      ExecuteEmptyTable();
      break;
    case kStatementOptimizeTable:
      ExecuteOptimizeTable();
      break;
    case kStatementExportTable:
      ExecuteExportTable();
      break;
    case kStatementImportTable:
      ExecuteImportTable();
      break;
    case kStatementVerifyTable:
      ExecuteVerifyTable();
      break;
    case kStatementRepairTable:
      ExecuteRepairTable();
      break;
    case kStatementUpgradeTable:
      ExecuteUpgradeTable();
      break;
    case kStatementDropTable:
      ExecuteDropTable();
      break;
    case kStatementRenameTable:
      ExecuteRenameTable();
      break;
    case kStatementDropIndex:
      ExecuteDropIndex();
      break;
    case kStatementStartTransaction:
    case kStatementRollback:
    case kStatementCommit:
      ExecuteTransactionStatement();
      break;
    case kStatementBackup:
    case kStatementRestore:
      break;
    default:
      FStatementManager.ExecuteError(std::string(StatementTypeText(FQueryType)) + " execution is not built yet");
  }
  FExecutionTime = static_cast<double>(ElapsedTicks(started, TickCount())) / 1000.0;
  if (FStatementManager.GeneratePlan()) WritePlanFooter();
  return completed;
}

void TZODAVEQueryManager::ExecuteTransactionStatement() {
  TZODAVEDatabaseManager& database = FStatementManager.DatabaseManager();
  const std::string name = FStatementManager.ProperDatabaseName();
  switch (FQueryType) {
    case kStatementStartTransaction:
      if (database.InTransaction())
        FStatementManager.ExecuteError("Transaction already in progress for " + name + " database");
      database.StartTransaction(/*no_remote_call=*/false, FTransactionTables.get());
      break;
    case kStatementRollback:
      if (!database.InTransaction())
        FStatementManager.ExecuteError("No transaction in progress for " + name + " database");
      database.RollbackTransaction(/*no_remote_call=*/false);
      break;
    default:
      if (!database.InTransaction())
        FStatementManager.ExecuteError("No transaction in progress for " + name + " database");
      database.CommitTransaction(FCommitFlush, /*release_locks=*/true, /*no_remote_call=*/false);
      break;
  }
}

void TZODAVEQueryManager::RefreshExtraTables() {
  for (int32_t i = 0; i < FExtraTables.Count(); ++i) {
    TZODAVECursor* cursor = ListItem<TZODAVESourceTable>(FExtraTables, i).Cursor();
    if (cursor == nullptr) FStatementManager.ExecuteError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    cursor->Refresh();
  }
}

uint8_t TZODAVEQueryManager::CannedResultIndexPos() const {
  const bool merged = FParentQuery != nullptr && FMergeType != TZODAVEMergeType::mtNone;
  if (FSubSelectType == TZODAVESubSelectType::stSubSelect || merged) return kPhysicalOrder;
  return kPrimaryIndex;
}

bool TZODAVEQueryManager::ParametersKeepVerifiedTypes() const {
  TZODAVEObjectList& parameters = FStatementManager.ConstantParameters();
  bool verified = !FVerifiedParameterTypes.empty() &&
                  FVerifiedParameterTypes.size() == static_cast<size_t>(parameters.Count());
  for (int32_t i = 0; verified && i < parameters.Count(); ++i) {
    verified = FVerifiedParameterTypes[static_cast<size_t>(i)] == ParameterTypeKey(ParameterToken(parameters, i));
  }
  return verified;
}

void TZODAVEQueryManager::VerifyConditionsWithParameters() {
  TZODAVEObjectList& parameters = FStatementManager.ConstantParameters();
  const bool verified = ParametersKeepVerifiedTypes();
  // The joins' conditions verify as the WHERE's do: typed by their tokens' types alone, they verify the same again
  // while the parameters keep the types they were last verified with. (A re-rooted join keeps its tokens' typing: a
  // statement without parameters never verifies its joins again after its preparation either.)
  bool joins_typed_by_types = verified;
  for (int32_t t = 0; joins_typed_by_types && t < FSourceTables.Count(); ++t) {
    const TZODAVESourceTable& table = SourceTable(t);
    for (int32_t j = 0; joins_typed_by_types && j < table.Joins().Count(); ++j) {
      joins_typed_by_types = TypedByTypesAlone(table.Join(j).JoinTokens());
    }
  }
  if (!verified) {
    FVerifiedParameterTypes.clear();
    if (FHasWhereExpression) VerifyWhereExpression(/*allow_unknown_types=*/true, /*setup_parameters=*/false);
    if (FHasScanExpressions) VerifyScanExpression(/*allow_unknown_types=*/true, /*setup_parameters=*/false);
    // Verified with these types, conditions typed by their tokens' types alone verify the same again while the
    // types stay: their columns are the same tables' fields, their constants fixed.
    const bool typed_by_types = FSubQueries.Count() == 0 && FParentQuery == nullptr &&
                                (!FHasWhereExpression || TypedByTypesAlone(FWhereExpressionTokens.get())) &&
                                (!FHasScanExpressions || TypedByTypesAlone(FScanExpressionTokens.get()));
    if (typed_by_types) {
      for (int32_t i = 0; i < parameters.Count(); ++i) {
        FVerifiedParameterTypes.push_back(ParameterTypeKey(ParameterToken(parameters, i)));
      }
    }
  }
  if (!joins_typed_by_types) VerifySourceJoins(/*allow_unknown_types=*/true, /*setup_parameters=*/false);
}

bool TZODAVEQueryManager::ExecuteSelect(TZODAVECursor*& result_set) {
  // A kept WHERE filter stays while the conditions need no new verification (the same parameter types).
  const bool keep_where_filter = FKeptWhereFilter.has_value() && !FIsLiveResult &&
                                 !FStatementManager.GeneratePlan() && FStatementManager.ParametersCount() > 0 &&
                                 ParametersKeepVerifiedTypes();
  ResetWhereState(keep_where_filter);
  if (FStatementManager.ParametersCount() > 0) VerifyConditionsWithParameters();
  SourceReadHolds holds(FSourceTables.Count());
  for (int32_t i = 0; i < FSourceTables.Count(); ++i) {
    if (TZODAVECursor* cursor = SourceTable(i).Cursor()) holds.Hold(*cursor);
  }
  if (FStatementManager.GeneratePlan()) WriteTablesInvolved();
  RefreshExtraTables();
  bool completed = true;
  TZODAVECursor& result = *FResultCursor;
  if (FIsLiveResult) {
    if (FStatementManager.GeneratePlan()) WriteLiveResultPlan();
    ApplyWhereConditions(/*first_pass=*/false);
    holds.Release();
  } else {
    if (FStatementManager.GeneratePlan()) WriteCannedResultPlan();
    EmptyResultTable();
    result.SetIndexPos(CannedResultIndexPos());
    ApplyWhereConditions(/*first_pass=*/true);
    DropUnrenewedWhereFilter();
    if (HasJoins() && !FOrderByExistingIndex) OptimizeJoinOrder();
    ApplyWhereConditions(/*first_pass=*/false);
    if (FStatementManager.GeneratePlan()) WriteScanExpressionPlan();
    if (HasJoins()) {
      BuildSourceJoinFilters();
      WriteJoinExecutionPlan(/*with_title=*/true);
    }
    holds.Release();
    // Row hashes the production may hold for the merge are this execution's.
    FHeldRowHashes.reset();
    if (FDistinctResult && !FGroupedResult) {
      // DISTINCT beside grouping was dropped by preparation; the single grouped row has nothing to repeat.
      completed = ExecuteDistinctSelect();
    } else if (FIdentityOnly) {
      ExecuteIdentitySelect();
    } else if (FGroupedResult && FSingleRowResult) {
      completed = ExecuteSingleRowAggregate();
    } else if (FGroupedResult) {
      completed = ExecuteGroupedSelect();
    } else {
      completed = ExecuteSelectRows();
    }
    // The merged queries' rows join the result also after an abort of the statement's own rows.
    MergeResultSets();
    // The refresh without its repositioning: the rows' counts and range are the table's again, and SetToBegin
    // places the cursor, so a search for the record it last stood on would be undone at once.
    result.SynchLastUpdateStamps();
    result.RefreshRangeAndFilters();
    result.SetIndexPos(kPrimaryIndex);
    result.SetToBegin();
  }
  FRowsAffected = result.RecordCount();
  result_set = &result;
  FIsOpen = true;
  return completed;
}

}  // namespace orvelle::db
