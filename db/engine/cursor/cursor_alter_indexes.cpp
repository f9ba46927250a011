// Alter table's index rebuild: only the indexes whose definitions changed are built again.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

bool TZODAVECursor::AlterIndexRebuild(TZODAVEAlterValues& /*values*/, TZODAVEDatabaseManager& /*temp_database*/,
                                      TZODAVEDataLostQuestions& /*questions*/) {
  RaiseNotBuilt("AlterTable's index rebuild");
}

}  // namespace orvelle::db
