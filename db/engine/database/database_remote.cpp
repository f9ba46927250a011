// The remote branches of the database's own operations: each is one call into the remote client, which raises
// 11280 (ZODAVE_REMOTECONNECT) while this engine has no remote client.
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

void TZODAVEDatabaseManager::RemoteListTableNames(rtl::StringList& /*table_name_list*/) {
  RaiseDatabaseError(ZODAVE_REMOTECONNECT, "");
}

bool TZODAVEDatabaseManager::RemoteTableExists(std::string_view search_table_name) {
  RaiseDatabaseError(ZODAVE_REMOTECONNECT, search_table_name);
}

}  // namespace orvelle::db
