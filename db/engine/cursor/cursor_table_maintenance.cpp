// Whole-table operations on a table's files: deleting and renaming a closed table through the database manager,
// emptying an open table (its full-text parameters kept) and emptying its index file.
#include <string_view>

#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

void TZODAVECursor::DeleteTable() { RaiseNotBuilt("DeleteTable"); }

void TZODAVECursor::RenameTable(std::string_view /*new_table_name*/) { RaiseNotBuilt("RenameTable"); }

void TZODAVECursor::EmptyTable() { RaiseNotBuilt("EmptyTable"); }

void TZODAVECursor::EmptyIndex() { RaiseNotBuilt("EmptyIndex"); }

}  // namespace orvelle::db
