// INSERT ... SELECT: the SELECT's result columns as the values, and its result rows appended to the target inside
// the automatic transaction, with progress and abort.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/field_slot_copy.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_tree.h"
#include "db/sql/change/query_auto_transaction.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/execute/query_result_blobs.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {

namespace {

constexpr uint16_t kAllDone = 100;

// Field bytes a value copied as it stands may have: the evaluator's path stores at most 513 bytes of a value, so a
// column wider than that goes through it.
constexpr int32_t kInsertSelectCopiedBytes = 512;

// How one INSERT column takes its value from the SELECT's result row. A column whose value is a result column
// alone, of the same type, sub-type and size as the target column (not a BLOB), takes the field's bytes through
// the two cursors' field access: ReadFieldValue and PutField are what the evaluator's path reads and stores
// through, and between them that path changes nothing for such a value (no conversion, the same bytes zero-padded
// to the same size, a null as null), so the row stored is the same without evaluating an expression per value.
// Where the two fields also store a value alike (TZODAVEFieldSlotCopy: no case mapping, no Boolean, no computed
// fields in the target), the target's slot takes the result slot's bytes without reading the value out; a text
// that WriteFieldValue would change (trailing blanks, no terminator) takes the field access instead.
struct InsertSelectColumn {
  const TZODAVEFieldDefinition* source = nullptr;  // The result field copied; null: the value is evaluated.
  std::optional<TZODAVEFieldSlotCopy> slot;        // With source: the slot-to-slot copy, where it stores the value.
};

InsertSelectColumn PlanInsertSelectColumn(TZODAVECursor& source, TZODAVECursor& target,
                                          const TZODAVEUpdateField& field, const TZODAVEExprToken* value) {
  if (value == nullptr || value->TokenType() != TZODAVEExprTokenType::etFIELD || value->ArgumentCount() != 0) {
    return {};
  }
  if (field.FSourceTable == nullptr || field.FSourceTable->Cursor() != &target) return {};
  const TZODAVEFieldDefinition& from = source.GetPhysicalFieldDefinition(value->FieldNumber());
  const TZODAVEFieldDefinition& to = target.GetFieldDefinition(field.FFieldNum);
  const TZODAVEFieldDefinition& to_physical = target.GetPhysicalFieldDefinition(field.FFieldNum);
  const bool same_kind = from.DataType == to.DataType && from.DataType == to_physical.DataType &&
                         from.DataType == field.FDataType && from.DataType == value->DataType() &&
                         from.SubType == to.SubType && from.DataSize == to.DataSize &&
                         from.DataSize == to_physical.DataSize;
  if (!same_kind || from.DataType == kDataTypeBlob || from.DataSize <= 0 || from.DataSize > kInsertSelectCopiedBytes) {
    return {};
  }
  // The token's own size bounds what the evaluator's path copies of a value other than a text.
  if (from.DataType != kDataTypeString && value->DataSize() != from.DataSize) return {};
  // PutField writes through the field's definition by its number: the slot copy is planned onto that one.
  return {.source = &from, .slot = TZODAVEFieldSlotCopy::Plan(from, to, target)};
}

}  // namespace

void TZODAVEQueryManager::AddInsertSelectValues() {
  auto& select = ListItem<TZODAVEQueryManager>(FSubQueries, 0);
  for (int32_t i = 0; i < select.ResultFields().Count(); ++i) {
    const auto& column = ListItem<TZODAVEResultField>(select.ResultFields(), i);
    if (column.FIsHidden) continue;
    // A column token of the SELECT's (canned) result row, read through the result cursor by its column number.
    auto* token = new TZODAVEExprToken();
    token->SetTokenType(TZODAVEExprTokenType::etFIELD);
    token->SetTokenOperator(TZODAVEExprOperator::eoFIELD);
    token->SetFieldName(column.FResultName);
    token->SetTokenLiteral(column.FResultName);
    token->SetFieldNumber(column.FResultNum);
    token->SetDataType(column.FResultDataType);
    token->SetSubType(column.FResultSubType);
    token->SetDataSize(column.FResultDataSize);
    token->SetDataDecimals(column.FResultDataDecimals);
    auto value = std::make_unique<TZODAVEUpdateValue>(*this);
    value->FExpressionLiteral = column.FResultName;
    value->FExpressionTokens.reset(token);
    FUpdateValues.Add(value.release());
  }
}

