// Verifying and repairing indexes: the index trees checked against the live records, and every index built again.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

void TZODAVECursor::VerifyIndexTrees(RepairRun& /*run*/) { RaiseNotBuilt("VerifyIndexTrees"); }

void TZODAVECursor::RebuildIndexes(RepairRun& /*run*/) { RaiseNotBuilt("RebuildIndexes"); }

}  // namespace orvelle::db
