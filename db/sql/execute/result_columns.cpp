// The select list made final: stars expanded, every column typed, numbered and captioned, and the ORDER BY,
// GROUP BY and DISTINCT columns checked against the result columns.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_tree.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {

namespace {

using Type = TZODAVEExprTokenType;

// Also serves as a zero-based index: the item at position 1024 is the first one too many, and
// errors point to it.
constexpr int32_t kMaxResultColumns = 1024;
// The columns a result table holds, visible and hidden (the table format's field limit).
constexpr int32_t kMaxResultTableColumns = 1023;
constexpr int32_t kMaxStringResultSize = 513;  // 512 bytes and the terminator.
constexpr int32_t kMaxBytesResultSize = 512;

bool IsAggregate(const TZODAVEResultField& field) {
  return field.FCalculationType != TZODAVEResultCalculation::rcNone;
}

// An aggregate is ruled out even if its field name is "*", so COUNT(*) is not expanded.
bool IsStar(const TZODAVEResultField& field) {
  return field.FFieldName == "*" && !IsAggregate(field) && !field.FIsExpression;
}

bool IsBlobResult(const TZODAVEResultField& field) { return field.FResultDataType == kDataTypeBlob; }

}  // namespace

// Inserts one result column for each visible field of the table, starting at index count, and
// moves count past them. The caller can thus expand several tables in a row: from index 1, tables
// of 2 and 3 visible fields fill indexes 1 to 5 and leave count at 6.
void TZODAVEQueryManager::ExpandTableColumns(TZODAVESourceTable& table, int32_t& count, int32_t column,
                                             int32_t line) {
  TZODAVECursor& cursor = *table.Cursor();
  for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
    const TZODAVEFieldDefinition& definition = cursor.GetPhysicalFieldDefinition(pos);
    if (definition.Hidden) continue;
    auto field = std::make_unique<TZODAVEResultField>(*this);
    field->FSourceTable = &table;
    field->FAliasName = table.AliasName();
    field->FFieldName = definition.FieldName;
    field->FFieldNum = definition.FieldNum;
    field->FDataType = definition.DataType;
    field->FSubType = definition.SubType;
    field->FDataSize = static_cast<uint16_t>(definition.DataSize);
    field->FDataDecimals = definition.DataDecimals;
    field->FExpressionLiteral = definition.FieldName;
    auto* token = new TZODAVEExprToken();
    token->SetTokenType(Type::etFIELD);
    token->SetTokenOperator(TZODAVEExprOperator::eoFIELD);
    token->SetFieldName(definition.FieldName);
    token->SetTokenLiteral(definition.FieldName);
    token->SetSourceAlias(table.AliasName());
    token->SetSourceObject(this);
    // The new columns take the position of the star they came from, so a later error about one of
    // them points there.
    token->SetLine(line);
    token->SetColumn(column);
    field->FExpressionTokens.reset(token);
    // Taken before release(), which empties the unique_ptr; the list gets the same object, so the
    // reference stays good for the number and caption below.
    TZODAVEResultField& added = *field;
    FResultFields.Insert(count, field.release());
    ++count;
    // Only provisional, since another star may still shift the columns; ResolveSelectColumns
    // numbers them again once the list is complete.
    added.FResultNum = static_cast<uint16_t>(count);
    added.FResultName = BuildColumnCaption(added.FFieldName, {}, added, TZODAVEResultCalculation::rcNone);
  }
}

// Replaces each star in place by the columns of its table, or of every source table if it has no
// alias. The index is not advanced by hand after a star: ExpandTableColumns moves it past the
// inserted columns.
void TZODAVEQueryManager::ExpandStars() {
  int32_t i = 0;
  while (i < FResultFields.Count()) {
    auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
    if (!IsStar(field)) {
      ++i;
      continue;
    }
    const TZODAVEExprToken* star = field.FExpressionTokens.get();
    // The position is read out now because neither the field nor its token is touched again once
    // the star is deleted from the list.
    const int32_t line = star != nullptr ? star->Line() : 0;
    const int32_t column = star != nullptr ? star->Column() : 0;
    // A star stands for many columns, so a single name given to it with AS is refused.
    if (!field.FAutoResultName) {
      Verifier().GeneralError(line, column, "Invalid use of column correlation name " + field.FResultName);
    }
    std::vector<TZODAVESourceTable*> tables;
    if (!field.FAliasName.empty()) {
      TZODAVESourceTable* table = FindSourceTableByAlias(field.FAliasName);
      if (table == nullptr) Verifier().ExpectedTokenTypesError(*star, {Type::etFIELD});
      tables.push_back(table);
    } else {
      for (int32_t t = 0; t < FSourceTables.Count(); ++t) tables.push_back(&SourceTable(t));
      // The tables appear in their output order, which can differ from their order in
      // FSourceTables; the stable sort keeps equal ones as they were.
      std::stable_sort(tables.begin(), tables.end(), [](const TZODAVESourceTable* a, const TZODAVESourceTable* b) {
        return a->OutputOrder() < b->OutputOrder();
      });
    }
    FResultFields.Delete(i);
    for (TZODAVESourceTable* table : tables) ExpandTableColumns(*table, i, column, line);
  }
}

