// The shape of a SELECT result, decided during preparation: live or canned, a single row, a simple function,
// and the index of the driver table that serves the ORDER BY.
#include <algorithm>

#include "db/engine/cursor/cursor.h"
#include "db/lib/text/locale_compare.h"
#include "db/sql/statement/query_manager.h"

namespace orvelle::db {

// Compares database and table names, not aliases, so the same table under another alias still
// counts.
bool TZODAVEQueryManager::ReadsTable(const TZODAVESourceTable& target) const {
  for (int32_t i = 0; i < FSourceTables.Count(); ++i) {
    const TZODAVESourceTable& table = SourceTable(i);
    if (CompareNames(table.DatabaseName(), target.DatabaseName()) == 0 &&
        CompareNames(table.TableName(), target.TableName()) == 0) {
      return true;
    }
  }
  return false;
}

// A live result is the source table's own rows, so anything that merges, folds, limits or computes
// rows beyond that rules it out. FindOrderByIndex must have run first, because its findings are
// read here. An FTopRows of -1 means no row limit.
bool TZODAVEQueryManager::IsLiveResultPossible() const {
  if (!FWantLiveResult || !FResultTableName.empty() || FDistinctResult || FJoinedResult || FGroupedResult ||
      FHasHavingExpression || FHasBlobExpressions || FTopRows != -1 || FMergeQueries.Count() > 0 ||
      FSubQueries.Count() > 0 || FSourceTables.Count() != 1) {
    return false;
  }
  if (FOrderedResult && (!FOrderByExistingIndex || FOrderByContainsExpressions)) return false;
  switch (FSubSelectType) {
    case TZODAVESubSelectType::stNone:
      return true;
    case TZODAVESubSelectType::stSubSelect:
      return !FHasExpressions;
    case TZODAVESubSelectType::stInsertSelect:
      // An INSERT that selects from its own target must not read it live, or the scan could meet
      // the rows just inserted.
      return FParentQuery == nullptr || FParentQuery->SourceTables().Count() == 0 ||
             !ReadsTable(FParentQuery->SourceTable(0));
  }
  return false;
}

// "SELECT MAX(a), 5" is a single row, since a constant sets neither flag; for the same reason
// constants alone are not.
bool TZODAVEQueryManager::IsSingleRowResult() const { return FContainsCalcFields && !FContainsNonCalcFields; }

// Recognizes a lone COUNT(*), or a MIN or MAX over a column that an index serves. Only the MIN or
// MAX case sets FSimpleFunctionIndexPos.
bool TZODAVEQueryManager::IsSimpleFunctionResult() {
  if (FSubQueries.Count() > 0 || FSourceTables.Count() != 1 || FResultFields.Count() != 1) return false;
  const auto& column = ListItem<TZODAVEResultField>(FResultFields, 0);
  if (column.FCountAll) return true;
  const bool min_or_max = column.FCalculationType == TZODAVEResultCalculation::rcMin ||
                          column.FCalculationType == TZODAVEResultCalculation::rcMax;
  if (!min_or_max || column.FIsExpression || column.FSourceTable == nullptr) return false;
  TZODAVEKeyFields fields{};
  fields[0] = column.FFieldNum;
  uint8_t position = 0;
  if (!column.FSourceTable->Cursor()->IndexAvailableForFields(1, fields, /*is_case_insensitive=*/false,
                                                              /*match_descending=*/false, position)) {
    return false;
  }
  FSimpleFunctionIndexPos = position;
  return true;
}

// Looks for an index of the driver table that already yields the ORDER BY. The results are reset
// first, so each early return means "none found".
void TZODAVEQueryManager::FindOrderByIndex() {
  FOrderByContainsExpressions = false;
  FOrderByIndexPos = 0;
  FOrderByExistingIndex = false;
  if (!FOrderedResult || FSourceTables.Count() == 0) return;
  const TZODAVESourceTable& driver = SourceTable(0);
  TZODAVEIndexDefinition candidate;
  candidate.KeyCaseInsensitive = FOrderByCaseInsensitive;
  const int32_t count = std::min<int32_t>(FOrderByFields.Count(), kMaxKeyFields);
  candidate.KeyFieldCount = static_cast<uint8_t>(count);
  for (int32_t i = 0; i < count; ++i) {
    const auto& item = ListItem<TZODAVEOrderByField>(FOrderByFields, i);
    if (item.FFieldNum < 1 || item.FFieldNum > FResultFields.Count()) return;
    const auto& column = ListItem<TZODAVEResultField>(FResultFields, item.FFieldNum - 1);
    if (column.FSourceTable != &driver) return;
    if (column.FIsExpression || column.FCalculationType != TZODAVEResultCalculation::rcNone) {
      FOrderByContainsExpressions = true;
      return;
    }
    // Translates the result column into the source's field: if column 2 shows field 7, ORDER BY 2
    // looks for an index on field 7.
    candidate.KeyFields[i] = column.FFieldNum;
    candidate.KeyDescendingFields[i] = item.FDescending;
    if (item.FDescending) candidate.KeyDescending = true;
  }
  if (FMergeQueries.Count() > 0) return;
  TZODAVECursor& cursor = *driver.Cursor();
  const bool compare_descending = !(FAutoOrderedResult && FSubSelectType == TZODAVESubSelectType::stSubSelect);
  // Position 0 is the primary key and IndexCount counts the others, hence the inclusive bound: two
  // secondary indexes give positions 0, 1 and 2. The first match wins.
  for (int32_t position = 0; position <= cursor.IndexCount(); ++position) {
    const TZODAVEIndexDefinition& index = cursor.GetIndexDefinition(static_cast<uint8_t>(position));
    if (cursor.CompareIndexDefinitions(candidate, index, /*partial_fields_match=*/true, compare_descending)) {
      FOrderByExistingIndex = true;
      FOrderByIndexPos = static_cast<uint8_t>(position);
      return;
    }
  }
}

bool TZODAVEQueryManager::ReadPriorRow() { return SourceTable(0).PriorRecordRead(); }

bool TZODAVEQueryManager::ReadLastRow() { return SourceTable(0).LastRecordRead(TZODAVEJoinType::jtNone); }

bool TZODAVEQueryManager::RefreshRow() { return SourceTable(0).RefreshRecordRead(); }

}  // namespace orvelle::db
