// SaveResultToTable: the result of an executed SELECT copied, rows and indexes, into a new table.
#include <string_view>
#include <utility>

#include "db/engine/cursor/cursor.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {

void TZODAVEQueryManager::SaveResultToTable(std::string_view new_database_name, std::string_view new_table_name,
                                            bool send_progress) {
  // A live result is the driver table itself (its range and filters select the rows); a canned one is the result
  // table.
  TZODAVECursor* cursor = FIsLiveResult && FSourceTables.Count() > 0 ? SourceTable(0).Cursor() : FResultCursor;
  if (cursor == nullptr || !FIsOpen) FStatementManager.ExecuteError("The statement has no result to save");
  TZODAVEProgressEvent saved = std::move(cursor->OnProgress);
  cursor->OnProgress = [this](uint16_t percent_done) { NotifyProgress(percent_done); };
  struct Restore {
    TZODAVECursor& cursor;
    TZODAVEProgressEvent& saved;
    ~Restore() { cursor.OnProgress = std::move(saved); }
  } const restore{*cursor, saved};
  cursor->CopyTable(new_database_name, new_table_name, /*copy_indexes=*/true, send_progress, /*copy_data=*/true);
}

}  // namespace orvelle::db