// Verifies the column's expression and records two types: FDataType and its companions describe
// what is read, FResultDataType and its companions what comes out. For COUNT(name) the first is
// the type of name, the second that of the count.
void TZODAVEQueryManager::TypeResultColumn(TZODAVEResultField& field) {
  TZODAVEExprToken* item = field.FExpressionTokens.get();
  if (item == nullptr) return;
  TZODAVEExprVerifier& verifier = Verifier();
  verifier.SetOnVerifyField(SelectFieldResolver());
  verifier.VerifyExpression(item, /*transform_booleans=*/false, /*allow_unknown_types=*/true,
                            /*setup_parameters=*/true);
  const TZODAVEExprToken* source = item;
  if (IsAggregate(field) && !field.FCountAll && item->GetArgumentExpToken(0) != nullptr) {
    source = item->GetArgumentExpToken(0);
  }
  field.FDataType = source->DataType();
  field.FSubType = source->SubType();
  // Capped at 513 before the cast, so a large size cannot wrap around in 16 bits.
  field.FDataSize = static_cast<uint16_t>(std::min(source->DataSize(), kMaxStringResultSize));
  field.FDataDecimals = source->DataDecimals();
  field.FResultDataType = item->DataType();
  field.FResultSubType = item->SubType();
  int32_t size = item->DataSize();
  const std::string what = "Maximum field size (512) exceeded for column expression " + field.FExpressionLiteral;
  switch (field.FResultDataType) {
    case kDataTypeString:
      if (size > kMaxStringResultSize) verifier.GeneralError(item, what);
      // A size of 0 or 1 says nothing about the text's length, so the column gets the maximum:
      // 513, which becomes a length of 512 in a result table. A size of 513 is accepted, 514 is an
      // error.
      if (size <= 1) size = kMaxStringResultSize;
      break;
    case kDataTypeBytes:
    case kDataTypeVarBytes:
      if (size > kMaxBytesResultSize) verifier.GeneralError(item, what);
      // Bytes have no terminator, so the limit is 512 itself, and a size of 0 means unknown.
      if (size == 0) size = kMaxBytesResultSize;
      break;
    case kDataTypeUnknown:
      // The verification above let unknown types through, so a column still without a type has to
      // be refused here.
      verifier.GeneralError(item, "Invalid column expression");
    default:
      break;
  }
  field.FResultDataSize = static_cast<uint16_t>(size);
  field.FResultDataDecimals = item->DataDecimals();
  // Both types are tested because an aggregate can read a BLOB and return something else. A BLOB
  // expression also rules out a live result.
  if (field.FDataType == kDataTypeBlob || field.FResultDataType == kDataTypeBlob) {
    FHasBlobFields = true;
    if (field.FIsExpression) FHasBlobExpressions = true;
  }
}

