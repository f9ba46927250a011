// UPDATE and DELETE: the WHERE passes, then the joined rows walked and the target's record of each qualifying row
// changed inside the automatic transaction, with progress and abort.
//
// UPDATE changes the target record once for every joined row it is part of (once in all without joins), whatever
// its SET does to the key of the walked order: the walk over the target (change_walk.h) holds the record's place
// from before its first change and goes on from there when it leaves the record, and the records it left changed
// are passed over when met again, over the whole execution when the target drives the joins, over one pass of its
// join when a RIGHT OUTER JOIN made it a join target. A row in which an outer join left the target empty changes
// nothing.
//
// A DELETE whose other tables read the target's own table (a self-join) first walks every joined row and notes the
// target records to go, then deletes them: deleting during the walk would take rows away from the conditions still
// to be tested against them. An UPDATE of that kind likewise computes every record's values during the walk and
// changes the records after it, so that each SET reads the other tables' rows as they were when the statement
// began (and the target record as its own earlier joined rows left it); a BLOB column that the SET changes reads,
// for a record's further joined rows, as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/record_slots.h"
#include "db/engine/database/database_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/sparse_bitmap.h"
#include "db/lib/expr/expr_token.h"
#include "db/sql/change/change_walk.h"
#include "db/sql/change/query_auto_transaction.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/execute/query_result_blobs.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

constexpr uint16_t kAllDone = 100;

// Switches change detection off on the statement's cursors of the target table for a scope, each back to what it
// was on every exit.
class ChangeDetectionOff {
 public:
  ChangeDetectionOff(const TZODAVEObjectList& tables, const TZODAVECursor& target) {
    for (int32_t i = 0; i < tables.Count(); ++i) {
      TZODAVECursor* cursor = ListItem<TZODAVESourceTable>(tables, i).Cursor();
      if (cursor == nullptr || &cursor->DatabaseManager() != &target.DatabaseManager() ||
          !rtl::SameText(cursor->TableName(), target.TableName())) {
        continue;
      }
      saved_.push_back({cursor, cursor->NoCursorChangeDetection()});
      cursor->SetNoCursorChangeDetection(true);
    }
  }
  ~ChangeDetectionOff() {
    for (const Saved& saved : saved_) saved.cursor->SetNoCursorChangeDetection(saved.value);
  }
  ChangeDetectionOff(const ChangeDetectionOff&) = delete;
  ChangeDetectionOff& operator=(const ChangeDetectionOff&) = delete;

 private:
  struct Saved {
    TZODAVECursor* cursor;
    bool value;
  };
  std::vector<Saved> saved_;
};

// Lets the target's cursor lock the records of its walk ahead (TZODAVECursor::SetLockAheadInWalk) for a scope, when
// the statement changes every record the walk reads; End, or any other exit, gives back the bytes not used.
class WalkLocksAhead {
 public:
  WalkLocksAhead(TZODAVECursor& target, bool every_record_changes)
      : cursor_(every_record_changes ? &target : nullptr) {
    if (cursor_ != nullptr) cursor_->SetLockAheadInWalk(true);
  }
  ~WalkLocksAhead() {
    try {
      End();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the statement's own error is the one to report.
    }
  }
  WalkLocksAhead(const WalkLocksAhead&) = delete;
  WalkLocksAhead& operator=(const WalkLocksAhead&) = delete;

  void End() {
    TZODAVECursor* cursor = cursor_;
    cursor_ = nullptr;
    if (cursor != nullptr) cursor->SetLockAheadInWalk(false);
  }

 private:
  TZODAVECursor* cursor_;
};

// The progress of a data-change walk: the target records met over the target's row count, reported in steps of
// the target cursor's progress percentage; the handler's abort ends the walk.
class WalkProgress {
 public:
  WalkProgress(TZODAVEQueryManager& query, const TZODAVECursor& target)
      : query_(query),
        step_(std::max<uint16_t>(target.ProgressPercent(), 1)),
        total_(std::max<int64_t>(target.RecordCount(), 1)) {}

