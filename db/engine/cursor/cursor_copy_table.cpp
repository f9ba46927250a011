// CopyTable: the records an open cursor shows, with its visible fields and optionally its indexes, copied into a
// new table of the same or another database.
#include <string_view>

#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

void TZODAVECursor::CopyTable(std::string_view /*new_database_name*/, std::string_view /*new_table_name*/,
                              bool /*copy_indexes*/, bool /*send_progress*/, bool /*copy_data*/) {
  RaiseNotBuilt("CopyTable");
}

}  // namespace orvelle::db