// Ties the column to its source table and field. It must follow TypeResultColumn, since the
// verification there is what puts the data source and field number into the token.
void TZODAVEQueryManager::ResolveResultColumnSource(TZODAVEResultField& field) {
  TZODAVEExprToken* item = field.FExpressionTokens.get();
  if (field.FCountAll) {
    TZODAVESourceTable* table = FindSourceTableByAlias(field.FAliasName);
    if (table == nullptr) Verifier().ExpectedTokenTypesError(*item, {Type::etFIELD});
    field.FSourceTable = table;
    field.FAliasName = table->AliasName();
    uint16_t first = 0;
    // COUNT(*) names no column, so the table's first field stands in to give it a valid name and
    // number.
    field.FFieldName = table->FindFirstFieldName(first);
    field.FFieldNum = first;
    return;
  }
  if (!field.FIsExpression) {
    // A plain column or an aggregate of one: its token names the table after the verification.
    const TZODAVEExprToken* column = IsAggregate(field) ? item->GetArgumentExpToken(0) : item;
    auto* table = dynamic_cast<TZODAVESourceTable*>(column->DataSource());
    if (table == nullptr) Verifier().ExpectedTokenTypesError(*column, {Type::etFIELD});
    field.FSourceTable = table;
    field.FAliasName = table->AliasName();
    field.FFieldNum = column->FieldNumber();
    return;
  }
  // An expression belongs to no one table and is assigned to the first. FindOrderByIndex depends
  // on this: it compares the table with the driver before it tests for an expression. Without a
  // FROM table it stays null.
  field.FSourceTable = FSourceTables.Count() > 0 ? &SourceTable(0) : nullptr;
}

