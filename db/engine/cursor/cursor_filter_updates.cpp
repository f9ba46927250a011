// Building and keeping the cursor's filter bitmap: the range bitmap, the filters' builds in list order, the count,
// and the upkeep of single records after this cursor's writes.
#include "db/engine/cursor/cursor.h"
#include "db/engine/filters/filter.h"

namespace orvelle::db {

void TZODAVECursor::BuildRangeBitmap() { RaiseNotBuilt("BuildRangeBitmap"); }
void TZODAVECursor::UpdateFilter(TZODAVEFilter& /*filter*/) { RaiseNotBuilt("UpdateFilter"); }
void TZODAVECursor::UpdateAllFilters() { RaiseNotBuilt("UpdateAllFilters"); }
void TZODAVECursor::ResetAllFilters() { RaiseNotBuilt("ResetAllFilters"); }
void TZODAVECursor::CountFilterRecords() { RaiseNotBuilt("CountFilterRecords"); }
bool TZODAVECursor::IsRecordVisible(int32_t /*record_number*/, const uint8_t* /*record_buffer*/) {
  RaiseNotBuilt("IsRecordVisible");
}
void TZODAVECursor::UpdateRecordInFilters(int32_t /*record_number*/, const uint8_t* /*record_buffer*/) {
  RaiseNotBuilt("UpdateRecordInFilters");
}
void TZODAVECursor::DeleteRecordFromFilters(int32_t /*record_number*/) { RaiseNotBuilt("DeleteRecordFromFilters"); }

}  // namespace orvelle::db
