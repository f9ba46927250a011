// OptimizeTable: a table rewritten record by record, in the order of one of its indexes, into a work table in the
// temporary database, which then takes the table's place.
#include <cstdint>
#include <string_view>

#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

int32_t TZODAVECursor::OptimizeTable(std::string_view /*optimize_index_name*/, bool /*suppress_backups*/,
                                     bool /*send_progress*/) {
  RaiseNotBuilt("OptimizeTable");
}

}  // namespace orvelle::db
