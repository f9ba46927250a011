// The grouped results of a canned SELECT: the single row of an aggregate-only select list (with the simple MIN, MAX
// and COUNT(*) read from an index end or the record count), and the grouped select, which folds every accepted
// source row into its group's row found through the result table's "GroupBy" index, then finishes the groups
// (running sums, averages, standard deviations, aggregate expressions), deletes those HAVING rejects and keeps TOP.
// Both read the source rows through WalkSelectRows.
//
// Without BLOB columns the grouped select folds in memory: a group's row is kept in memory from its first input
// row on, found by its "GroupBy" key under the index's own comparison (so the rows the index takes for one group
// are one group here too); every later input row of the group folds into it, and when the input is read (also when
// it was aborted, as the row-by-row writes left it) the new groups' rows are appended in the order the groups came,
// which gives them the RecordIDs and slots an append at their first row gave. Where nothing after the fold reads
// the result (no running sums, no HAVING) and every group is held, the averages and aggregate expressions are
// finished in memory, group by group in the index's order as the pass over the result finishes them, before the
// rows are appended. Past MaxFoldedGroups groups the rows are written (new ones appended, changed ones rewritten)
// and dropped, and the groups met again are found in the result as before.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/index_keys.h"
#include "db/lib/base/data_type_codes.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/execute/query_result_blobs.h"

namespace orvelle::db {

namespace {

using Kind = TZODAVEResultCalculation;

constexpr uint16_t kAllDone = 100;
constexpr std::string_view kGroupByIndexName = "GroupBy";

// Gives back the BLOB handles a row holds when the scope ends (the row is stored or dropped by then).
class RowBlobsScope {
 public:
  RowBlobsScope(TZODAVECursor& cursor, uint8_t* row) : cursor_(cursor), row_(row) {}
  ~RowBlobsScope() { ReleaseBlobHandles(cursor_, row_); }
  RowBlobsScope(const RowBlobsScope&) = delete;
  RowBlobsScope& operator=(const RowBlobsScope&) = delete;

 private:
  TZODAVECursor& cursor_;
  uint8_t* row_;
};

// The group rows folded in memory (see the file comment), in the order their groups first came. Where the index's
// keys compare as their bytes (KeysCompareAsBytes), two keys are one group exactly when their bytes are equal, and
// the groups are found by a hash of the bytes; otherwise through an ordered map under the index's comparison.
class FoldedGroups {
 public:
  // REQUIRES: the result's active index is the "GroupBy" index, and stays so while the groups are held.
  explicit FoldedGroups(TZODAVECursor& result)
      : result_(result),
        key_size_(result.KeySize()),
        compared_(static_cast<std::size_t>(result.KeyUnique() ? result.KeySize()
                                                              : result.KeySize() - kRecordIDSuffixSize)),
        by_bytes_(KeysCompareAsBytes(result.KeyLayout())),
        index_(KeyLess{&result, static_cast<int32_t>(compared_)}) {}

