// Moving a closed table's files as a whole: the backup beside the table, the move to another name or database,
// and the replacement of the table's files by a finished work table.
#include <string>
#include <string_view>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"

namespace orvelle::db {

void TZODAVECursor::InternalBackupTable() {
  CheckNotOpen();
  database_manager_.RenameTable(table_name_, database_manager_, table_name_, /*backup_extensions=*/true);
}

void TZODAVECursor::InternalRestoreTable(TZODAVEDatabaseManager& actual_database_manager,
                                         std::string_view actual_table_name) {
  CheckNotOpen();
  database_manager_.RenameTable(table_name_, actual_database_manager, actual_table_name,
                                /*backup_extensions=*/false);
}

void TZODAVECursor::ReplaceTableFiles(TZODAVEDatabaseManager& work_database, std::string_view work_table_name,
                                      bool keep_backup) {
  CheckNotOpen();
  if (keep_backup) {
    InternalBackupTable();
  } else {
    database_manager_.DeleteTable(table_name_);
  }
  work_database.RenameTable(work_table_name, database_manager_, table_name_, /*backup_extensions=*/false);
}

}  // namespace orvelle::db
