// CREATE TABLE and CREATE INDEX: the definitions preparation built, handed to the target table's cursor.
#include <span>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/change/target_cursor_closer.h"

namespace orvelle::db {

void TZODAVEQueryManager::PrepareTargetCursor(bool exclusive) {
  FResultCursor->SetTemporary(false);
  FResultCursor->SetResultSet(false);
  FResultCursor->SetExclusive(exclusive);
}

void TZODAVEQueryManager::ExecuteCreateTable() {
  PrepareTargetCursor(/*exclusive=*/true);
  TZODAVECursor& cursor = *FResultCursor;
  if (FOnlyIfNotExists && FResultDatabaseManager->TableExists(cursor.TableName(), false, false)) return;
  const bool text_options = FStopWordsSet || FSpaceCharsSet || FIncludeCharsSet;
  cursor.CreateTable(FLocaleID, FUserMajorVersion, FUserMinorVersion, FEncrypted, FEncryptionPassword, FDescription,
                     FIndexPageSize, FBlobBlockSize, FLastAutoInc, text_options ? FStopWords.get() : nullptr,
                     FSpaceChars, FIncludeChars, /*overwrite_existing=*/false,
                     std::span<TZODAVEFieldDefinition>(FFieldDefinitions.data(), FFieldCount), FIndexCount,
                     FIndexDefinitions, /*leave_open=*/false);
}

void TZODAVEQueryManager::ExecuteCreateIndex() {
  TZODAVECursor& cursor = *FResultCursor;
  // Preparation read the table as a system cursor, which passes by other users of the table; adding the index
  // needs an ordinary exclusive open that fails while anyone else holds the table.
  cursor.SetSystemOpen(false);
  PrepareTargetCursor(/*exclusive=*/false);
  {
    cursor.OpenCursor();
    const TargetCursorCloser closer(cursor);
    if (FOnlyIfNotExists && cursor.IndexExists(FIndexDefinitions[FIndexCount].IndexName)) return;
  }
  PrepareTargetCursor(/*exclusive=*/true);
  cursor.OpenCursor();
  const TargetCursorCloser closer(cursor);
  cursor.OnProgress = [this](uint16_t percent_done) { NotifyProgress(percent_done); };
  cursor.OnDataLost = [this](uint8_t cause, std::string_view context_info, bool& continue_operation,
                             bool& stop_asking) {
    NotifyDataLost(cause, context_info, continue_operation, stop_asking);
  };
  cursor.AddSecondaryIndex(FIndexDefinitions[FIndexCount], /*suppress_key_violation=*/false,
                           /*send_progress=*/true, /*send_data_lost=*/true);
}

}  // namespace orvelle::db