  std::size_t Count() const { return groups_.size(); }
  // The key of a row under the active index into key (its first KeySize bytes; the rest is never read).
  void KeyOf(const uint8_t* row, TZODAVEKeyBuffer& key) {
    std::fill_n(key.begin(), key_size_, 0);
    result_.GetKeyValues(row, key.data());
  }
  // The held row of the group with this key, or null; marked changed (the caller folds a row into it).
  // REQUIRES: key came from KeyOf.
  uint8_t* FindForChange(const TZODAVEKeyBuffer& key) {
    std::size_t position = 0;
    if (by_bytes_) {
      const auto it = hashed_.find(BytesOf(key));
      if (it == hashed_.end()) return nullptr;
      position = it->second;
    } else {
      const auto it = index_.find(key.data());
      if (it == index_.end()) return nullptr;
      position = it->second;
    }
    Group& group = groups_[position];
    group.changed = true;
    return group.row.data();
  }
  // Holds a group's row: one the result stores (changed: a row was folded into it since), or, not stored, the row
  // of a group met first now, which the next WriteBack appends.
  void Hold(const TZODAVEKeyBuffer& key, const uint8_t* row, bool changed, bool stored) {
    const auto size = static_cast<std::size_t>(result_.RecordSize());
    groups_.push_back({std::vector<uint8_t>(row, row + size), changed, stored});
    if (by_bytes_) {
      hashed_.emplace(std::string(BytesOf(key)), groups_.size() - 1);
    } else {
      index_.emplace(std::vector<uint8_t>(key.data(), key.data() + key_size_), groups_.size() - 1);
    }
  }
  // Calls finish on every held row, in the order of the groups' keys under the index (the order a pass over the
  // result in that index meets them), and marks each changed.
  void FinishInKeyOrder(const std::function<void(uint8_t* row)>& finish) {
    std::vector<std::size_t> order;
    order.reserve(groups_.size());
    if (by_bytes_) {
      // Byte order is the index's order here (KeysCompareAsBytes); std::string compares unsigned bytes.
      std::vector<const std::pair<const std::string, std::size_t>*> keys;
      keys.reserve(hashed_.size());
      for (const auto& entry : hashed_) keys.push_back(&entry);
      std::sort(keys.begin(), keys.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
      for (const auto* entry : keys) order.push_back(entry->second);
    } else {
      for (const auto& entry : index_) order.push_back(entry.second);
    }
    for (const std::size_t position : order) {
      Group& group = groups_[position];
      finish(group.row.data());
      group.changed = true;
    }
  }
  // Appends the rows of the groups not stored and writes every changed stored row back, in the order the groups
  // came, and forgets them all.
  void WriteBack() {
    for (Group& group : groups_) {
      if (!group.stored) {
        result_.AppendRecord(group.row.data(), /*refresh_filter=*/false);
        continue;
      }
      if (!group.changed) continue;
      if (!result_.ExactFind(group.row.data(), nullptr)) continue;
      result_.ModifyRecord(group.row.data(), /*unlock_it=*/true, /*refresh_filter=*/false);
    }
    index_.clear();
    hashed_.clear();
    groups_.clear();
  }

 private:
  struct Group {
    std::vector<uint8_t> row;  // The group's row as the result stores it, with the rows folded since.
    bool changed = false;      // Differs from the stored row.
    bool stored = true;        // The result holds the row (else the next WriteBack appends it).
  };
  // The index's order over keys of KeySize bytes (a unique index's whole key, else without its RecordID).
  struct KeyLess {
    using is_transparent = void;
    const TZODAVECursor* cursor;
    int32_t length;
    bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
      return cursor->CompareKeys(a.data(), b.data(), length) < 0;
    }
    bool operator()(const uint8_t* a, const std::vector<uint8_t>& b) const {
      return cursor->CompareKeys(a, b.data(), length) < 0;
    }
    bool operator()(const std::vector<uint8_t>& a, const uint8_t* b) const {
      return cursor->CompareKeys(a.data(), b, length) < 0;
    }
  };

  // A hash of key bytes that looks up a held key by a view of the bytes.
  struct BytesHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view bytes) const { return std::hash<std::string_view>{}(bytes); }
  };

  // The bytes the index compares.
  std::string_view BytesOf(const TZODAVEKeyBuffer& key) const {
    return {reinterpret_cast<const char*>(key.data()), compared_};
  }

  TZODAVECursor& result_;
  std::size_t key_size_;
  std::size_t compared_;  // The bytes of a key the index compares (without a RecordID suffix).
  bool by_bytes_;         // The index's comparison is that of the key bytes.
  std::vector<Group> groups_;
  std::map<std::vector<uint8_t>, std::size_t, KeyLess> index_;  // Key -> its group in groups_ (not by_bytes_).
  // Compared bytes -> its group (by_bytes_).
  std::unordered_map<std::string, std::size_t, BytesHash, std::equal_to<>> hashed_;
};

}  // namespace

