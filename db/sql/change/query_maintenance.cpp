// The table maintenance statements: EMPTY, OPTIMIZE, VERIFY, REPAIR, UPGRADE, DROP TABLE, RENAME TABLE and DROP
// INDEX, each one table operation of the target cursor. IF EXISTS makes each of them do nothing when the table is
// missing from the target database.
#include <string>
#include <string_view>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/change/target_cursor_closer.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

constexpr std::string_view kPrimaryIndexWord = "PRIMARY";

}  // namespace

bool TZODAVEQueryManager::TargetMissing() {
  return FOnlyIfExists && !FResultDatabaseManager->TableExists(FResultCursor->TableName(), false, false);
}

void TZODAVEQueryManager::ForwardSteppedProgressAndLog() {
  TZODAVECursor& cursor = *FResultCursor;
  cursor.OnSteppedProgress = [this](std::string_view step, uint16_t percent_done) {
    NotifySteppedProgress(step, percent_done);
  };
  cursor.OnLog = [this](std::string_view log_message) { NotifyLog(log_message); };
}

void TZODAVEQueryManager::ExecuteEmptyTable() {
  PrepareTargetCursor(/*exclusive=*/true);
  if (TargetMissing()) return;
  TZODAVECursor& cursor = *FResultCursor;
  cursor.OpenCursor();
  const TargetCursorCloser closer(cursor);
  FRowsAffected = cursor.RecordCount();
  cursor.EmptyTable();
}

void TZODAVEQueryManager::ExecuteOptimizeTable() {
  PrepareTargetCursor(/*exclusive=*/true);
  if (TargetMissing()) return;
  TZODAVECursor& cursor = *FResultCursor;
  const TargetHandlerReset reset(cursor);
  cursor.OnProgress = [this](uint16_t percent_done) { NotifyProgress(percent_done); };
  FRowsAffected = cursor.OptimizeTable(FResultIndexName, FNoBackups, /*send_progress=*/true);
}

void TZODAVEQueryManager::ExecuteVerifyTable() {
  PrepareTargetCursor(/*exclusive=*/true);
  if (TargetMissing()) return;
  const TargetHandlerReset reset(*FResultCursor);
  ForwardSteppedProgressAndLog();
  FResultCursor->RepairTable(/*verify_only=*/true, /*fix_blob_signatures=*/false, /*send_progress=*/true,
                             /*send_log=*/true, /*force_index_rebuild=*/false, /*recover_deleted_records=*/false);
}

void TZODAVEQueryManager::ExecuteRepairTable() {
  PrepareTargetCursor(/*exclusive=*/true);
  if (TargetMissing()) return;
  const TargetHandlerReset reset(*FResultCursor);
  ForwardSteppedProgressAndLog();
  FResultCursor->RepairTable(/*verify_only=*/false, /*fix_blob_signatures=*/false, /*send_progress=*/true,
                             /*send_log=*/true, FForceIndexRebuild, /*recover_deleted_records=*/false);
}

void TZODAVEQueryManager::ExecuteUpgradeTable() {
  PrepareTargetCursor(/*exclusive=*/true);
  if (TargetMissing()) return;
  const TargetHandlerReset reset(*FResultCursor);
  ForwardSteppedProgressAndLog();
  FResultCursor->UpgradeTable(/*send_progress=*/true, /*send_log=*/true);
}

void TZODAVEQueryManager::ExecuteDropTable() {
  PrepareTargetCursor(/*exclusive=*/true);
  if (TargetMissing()) return;
  FResultCursor->DeleteTable();
}

void TZODAVEQueryManager::ExecuteRenameTable() {
  PrepareTargetCursor(/*exclusive=*/true);
  if (TargetMissing()) return;
  FResultCursor->RenameTable(FNewResultTableName);
}

void TZODAVEQueryManager::ExecuteDropIndex() {
  PrepareTargetCursor(/*exclusive=*/true);
  TZODAVECursor& cursor = *FResultCursor;
  cursor.OpenCursor();
  const TargetCursorCloser closer(cursor);
  if (rtl::SameText(FResultIndexName, kPrimaryIndexWord)) {
    // The automatic RecordID index is no user's primary index: IF EXISTS finds none to drop.
    if (FOnlyIfExists && cursor.AutoPrimaryIndex()) return;
    cursor.DeleteIndex("");
    return;
  }
  if (FOnlyIfExists && !cursor.IndexExists(FResultIndexName)) return;
  cursor.DeleteIndex(FResultIndexName);
}

}  // namespace orvelle::db
