// SELECT DISTINCT: the canned rows kept once each, whole rows compared by their record hash through the result
// table's "Distinct" index; and TOP applied to a finished result.
//
// Every result row starts zero-filled (InitRecord) and a string is stored zero-padded behind its terminator, so
// two rows that show the same values hold the same bytes and hash alike (the hash covers the columns that are
// neither hidden nor BLOBs, which DISTINCT refuses at preparation). A negative zero becomes 0 before the hash.
//
// The hashes of the rows appended are also held in memory (up to MaxHeldDistinctRows, held_row_hashes.h), so that
// a repeated row is known without a search of the index, which descends it and reads the row found. The index
// answers for a hash that is not held once the memory is full, or when the table held rows before the walk. With
// merged queries the held hashes go on to the merge.
#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/lib/base/data_type_codes.h"
#include "db/sql/aggregate/held_row_hashes.h"
#include "db/sql/statement/query_manager.h"

namespace orvelle::db {

namespace {

constexpr std::string_view kDistinctIndexName = "Distinct";
constexpr uint8_t kPrimaryIndex = 0;

}  // namespace

bool TZODAVEQueryManager::ExecuteDistinctSelect() {
  TZODAVECursor& result = *FResultCursor;
  result.SetIndexName(kDistinctIndexName);
  std::vector<uint8_t> row(static_cast<std::size_t>(result.RecordSize()), 0);
  std::vector<uint8_t> found(row.size(), 0);
  auto held = std::make_unique<TZODAVEHeldRowHashes>(FMaxHeldDistinctRows,
                                                     /*complete=*/result.TotalRecordCount() == 0);
  // The row limit counts every accepted source row, repeated ones too (the walk counts them).
  const bool completed = WalkSelectRows(row.data(), [&](uint8_t* built) {
    SetResultRowHash(built);
    const TMD5Digest hash = TZODAVECursor::GetRecordHash(built);
    if (held->Holds(hash)) return;
    // Each search places the cursor anew, so an append leaves it where it is.
    if (!held->KnownAbsent(hash) && result.ExactFind(built, found.data())) return;
    result.AppendRecord(built, /*refresh_filter=*/false);
    held->Add(hash);
  });
  result.SetIndexPos(kPrimaryIndex);
  // With merged queries TOP waits for the merge, which looks the rows up in memory.
  if (FMergeQueries.Count() == 0) {
    TrimToTopRows();
  } else {
    FHeldRowHashes = std::move(held);
  }
  return completed;
}

void TZODAVEQueryManager::SetResultRowHash(uint8_t* row) {
  TZODAVECursor& result = *FResultCursor;
  for (int32_t i = 0; i < FResultFields.Count(); ++i) {
    const auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
    if (field.FIsHidden || result.GetFieldDefinition(field.FResultNum).DataType != kDataTypeFloat) continue;
    double value = 0;
    bool is_blank = false;
    result.GetField(field.FResultNum, row, is_blank, reinterpret_cast<uint8_t*>(&value));
    if (is_blank || value != 0 || !std::signbit(value)) continue;
    value = 0;
    result.PutField(field.FResultNum, row, reinterpret_cast<const uint8_t*>(&value));
  }
  TZODAVECursor::PutRecordHash(row, result.CalcRecordHash(row));
}

void TZODAVEQueryManager::TrimToTopRows() {
  if (FTopRows < 0) return;
  TZODAVECursor& result = *FResultCursor;
  result.SetIndexPos(kPrimaryIndex);
  std::vector<uint8_t> last(static_cast<std::size_t>(result.RecordSize()), 0);
  while (result.TotalRecordCount() > FTopRows) {
    result.SetToEnd();
    if (result.GetPriorRecord(last.data()) != 0) break;
    result.DeleteRecord(last.data());
  }
}

int32_t TZODAVEQueryManager::VisibleResultColumnCount() const {
  int32_t count = 0;
  for (int32_t i = 0; i < FResultFields.Count(); ++i) {
    if (!ListItem<TZODAVEResultField>(FResultFields, i).FIsHidden) ++count;
  }
  return count;
}

}  // namespace orvelle::db
