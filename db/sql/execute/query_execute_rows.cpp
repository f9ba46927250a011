// The rows of a canned SELECT: reading the source rows, building each result row from its plain and expression
// columns, row limits and TOP, progress and abort; and the identity select.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/record_hashes.h"
#include "db/engine/session/session_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tablemanager/table_write_mark.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/sql/aggregate/held_row_hashes.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/execute/query_result_blobs.h"
#include "db/sql/execute/scan_comparisons.h"
#include "db/sql/execute/source_field_plan.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/statement/statement_objects.h"
#include "platform/rtl/scratch_bytes.h"

namespace orvelle::db {

namespace {

constexpr uint16_t kRecordIDField = 65535;
constexpr uint16_t kAllDone = 100;
// The RecordID key field that ends a result table's primary key: its null indicator and 4 bytes.
constexpr int32_t kRecordIDKeyFieldSize = 5;
// An expression column keeps at most this many bytes of its value.
constexpr int32_t kMaxExpressionValueSize = 513;
// The room CopySourceFields reads a column's value into: a value of up to kMaxExpressionValueSize bytes and its
// terminator (a wider column gets its own buffer).
constexpr std::size_t kCopyValueRoom = kMaxExpressionValueSize + 1;
// The bytes of a result row a statement builds without a heap block of its own.
constexpr std::size_t kRowBuiltInPlace = 1024;
// Bytes past a column's own that a number's conversion may read (a BCD value, a 64-bit integer).
constexpr int32_t kCopyNumberRoom = 64;

// Switches a flag of the result cursor on for a scope and off again on every exit.
class SuppressRecordIDsScope {
 public:
  SuppressRecordIDsScope(TZODAVECursor& cursor, bool active) : cursor_(cursor), active_(active) {
    if (active_) cursor_.SetSuppressRecordIDs(true);
  }
  ~SuppressRecordIDsScope() {
    if (active_) cursor_.SetSuppressRecordIDs(false);
  }
  SuppressRecordIDsScope(const SuppressRecordIDsScope&) = delete;
  SuppressRecordIDsScope& operator=(const SuppressRecordIDsScope&) = delete;

 private:
  TZODAVECursor& cursor_;
  bool active_;
};

// For one row walk: the driver's records read in runs (TZODAVESourceTable::SetReadsInRuns) where the walk reads
// nothing of a record but its bytes in the record buffer: one table without joins, read forwards in physical order
// by a local cursor, without BLOB fields (whose values are read through the cursor), with no handler called between
// rows that might change the table under the rows read ahead. Every exit reads one by one again.
class SourceRunsScope {
 public:
  SourceRunsScope(TZODAVESourceTable& driver, bool usable) : driver_(driver) {
    TZODAVECursor* cursor = driver.Cursor();
    active_ = usable && cursor != nullptr && !cursor->IsRemote() && cursor->BlobFieldCount() == 0 &&
              driver.Joins().Count() == 0 && !driver.WalksSoughtRecords() && driver.ChangeWalk() == nullptr;
    if (active_) driver_.SetReadsInRuns(true);
  }
  ~SourceRunsScope() {
    if (active_) driver_.SetReadsInRuns(false);
  }
  SourceRunsScope(const SourceRunsScope&) = delete;
  SourceRunsScope& operator=(const SourceRunsScope&) = delete;

 private:
  TZODAVESourceTable& driver_;  // The walk's driving table (borrowed).
  bool active_ = false;         // The scope set the runs.
};

// Gives back the BLOB handles a result row holds when the scope ends (the row is stored or left out by then).
class BlobHandlesScope {
 public:
  BlobHandlesScope(TZODAVECursor& cursor, uint8_t* row, bool active) : cursor_(cursor), row_(row), active_(active) {}
  ~BlobHandlesScope() {
    if (active_) ReleaseBlobHandles(cursor_, row_);
  }
  BlobHandlesScope(const BlobHandlesScope&) = delete;
  BlobHandlesScope& operator=(const BlobHandlesScope&) = delete;

