// The table's key searches on the dataset's key buffers: SetKey, EditKey, GotoKey, GotoNearest, FindKey and
// FindNearest.
#include "db/components/table.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"

namespace orvelle::db {

void TZODAVETable::SetKey() { data::DatabaseError(data::msg::kNotSupported); }
void TZODAVETable::EditKey() { data::DatabaseError(data::msg::kNotSupported); }
bool TZODAVETable::GotoKey() { data::DatabaseError(data::msg::kNotSupported); }
void TZODAVETable::GotoNearest() { data::DatabaseError(data::msg::kNotSupported); }
bool TZODAVETable::FindKey(std::span<const data::Variant>) { data::DatabaseError(data::msg::kNotSupported); }
void TZODAVETable::FindNearest(std::span<const data::Variant>) { data::DatabaseError(data::msg::kNotSupported); }

}  // namespace orvelle::db
