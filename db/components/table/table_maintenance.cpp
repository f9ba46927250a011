// The table's maintenance: Exists, DeleteTable, EmptyTable, RenameTable, CopyTable, OptimizeTable, VerifyTable,
// RepairTable and UpgradeTable. Each holds the database for its duration (flag 3), runs on the cursor the table's
// header comment names, installs only the forwarders of assigned events, and frees a temporary cursor on every path.
#include <string>

#include "db/components/table/table.h"
#include "db/components/table/table_cursor_events.h"
#include "db/components/table/table_operation_cursor.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"

namespace orvelle::db {

bool TZODAVETable::Exists() {
  if (Active()) return true;
  if (table_name_.empty()) return false;
  DatabaseUse use(*this, kDBFlagTableInfo);
  TZODAVEDatabaseManager* database = DBHandle();
  if (database == nullptr) return false;
  return database->TableExists(table_name_, /*open_only=*/false, /*is_temporary=*/false);
}

void TZODAVETable::DeleteTable() {
  CheckTableInactive();
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/false, /*exclusive=*/true);
  cursor->DeleteTable();
}

void TZODAVETable::EmptyTable() {
  DatabaseUse use(*this, kDBFlagTableInfo);
  const bool open = Handle() != nullptr;
  if (open) CheckBrowseMode();
  OperationCursor cursor(*this, /*open=*/true, /*exclusive=*/true);
  cursor->EmptyTable();
  if (!open) return;
  ClearBuffers();
  DataEvent(data::deDataSetChange, 0);
}

void TZODAVETable::RenameTable(std::string_view NewTableName) {
  CheckTableInactive();
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/false, /*exclusive=*/true);
  cursor->RenameTable(NewTableName);
  // The cursor keeps its own name; it normalises the new one as a table name (no folder, no extension).
  TZODAVECursor& renamed = *cursor;
  renamed.SetTableName(NewTableName);
  table_name_ = renamed.TableName();
  field_defs_->SetUpdated(false);
  index_defs_->SetUpdated(false);
}

void TZODAVETable::CopyTable(std::string_view NewDatabaseName, std::string_view NewTableName, bool CopyData) {
  DatabaseUse use(*this, kDBFlagTableInfo);
  if (Handle() != nullptr) CheckBrowseMode();
  OperationCursor cursor(*this, /*open=*/true, /*exclusive=*/false);
  CursorEvents events(*cursor);
  const bool send_progress = events.Progress(OnCopyProgress, [this](uint16_t percent) { DoCopyProgress(percent); });
  cursor->CopyTable(NewDatabaseName, NewTableName, /*copy_indexes=*/true, send_progress, CopyData);
  if (!cursor.Temporary()) CursorPosChanged();
}

void TZODAVETable::OptimizeTable(std::string_view OptimizeIndexName, bool SuppressBackups) {
  CheckTableInactive();
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/false, /*exclusive=*/true);
  CursorEvents events(*cursor);
  const bool send_progress =
      events.Progress(OnOptimizeProgress, [this](uint16_t percent) { DoOptimizeProgress(percent); });
  cursor->OptimizeTable(OptimizeIndexName, SuppressBackups, send_progress);
}

bool TZODAVETable::VerifyTable() {
  CheckTableInactive();
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/false, /*exclusive=*/true);
  CursorEvents events(*cursor);
  const bool send_progress = events.SteppedProgress(
      OnVerifyProgress, [this](std::string_view step, uint16_t percent) { DoVerifyProgress(step, percent); });
  const bool send_log = events.Log(OnVerifyLog, [this](std::string_view line) { DoVerifyLog(line); });
  return cursor->RepairTable(/*verify_only=*/true, /*fix_blob_signatures=*/false, send_progress, send_log,
                             /*force_index_rebuild=*/false, /*recover_deleted_records=*/false);
}

bool TZODAVETable::RepairTable(bool ForceIndexRebuild) {
  CheckTableInactive();
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/false, /*exclusive=*/true);
  CursorEvents events(*cursor);
  const bool send_progress = events.SteppedProgress(
      OnRepairProgress, [this](std::string_view step, uint16_t percent) { DoRepairProgress(step, percent); });
  const bool send_log = events.Log(OnRepairLog, [this](std::string_view line) { DoRepairLog(line); });
  return cursor->RepairTable(/*verify_only=*/false, /*fix_blob_signatures=*/false, send_progress, send_log,
                             ForceIndexRebuild, /*recover_deleted_records=*/false);
}

void TZODAVETable::UpgradeTable() {
  CheckTableInactive();
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/false, /*exclusive=*/true);
  CursorEvents events(*cursor);
  const bool send_progress = events.SteppedProgress(
      OnUpgradeProgress, [this](std::string_view step, uint16_t percent) { DoUpgradeProgress(step, percent); });
  const bool send_log = events.Log(OnUpgradeLog, [this](std::string_view line) { DoUpgradeLog(line); });
  cursor->UpgradeTable(send_progress, send_log);
}

}  // namespace orvelle::db