  // A joined row met whose target record is record (the same record again for its further joined rows counts
  // once); true when the user aborted.
  bool RowMet(int32_t record) {
    if (record == last_record_ && rows_ > 0) return false;
    last_record_ = record;
    ++rows_;
    const auto percent = static_cast<int32_t>(std::min<int64_t>(rows_ * 100 / total_, kAllDone));
    if (percent < last_reported_ + step_) return false;
    bool aborted = false;
    query_.NotifyAbortProgress(static_cast<uint16_t>(percent), aborted);
    last_reported_ = percent;
    return aborted;
  }
  // 100 at the end unless already reported.
  void Done() {
    if (last_reported_ == kAllDone) return;
    bool ignored = false;
    query_.NotifyAbortProgress(kAllDone, ignored);
  }

 private:
  TZODAVEQueryManager& query_;
  int32_t step_;
  int64_t total_;
  int64_t rows_ = 0;
  int32_t last_record_ = 0;
  int32_t last_reported_ = 0;
};

// The self-join's DELETE: the walk notes each target record with a qualifying row once, by its place in the walked
// order, then the records go. False when the user aborted the walk (nothing deleted).
bool DeleteAfterTheWalk(TZODAVEQueryManager& query, TZODAVESourceTable& target, WalkProgress& progress,
                        TZODAVEAutoTransaction& transaction) {
  TZODAVECursor& cursor = *target.Cursor();
  struct Doomed {
    int32_t record;
    std::vector<uint8_t> bookmark;
  };
  std::vector<Doomed> doomed;
  TZODAVESparseBitmap met(/*minimal=*/false, /*owns_objects=*/false);
  const auto bookmark_size = static_cast<std::size_t>(std::max(cursor.BookmarkSize(), 1));
  for (bool found = query.ReadFirstRow(); found; found = query.ReadNextRow()) {
    const int32_t record = TZODAVECursor::GetRecordNo(target.CurRecordBuffer().data());
    if (progress.RowMet(record)) {
      transaction.Finish(/*completed=*/false);
      return false;
    }
    if (met.BitSet(record) || !query.RowChangesTarget(target)) continue;
    if (record > met.BitCount()) met.SetBitCount(record);
    met.SetBit(record);
    doomed.push_back({record, std::vector<uint8_t>(bookmark_size, 0)});
    cursor.GetBookmark(doomed.back().bookmark.data());
  }
  // The deletes.
  std::vector<uint8_t> buffer(static_cast<std::size_t>(cursor.RecordSize()), 0);
  for (Doomed& row : doomed) {
    if (!cursor.SetToBookmark(row.bookmark.data(), /*near_set=*/false, /*suppress_change_detection=*/true) ||
        cursor.GetCurrentRecord(buffer.data(), /*lock_it=*/false) != 0 ||
        TZODAVECursor::GetRecordNo(buffer.data()) != row.record) {
      continue;
    }
    cursor.DeleteRecord(buffer.data());
    transaction.RowChanged();
  }
  transaction.Finish(/*completed=*/true);
  progress.Done();
  return true;
}

// Sets a change walk on the target table for a scope and takes it off on every exit.
class ChangeWalkScope {
 public:
  ChangeWalkScope(TZODAVESourceTable& table, TZODAVEChangeWalk& walk) : table_(table) { table_.SetChangeWalk(&walk); }
  ~ChangeWalkScope() { table_.SetChangeWalk(nullptr); }
  ChangeWalkScope(const ChangeWalkScope&) = delete;
  ChangeWalkScope& operator=(const ChangeWalkScope&) = delete;

 private:
  TZODAVESourceTable& table_;
};

