// The filter of an IN (SELECT ...) sub-query on its own result: built at the first outer row of an execution from
// the IN node ("first result column = value of the outer expression"), then computed again for every further
// outer row. The evaluator reads the result's record count afterwards: IN holds when it is above 0, NOT IN when it
// is 0. Where the filter is one equality that an index of the result answers and no other filter or range limits
// the result cursor, a later outer row costs one search of that index for the outer value instead of a rebuild of
// the filter's set and a count (SubSelectFilterFindsRecords gives its answer); the value and the rule that a value
// the column's type cannot hold exactly matches nothing are the filter's own. An outer NULL compares equal to the
// result's NULL rows, so a NULL is IN a sub-query holding NULL and 5 is NOT IN a sub-query holding NULL and 3.
// The answers are kept by outer value (TZODAVESubSelectAnswers) when the outer expression is one column and the
// result cannot change while the filter lives (canned, or live under a SELECT): an outer value met again costs a
// look-up in memory instead of the search.
#include <memory>
#include <optional>
#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/cursor_services.h"
#include "db/engine/filters/filter.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/text/sql_wording.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {

namespace {

using Type = TZODAVEExprTokenType;
using Op = TZODAVEExprOperator;

bool IsSubSelectIn(const TZODAVEExprToken& token) {
  return token.TokenOperator() == Op::eoSUBIN || token.TokenOperator() == Op::eoNOTSUBIN;
}

}  // namespace

TZODAVECursorServices* TZODAVEQueryManager::SubQueryResultCursor() {
  if (FResultCursor == nullptr || !FResultCursor->IsOpen()) return nullptr;
  return &FResultCursor->EvaluatorServices();
}

TZODAVEExprToken* TZODAVEQueryManager::NewSubQueryColumnToken() {
  const TZODAVEResultField* column = nullptr;
  for (int32_t i = 0; i < FResultFields.Count() && column == nullptr; ++i) {
    const auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
    if (!field.FIsHidden) column = &field;
  }
  if (column == nullptr || FResultCursor == nullptr) {
    FStatementManager.ExecuteError("Internal error: table filter error");
  }
  TZODAVEExprTreeHolder token(new TZODAVEExprToken());
  token->SetTokenType(Type::etFIELD);
  token->SetTokenOperator(Op::eoFIELD);
  token->SetSourceObject(this);
  if (FIsLiveResult) {
    // The result is the source table's cursor: the filter reads the source field.
    token->SetFieldName(column->FFieldName);
    ResolveColumnToken(*token.get(), *column->FSourceTable, column->FFieldNum);
  } else {
    const TZODAVEFieldDefinition& definition = FResultCursor->GetPhysicalFieldDefinition(column->FResultNum);
    token->SetFieldName(definition.FieldName);
    token->SetFieldNumber(column->FResultNum);
    token->SetDataType(definition.DataType);
    token->SetSubType(definition.SubType);
    token->SetDataSize(definition.DataSize);
    token->SetDataDecimals(definition.DataDecimals);
  }
  token->SetTokenLiteral(token->FieldName());
  return token.release();
}

TZODAVEExprToken* TZODAVEQueryManager::RewriteSubSelectCondition(const TZODAVEExprToken& condition) {
  TZODAVEExprToken* outer = condition.GetArgumentExpToken(0);
  if (!IsSubSelectIn(condition) || outer == nullptr) {
    FStatementManager.ExecuteError("Internal error: table filter error");
  }
  TZODAVEQueryManager& statement = FParentQuery != nullptr ? *FParentQuery : *this;
  const TZODAVEEvaluateFieldEvent reader{
      [&statement](const uint8_t* /*record*/, TZODAVEExprToken& token) { statement.ReadFilterColumnValue(token); }};
  TZODAVEExprTreeHolder column(NewSubQueryColumnToken());
  // NOT IN is the same equality: the record count decides. The constant keeps the outer expression's own type: a
  // later outer value that the column's type cannot hold exactly (3.5 against an INTEGER column) must not be
  // converted into one it holds (3) when the filter computes it again.
  TZODAVEExprTreeHolder constant(
      FoldConstantExpression(*outer, outer, nullptr, static_cast<uint32_t>(statement.LocaleID()), reader));
  constant->SetParamExpToken(outer);
  TZODAVEExprTreeHolder equality(new TZODAVEExprToken());
  equality->SetTokenType(Type::etBINARY);
  equality->SetTokenOperator(Op::eoEQ);
  equality->SetDataType(kDataTypeBoolean);
  equality->SetDataSize(2);
  equality->SetSourceObject(this);
  equality->SetTokenLiteral("=");
  column->SetUpperExpToken(equality.get());
  constant->SetUpperExpToken(equality.get());
  equality->SetLeftExpToken(column.release());
  equality->SetRightExpToken(constant.release());
  equality->SetUpperExpToken(nullptr);
  return equality.release();
}

