// Alter table's full restructure: every record copied into a new table that then replaces the table's files.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

bool TZODAVECursor::AlterFullRestructure(TZODAVEAlterValues& /*values*/, TZODAVEDatabaseManager& /*temp_database*/,
                                         TZODAVEDataLostQuestions& /*questions*/) {
  RaiseNotBuilt("AlterTable's full restructure");
}

}  // namespace orvelle::db
