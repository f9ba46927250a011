// The record writes: append, modify, cancel and delete, and the range refresh after them.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

void TZODAVECursor::AppendRecord(uint8_t* /*record_buffer*/, bool /*refresh_filter*/, bool /*set_record_hash*/,
                                 bool /*skip_key_checks*/, bool /*skip_auto_inc*/, bool /*copy_record_no*/) {
  RaiseNotBuilt("AppendRecord");
}

void TZODAVECursor::ModifyRecord(uint8_t* /*record_buffer*/, bool /*unlock_it*/, bool /*refresh_filter*/,
                                 bool /*skip_key_checks*/) {
  RaiseNotBuilt("ModifyRecord");
}

void TZODAVECursor::CancelRecord() { RaiseNotBuilt("CancelRecord"); }

void TZODAVECursor::DeleteRecord(uint8_t* /*record_buffer*/, bool /*refresh_filter*/) { RaiseNotBuilt("DeleteRecord"); }

void TZODAVECursor::RefreshRangeAndFilterUpdate(int32_t /*record_number*/, const uint8_t* /*record_buffer*/,
                                                const uint8_t* /*old_record_buffer*/) {
  RaiseNotBuilt("RefreshRangeAndFilterUpdate");
}

void TZODAVECursor::RefreshRangeAndFilterDelete(int32_t /*record_number*/, const uint8_t* /*record_buffer*/) {
  RaiseNotBuilt("RefreshRangeAndFilterDelete");
}

}  // namespace orvelle::db