bool TZODAVEQueryManager::ExecuteInsertSelect() {
  auto& select = ListItem<TZODAVEQueryManager>(FSubQueries, 0);
  TZODAVECursor& source = *select.ResultCursor();
  TZODAVECursor& cursor = *SourceTable(0).Cursor();
  if (FStatementManager.GeneratePlan()) WriteTablesInvolved();
  RefreshExtraTables();
  FRowsAffected = 0;
  FUpdateRecordBuffer.assign(static_cast<std::size_t>(cursor.RecordSize()), 0);
  std::vector<uint8_t> row(static_cast<std::size_t>(source.RecordSize()), 0);
  std::vector<InsertSelectColumn> columns;
  for (int32_t i = 0; i < FUpdateFields.Count(); ++i) {
    columns.push_back(PlanInsertSelectColumn(source, cursor, ListItem<TZODAVEUpdateField>(FUpdateFields, i),
                                             ListItem<TZODAVEUpdateValue>(FUpdateValues, i).FExpressionTokens.get()));
  }
  std::array<uint8_t, kInsertSelectCopiedBytes> copied{};
  const uint16_t step = std::max<uint16_t>(cursor.ProgressPercent(), 1);
  const int64_t total = std::max(source.RecordCount(), 1);
  int64_t rows_read = 0;
  int32_t last_reported = 0;
  TZODAVEAutoTransaction transaction(
      cursor.DatabaseManager(), cursor,
      {.commit_interval = FCommitInterval, .interval_given = FCommitIntervalSet, .flush = FCommitFlush},
      FTransactionTables, FRowsAffected);
  bool aborted = false;
  source.SetToBegin();
  while (source.GetNextRecord(row.data()) == 0) {
    ++rows_read;
    const auto percent = static_cast<int32_t>(std::min<int64_t>(rows_read * 100 / total, kAllDone));
    if (percent >= last_reported + step) {
      NotifyAbortProgress(static_cast<uint16_t>(percent), aborted);
      last_reported = percent;
      if (aborted) break;
    }
    FInsertSelectRow = row.data();
    cursor.InitRecord(FUpdateRecordBuffer.data());
    try {
      for (int32_t i = 0; i < FUpdateFields.Count(); ++i) {
        const auto& field = ListItem<TZODAVEUpdateField>(FUpdateFields, i);
        const InsertSelectColumn& column = columns[static_cast<std::size_t>(i)];
        if (const TZODAVEFieldDefinition* from = column.source) {
          if (column.slot.has_value() && column.slot->Copy(row.data(), FUpdateRecordBuffer.data())) continue;
          bool is_null = false;
          source.ReadFieldValue(*from, row.data(), is_null, copied.data());
          cursor.PutField(field.FFieldNum, FUpdateRecordBuffer.data(), is_null ? nullptr : copied.data());
          continue;
        }
        StoreUpdateValue(field, *ListItem<TZODAVEUpdateValue>(FUpdateValues, i).FExpressionTokens.get());
      }
      cursor.AppendRecord(FUpdateRecordBuffer.data());
    } catch (...) {
      FInsertSelectRow = nullptr;
      if (FHasBlobFields) ReleaseBlobHandles(cursor, FUpdateRecordBuffer.data());
      throw;
    }
    FInsertSelectRow = nullptr;
    if (FHasBlobFields) ReleaseBlobHandles(cursor, FUpdateRecordBuffer.data());
    transaction.RowChanged();
  }
  transaction.Finish(!aborted);
  if (!aborted && last_reported != kAllDone) {
    bool ignored = false;
    NotifyAbortProgress(kAllDone, ignored);
  }
  return !aborted;
}

}  // namespace orvelle::db