 private:
  TZODAVECursor& cursor_;
  uint8_t* row_;
  bool active_;
};

// The Boolean a condition left in its root (its stored 16-bit value).
bool ConditionHolds(const TZODAVEExprToken& condition) {
  uint16_t value = 0;
  std::memcpy(&value, condition.Value(), sizeof(value));
  return value != 0;
}

bool ReferencesColumns(const TZODAVEExprToken* token) {
  if (token == nullptr) return false;
  if (token->TokenType() == TZODAVEExprTokenType::etFIELD) return true;
  if (ReferencesColumns(token->LeftExpToken()) || ReferencesColumns(token->RightExpToken())) return true;
  for (int32_t i = 0; i < token->ArgumentCount(); ++i) {
    if (ReferencesColumns(token->GetArgumentExpToken(i))) return true;
  }
  return false;
}

// The tables of a join tree in the order their rows vary, slowest first: a table, then the trees of its joins in
// list order (the last varying fastest). False when an outer join hangs in it: a term of the scan condition judged
// early could then drop the row an outer join makes without a match.
bool InnerJoinTreeOrder(TZODAVESourceTable& table, std::vector<TZODAVESourceTable*>& order) {
  order.push_back(&table);
  for (int32_t j = 0; j < table.Joins().Count(); ++j) {
    const TZODAVEJoin& join = table.Join(j);
    if (join.FJoinType == TZODAVEJoinType::jtLeftOuter || join.FJoinType == TZODAVEJoinType::jtRightOuter) return false;
    if (join.FTargetTable == nullptr || !InnerJoinTreeOrder(*join.FTargetTable, order)) return false;
  }
  return true;
}

// The AND terms of condition.
void CollectAndTerms(TZODAVEExprToken* condition, std::vector<TZODAVEExprToken*>& terms) {
  if (condition == nullptr) return;
  if (condition->TokenType() == TZODAVEExprTokenType::etBINARY &&
      condition->TokenOperator() == TZODAVEExprOperator::eoAND) {
    CollectAndTerms(condition->LeftExpToken(), terms);
    CollectAndTerms(condition->RightExpToken(), terms);
    return;
  }
  terms.push_back(condition);
}

// For one row walk over a join: each term of the scan condition that compares a column of one table with a column
// of another (the join comparisons that could not become joins) is judged as soon as the later of the two tables
// in the order rows vary reads a record, while the rows before it stay fixed. A false term makes the whole scan
// condition false (its AND of two-valued terms), so no row changes; the walk no longer builds the product of
// tables that such a comparison links only to reject it row by row. Every table's terms are cleared again when
// the scope ends.
class EarlyConditionsScope {
 public:
  EarlyConditionsScope(TZODAVESourceTable& driver, TZODAVEExprToken* scan) {
    if (scan == nullptr || driver.Joins().Count() == 0 || !InnerJoinTreeOrder(driver, order_)) {
      order_.clear();
      return;
    }
    std::vector<TZODAVEExprToken*> terms;
    CollectAndTerms(scan, terms);
    std::vector<std::vector<TZODAVEExprToken*>> per_table(order_.size());
    for (TZODAVEExprToken* term : terms) {
      const bool comparison = (term->TokenType() == TZODAVEExprTokenType::etBINARY ||
                               term->TokenType() == TZODAVEExprTokenType::etCOMPARE) &&
                              term->TokenOperator() >= TZODAVEExprOperator::eoEQ &&
                              term->TokenOperator() <= TZODAVEExprOperator::eoLE;
      if (!comparison) continue;
      const int32_t left = Position(term->LeftExpToken());
      const int32_t right = Position(term->RightExpToken());
      if (left < 0 || right < 0 || left == right) continue;
      per_table[static_cast<std::size_t>(std::max(left, right))].push_back(term);
    }
    for (std::size_t t = 0; t < order_.size(); ++t) {
      if (!per_table[t].empty()) order_[t]->SetEarlyConditions(std::move(per_table[t]));
    }
  }
  ~EarlyConditionsScope() {
    for (TZODAVESourceTable* table : order_) table->SetEarlyConditions({});
  }
  EarlyConditionsScope(const EarlyConditionsScope&) = delete;
  EarlyConditionsScope& operator=(const EarlyConditionsScope&) = delete;

 private:
  // The position of a plain column's table in the tree's order; -1 for anything else.
  int32_t Position(const TZODAVEExprToken* token) const {
    if (token == nullptr || token->TokenType() != TZODAVEExprTokenType::etFIELD) return -1;
    const auto found = std::find(order_.begin(), order_.end(), token->DataSource());
    return found == order_.end() ? -1 : static_cast<int32_t>(found - order_.begin());
  }