void TZODAVEQueryManager::BuildSubSelectFilter(TZODAVEExprToken& condition) {
  if (FResultCursor == nullptr || !FResultCursor->IsOpen()) {
    FStatementManager.ExecuteError("Internal error: table filter error");
  }
  TZODAVECursor& cursor = *FResultCursor;
  TZODAVEQueryManager& statement = FParentQuery != nullptr ? *FParentQuery : *this;
  FSubSelectSeekAnswer.reset();
  if (FSubSelectFilterHandle == 0) {
    FSubSelectAnswers.Clear();
    TZODAVEExprTreeHolder filter(RewriteSubSelectCondition(condition));
    FSubSelectFilterHandle = cursor.AddFilter({}, filter.release(), /*free_tokens=*/true, {}, /*use_existing=*/false,
                                              /*calculate_costs=*/true, /*case_insensitive=*/false,
                                              /*no_partial_match=*/true);
    WriteSubQueryExecutionPlan(condition, FSubSelectFilterHandle);
    cursor.ActivateFilter(FSubSelectFilterHandle);
    return;
  }
  const TZODAVEEvaluateFieldEvent reader{
      [&statement](const uint8_t* /*record*/, TZODAVEExprToken& token) { statement.ReadFilterColumnValue(token); }};
  const auto locale = static_cast<uint32_t>(statement.LocaleID());
  // The result is the same for every outer row: where an index answers the equality, one search tells whether a
  // row has the outer value, and the filter keeps the set it was built with.
  // The result stays as it is until the filter is built anew (a canned one is the sub-query's own; a live one is
  // its table, which a SELECT does not change), so the search for one value keeps its answer; the outer column's
  // value, evaluated for the current outer rows just before, is the one the filter searches.
  const TZODAVEExprToken* outer = condition.GetArgumentExpToken(0);
  const bool result_kept = !FIsLiveResult || statement.QueryType() == kStatementSelect;
  const bool memo = result_kept && outer != nullptr && outer->TokenType() == Type::etFIELD;
  if (memo) {
    if (const std::optional<bool> held = FSubSelectAnswers.Find(*outer)) {
      FSubSelectSeekAnswer = held;
      return;
    }
  }
  bool found = false;
  if (cursor.SeekFilterEquality(FSubSelectFilterHandle, reader, locale, found)) {
    FSubSelectSeekAnswer = found;
    if (memo) FSubSelectAnswers.Hold(found);
    return;
  }
  cursor.ResetFilter(FSubSelectFilterHandle, nullptr, reader, locale, /*force_reset=*/false);
}

bool TZODAVEQueryManager::SubSelectFilterFindsRecords() {
  if (FSubSelectSeekAnswer.has_value()) return *FSubSelectSeekAnswer;
  return TZODAVESubQueryServices::SubSelectFilterFindsRecords();
}

void TZODAVEQueryManager::WriteSubQueryExecutionPlan(const TZODAVEExprToken& condition, int32_t handle) {
  if (!FStatementManager.GeneratePlan()) return;
  const TZODAVEFilter& filter = *FResultCursor->FindFilter(handle);
  const TZODAVEExprToken* tokens = filter.FilterTokens();
  const int64_t cost = tokens != nullptr ? tokens->OptimizeCost() : 0;
  AddPlanLine("Sub-Query Execution");
  AddPlanLine(std::string(19, '-'));
  AddPlanLine("");
  AddPlanLine("The expression:");
  AddPlanLine("");
  AddPlanLine(ExpressionToSQLText(&condition));
  AddPlanLine("");
  AddPlanLine(std::string(filter.Rewritten() ? "has been rewritten and is " : "is ") +
              std::string(OptimizeLevelText(filter.OptimizeLevel())) + " and is estimated to cost " +
              std::to_string(cost) + " bytes per candidate row");
  AddPlanLine("");
}

}  // namespace orvelle::db
