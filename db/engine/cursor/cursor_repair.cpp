// Verifying and repairing a table: the run's frame (checks, open, start and end lines, close), the header and
// full-text parameter checks, the walk over every record slot and the header counters.
#include <cstdint>

#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

bool TZODAVECursor::RepairTable(bool /*verify_only*/, bool /*fix_blob_signatures*/, bool /*send_progress*/,
                                bool /*send_log*/, bool /*force_index_rebuild*/, bool /*recover_deleted_records*/) {
  RaiseNotBuilt("RepairTable");
}

void TZODAVECursor::RepairHeaders(bool verify_only, bool& data_valid, bool& index_valid, bool& blob_valid) {
  table_manager_->RepairHeaders(this, verify_only, data_valid, index_valid, blob_valid);
}

void TZODAVECursor::RepairTextParams(RepairRun& /*run*/) { RaiseNotBuilt("RepairTextParams"); }

void TZODAVECursor::RepairRecordSlots(RepairRun& /*run*/) { RaiseNotBuilt("RepairRecordSlots"); }

void TZODAVECursor::RepairRecordSlot(RepairRun& /*run*/, int32_t /*record_number*/, int32_t& /*record_id*/) {
  RaiseNotBuilt("RepairRecordSlot");
}

void TZODAVECursor::RepairCounters(RepairRun& /*run*/) { RaiseNotBuilt("RepairCounters"); }

}  // namespace orvelle::db