// The values of a self-joined UPDATE for one target record: its place, the SET values of its last joined row
// (computed from the rows as they were at the start, and from this record as its earlier joined rows left it),
// and how many joined rows changed it.
struct PendingUpdate {
  int32_t record = 0;
  std::vector<uint8_t> bookmark;
  std::vector<uint8_t> buffer;  // The record as its joined rows so far leave it (BLOB fields as they were).
  std::vector<std::unique_ptr<TZODAVEExprToken>> values;
  int32_t rows = 0;
};

// What the self-joined UPDATE needs of the query manager: the SET values of the current joined row, and storing
// them into a record buffer (BLOB fields too when blobs is true, which requires an edit of that record).
struct SetClauseSteps {
  std::function<void(std::vector<std::unique_ptr<TZODAVEExprToken>>& values)> evaluate;
  std::function<void(const std::vector<std::unique_ptr<TZODAVEExprToken>>& values, uint8_t* record_buffer,
                     bool blobs)>
      store;
};

// The self-joined UPDATE: the walk computes every target record's values first, reading the other tables as
// they were when the statement began; then the records change. False when the user aborted the walk (nothing
// changed).
bool UpdateAfterTheWalk(TZODAVEQueryManager& query, TZODAVESourceTable& target, const SetClauseSteps& update,
                        bool has_blobs, std::vector<uint8_t>& edit, WalkProgress& progress,
                        TZODAVEAutoTransaction& transaction) {
  TZODAVECursor& cursor = *target.Cursor();
  std::vector<PendingUpdate> pending;
  std::map<int32_t, std::size_t> by_record;
  const auto bookmark_size = static_cast<std::size_t>(std::max(cursor.BookmarkSize(), 1));
  for (bool found = query.ReadFirstRow(); found; found = query.ReadNextRow()) {
    const int32_t record = TZODAVECursor::GetRecordNo(target.CurRecordBuffer().data());
    if (progress.RowMet(record)) {
      transaction.Finish(/*completed=*/false);
      return false;
    }
    if (!query.RowChangesTarget(target)) continue;
    const auto [at, first] = by_record.try_emplace(record, pending.size());
    if (first) {
      PendingUpdate& row = pending.emplace_back();
      row.record = record;
      row.bookmark.assign(bookmark_size, 0);
      cursor.GetBookmark(row.bookmark.data());
      const std::span<const uint8_t> current = target.CurRecordBuffer();
      row.buffer.assign(current.begin(), current.end());
    }
    PendingUpdate& row = pending[at->second];
    // The SET reads the target record as its earlier joined rows left it.
    target.ExchangeCurRecordBuffer(row.buffer);
    try {
      update.evaluate(row.values);
    } catch (...) {
      target.ExchangeCurRecordBuffer(row.buffer);
      throw;
    }
    target.ExchangeCurRecordBuffer(row.buffer);
    update.store(row.values, row.buffer.data(), /*blobs=*/false);
    ++row.rows;
  }
  // The changes, each record once with the values of its last joined row.
  for (const PendingUpdate& row : pending) {
    // The edit starts from the record as it stands (read, then read again under its lock).
    if (!cursor.SetToBookmark(row.bookmark.data(), /*near_set=*/false, /*suppress_change_detection=*/true) ||
        cursor.GetCurrentRecord(edit.data(), /*lock_it=*/false) != 0 ||
        TZODAVECursor::GetRecordNo(edit.data()) != row.record) {
      continue;
    }
    cursor.CheckError(cursor.GetCurrentRecord(edit.data(), /*lock_it=*/true));
    try {
      update.store(row.values, edit.data(), /*blobs=*/true);
      cursor.ModifyRecord(edit.data(), /*unlock_it=*/true);
    } catch (...) {
      cursor.CancelRecord();
      if (has_blobs) ReleaseBlobHandles(cursor, edit.data());
      throw;
    }
    if (has_blobs) ReleaseBlobHandles(cursor, edit.data());
    for (int32_t i = 0; i < row.rows; ++i) transaction.RowChanged();
  }
  transaction.Finish(/*completed=*/true);
  progress.Done();
  return true;
}

