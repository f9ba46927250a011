// The table-wide values an open cursor reads and writes through its table manager (the record header's accessors
// are inline in the cursor's header).
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

namespace {

// The block and page headers in front of a BLOB block's and an index page's payload.
constexpr int32_t kBlobBlockHeaderSize = 18;
constexpr int32_t kIndexPageHeaderSize = 13;

}  // namespace

// ----- Table header values -----

int32_t TZODAVECursor::LastAutoIncID() const { return table_manager_->GetLastAutoIncID(); }
void TZODAVECursor::SetLastAutoIncID(int32_t value) { table_manager_->SetLastAutoIncID(value); }
int32_t TZODAVECursor::BlobBlockSize() const { return table_manager_->BlobBlockSize(); }
int32_t TZODAVECursor::BlobBlockBufferSize() const { return BlobBlockSize() - kBlobBlockHeaderSize; }
int32_t TZODAVECursor::IndexPageSize() const { return table_manager_->IndexPageSize(); }
int32_t TZODAVECursor::IndexPageBufferSize() const { return IndexPageSize() - kIndexPageHeaderSize; }
uint16_t TZODAVECursor::UserMajorVersion() const { return table_manager_->UserMajorVersion(); }
uint16_t TZODAVECursor::UserMinorVersion() const { return table_manager_->UserMinorVersion(); }
int32_t TZODAVECursor::LastRecordID() const { return table_manager_->GetLastRecordID(); }
void TZODAVECursor::SetLastRecordID(int32_t value) { table_manager_->SetLastRecordID(value); }
int32_t TZODAVECursor::NextRecordID() { return table_manager_->GetNextRecordID(); }
int32_t TZODAVECursor::LastBlobSignature() const { return table_manager_->GetLastBlobSignature(); }
void TZODAVECursor::SetLastBlobSignature(int32_t value) { table_manager_->SetLastBlobSignature(value); }
int32_t TZODAVECursor::NextBlobSignature() { return table_manager_->GetNextBlobSignature(); }

// ----- Table-wide counters -----

int32_t TZODAVECursor::TotalRecordCount() const { return table_manager_->RecordCount(); }
void TZODAVECursor::SetTotalRecordCount(int32_t value) { table_manager_->SetRecordCount(value); }
void TZODAVECursor::IncRecordCount() { table_manager_->IncRecordCount(); }
void TZODAVECursor::DecRecordCount() { table_manager_->DecRecordCount(); }
void TZODAVECursor::SetIndexCount(uint8_t value) { table_manager_->SetIndexCount(value); }
bool TZODAVECursor::AutoPrimaryIndex() const { return table_manager_->AutoPrimaryIndex(); }

}  // namespace orvelle::db
