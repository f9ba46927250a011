// BLOB access: the chains of BLOB blocks an open value is read from and stored into.
#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

bool TZODAVECursor::WriteAllBlobs() { RaiseNotBuilt("WriteAllBlobs"); }

void TZODAVECursor::DeleteAllBlobs(uint8_t* /*record_buffer*/) { RaiseNotBuilt("DeleteAllBlobs"); }

void TZODAVECursor::CopyBlobBlocks(const uint8_t* /*source_record_buffer*/, uint8_t* /*dest_record_buffer*/,
                                   bool /*use_physical_fields*/) {
  RaiseNotBuilt("CopyBlobBlocks");
}

void TZODAVECursor::UpdateBlobBlocks(uint8_t* /*record_buffer*/, bool /*reuse_block_numbers*/,
                                     bool /*use_physical_fields*/) {
  RaiseNotBuilt("UpdateBlobBlocks");
}

void TZODAVECursor::UpdateBlobSignatures(uint8_t* /*record_buffer*/, bool /*use_physical_fields*/) {
  RaiseNotBuilt("UpdateBlobSignatures");
}

}  // namespace orvelle::db