  std::vector<TZODAVESourceTable*> order_;
};

// Whether no row appended to result can repeat a key of a unique index: the only unique index is the primary one,
// whose last key field is the RecordID that the result table itself gives every row it appends (not one kept from
// a source record).
bool AppendsKeepKeysUnique(const TZODAVECursor& result) {
  if (result.SuppressRecordIDs()) return false;
  const TZODAVEIndexDefinition& primary = result.GetIndexDefinition(0);
  if (primary.KeyFieldCount == 0 || primary.KeyFields[primary.KeyFieldCount - 1] != kRecordIDField) return false;
  for (int32_t pos = 1; pos <= result.IndexCount(); ++pos) {
    if (result.IndexIsUnique(static_cast<uint8_t>(pos))) return false;
  }
  return true;
}

// The rows a write mark covers at most when result rows are appended in batches.
constexpr int32_t kRowsPerWriteMark = 64;
// Free cache places a batch keeps in each file: a row's write needs a few (its data block, its index pages, a split).
constexpr int32_t kCacheRoomPerBatch = 16;

bool CacheHasRoom(const TZODAVEBufferedFile& file) {
  return file.BufferCapacity() - file.BufferCount() >= kCacheRoomPerBatch;
}

// Result rows appended to the statement's own table under one write mark per batch of rows instead of one per row.
// A row's own mark copies every page the write touches that earlier rows left changed in the cache (the leaf and
// the upper pages of the result's index, the data block being filled): nearly all of them, as the result's pages
// stay in the cache until it is read. Under a batch's mark the rows' writes find the table marked and leave the undo
// to it, and only the pages that were changed before the batch began are copied, once each. A failure part-way undoes
// the whole batch (the statement fails, and the next execution empties the table anyway); an abort keeps every row
// stored so far. Batches are used only where the cache can hold a batch's pages (a mark keeps what it covers in the
// cache) and where nothing but the table's data and index files change (no BLOB values, no transaction).
//
// The result's index keys are held back while the rows go in (nobody reads the result before its last row) and
// inserted in key order when the rows are in: each then lands behind the last key of the index instead of costing a
// descent and an insert in the middle of a page per row.
class ResultRowBatches {
 public:
  ResultRowBatches(TZODAVECursor& result, bool usable)
      : result_(result),
        table_(usable && result.Exclusive() && !result.IsRemote() && !result.InTransaction() ? result.TableManager()
                                                                                              : nullptr) {
    if (table_ != nullptr) result_.HoldAppendedKeys();
  }
  // An open batch here is one a failure left: its rows are undone, the keys of the rows that stay go into the
  // index, and the cursor, whose counts and current record followed the rows, is brought back to the table as it
  // stands.
  ~ResultRowBatches() {
    if (!mark_.has_value() && !result_.HoldsKeys()) return;
    if (mark_.has_value()) {
      result_.DropHeldKeysFrom(batch_first_row_);
      mark_.reset();
    }
    try {
      result_.InsertHeldKeys();
      result_.ForceRefresh();
      result_.SetToBegin();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the statement's own error is the one to report.
    }
  }
  ResultRowBatches(const ResultRowBatches&) = delete;
  ResultRowBatches& operator=(const ResultRowBatches&) = delete;

  // Before a row's append: a batch begins where none is open and the caches have room for one.
  void BeforeAppend() {
    if (table_ == nullptr || mark_.has_value()) return;
    if (table_->WriteMarkActive() || !CacheHasRoom(table_->DataFile()) || !CacheHasRoom(table_->IndexFile())) return;
    mark_.emplace(table_);
    rows_ = 0;
    batch_first_row_ = result_.HeldKeyRows();
  }
  // The rows of `wanted` that may go in as one run (TZODAVECursor::AppendHeldRows) after BeforeAppend: those that
  // single appends would put into the open batch before any of them but the last could end it. An append takes at
  // most one more place in the data file's cache and none in the index file's (its keys are held), so the room
  // checks after the run's other rows hold when the room left now covers them. 1 without an open batch.
  std::size_t RunRows(std::size_t wanted) const {
    if (!mark_.has_value()) return 1;
    const auto room_for = [](const TZODAVEBufferedFile& file) {
      return file.BufferCapacity() - file.BufferCount() - kCacheRoomPerBatch + 1;
    };
    const int32_t limit = std::min({kRowsPerWriteMark - rows_, room_for(table_->DataFile()),
                                    room_for(table_->IndexFile())});
    return std::clamp<std::size_t>(wanted, 1, static_cast<std::size_t>(std::max(limit, 1)));
  }
  // After a run of `rows` appends (RunRows): the batch ends as after the run's last row appended alone.
  void AfterAppends(std::size_t rows) {
    if (!mark_.has_value()) return;
    rows_ += static_cast<int32_t>(rows) - 1;
    AfterAppend();
  }
  // After a row's append: the batch ends when it is full or the caches fill up.
  void AfterAppend() {
    if (!mark_.has_value()) return;
    if (++rows_ < kRowsPerWriteMark && CacheHasRoom(table_->DataFile()) && CacheHasRoom(table_->IndexFile())) return;
    EndBatch();
  }
  // Every row stored so far stays; the held keys go into the index.
  void End() {
    EndBatch();
    result_.InsertHeldKeys();
  }

 private:
  void EndBatch() {
    if (!mark_.has_value()) return;
    mark_->Done();
    mark_.reset();
  }