// Makes the select list final. The order matters: stars are expanded before anything is counted or
// numbered, each column is typed before its source is resolved, and its caption is built last from
// both.
void TZODAVEQueryManager::ResolveSelectColumns() {
  // Hidden auxiliary columns follow the select list.
  for (int32_t i = 0; i < FHiddenResultFields.Count(); ++i) {
    TZODAVEBaseObject* hidden = FHiddenResultFields.GetObject(i);
    // The search keeps a hidden column from being added a second time if it is in the list
    // already.
    if (FResultFields.Find(hidden) < 0) FResultFields.Add(hidden);
  }
  ExpandStars();
  // Hidden columns count as well. With this check first, 1025 columns report the limit of 1024,
  // while exactly 1024 pass here and report 1023 below.
  if (FResultFields.Count() > kMaxResultColumns) {
    const auto& extra = ListItem<TZODAVEResultField>(FResultFields, kMaxResultColumns);
    const TZODAVEExprToken* token = extra.FExpressionTokens.get();
    Verifier().GeneralError(token != nullptr ? token->Line() : 0, token != nullptr ? token->Column() : 0,
                            "Maximum number of columns (1024) exceeded");
  }
  // A canned result keeps every column in its table, whose format holds one column fewer than a select list.
  if (FResultFields.Count() > kMaxResultTableColumns) {
    const auto& extra = ListItem<TZODAVEResultField>(FResultFields, kMaxResultTableColumns);
    const TZODAVEExprToken* token = extra.FExpressionTokens.get();
    Verifier().GeneralError(token != nullptr ? token->Line() : 0, token != nullptr ? token->Column() : 0,
                            "Maximum number of columns (1023) exceeded");
  }
  FContainsCalcFields = false;
  FContainsNonCalcFields = false;
  for (int32_t i = 0; i < FResultFields.Count(); ++i) {
    auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
    // The final number is the list index plus one; code that has a number finds its column at
    // number - 1.
    field.FResultNum = static_cast<uint16_t>(i + 1);
    if (field.FIsHidden) {
      // The aggregates of aggregate expressions are typed and named as select-list aggregates are.
      if (field.FExpressionTokens.get() == nullptr) continue;
      TypeResultColumn(field);
      ResolveResultColumnSource(field);
      const std::string column =
          field.FCountAll ? std::string("*") : (field.FIsExpression ? std::string() : field.FFieldName);
      field.FResultName = BuildColumnCaption(column, {}, field, field.FCalculationType);
      // Hidden columns leave here, before the flags below, so they have no say in whether
      // aggregates and plain columns are mixed.
      continue;
    }
    TypeResultColumn(field);
    ResolveResultColumnSource(field);
    if (IsAggregate(field) && !field.FCountAll) FContainsCalcFields = true;
    if (field.FCountAll) FContainsCalcFields = true;
    // A plain column, or an expression reading a column outside aggregates, needs a row of its own; a constant
    // (5, 'x', CURRENT_DATE) stands beside aggregates in their one row.
    if (!IsAggregate(field) && !field.FIsAggregateExpression &&
        (!field.FIsExpression || ContainsNonAggregatedField(field.FExpressionTokens.get()))) {
      FContainsNonCalcFields = true;
    }
    if (field.FIsAggregateExpression) FContainsCalcFields = true;
    // Only a name the user gave is passed on; an automatic one is left empty so the caption is
    // built afresh.
    const std::string given = field.FAutoResultName ? std::string() : field.FResultName;
    const std::string column =
        field.FCountAll ? std::string("*") : (field.FIsExpression ? std::string() : field.FFieldName);
    field.FResultName = BuildColumnCaption(column, given, field, field.FCalculationType);
  }
  ReplaceAggregateReferences();
  AddAggregateAuxiliaryColumns();
  // "SELECT name, MAX(price)" without GROUP BY ends here: one column needs a row for each record,
  // the other folds them into one. The error points to the first aggregate in the list.
  if (FContainsCalcFields && FContainsNonCalcFields && !FGroupedResult) {
    for (int32_t i = 0; i < FResultFields.Count(); ++i) {
      const auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
      if (!IsAggregate(field) && !field.FIsAggregateExpression) continue;
      Verifier().GeneralError(field.FExpressionTokens->Line(), field.FExpressionTokens->Column(),
                              "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
    }
  }
  CheckSubQueryColumns();
}

// Shared by ORDER BY and GROUP BY. Afterwards each item's FFieldNum holds a result column number
// from 1 up, whether the statement gave a number or a name; FindOrderByIndex and
// ResultTableIndexes build their keys from it. The result columns must be typed beforehand, or the
// BLOB tests have nothing to go by.
template <class Item>
void TZODAVEQueryManager::CheckOrderingColumns(const TZODAVEObjectList& items, std::string_view what) {
  TZODAVEExprVerifier& verifier = Verifier();
  if (items.Count() > kMaxResultColumns) {
    const TZODAVEExprToken* token = ListItem<Item>(items, kMaxResultColumns).FExpressionTokens.get();
    verifier.GeneralError(token->Line(), token->Column(),
                          "Maximum number of " + std::string(what) + " columns (1024) exceeded");
  }
  for (int32_t i = 0; i < items.Count(); ++i) {
    auto& item = ListItem<Item>(items, i);
    TZODAVEExprToken& token = *item.FExpressionTokens.get();
    // A constant is a column number that FFieldNum already holds: with two result columns, ORDER
    // BY 3 or ORDER BY 0 is refused.
    if (token.TokenType() == Type::etCONST) {
      if (item.FFieldNum < 1 || item.FFieldNum > FResultFields.Count()) {
        verifier.ExpectedExpressionError(token, "column number");
      }
      if (IsBlobResult(ListItem<TZODAVEResultField>(FResultFields, item.FFieldNum - 1))) {
        verifier.GeneralError(token.Line(), token.Column(),
                              "Invalid " + std::string(what) + " BLOB column number");
      }
      continue;
    }
    uint16_t number = 0;
    // Aggregates are left out of the search, so a name that fits only an aggregate column raises
    // the error below.
    const TZODAVEResultField* column =
        FindResultColumn(/*include_aggregates=*/false, item.FFieldName, number, item.FAliasName);
    if (column == nullptr) verifier.ExpectedExpressionError(token, "column name");
    item.FFieldNum = number;
    if (IsBlobResult(*column)) {
      verifier.GeneralError(token.Line(), token.Column(), "Invalid " + std::string(what) + " BLOB column name");
    }
  }
}

void TZODAVEQueryManager::CheckOrderByColumns() {
  CheckOrderingColumns<TZODAVEOrderByField>(FOrderByFields, "ORDER BY");
}

void TZODAVEQueryManager::CheckGroupByColumns() {
  CheckOrderingColumns<TZODAVEGroupByField>(FGroupByFields, "GROUP BY");
}

// DISTINCT compares whole rows, so a single BLOB column is enough to refuse it. Hidden columns are
// in the same list and are tested too. It needs the result types that TypeResultColumn sets.
void TZODAVEQueryManager::CheckDistinctColumns() {
  TZODAVEExprVerifier& verifier = Verifier();
  if (FResultFields.Count() > kMaxResultColumns) {
    const TZODAVEExprToken* token =
        ListItem<TZODAVEResultField>(FResultFields, kMaxResultColumns).FExpressionTokens.get();
    verifier.GeneralError(token->Line(), token->Column(), "Maximum number of DISTINCT columns (1024) exceeded");
  }
  for (int32_t i = 0; i < FResultFields.Count(); ++i) {
    const auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
    if (!IsBlobResult(field)) continue;
    verifier.GeneralError(field.FExpressionTokens->Line(), field.FExpressionTokens->Column(),
                          "Invalid DISTINCT BLOB column");
  }
}

}  // namespace orvelle::db
