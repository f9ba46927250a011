// The table's ranges on the dataset's range buffers: SetRangeStart, SetRangeEnd, EditRangeStart, EditRangeEnd,
// ApplyRange, CancelRange and SetRange.
#include "db/components/table.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"

namespace orvelle::db {

void TZODAVETable::SetRangeStart() { data::DatabaseError(data::msg::kNotSupported); }
void TZODAVETable::SetRangeEnd() { data::DatabaseError(data::msg::kNotSupported); }
void TZODAVETable::EditRangeStart() { data::DatabaseError(data::msg::kNotSupported); }
void TZODAVETable::EditRangeEnd() { data::DatabaseError(data::msg::kNotSupported); }
void TZODAVETable::ApplyRange() { data::DatabaseError(data::msg::kNotSupported); }
void TZODAVETable::CancelRange() { data::DatabaseError(data::msg::kNotSupported); }
void TZODAVETable::SetRange(std::span<const data::Variant>, std::span<const data::Variant>) {
  data::DatabaseError(data::msg::kNotSupported);
}

}  // namespace orvelle::db
