// Whole-table operations on a table's files: deleting and renaming a closed table through the database manager,
// emptying an open table (its full-text parameters kept) and emptying its index file.
#include <string>
#include <string_view>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"

namespace orvelle::db {

namespace {

// The checks before a closed table's files are deleted or renamed. Reading the data header first makes a missing
// table, a foreign file and a table whose password the session cannot give fail before any file changes.
void CheckClosedTable(TZODAVECursor& cursor) {
  cursor.CheckTransaction();
  cursor.CheckNotOpen();
  TZODAVEDataHeader header;
  std::string password;
  cursor.GetDataHeader(header, password);
}

}  // namespace

void TZODAVECursor::DeleteTable() {
  CheckClosedTable(*this);
  if (IsRemote()) return DeleteTableRemote();
  database_manager_.DeleteTable(table_name_);
}

void TZODAVECursor::RenameTable(std::string_view new_table_name) {
  CheckClosedTable(*this);
  if (IsRemote()) return RenameTableRemote(new_table_name);
  database_manager_.RenameTable(table_name_, database_manager_, new_table_name, /*backup_extensions=*/false);
}

void TZODAVECursor::EmptyTable() {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  if (IsRemote()) return RemoteStateRequest(REQUEST_EMPTYTABLE, /*positioned=*/false);
  // The parameters live in the index file, which is emptied: loaded now, written again at the close.
  GetTextIndexParams();
  table_manager_->EmptyTable();
  text_params_dirty_ = true;
  RefreshRangeAndFilters();
  SetToBegin();
}

void TZODAVECursor::EmptyIndex() {
  // No request empties a remote table's index file alone (a remote repair rebuilds its indexes on the server).
  if (IsRemote()) RaiseCursorError(ZODAVE_REMOTECONNECT);
  table_manager_->EmptyIndex();
}

}  // namespace orvelle::db