bool TZODAVEQueryManager::ExecuteSingleRowAggregate() {
  TZODAVECursor& result = *FResultCursor;
  std::vector<uint8_t> group(static_cast<std::size_t>(result.RecordSize()), 0);
  std::vector<uint8_t> row(group.size(), 0);
  result.InitRecord(group.data());
  const RowBlobsScope group_blobs(result, group.data());
  const bool simple = FSimpleFunctionResult && !FHasScanExpressions && !FHasTempScanExpressions &&
                      FMaxNumOfRows < 0;
  bool completed = true;
  if (simple) {
    const auto& column = ListItem<TZODAVEResultField>(FResultFields, 0);
    TZODAVESourceTable& driver = SourceTable(0);
    TZODAVECursor& source = *driver.Cursor();
    if (column.FCountAll) {
      const int32_t count = source.RecordCount();
      result.PutField(column.FResultNum, group.data(), reinterpret_cast<const uint8_t*>(&count));
    } else {
      // The first record from the index end where the smallest (MIN) or largest (MAX) value stands whose
      // column is not NULL.
      source.SetIndexPos(FSimpleFunctionIndexPos);
      const TZODAVEIndexDefinition& index = source.GetIndexDefinition(FSimpleFunctionIndexPos);
      const bool descending = index.KeyDescending || index.KeyDescendingFields[0];
      const bool forwards = (column.FCalculationType == Kind::rcMin) != descending;
      bool found = false;
      for (bool read = forwards ? ReadFirstRow() : ReadLastRow(); read;
           read = forwards ? ReadNextRow() : ReadPriorRow()) {
        bool is_null = false;
        source.GetPhysicalField(column.FFieldNum, driver.CurRecordBuffer().data(), is_null, nullptr);
        if (!is_null) {
          found = true;
          break;
        }
      }
      source.SetIndexPos(kPhysicalIndexPos);
      if (found) CopySourceFields(group.data());
    }
    bool ignored = false;
    NotifyAbortProgress(kAllDone, ignored);
  } else {
    // Every accepted row folds into the group row, which starts with no value in any column.
    completed = WalkSelectRows(row.data(), [&](uint8_t* built) { AccumulateAggregates(built, group.data()); });
  }
  if (!completed) return false;
  ZeroNullCounts(group.data());
  FinishAverages(group.data());
  // The constants beside the aggregates (the only other columns of a single row), also over no row at all.
  std::vector<uint8_t> value;
  for (int32_t i = 0; i < FResultFields.Count(); ++i) {
    const auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
    if (!field.FIsExpression || field.FIsAggregateExpression || field.FIsHidden ||
        field.FCalculationType != Kind::rcNone) {
      continue;
    }
    TZODAVEExprToken* expression = field.FExpressionTokens.get();
    EvaluateExprTree(expression, nullptr, static_cast<uint32_t>(FLocaleID), SourceColumnReader());
    if (expression->IsNull()) {
      result.PutField(field.FResultNum, group.data(), nullptr);
    } else if (field.FResultDataType == kDataTypeBlob) {
      WriteWholeBlob(result, field.FResultNum, group.data(), BlobValueBytes(*expression));
    } else {
      result.PutField(field.FResultNum, group.data(), ExpressionValueForColumn(field.FResultNum, *expression, value));
    }
  }
  CalculateAggregateExpressions(group.data());
  result.AppendRecord(group.data());
  return true;
}

