// IN (SELECT ...) sub-queries at preparation: the one-column check, the column a sub-select stands for in its
// statement's conditions, and the canned form of a sub-query that reads the table an UPDATE or DELETE changes.
#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {

namespace {

// The first visible result column of query; null when it has none (not resolved yet).
const TZODAVEResultField* FirstVisibleColumn(const TZODAVEQueryManager& query) {
  for (int32_t i = 0; i < query.ResultFields().Count(); ++i) {
    const auto& field = ListItem<TZODAVEResultField>(query.ResultFields(), i);
    if (!field.FIsHidden) return &field;
  }
  return nullptr;
}

}  // namespace

void TZODAVEQueryManager::CheckSubQueryColumns() {
  if (FSubSelectType != TZODAVESubSelectType::stSubSelect) return;
  int32_t visible = 0;
  for (int32_t i = 0; i < FResultFields.Count(); ++i) {
    const auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
    if (field.FIsHidden) continue;
    if (++visible < 2) continue;
    const TZODAVEExprToken* token = field.FExpressionTokens.get();
    Verifier().GeneralError(token != nullptr ? token->Line() : 0, token != nullptr ? token->Column() : 0,
                            "The number of columns in an IN sub-query cannot be more than 1");
  }
}

bool TZODAVEQueryManager::ResolveSubQueryColumn(TZODAVEExprToken& token) {
  TZODAVEQueryManager& sub_query = TokenStatement(token);
  if (&sub_query == this || sub_query.FSubSelectType != TZODAVESubSelectType::stSubSelect) return false;
  const TZODAVEResultField* column = FirstVisibleColumn(sub_query);
  if (column == nullptr) return false;
  if (sub_query.FIsLiveResult) {
    // The sub-query's result is its source table: the column is that table's field.
    token.SetFieldName(column->FFieldName);
    return VerifySelectField(token);
  }
  // A canned result: its first column, typed as the result table stores it.
  token.SetSourceAlias(column->FAliasName);
  token.SetFieldName(column->FResultName);
  token.SetFieldNumber(column->FResultNum);
  token.SetDataType(column->FResultDataType);
  token.SetSubType(column->FResultSubType);
  token.SetDataSize(column->FResultDataSize);
  token.SetDataDecimals(column->FResultDataDecimals);
  token.SetDataSource(nullptr);
  return true;
}

bool TZODAVEQueryManager::IsCannedSubQueryColumn(const TZODAVEExprToken& token) {
  const TZODAVEQueryManager& sub_query = TokenStatement(token);
  return &sub_query != this && sub_query.FSubSelectType == TZODAVESubSelectType::stSubSelect &&
         !sub_query.FIsLiveResult;
}

void TZODAVEQueryManager::CanSubQueriesReadingTarget() {
  const TZODAVESourceTable* target = DataChangeTarget();
  if (target == nullptr) return;
  // Live, such a sub-query's filter would be built per outer row over the rows the statement has already changed,
  // so that the rows changed would depend on the order in which the walk meets them.
  for (int32_t i = 0; i < FSubQueries.Count(); ++i) {
    auto& sub_query = ListItem<TZODAVEQueryManager>(FSubQueries, i);
    if (sub_query.FSubSelectType == TZODAVESubSelectType::stSubSelect && sub_query.ReadsTable(*target)) {
      sub_query.SetWantLiveResult(false);
    }
  }
}

}  // namespace orvelle::db
