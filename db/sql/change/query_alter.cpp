// ALTER TABLE's execution: the definitions built from the table as it is now (query_prepare_alter.cpp) handed to the
// target table's AlterTable, which picks the cheapest way to reach them.
#include <span>

#include "db/engine/cursor/cursor.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/change/target_cursor_closer.h"

namespace orvelle::db {

void TZODAVEQueryManager::ExecuteAlterTable() {
  // The field numbers of the definitions name the stored fields; an earlier execution of this statement or any
  // other alteration since renumbered them, so the definitions are built from the table as it is now.
  BuildAlterDefinitions();
  if (!FStructureAltered) return;
  TZODAVECursor& table = *FResultCursor;
  // Preparation read the table as a system cursor; the alteration itself needs the table to itself, so the open
  // must be an ordinary exclusive one that fails while anyone else holds the table.
  table.SetSystemOpen(false);
  PrepareTargetCursor(/*exclusive=*/true);
  if (TargetMissing()) return;
  const TargetHandlerReset reset(table);
  table.OnProgress = [this](uint16_t percent_done) { NotifyProgress(percent_done); };
  table.OnDataLost = [this](uint8_t cause, std::string_view context_info, bool& continue_operation,
                            bool& stop_asking) {
    NotifyDataLost(cause, context_info, continue_operation, stop_asking);
  };
  // Without any of the three text index options the table keeps its stop words and character sets.
  const bool text_options = FStopWordsSet || FSpaceCharsSet || FIncludeCharsSet;
  const TZODAVECharSet no_chars{};
  table.AlterTable(FLocaleID, FUserMajorVersion, FUserMinorVersion, FEncrypted, FEncryptionPassword, FDescription,
                   FIndexPageSize, FBlobBlockSize, FLastAutoInc, text_options ? FStopWords.get() : nullptr,
                   text_options ? FSpaceChars : no_chars, text_options ? FIncludeChars : no_chars,
                   std::span<TZODAVEFieldDefinition>(FFieldDefinitions.data(), FFieldCount),
                   static_cast<uint8_t>(FIndexCount), FIndexDefinitions, /*suppress_backups=*/FNoBackups,
                   /*send_progress=*/true, /*send_data_lost=*/true);
}

}  // namespace orvelle::db
