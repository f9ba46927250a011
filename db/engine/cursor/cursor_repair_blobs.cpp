// Verifying and repairing BLOB data: a record's BLOB fields and the walk over one block chain.
#include <cstdint>

#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

bool TZODAVECursor::RepairRecordBlobs(RepairRun& /*run*/, uint8_t* /*record_buffer*/, int32_t /*record_number*/,
                                      int32_t /*record_id*/) {
  RaiseNotBuilt("RepairRecordBlobs");
}

bool TZODAVECursor::CheckBlobChain(bool /*verify_only*/, int32_t& /*first_block*/, bool /*fix_blob_signatures*/,
                                   int32_t /*record_id*/, int32_t /*physical_record_number*/,
                                   int32_t /*signature*/) {
  RaiseNotBuilt("CheckBlobChain");
}

}  // namespace orvelle::db