  TZODAVECursor& result_;                        // The result cursor (borrowed).
  TZODAVETableManager* table_;                   // The result table (borrowed); null when rows go one by one.
  std::optional<TZODAVETableWriteMark> mark_;     // The open batch's mark; its destructor undoes an unfinished one.
  int32_t rows_ = 0;                             // Rows appended in the open batch.
  std::size_t batch_first_row_ = 0;              // Rows with held keys when the open batch began.
};

// Whether a result's rows keep the RecordIDs of their source records: a single source table, and a result ordered by
// RecordID alone.
bool KeepsDriverRecordIDs(int32_t source_tables, const TZODAVECursor& result) {
  const TZODAVEIndexDefinition& primary = result.GetIndexDefinition(0);
  return source_tables == 1 && primary.KeyFieldCount == 1 && primary.KeyFields[0] == kRecordIDField;
}

// Whether the hashes of result's rows may be computed before their appends (HashedResultRows).
bool HashesBeforeAppends(const TZODAVECursor& result) {
  return !result.IsRemote() && result.SuppressTriggers() && !result.HasAutoIncFields();
}

// Result rows whose record hashes are computed kMD5Lanes at a time: each built row is copied into a queue, and a
// full queue, and the walk's end, has the hashes of its rows computed side by side and its rows handed over together
// to be appended in order with them, the hashes each append would have computed. Used where nothing between the hash
// and the append changes a row's hashed bytes (the result table takes no automatic values and fires no triggers),
// where no row's fate depends on the rows before it (no repeats left out, no TOP over a temporary order), and where a
// row holds no BLOB handles (given back when the walk has stored the row). The append is called directly (Append is
// the caller's lambda, borrowed), not through a function object per row.
template <typename Append>
class HashedResultRows {
 public:
  // append(rows) stores rows (a span of row pointers) whose hashes are in place, in order.
  HashedResultRows(TZODAVECursor& result, const Append& append)
      : hashes_(result), append_(append), row_size_(static_cast<std::size_t>(result.RecordSize())) {}
  HashedResultRows(const HashedResultRows&) = delete;
  HashedResultRows& operator=(const HashedResultRows&) = delete;
  void Add(const uint8_t* row) {
    // Room for one row first (in the object when it fits), for every lane at the second: a result of one row (a
    // look-up) queues no more.
    if (rows_.empty() && row_size_ <= kRowInPlace) {
      if (queued_ == 1) {
        rows_.resize(row_size_ * kMD5Lanes);
        std::memcpy(rows_.data(), one_row_.data(), row_size_);
      }
    } else if (queued_ * row_size_ == rows_.size()) {
      rows_.resize(row_size_ * (queued_ == 0 ? 1 : kMD5Lanes));
    }
    std::memcpy(Queue() + queued_ * row_size_, row, row_size_);
    if (++queued_ == kMD5Lanes) Flush();
  }
  // Appends the rows queued.
  void Flush() {
    if (queued_ == 0) return;
    uint8_t* const queue = Queue();
    // Only the first queued_ places of each array are written and read: they are not cleared first (a flush per
    // kMD5Lanes rows).
    std::array<const uint8_t*, kMD5Lanes> rows;
    for (std::size_t n = 0; n < queued_; ++n) rows[n] = queue + n * row_size_;
    std::array<TMD5Digest, kMD5Lanes> digests;
    hashes_.CalcRecordHashes(rows.data(), queued_, digests.data());
    const std::size_t count = std::exchange(queued_, 0);
    std::array<uint8_t*, kMD5Lanes> hashed;
    for (std::size_t n = 0; n < count; ++n) {
      hashed[n] = queue + n * row_size_;
      TZODAVECursor::PutRecordHash(hashed[n], digests[n]);
    }
    append_(std::span<uint8_t* const>(hashed.data(), count));
  }

 private:
  // The bytes of a row the queue holds in the object itself, while it holds one row.
  static constexpr std::size_t kRowInPlace = 1024;

  // The queued rows, one behind the other.
  uint8_t* Queue() { return rows_.empty() ? one_row_.data() : rows_.data(); }

