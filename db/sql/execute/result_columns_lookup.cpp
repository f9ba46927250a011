// Look-ups of result columns, source tables and columns; the column resolvers of the verifier and the column
// readers of the evaluator.
#include <string>
#include <string_view>
#include <typeinfo>

#include "db/engine/cursor/cursor.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/text/locale_compare.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

bool SameName(std::string_view a, std::string_view b) { return CompareNames(a, b) == 0; }

// Correlation names compare without ASCII case, as the parser's duplicate check does.
bool SameCorrelationName(std::string_view a, std::string_view b) { return rtl::SameText(a, b); }

// The source table a column token reads from, or null when its data source is none or something else. The class
// is final, so comparing the dynamic type answers as a dynamic_cast would, without its walk of the class graph (a
// cast per column read per row).
TZODAVESourceTable* SourceTableOf(TZODAVEBaseObject* source) {
  if (source == nullptr || typeid(*source) != typeid(TZODAVESourceTable)) return nullptr;
  return static_cast<TZODAVESourceTable*>(source);
}

}  // namespace

TZODAVEResultField* TZODAVEQueryManager::FindResultColumn(bool include_aggregates, std::string_view name,
                                                          uint16_t& number, std::string_view qualifier) const {
  number = 0;
  for (int32_t i = 0; i < FResultFields.Count(); ++i) {
    auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
    if (!include_aggregates && field.FCalculationType != TZODAVEResultCalculation::rcNone) continue;
    const bool found = qualifier.empty()
                           ? (!field.FFieldName.empty() && SameName(field.FFieldName, name)) ||
                                 SameName(field.FResultName, name)
                           : SameName(field.FAliasName, qualifier) && SameName(field.FFieldName, name);
    if (found) {
      number = field.FResultNum;
      return &field;
    }
  }
  return nullptr;
}

TZODAVESourceTable* TZODAVEQueryManager::FindSourceTableForField(std::string_view qualifier,
                                                                 std::string_view field_name, uint16_t& field_num,
                                                                 bool allow_star) const {
  field_num = 0;
  const bool star = field_name == "*" || (allow_star && field_name.empty());
  for (int32_t i = 0; i < FSourceTables.Count(); ++i) {
    TZODAVESourceTable& table = SourceTable(i);
    if (!qualifier.empty() && !SameCorrelationName(table.AliasName(), qualifier)) continue;
    if (star) return &table;
    const uint16_t number = table.FindField(field_name);
    if (number != 0) {
      field_num = number;
      return &table;
    }
  }
  return nullptr;
}

TZODAVESourceTable* TZODAVEQueryManager::FindSourceTableByAlias(std::string_view name) const {
  if (name.empty()) return FSourceTables.Count() > 0 ? &SourceTable(0) : nullptr;
  for (int32_t i = 0; i < FSourceTables.Count(); ++i) {
    if (SameCorrelationName(SourceTable(i).AliasName(), name)) return &SourceTable(i);
  }
  return nullptr;
}

TZODAVEQueryManager& TZODAVEQueryManager::TokenStatement(const TZODAVEExprToken& token) {
  auto* owner = dynamic_cast<TZODAVEQueryManager*>(token.SourceObject());
  return owner != nullptr ? *owner : *this;
}

void TZODAVEQueryManager::ResolveColumnToken(TZODAVEExprToken& token, TZODAVESourceTable& table,
                                             uint16_t field_num) {
  const TZODAVEFieldDefinition& definition = table.Cursor()->GetPhysicalFieldDefinition(field_num);
  token.SetFieldNumber(field_num);
  token.SetDataType(definition.DataType);
  token.SetSubType(definition.SubType);
  token.SetDataSize(definition.DataSize);
  token.SetDataDecimals(definition.DataDecimals);
  token.SetSourceAlias(table.AliasName());
  token.SetDataSource(&table);
}

bool TZODAVEQueryManager::VerifySelectField(TZODAVEExprToken& token) {
  TZODAVEQueryManager& statement = TokenStatement(token);
  uint16_t field_num = 0;
  TZODAVESourceTable* table =
      statement.FindSourceTableForField(token.SourceAlias(), token.FieldName(), field_num, /*allow_star=*/false);
  if (table == nullptr || field_num == 0) return false;
  ResolveColumnToken(token, *table, field_num);
  return true;
}

bool TZODAVEQueryManager::ResolveConditionField(TZODAVEExprToken& token) {
  // The sub-select of an IN stands for the sub-query's first result column; a column of this statement resolves
  // as in the select list.
  if (ResolveSubQueryColumn(token)) return true;
  return VerifySelectField(token);
}

void TZODAVEQueryManager::ReadSourceColumnValue(TZODAVEExprToken& token) {
  TZODAVESourceTable* table = SourceTableOf(token.DataSource());
  // A table without a row for the current rows (an outer join's target without a match) reads NULL.
  if (table == nullptr || table->Cursor() == nullptr || table->CurRecordBuffer().empty() || table->HasNoRow()) {
    token.SetIsNull(true);
    return;
  }
  table->Cursor()->EvaluateFieldValue(table->CurRecordBuffer().data(), token);
}

void TZODAVEQueryManager::ReadFilterColumnValue(TZODAVEExprToken& token) { ReadSourceColumnValue(token); }

void TZODAVEQueryManager::ReadResultColumnValue(TZODAVEExprToken& token, const uint8_t* record_buffer) {
  if (FResultCursor == nullptr || record_buffer == nullptr) {
    token.SetIsNull(true);
    return;
  }
  FResultCursor->EvaluateFieldValue(record_buffer, token);
}

TZODAVEEvaluateFieldEvent TZODAVEQueryManager::SourceColumnReader() {
  return TZODAVEEvaluateFieldEvent{
      [this](const uint8_t* /*record_buffer*/, TZODAVEExprToken& token) { ReadSourceColumnValue(token); }};
}

TZODAVEVerifyFieldEvent TZODAVEQueryManager::SelectFieldResolver() {
  return TZODAVEVerifyFieldEvent{this, [this](TZODAVEExprToken& token) { return VerifySelectField(token); }};
}

}  // namespace orvelle::db
