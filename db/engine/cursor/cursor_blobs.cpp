// BLOB access: the open values of a cursor and their handles, reads, writes and truncations in memory, and the table
// header values that go with BLOB access.
#include <functional>
#include <memory>
#include <string>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

int32_t TZODAVECursor::OpenBlob(uint16_t /*field_num*/, uint8_t* /*record_buffer*/, uint8_t /*mode*/,
                                bool /*use_physical_fields*/, bool /*system_blob*/, bool /*no_remote_call*/) {
  RaiseNotBuilt("OpenBlob");
}

int32_t TZODAVECursor::GetBlob(uint16_t /*field_num*/, const uint8_t* /*record_buffer*/, int32_t /*offset*/,
                               uint8_t* /*buffer*/, int32_t /*read_bytes*/, bool /*use_physical_fields*/) {
  RaiseNotBuilt("GetBlob");
}

void TZODAVECursor::PutBlob(uint16_t /*field_num*/, uint8_t* /*record_buffer*/, int32_t /*offset*/,
                            const uint8_t* /*buffer*/, int32_t /*write_bytes*/, bool /*use_physical_fields*/) {
  RaiseNotBuilt("PutBlob");
}

void TZODAVECursor::TruncateBlob(uint16_t /*field_num*/, uint8_t* /*record_buffer*/, int32_t /*new_bytes*/,
                                 bool /*use_physical_fields*/) {
  RaiseNotBuilt("TruncateBlob");
}

int32_t TZODAVECursor::GetBlobSize(uint16_t /*field_num*/, const uint8_t* /*record_buffer*/,
                                   bool /*use_physical_fields*/) {
  RaiseNotBuilt("GetBlobSize");
}

void TZODAVECursor::FreeBlob(uint16_t /*field_num*/, uint8_t* /*record_buffer*/, bool /*use_physical_fields*/,
                             bool /*system_blob*/) {
  RaiseNotBuilt("FreeBlob");
}

bool TZODAVECursor::ValidBlobHandle(uint16_t /*field_num*/, const uint8_t* /*record_buffer*/,
                                    bool /*use_physical_fields*/) {
  RaiseNotBuilt("ValidBlobHandle");
}

TZODAVEBlobBuffer& TZODAVECursor::FindBlobBuffer(int32_t /*handle*/) const { RaiseNotBuilt("FindBlobBuffer"); }

int32_t TZODAVECursor::CheckBlobHandle(uint16_t /*field_num*/, const uint8_t* /*record_buffer*/,
                                       bool /*use_physical_fields*/) {
  RaiseNotBuilt("CheckBlobHandle");
}

void TZODAVECursor::CancelAllBlobs(uint8_t* /*record_buffer*/) { RaiseNotBuilt("CancelAllBlobs"); }

void TZODAVECursor::FreeAllBlobs(bool /*force_free*/, bool /*no_remote_call*/) { RaiseNotBuilt("FreeAllBlobs"); }

void TZODAVECursor::CreateBlobCopies(uint8_t* /*record_buffer*/, bool /*use_physical_fields*/) {
  RaiseNotBuilt("CreateBlobCopies");
}

void TZODAVECursor::ReleaseRecordBlobs(uint8_t* /*record_buffer*/, bool /*use_physical_fields*/) {
  RaiseNotBuilt("ReleaseRecordBlobs");
}

void TZODAVECursor::ForEachBlobBuffer(const std::function<void(const TZODAVEBlobBuffer&)>& visit) const {
  int32_t handle = 0;
  TZODAVEHandleObject* object = nullptr;
  while (blob_handles_.NextObject(handle, object)) visit(static_cast<const TZODAVEBlobBuffer&>(*object));
}

// ----- Table header values -----

int32_t TZODAVECursor::PhysicalRecordsUsed() const { RaiseNotBuilt("PhysicalRecordsUsed"); }
int32_t TZODAVECursor::PhysicalPagesUsed() const { RaiseNotBuilt("PhysicalPagesUsed"); }
int32_t TZODAVECursor::PhysicalBlocksUsed() const { RaiseNotBuilt("PhysicalBlocksUsed"); }
std::string TZODAVECursor::Description() const { RaiseNotBuilt("Description"); }
double TZODAVECursor::LastUpdated() const { RaiseNotBuilt("LastUpdated"); }
bool TZODAVECursor::Encrypted() const { RaiseNotBuilt("Encrypted"); }
std::string TZODAVECursor::Password() const { RaiseNotBuilt("Password"); }

}  // namespace orvelle::db