bool TZODAVEQueryManager::ExecuteGroupedSelect() {
  TZODAVECursor& result = *FResultCursor;
  std::vector<uint8_t> row(static_cast<std::size_t>(result.RecordSize()), 0);
  std::vector<uint8_t> group(row.size(), 0);
  result.SetIndexName(kGroupByIndexName);
  bool completed = false;
  // The groups were finished in memory before their rows were written.
  bool finished = false;
  if (FHasBlobFields) {
    // Each input row's search places the cursor on its group anew: a group row written is not found again in the
    // index after the write (the grouping keys never change, and the result has neither range nor filters).
    completed = WalkSelectRows(row.data(), [&](uint8_t* built) {
      const RowBlobsScope group_blobs(result, group.data());
      if (result.ExactFind(built, group.data())) {
        AccumulateAggregates(built, group.data());
        // Only the group's values may be open and changed when it is written.
        ReleaseBlobHandles(result, built);
        result.ModifyRecord(group.data(), /*unlock_it=*/true, /*refresh_filter=*/false);
      } else {
        ZeroNullCounts(built);
        result.AppendRecord(built, /*refresh_filter=*/false);
      }
    });
  } else {
    FoldedGroups folded(result);
    TZODAVEKeyBuffer key{};
    // Whether groups were written back and dropped: a group not held may then stand in the result.
    bool dropped = false;
    completed = WalkSelectRows(row.data(), [&](uint8_t* built) {
      folded.KeyOf(built, key);
      if (uint8_t* held = folded.FindForChange(key)) {
        AccumulateAggregates(built, held);
        return;
      }
      if (folded.Count() >= static_cast<std::size_t>(std::max(FMaxFoldedGroups, 1))) {
        folded.WriteBack();
        dropped = true;
      }
      if (dropped && result.ExactFind(built, group.data())) {
        AccumulateAggregates(built, group.data());
        folded.Hold(key, group.data(), /*changed=*/true, /*stored=*/true);
        return;
      }
      ZeroNullCounts(built);
      folded.Hold(key, built, /*changed=*/true, /*stored=*/false);
    });
    finished = completed && !dropped && !FHasRunSums && !FHasHavingExpression;
    if (finished && (FHasAggregateCalcs || FHasAvgs || FHasStdDevs)) {
      folded.FinishInKeyOrder([this](uint8_t* held) {
        FinishAverages(held);
        CalculateAggregateExpressions(held);
      });
    }
    folded.WriteBack();
  }
  if (!completed) return false;
  if (FHasRunSums) {
    // Running sums follow the result's own (primary) order; every row is then written back through its group.
    std::vector<std::vector<uint8_t>> rows;
    result.SetIndexPos(0);
    result.SetToBegin();
    while (result.GetNextRecord(row.data()) == 0) rows.push_back(row);
    std::vector<uint8_t> running(row.size(), 0);
    result.InitRecord(running.data());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i == 0) {
        StartRunningSums(rows[i].data(), running.data());
      } else {
        AddRunningSums(rows[i].data(), running.data());
      }
    }
    result.SetIndexName(kGroupByIndexName);
    for (std::vector<uint8_t>& changed : rows) {
      if (result.ExactFind(changed.data(), group.data())) result.ModifyRecord(changed.data());
    }
  }
  const bool finish = !finished && (FHasAggregateCalcs || FHasAvgs || FHasStdDevs || FHasHavingExpression);
  if (finish) {
    result.SetIndexName(kGroupByIndexName);
    result.SetToBegin();
    // Every group is finished once: after the last row is deleted the cursor may stand on a row already seen.
    std::unordered_set<int32_t> finished;
    uint16_t status = result.GetNextRecord(row.data());
    while (status == 0 && finished.insert(TZODAVECursor::GetRecordID(row.data())).second) {
      const RowBlobsScope row_blobs(result, row.data());
      FinishAverages(row.data());
      CalculateAggregateExpressions(row.data());
      if (!EvaluateHaving(row.data())) {
        // The cursor then stands on the row that follows.
        result.DeleteRecord(row.data());
        status = result.GetCurrentRecord(row.data(), /*lock_it=*/false);
        continue;
      }
      result.ModifyRecord(row.data());
      status = result.GetNextRecord(row.data());
    }
  }
  result.SetIndexPos(0);
  if (FMergeQueries.Count() == 0) TrimToTopRows();
  return true;
}

}  // namespace orvelle::db
