// TZODAVESourceFieldPlan: the columns of a result row that CopySourceFields writes from the current source records,
// looked up once per walk over the source rows instead of once per row: each with the slot copy that stores its
// value unchanged where its source field and result column store values alike (TZODAVEFieldSlotCopy: a plain
// column, a MIN, MAX or SUM of the column's own type, a COUNT, an AVG of the column's own type with its count), or
// none where the value takes the full path (conversions, BLOBs, texts the result trims or cuts).
#pragma once

#include <optional>
#include <vector>

#include "db/engine/cursor/field_slot_copy.h"

namespace orvelle::db {

class TZODAVEResultField;

struct TZODAVESourceFieldPlan {
  struct Column {
    const TZODAVEResultField* field;           // The result column (borrowed from the query's list).
    std::optional<TZODAVEFieldSlotCopy> slot;   // Its value copied slot to slot, where that stores it.
    std::optional<TZODAVEFieldSlotCopy> count;  // With slot: an AVG's count beside its value.
    bool every_row = false;                     // COUNT(*): written also for an outer join's missing row.
  };
  std::vector<Column> columns;  // In result column order.
};

}  // namespace orvelle::db
