// SELECT DISTINCT: the canned rows kept once each, whole rows compared by their record hash through the result
// table's "Distinct" index; and TOP applied to a finished result.
//
// Every result row starts zero-filled (InitRecord) and a string is stored zero-padded behind its terminator, so
// two rows that show the same values hold the same bytes and hash alike (the hash covers the columns that are
// neither hidden nor BLOBs, which DISTINCT refuses at preparation). A negative zero becomes 0 before the hash.
//
// The hashes of the rows appended are also held in memory (up to MaxHeldDistinctRows), so that a repeated row is
// known without a search of the index, which descends it and reads the row found. The index answers for a hash
// that is not held once the memory is full, or when the table held rows before the walk.
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/lib/base/data_type_codes.h"
#include "db/sql/statement/query_manager.h"

namespace orvelle::db {

namespace {

constexpr std::string_view kDistinctIndexName = "Distinct";
constexpr uint8_t kPrimaryIndex = 0;

// The record hashes of rows the result holds, as far as they were appended during one walk.
class HeldHashes {
 public:
  // complete: the table is empty, so that a hash not held names no row of it.
  HeldHashes(int32_t limit, bool complete) : limit_(static_cast<std::size_t>(limit)), complete_(complete) {}

  // True when a row with hash is known to be in the result; false when it is known not to be.
  bool Holds(const TMD5Digest& hash) const { return held_.count(Key(hash)) > 0; }
  bool KnownAbsent(const TMD5Digest& hash) const { return complete_ && !Holds(hash); }
  // After a row with hash went into the result. Past the limit the set stops growing and no longer answers for
  // the hashes it lacks.
  void Add(const TMD5Digest& hash) {
    if (held_.size() >= limit_) {
      complete_ = false;
      return;
    }
    held_.insert(Key(hash));
  }

 private:
  struct Key {
    explicit Key(const TMD5Digest& hash) : words{hash.A, hash.B, hash.C, hash.D} {}
    bool operator==(const Key& other) const { return std::memcmp(words, other.words, sizeof(words)) == 0; }
    int32_t words[4];
  };
  // The digest's bytes are evenly spread: two of its words make the bucket number.
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      return (static_cast<std::size_t>(static_cast<uint32_t>(key.words[0])) << 32) ^
             static_cast<uint32_t>(key.words[1]);
    }
  };

  std::unordered_set<Key, KeyHash> held_;  // Hashes of rows appended during the walk.
  std::size_t limit_;                      // The most hashes held.
  bool complete_;                          // Every row of the table has its hash held.
};

}  // namespace

bool TZODAVEQueryManager::ExecuteDistinctSelect() {
  TZODAVECursor& result = *FResultCursor;
  result.SetIndexName(kDistinctIndexName);
  std::vector<uint8_t> row(static_cast<std::size_t>(result.RecordSize()), 0);
  std::vector<uint8_t> found(row.size(), 0);
  HeldHashes held(FMaxHeldDistinctRows, /*complete=*/result.TotalRecordCount() == 0);
  // The row limit counts every accepted source row, repeated ones too (the walk counts them).
  const bool completed = WalkSelectRows(row.data(), [&](uint8_t* built) {
    SetResultRowHash(built);
    const TMD5Digest hash = TZODAVECursor::GetRecordHash(built);
    if (held.Holds(hash)) return;
    // Each search places the cursor anew, so an append leaves it where it is.
    if (!held.KnownAbsent(hash) && result.ExactFind(built, found.data())) return;
    result.AppendRecord(built, /*refresh_filter=*/false);
    held.Add(hash);
  });
  result.SetIndexPos(kPrimaryIndex);
  // With merged queries TOP waits for the merge.
  if (FMergeQueries.Count() == 0) TrimToTopRows();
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