// The slot of a column as a put of a constant left it in a record buffer, for copying into the further records.
struct ConstantSlot {
  std::size_t offset = 0;      // The slot's place in the record buffer.
  std::vector<uint8_t> bytes;  // Null indicator and value; empty while the slot is not kept.
};

// Keeps the slot of `definition` from `record` in `slot` when a put into that column writes its slot and nothing
// else of the record: a column with a null indicator (not a header field), not computed, of a table without
// computed columns (a put recomputes them from the whole record), lying within the buffer.
void KeepConstantSlot(const TZODAVECursor& cursor, const TZODAVEFieldDefinition& definition,
                      const std::vector<uint8_t>& record, ConstantSlot& slot) {
  if (cursor.HasExpressionFields() || IsHiddenField(definition) || definition.ExpressionField ||
      definition.DataSize <= 0) {
    return;
  }
  const auto offset = static_cast<std::size_t>(definition.Offset);
  const std::size_t size = static_cast<std::size_t>(definition.DataSize) + 1;
  if (offset + size > record.size()) return;
  slot.offset = offset;
  slot.bytes.assign(record.begin() + static_cast<std::ptrdiff_t>(offset),
                    record.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// Another source table reads the target's table (a self-join): deleting while the walk reads would hide rows
// from the very conditions that chose them.
bool ReadsTargetTable(const TZODAVEObjectList& tables, const TZODAVESourceTable& target) {
  const TZODAVECursor& cursor = *target.Cursor();
  for (int32_t i = 0; i < tables.Count(); ++i) {
    const TZODAVESourceTable& table = ListItem<TZODAVESourceTable>(tables, i);
    if (&table == &target || table.Cursor() == nullptr) continue;
    if (&table.Cursor()->DatabaseManager() == &cursor.DatabaseManager() &&
        rtl::SameText(table.Cursor()->TableName(), cursor.TableName())) {
      return true;
    }
  }
  return false;
}

}  // namespace

void TZODAVEQueryManager::BeginDataChange() {
  ResetWhereState();
  if (FStatementManager.ParametersCount() > 0) {
    if (FQueryType == kStatementUpdate) VerifyUpdateValues(/*allow_unknown_types=*/true, /*setup_parameters=*/false);
    VerifyConditionsWithParameters();
  }
  for (int32_t i = 0; i < FSourceTables.Count(); ++i) {
    if (TZODAVECursor* cursor = SourceTable(i).Cursor()) cursor->Refresh();
  }
  if (FStatementManager.GeneratePlan()) WriteTablesInvolved();
  RefreshExtraTables();
  ApplyWhereConditions(/*first_pass=*/true);
  // The changed table keeps its place: only a table below it, or above it after a RIGHT OUTER JOIN, may drive.
  if (HasJoins()) OptimizeJoinOrder();
  ApplyWhereConditions(/*first_pass=*/false);
  if (FStatementManager.GeneratePlan()) WriteScanExpressionPlan();
  if (HasJoins()) {
    BuildSourceJoinFilters();
    WriteJoinExecutionPlan(/*with_title=*/false);
  }
}

bool TZODAVEQueryManager::EveryWalkedRowChanges() const {
  // One table, and no condition left beyond the filters that choose the target cursor's records.
  return FSourceTables.Count() == 1 && FScanExpressionTokens.get() == nullptr &&
         FTempScanExpressionTokens.get() == nullptr;
}

bool TZODAVEQueryManager::RowChangesTarget(const TZODAVESourceTable& target) {
  // An outer join that found no record of the target (or of a table above it) leaves the target without a row.
  if (target.HasNoRow()) return false;
  return EvaluateCondition(FScanExpressionTokens.get()) && EvaluateCondition(FTempScanExpressionTokens.get());
}

bool TZODAVEQueryManager::ExecuteUpdate() {
  BeginDataChange();
  TZODAVESourceTable& target = *DataChangeTarget();
  TZODAVECursor& cursor = *target.Cursor();
  FRowsAffected = 0;
  FUpdateRecordBuffer.assign(static_cast<std::size_t>(cursor.RecordSize()), 0);
  WalkProgress progress(*this, cursor);
  TZODAVEAutoTransaction transaction(
      cursor.DatabaseManager(), cursor,
      {.commit_interval = FCommitInterval, .interval_given = FCommitIntervalSet, .flush = FCommitFlush},
      FTransactionTables, FRowsAffected);
  const ChangeDetectionOff detection(FSourceTables, cursor);
  if (ReadsTargetTable(FSourceTables, target)) {
    // The rows the other tables read must stay as they were when the statement began.
    const SetClauseSteps update{
        .evaluate =
            [this](std::vector<std::unique_ptr<TZODAVEExprToken>>& values) {
              values.resize(static_cast<std::size_t>(FUpdateFields.Count()));
              for (int32_t i = 0; i < FUpdateFields.Count(); ++i) {
                const TZODAVEExprToken& result =
                    EvaluateUpdateValue(*ListItem<TZODAVEUpdateValue>(FUpdateValues, i).FExpressionTokens.get());
                auto& kept = values[static_cast<std::size_t>(i)];
                if (!kept) kept = std::make_unique<TZODAVEExprToken>();
                kept->CopyValue(result);
              }
            },
        .store =
            [this](const std::vector<std::unique_ptr<TZODAVEExprToken>>& values, uint8_t* record_buffer, bool blobs) {
              for (int32_t i = 0; i < FUpdateFields.Count(); ++i) {
                const auto& field = ListItem<TZODAVEUpdateField>(FUpdateFields, i);
                if (field.FDataType == kDataTypeBlob && !blobs) continue;
                StoreUpdateResult(field, *values[static_cast<std::size_t>(i)], record_buffer);
              }
            }};
    return UpdateAfterTheWalk(*this, target, update, FHasBlobFields, FUpdateRecordBuffer, progress, transaction);
  }
  TZODAVEChangeWalk walk(cursor);
  const ChangeWalkScope walking(target, walk);
  WalkLocksAhead locks_ahead(cursor, EveryWalkedRowChanges());
  // A record that a change took out of the cursor's filters cannot be changed again for its further joined rows
  // (the cursor no longer stands on it).
  int32_t out_of_view = 0;
  const bool single_table = FSourceTables.Count() == 1;
  bool aborted = false;
  int32_t previous = 0;
  // A SET value that is a constant (a literal or a parameter, neither NULL nor for a BLOB) gives every record the
  // same column bytes: converted at the first record changed, then put as they are. The put of the same bytes into
  // the same column writes the same slot every time (null indicator and value, a text trimmed and zero-filled to
  // the column's size), so the slot the first put wrote is kept and copied into the further records, where the put
  // writes that slot alone: a column of the record, not a header field, not computed, in a table that computes no
  // column from the others.
  const int32_t set_count = FUpdateFields.Count();
  std::vector<std::vector<uint8_t>> constant_bytes(static_cast<std::size_t>(set_count));
  std::vector<ConstantSlot> constant_slots(static_cast<std::size_t>(set_count));
  const auto store_values = [&] {
    for (int32_t i = 0; i < set_count; ++i) {
      const auto& field = ListItem<TZODAVEUpdateField>(FUpdateFields, i);
      TZODAVEExprToken& value = *ListItem<TZODAVEUpdateValue>(FUpdateValues, i).FExpressionTokens.get();
      if (value.TokenType() != TZODAVEExprTokenType::etCONST || value.IsNull() || field.FDataType == kDataTypeBlob) {
        StoreUpdateValue(field, value);
        continue;
      }
      ConstantSlot& slot = constant_slots[static_cast<std::size_t>(i)];
      if (!slot.bytes.empty()) {
        std::memcpy(FUpdateRecordBuffer.data() + slot.offset, slot.bytes.data(), slot.bytes.size());
        continue;
      }
      std::vector<uint8_t>& bytes = constant_bytes[static_cast<std::size_t>(i)];
      if (bytes.empty()) ColumnValueBytes(field, value, bytes);
      TZODAVECursor& column_cursor = *field.FSourceTable->Cursor();
      column_cursor.PutField(field.FFieldNum, FUpdateRecordBuffer.data(), bytes.data());
      KeepConstantSlot(column_cursor, column_cursor.GetFieldDefinition(field.FFieldNum), FUpdateRecordBuffer, slot);
    }
  };
  for (bool found = ReadFirstRow(); found; found = ReadNextRow()) {
    const int32_t record = TZODAVECursor::GetRecordNo(target.CurRecordBuffer().data());
    if (record != previous) out_of_view = 0;
    previous = record;
    if (progress.RowMet(record)) {
      aborted = true;
      break;
    }
    if (record == out_of_view || !RowChangesTarget(target)) continue;
    walk.BeforeChange(record);
    // The edit starts from the row as read: the cursor checks that it has not changed since.
    std::copy(target.CurRecordBuffer().begin(), target.CurRecordBuffer().end(), FUpdateRecordBuffer.begin());
    cursor.CheckError(cursor.GetCurrentRecord(FUpdateRecordBuffer.data(), /*lock_it=*/true));
    try {
      store_values();
      cursor.ModifyRecord(FUpdateRecordBuffer.data(), /*unlock_it=*/true);
    } catch (...) {
      cursor.CancelRecord();
      if (FHasBlobFields) ReleaseBlobHandles(cursor, FUpdateRecordBuffer.data());
      throw;
    }
    if (FHasBlobFields) ReleaseBlobHandles(cursor, FUpdateRecordBuffer.data());
    // The record as changed is what the next joined row of the same record computes from; the only table of the
    // statement has no further rows of a record (the next row read passes the record over).
    if (!single_table && !target.ReadCurrentRecordAgain()) out_of_view = record;
    transaction.RowChanged();
  }
  locks_ahead.End();
  transaction.Finish(!aborted);
  if (!aborted) progress.Done();
  return !aborted;
}

bool TZODAVEQueryManager::ExecuteDelete() {
  BeginDataChange();
  TZODAVESourceTable& target = *DataChangeTarget();
  TZODAVECursor& cursor = *target.Cursor();
  FRowsAffected = 0;
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  WalkProgress progress(*this, cursor);
  TZODAVEAutoTransaction transaction(
      cursor.DatabaseManager(), cursor,
      {.commit_interval = FCommitInterval, .interval_given = FCommitIntervalSet, .flush = FCommitFlush},
      FTransactionTables, FRowsAffected);
  const ChangeDetectionOff detection(FSourceTables, cursor);
  if (ReadsTargetTable(FSourceTables, target)) return DeleteAfterTheWalk(*this, target, progress, transaction);
  WalkLocksAhead locks_ahead(cursor, EveryWalkedRowChanges());
  bool aborted = false;
  bool found = ReadFirstRow();
  while (found) {
    if (progress.RowMet(TZODAVECursor::GetRecordNo(target.CurRecordBuffer().data()))) {
      aborted = true;
      break;
    }
    if (!RowChangesTarget(target)) {
      found = ReadNextRow();
      continue;
    }
    std::copy(target.CurRecordBuffer().begin(), target.CurRecordBuffer().end(), record.begin());
    cursor.DeleteRecord(record.data());
    transaction.RowChanged();
    // The target's cursor already stands on the following record: the walk reads the rows on from the current
    // ones (the deleted record's further joined rows are gone with it).
    found = RefreshRow();
  }
  locks_ahead.End();
  transaction.Finish(!aborted);
  if (!aborted) progress.Done();
  return !aborted;
}

}  // namespace orvelle::db