  TZODAVERecordHashes hashes_;                 // The result table's hashing.
  const Append& append_;                      // Stores a row (borrowed).
  std::size_t row_size_;                      // Bytes of a row.
  std::array<uint8_t, kRowInPlace> one_row_;  // The queue while rows_ is empty (rows of up to kRowInPlace bytes).
  std::vector<uint8_t> rows_;                 // Room for one row, or for kMD5Lanes rows, of row_size_ bytes.
  std::size_t queued_ = 0;                    // Rows queued, from the first.
};

// How CopySourceFields writes a column: by slot copies where they store what StoreAggregateValue and the plain
// column's write store (no conversion between the source's type and the column's), else by the full path.
TZODAVESourceFieldPlan::Column PlanSourceColumn(const TZODAVEResultField& field, TZODAVECursor& result) {
  using Kind = TZODAVEResultCalculation;
  TZODAVESourceFieldPlan::Column column{&field, std::nullopt, std::nullopt};
  const TZODAVEFieldDefinition& to = result.GetFieldDefinition(field.FResultNum);
  if (field.FCountAll) {
    // COUNT(*) reads no source field.
    column.slot = TZODAVEFieldSlotCopy::PlanCount(to, to, result, TZODAVESlotCount::kEveryRow);
    column.every_row = true;
    return column;
  }
  TZODAVECursor* source = field.FSourceTable->Cursor();
  if (source == nullptr || field.FResultDataType == kDataTypeBlob) return column;
  const TZODAVEFieldDefinition& from = source->GetPhysicalFieldDefinition(field.FFieldNum);
  // A sum converts small and 16-bit integers, and integers summed as large ones, before it stores them.
  const bool sum_converts = from.DataType == kDataTypeSmallInt || from.DataType == kDataTypeWord ||
                            (from.DataType == kDataTypeInteger && field.FResultDataType == kDataTypeLargeInt);
  switch (field.FCalculationType) {
    case Kind::rcSum:
    case Kind::rcRunSum:
      if (!sum_converts) column.slot = TZODAVEFieldSlotCopy::Plan(from, to, result);
      return column;
    case Kind::rcNone:
    case Kind::rcMin:
    case Kind::rcMax:
      column.slot = TZODAVEFieldSlotCopy::Plan(from, to, result);
      return column;
    case Kind::rcCount:
      column.slot = TZODAVEFieldSlotCopy::PlanCount(from, to, result, TZODAVESlotCount::kValueElseNull);
      return column;
    case Kind::rcAvg:
      if (sum_converts) return column;
      if (field.FCountNum != 0) {
        column.count = TZODAVEFieldSlotCopy::PlanCount(from, result.GetFieldDefinition(field.FCountNum), result,
                                                       TZODAVESlotCount::kValueElseKeep);
        if (!column.count.has_value()) return column;
      }
      column.slot = TZODAVEFieldSlotCopy::Plan(from, to, result);
      if (!column.slot.has_value()) column.count.reset();
      return column;
    default:
      return column;
  }
}

// Writes a column whose slot takes the source's as it is; false, with nothing of the column written, where it takes
// the full path (a column without a slot copy, an outer join's missing row, a text the copy leaves to the full
// path). A slot copy writes only what it may store in full: an AVG's count then follows its value.
inline bool CopySourceSlot(const TZODAVESourceFieldPlan::Column& column, uint8_t* row) {
  if (!column.slot.has_value()) return false;
  const TZODAVESourceTable& source_table = *column.field->FSourceTable;
  if (!column.every_row && source_table.HasNoRow()) return false;
  const uint8_t* source_record = source_table.CurRecordBuffer().data();
  if (!column.slot->Copy(source_record, row)) return false;
  if (column.count.has_value()) column.count->Copy(source_record, row);
  return true;
}

// CopySourceFields for a row whose columns all take the source's slots as they are (the usual plain columns):
// each column written as CopySourceFields writes it, without its room for values read. False at the first column
// that takes the full path, before anything of that column is written: CopySourceFields then writes the row, the
// columns before it again with the same bytes.
bool CopySourceSlots(const TZODAVESourceFieldPlan& plan, uint8_t* row) {
  for (const TZODAVESourceFieldPlan::Column& column : plan.columns) {
    if (!CopySourceSlot(column, row)) return false;
  }
  return true;
}

}  // namespace

bool TZODAVEQueryManager::EvaluateCondition(TZODAVEExprToken* condition) {
  if (condition == nullptr) return true;
  EvaluateExprTree(condition, nullptr, static_cast<uint32_t>(FLocaleID), SourceColumnReader());
  return ConditionHolds(*condition);
}

bool TZODAVEQueryManager::ReadFirstRow() {
  for (TZODAVEExprToken* condition : {FScanExpressionTokens.get(), FTempScanExpressionTokens.get()}) {
    if (condition != nullptr && !ReferencesColumns(condition) && !EvaluateCondition(condition)) return false;
  }
  return SourceTable(0).FirstRecordRead(TZODAVEJoinType::jtNone);
}

bool TZODAVEQueryManager::ReadNextRow() { return SourceTable(0).NextRecordRead(); }

bool TZODAVEQueryManager::RowLimitReached(int32_t accepted) const {
  if (FMaxNumOfRows >= 0 && accepted >= FMaxNumOfRows) return true;
  const bool order_kept = !FOrderedResult || FOrderByExistingIndex;
  return FTopRows != -1 && FMergeQueries.Count() == 0 && !FHasHavingExpression && !FGroupedResult && !FDistinctResult &&
         order_kept && accepted == FTopRows;
}

TZODAVESourceFieldPlan TZODAVEQueryManager::PlanSourceFields() const {
  TZODAVECursor& result = *FResultCursor;
  TZODAVESourceFieldPlan plan;
  for (int32_t i = 0; i < FResultFields.Count(); ++i) {
    const auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
    const bool auxiliary = field.FIsHidden && field.FCalculationType == TZODAVEResultCalculation::rcNone;
    if (field.FIsExpression || auxiliary || field.FSourceTable == nullptr) continue;
    plan.columns.push_back(PlanSourceColumn(field, result));
  }
  return plan;
}

const TZODAVESourceFieldPlan& TZODAVEQueryManager::KeptSourceFieldPlan() {
  if (!FKeptSourceFieldPlan) FKeptSourceFieldPlan = std::make_unique<TZODAVESourceFieldPlan>(PlanSourceFields());
  return *FKeptSourceFieldPlan;
}

void TZODAVEQueryManager::CopySourceFields(uint8_t* row) { CopySourceFields(row, PlanSourceFields()); }

void TZODAVEQueryManager::CopySourceFields(uint8_t* row, const TZODAVESourceFieldPlan& plan) {
  TZODAVECursor& result = *FResultCursor;
  // A column's value is read into room that is zero beyond its bytes, as far as anything reads it: the room on the
  // stack serves every column of the usual widths (each read clears the stretch its readers see), and a wider
  // column gets a zeroed buffer of its own.
  std::array<uint8_t, kCopyValueRoom> room;
  std::vector<uint8_t> wide;
  for (const TZODAVESourceFieldPlan::Column& column : plan.columns) {
    if (CopySourceSlot(column, row)) continue;
    const TZODAVEResultField& field = *column.field;
    if (field.FCountAll) {
      // COUNT(*) counts every row, whatever its first column holds.
      StoreAggregateValue(field, row, kDataTypeInteger, nullptr);
      continue;
    }
    TZODAVESourceTable& table = *field.FSourceTable;
    if (table.HasNoRow()) {
      // An outer join's target without a matching row.
      result.PutField(field.FResultNum, row, nullptr);
      continue;
    }
    TZODAVECursor& source = *table.Cursor();
    const TZODAVEFieldDefinition& definition = source.GetPhysicalFieldDefinition(field.FFieldNum);
    const TZODAVEFieldDefinition& result_definition = result.GetFieldDefinition(field.FResultNum);
    const auto needed = static_cast<std::size_t>(std::max(definition.DataSize, kMaxExpressionValueSize)) + 1;
    uint8_t* value = room.data();
    if (needed > room.size()) {
      wide.assign(needed, 0);
      value = wide.data();
    } else {
      // The source's bytes, the result column's (whose write reads its own width) and any number form.
      const int32_t read = std::max({definition.DataSize, result_definition.DataSize, kCopyNumberRoom});
      std::memset(value, 0, std::min(needed, static_cast<std::size_t>(read) + 1));
    }
    bool is_blank = false;
    source.ReadFieldValue(definition, table.CurRecordBuffer().data(), is_blank, value);
    if (is_blank) {
      result.PutField(field.FResultNum, row, nullptr);
      continue;
    }
    if (definition.DataType == kDataTypeBlob) {
      // The whole value, read as the evaluator reads it; a BLOB shown in another type's column writes nothing.
      if (field.FResultDataType != kDataTypeBlob) continue;
      TZODAVEExprToken whole;
      whole.SetFieldNumber(field.FFieldNum);
      source.EvaluateFieldValue(table.CurRecordBuffer().data(), whole);
      const int32_t size = definition.SubType == kSubTypeMemo ? whole.DataSize() - 1 : whole.DataSize();
      WriteWholeBlob(result, field.FResultNum, row,
                     std::string_view(reinterpret_cast<const char*>(whole.Value()),
                                      static_cast<std::size_t>(std::max(size, 0))));
      continue;
    }
    if (field.FResultDataType == kDataTypeBlob) {
      // A value of another type shown in a BLOB column: its text.
      TZODAVEExprToken text;
      text.SetDataType(definition.DataType);
      text.SetDataSize(definition.DataSize);
      std::memcpy(text.Value(), value, static_cast<std::size_t>(definition.DataSize));
      WriteWholeBlob(result, field.FResultNum, row, BlobValueBytes(text));
      continue;
    }
    if (field.FCalculationType == TZODAVEResultCalculation::rcNone) {
      // A plain column takes the value as it is, as StoreAggregateValue would store it.
      result.WriteFieldValue(result_definition, row, value, /*write_to_expressions=*/false, /*blob_empty=*/false);
      continue;
    }
    StoreAggregateValue(field, row, definition.DataType, value);
  }
}

namespace {

// Whether CalculateExpressionColumns evaluates `field` for a row.
bool CalculatedPerRow(const TZODAVEResultField& field) {
  const bool auxiliary = field.FIsHidden && field.FCalculationType == TZODAVEResultCalculation::rcNone;
  return field.FIsExpression && !field.FIsAggregateExpression && !auxiliary;
}

}  // namespace

void TZODAVEQueryManager::CalculateExpressionColumns(uint8_t* row) {
  TZODAVECursor& result = *FResultCursor;
  std::vector<uint8_t> value;
  for (int32_t i = 0; i < FResultFields.Count(); ++i) {
    const auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
    if (!CalculatedPerRow(field)) continue;
    TZODAVEExprToken* expression = field.FExpressionTokens.get();
    EvaluateExprTree(expression, nullptr, static_cast<uint32_t>(FLocaleID), SourceColumnReader());
    if (expression->IsNull()) {
      // COUNT over a NULL value counts nothing; COUNT(*) never gets here.
      result.PutField(field.FResultNum, row, nullptr);
      continue;
    }
    if (field.FResultDataType == kDataTypeBlob) {
      WriteWholeBlob(result, field.FResultNum, row, BlobValueBytes(*expression));
      continue;
    }
    StoreAggregateValue(field, row, expression->DataType(),
                        ExpressionValueForColumn(field.FResultNum, *expression, value));
  }
}

const uint8_t* TZODAVEQueryManager::ExpressionValueForColumn(uint16_t result_num, const TZODAVEExprToken& expression,
                                                             std::vector<uint8_t>& buffer) {
  const TZODAVEFieldDefinition& definition = FResultCursor->GetFieldDefinition(result_num);
  const int32_t size = std::clamp(expression.DataSize(), 0, kMaxExpressionValueSize);
  buffer.assign(static_cast<std::size_t>(std::max(definition.DataSize, size)) + 1, 0);
  std::memcpy(buffer.data(), expression.Value(), static_cast<std::size_t>(size));
  return buffer.data();
}

void TZODAVEQueryManager::InsertTopRow(uint8_t* row, uint8_t* scratch) {
  TZODAVECursor& result = *FResultCursor;
  if (FTopRows <= 0) return;
  if (result.TotalRecordCount() < FTopRows) {
    result.AppendRecord(row);
    return;
  }
  // Only a row that sorts before the last one kept enters; the last one then goes.
  result.SetToEnd();
  if (result.GetPriorRecord(scratch) != 0) {
    result.AppendRecord(row);
    return;
  }
  TZODAVEKeyBuffer new_key{};
  TZODAVEKeyBuffer last_key{};
  result.GetKeyValues(row, new_key.data());
  result.GetKeyValues(scratch, last_key.data());
  const int32_t compare_length = result.KeySize() - kRecordIDKeyFieldSize;
  if (result.CompareKeys(new_key.data(), last_key.data(), compare_length) >= 0) return;
  result.AppendRecord(row);
  result.SetToEnd();
  if (result.GetPriorRecord(scratch) == 0) result.DeleteRecord(scratch);
}

bool TZODAVEQueryManager::WalkSelectRows(uint8_t* row, const std::function<void(uint8_t* row)>& store) {
  TZODAVECursor& result = *FResultCursor;
  const bool keep_record_ids = KeepsDriverRecordIDs(FSourceTables.Count(), result);
  const SuppressRecordIDsScope record_ids(result, keep_record_ids);
  TZODAVESourceTable& driver = SourceTable(0);
  if (FOrderByExistingIndex) driver.Cursor()->SetIndexPos(FOrderByIndexPos);
  const int64_t driver_count = std::max(driver.Cursor()->RecordCount(), 1);
  const uint16_t step = std::max<uint16_t>(ProgressPercent(), 1);
  int64_t rows_read = 0;
  int32_t last_record = -1;
  int32_t accepted = 0;
  int32_t last_reported = 0;
  bool reported = false;
  bool aborted = false;
  // The rows read from which the percent reaches the next one to report (last_reported + step), at most kAllDone:
  // each row read is compared with it, and only that row divides for its percent.
  const auto rows_reaching = [driver_count](int32_t percent) {
    return percent > kAllDone ? std::numeric_limits<int64_t>::max() : (int64_t{percent} * driver_count + 99) / 100;
  };
  int64_t next_report = rows_reaching(step);
  const EarlyConditionsScope early_conditions(driver, FScanExpressionTokens.get());
  const SourceRunsScope runs(driver, /*usable=*/FSourceTables.Count() == 1 && !FOrderByExistingIndex &&
                                         !FStatementManager.OnAbortProgress);
  // Made at the first row, when the parameters have their values and every source table stands on its records.
  std::optional<TZODAVEScanComparisons> scan;
  // How the rows' source columns are copied: the statement's kept plan, asked for at the first row.
  const TZODAVESourceFieldPlan* plan = nullptr;
  // A statement without expression columns does not look for them row by row.
  bool calculates = false;
  for (int32_t i = 0; i < FResultFields.Count() && !calculates; ++i) {
    calculates = CalculatedPerRow(ListItem<TZODAVEResultField>(FResultFields, i));
  }
  for (bool found = ReadFirstRow(); found; found = ReadNextRow()) {
    const int32_t record = TZODAVECursor::GetRecordNo(driver.CurRecordBuffer().data());
    if (record != last_record) {
      last_record = record;
      ++rows_read;
      if (rows_read >= next_report) {
        const auto percent = static_cast<int32_t>(std::min<int64_t>(rows_read * 100 / driver_count, kAllDone));
        NotifyAbortProgress(static_cast<uint16_t>(percent), aborted);
        last_reported = percent;
        next_report = rows_reaching(last_reported + step);
        reported = true;
        if (aborted) break;
      }
    }
    if (!scan.has_value()) {
      scan.emplace({FScanExpressionTokens.get(), FTempScanExpressionTokens.get()},
                   [this](TZODAVEExprToken* term) { return EvaluateCondition(term); });
    }
    if (!scan->Holds()) continue;
    result.InitRecord(row);
    const BlobHandlesScope row_blobs(result, row, FHasBlobFields);
    if (plan == nullptr) plan = &KeptSourceFieldPlan();
    if (!CopySourceSlots(*plan, row)) CopySourceFields(row, *plan);
    if (calculates) CalculateExpressionColumns(row);
    if (RowLimitReached(accepted)) break;
    if (keep_record_ids) TZODAVECursor::PutRecordID(row, TZODAVECursor::GetRecordID(driver.CurRecordBuffer().data()));
    store(row);
    ++accepted;
  }
  if (!aborted && (!reported || last_reported != kAllDone)) {
    bool ignored = false;
    NotifyAbortProgress(kAllDone, ignored);
  }
  return !aborted;
}

bool TZODAVEQueryManager::ExecuteSelectRows() {
  TZODAVECursor& result = *FResultCursor;
  // The row the walk builds, cleared: in place up to kRowBuiltInPlace bytes.
  rtl::ScratchBytes<uint8_t, kRowBuiltInPlace> row(static_cast<std::size_t>(result.RecordSize()));
  std::memset(row.data(), 0, row.size());
  const bool top_by_order = FTopRows != -1 && FMergeQueries.Count() == 0 && FOrderedResult && !FOrderByExistingIndex;
  // The second record buffer serves TOP over a temporary order alone (the last row kept is read into it).
  std::vector<uint8_t> scratch(top_by_order ? row.size() : 0, 0);
  // TOP over a temporary order reads and deletes rows of the result between its appends: row by row.
  ResultRowBatches batches(result, /*usable=*/!top_by_order && !FHasBlobFields);
  // Rows a merge would remove as repeats are left out here: the hashes of the rows kept are held (up to the limit;
  // past it the merge's index removes the repeats not left out).
  std::unique_ptr<TZODAVEHeldRowHashes> held;
  if (!top_by_order && RepeatsLeftOut()) {
    held = std::make_unique<TZODAVEHeldRowHashes>(HeldRowHashesLimit(), /*complete=*/result.TotalRecordCount() == 0);
  }
  // The statement's own table, without range or filters: the cursor is placed once when the rows are in
  // (ExecuteSelect), not after every row; and a key that ends with the row's new RecordID needs no search for a
  // duplicate.
  // Every append of the execution finds the same indexes and the same RecordID rule (the walk and the last rows
  // after it run under the same setting): the key check's answer is taken once.
  std::optional<bool> keys_stay_unique;
  const auto append_alone = [&](uint8_t* built, bool set_record_hash) {
    if (!keys_stay_unique.has_value()) keys_stay_unique = AppendsKeepKeysUnique(result);
    result.AppendRecord(built, /*refresh_filter=*/false, set_record_hash, /*skip_key_checks=*/*keys_stay_unique);
    batches.AfterAppend();
  };
  const auto append = [&](uint8_t* built, bool set_record_hash) {
    batches.BeforeAppend();
    append_alone(built, set_record_hash);
  };
  // Hashed rows go in a run at a time where their keys are held and a batch is open: the appends of a run would
  // each find the same batch, checks and index, so the cursor takes them together.
  const auto append_hashed = [&](std::span<uint8_t* const> built) {
    for (std::size_t done = 0; done < built.size();) {
      batches.BeforeAppend();
      const std::size_t run = result.AppendsHeldRows() ? batches.RunRows(built.size() - done) : 1;
      if (run == 1) {
        append_alone(built[done], /*set_record_hash=*/false);
      } else {
        // Taken at the first append, whichever way it goes in.
        if (!keys_stay_unique.has_value()) keys_stay_unique = AppendsKeepKeysUnique(result);
        result.AppendHeldRows(built.subspan(done, run), /*copy_record_no=*/false);
        batches.AfterAppends(run);
      }
      done += run;
    }
  };
  std::optional<HashedResultRows<decltype(append_hashed)>> hashed_rows;
  if (!top_by_order && held == nullptr && !FHasBlobFields && HashesBeforeAppends(result)) {
    hashed_rows.emplace(result, append_hashed);
  }
  const auto store = [&](uint8_t* built) {
    if (top_by_order) {
      InsertTopRow(built, scratch.data());
      return;
    }
    // The hash the append stores.
    const TMD5Digest hash = held != nullptr ? result.CalcRecordHash(built) : TMD5Digest{};
    if (held != nullptr && held->Holds(hash)) {
      // Left out, the row still takes its RecordID from the result's counter as its append would have: the rows
      // after it keep the RecordIDs they get when every row goes in.
      result.SetRecordID(built, /*increment=*/false);
      result.SetRecordID(built, /*increment=*/true);
      return;
    }
    if (hashed_rows.has_value()) {
      hashed_rows->Add(built);
      return;
    }
    append(built, /*set_record_hash=*/true);
    if (held != nullptr) held->Add(hash);
  };
  // Handed over by reference: the walk's function object then holds one pointer, not a heap copy of the captures.
  const bool produced = WalkSelectRows(row.data(), std::ref(store));
  if (hashed_rows.has_value()) {
    // The last rows go in as the walk stored them: with the driver's RecordIDs where it kept those.
    const SuppressRecordIDsScope record_ids(result, KeepsDriverRecordIDs(FSourceTables.Count(), result));
    hashed_rows->Flush();
  }
  batches.End();
  // The merge looks the statement's rows up in memory.
  if (FMergeQueries.Count() > 0) FHeldRowHashes = std::move(held);
  return produced;
}

void TZODAVEQueryManager::ExecuteIdentitySelect() {
  TZODAVECursor& result = *FResultCursor;
  std::vector<uint8_t> row(static_cast<std::size_t>(result.RecordSize()), 0);
  result.InitRecord(row.data());
  const TZODAVESessionManager* session = FStatementManager.SessionManager();
  const int32_t identity = session != nullptr ? session->SessionLastAutoInc() : 0;
  result.PutField(1, row.data(), reinterpret_cast<const uint8_t*>(&identity));
  result.AppendRecord(row.data());
}

}  // namespace orvelle::db
