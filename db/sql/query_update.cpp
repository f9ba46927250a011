// UPDATE and DELETE over one table: the WHERE passes, then the qualifying rows of the target walked and changed
// inside the automatic transaction, with progress and abort.
//
// UPDATE keeps each row's bookmark before the change and goes on from that old position afterwards, so a row whose
// new key moves it elsewhere in the walked index is not followed there; the physical record numbers changed in this
// execution are kept in a record-number set and skipped when met again, so every qualifying row changes exactly
// once whatever its SET does to the key.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/lib/sparse_bitmap.h"
#include "db/sql/query_auto_transaction.h"
#include "db/sql/query_manager.h"
#include "db/sql/query_result_blobs.h"
#include "db/sql/statement_manager.h"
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

// The progress of a data-change walk: the rows met over the target's row count, reported in steps of the target
// cursor's progress percentage; the handler's abort ends the walk.
class WalkProgress {
 public:
  WalkProgress(TZODAVEQueryManager& query, const TZODAVECursor& target)
      : query_(query),
        step_(std::max<uint16_t>(target.ProgressPercent(), 1)),
        total_(std::max<int64_t>(target.RecordCount(), 1)) {}

  // One more row met; true when the user aborted.
  bool RowMet() {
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
  int32_t last_reported_ = 0;
};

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
  ApplyWhereConditions(/*first_pass=*/false);
  if (FStatementManager.GeneratePlan()) WriteScanExpressionPlan();
}

bool TZODAVEQueryManager::ExecuteUpdate() {
  BeginDataChange();
  TZODAVESourceTable& target = SourceTable(0);
  TZODAVECursor& cursor = *target.Cursor();
  FRowsAffected = 0;
  FUpdateRecordBuffer.assign(static_cast<std::size_t>(cursor.RecordSize()), 0);
  std::vector<uint8_t> bookmark(static_cast<std::size_t>(std::max(cursor.BookmarkSize(), 1)), 0);
  TZODAVESparseBitmap changed(/*minimal=*/false, /*owns_objects=*/false);
  WalkProgress progress(*this, cursor);
  TZODAVEAutoTransaction transaction(
      cursor.DatabaseManager(), cursor,
      {.commit_interval = FCommitInterval, .interval_given = FCommitIntervalSet, .flush = FCommitFlush},
      FTransactionTables, FRowsAffected);
  const ChangeDetectionOff detection(FSourceTables, cursor);
  bool aborted = false;
  bool found = ReadFirstRow();
  while (found) {
    // A row changed here already is passed over without counting it again.
    const int32_t record = TZODAVECursor::GetRecordNo(target.CurRecordBuffer().data());
    if (changed.BitSet(record)) {
      found = ReadNextRow();
      continue;
    }
    if (progress.RowMet()) {
      aborted = true;
      break;
    }
    if (!EvaluateCondition(FScanExpressionTokens.get()) || !EvaluateCondition(FTempScanExpressionTokens.get())) {
      found = ReadNextRow();
      continue;
    }
    cursor.GetBookmark(bookmark.data());
    // The edit starts from the row as read: the cursor checks that it has not changed since.
    std::copy(target.CurRecordBuffer().begin(), target.CurRecordBuffer().end(), FUpdateRecordBuffer.begin());
    cursor.CheckError(cursor.GetCurrentRecord(FUpdateRecordBuffer.data(), /*lock_it=*/true));
    try {
      for (int32_t i = 0; i < FUpdateFields.Count(); ++i) {
        StoreUpdateValue(ListItem<TZODAVEUpdateField>(FUpdateFields, i),
                         *ListItem<TZODAVEUpdateValue>(FUpdateValues, i).FExpressionTokens.get());
      }
      cursor.ModifyRecord(FUpdateRecordBuffer.data(), /*unlock_it=*/true);
    } catch (...) {
      cursor.CancelRecord();
      if (FHasBlobFields) ReleaseBlobHandles(cursor, FUpdateRecordBuffer.data());
      throw;
    }
    if (FHasBlobFields) ReleaseBlobHandles(cursor, FUpdateRecordBuffer.data());
    if (record > changed.BitCount()) changed.SetBitCount(record);
    changed.SetBit(record);
    transaction.RowChanged();
    // On from the old position: the row itself (its key unchanged) is skipped as changed, a moved row is not
    // followed to its new place.
    cursor.SetToBookmark(bookmark.data(), /*near_set=*/true, /*suppress_change_detection=*/true);
    found = target.RefreshRecordRead();
  }
  transaction.Finish(!aborted);
  if (!aborted) progress.Done();
  return !aborted;
}

bool TZODAVEQueryManager::ExecuteDelete() {
  BeginDataChange();
  TZODAVESourceTable& target = SourceTable(0);
  TZODAVECursor& cursor = *target.Cursor();
  FRowsAffected = 0;
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  WalkProgress progress(*this, cursor);
  TZODAVEAutoTransaction transaction(
      cursor.DatabaseManager(), cursor,
      {.commit_interval = FCommitInterval, .interval_given = FCommitIntervalSet, .flush = FCommitFlush},
      FTransactionTables, FRowsAffected);
  const ChangeDetectionOff detection(FSourceTables, cursor);
  bool aborted = false;
  bool found = ReadFirstRow();
  while (found) {
    if (progress.RowMet()) {
      aborted = true;
      break;
    }
    if (!EvaluateCondition(FScanExpressionTokens.get()) || !EvaluateCondition(FTempScanExpressionTokens.get())) {
      found = ReadNextRow();
      continue;
    }
    std::copy(target.CurRecordBuffer().begin(), target.CurRecordBuffer().end(), record.begin());
    cursor.DeleteRecord(record.data());
    transaction.RowChanged();
    // The cursor already stands on the following row.
    found = target.RefreshRecordRead();
  }
  transaction.Finish(!aborted);
  if (!aborted) progress.Done();
  return !aborted;
}

}  // namespace orvelle::db
