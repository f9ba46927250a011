// The record header inside a cursor's record buffers, and the table-wide values an open cursor reads and writes
// through its table manager.
//
// Record header (every record buffer starts with it; little-endian):
//   offset  width  contents
//   0       1      status: 0 active, 1 deleted, 3 added or changed in a cached-updates cursor
//   1       4      the record's own number (or, while deleted, the next slot of the free chain)
//   5       4      RecordID
//   9       16     RecordHash (MD5 digest of the field contents)
#include "db/engine/cursor/cursor.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

namespace {

constexpr int32_t kStatusOffset = 0;
constexpr int32_t kNumberOffset = 1;
constexpr int32_t kIDOffset = 5;
constexpr int32_t kHashOffset = 9;
// The block and page headers in front of a BLOB block's and an index page's payload.
constexpr int32_t kBlobBlockHeaderSize = 18;
constexpr int32_t kIndexPageHeaderSize = 13;

}  // namespace

// ----- Record header -----

uint8_t TZODAVECursor::GetRecordStatus(const uint8_t* record_buffer) { return record_buffer[kStatusOffset]; }
void TZODAVECursor::PutRecordStatus(uint8_t* record_buffer, uint8_t value) { record_buffer[kStatusOffset] = value; }
int32_t TZODAVECursor::GetRecordNo(const uint8_t* record_buffer) {
  return GetLittleEndian<int32_t>(record_buffer + kNumberOffset);
}
void TZODAVECursor::PutRecordNo(uint8_t* record_buffer, int32_t value) {
  PutLittleEndian<int32_t>(record_buffer + kNumberOffset, value);
}
int32_t TZODAVECursor::GetRecordID(const uint8_t* record_buffer) {
  return GetLittleEndian<int32_t>(record_buffer + kIDOffset);
}
void TZODAVECursor::PutRecordID(uint8_t* record_buffer, int32_t value) {
  PutLittleEndian<int32_t>(record_buffer + kIDOffset, value);
}
TMD5Digest TZODAVECursor::GetRecordHash(const uint8_t* record_buffer) {
  const uint8_t* hash = record_buffer + kHashOffset;
  return {GetLittleEndian<int32_t>(hash), GetLittleEndian<int32_t>(hash + 4), GetLittleEndian<int32_t>(hash + 8),
          GetLittleEndian<int32_t>(hash + 12)};
}
void TZODAVECursor::PutRecordHash(uint8_t* record_buffer, const TMD5Digest& value) {
  uint8_t* hash = record_buffer + kHashOffset;
  PutLittleEndian<int32_t>(hash, value.A);
  PutLittleEndian<int32_t>(hash + 4, value.B);
  PutLittleEndian<int32_t>(hash + 8, value.C);
  PutLittleEndian<int32_t>(hash + 12, value.D);
}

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
uint8_t TZODAVECursor::IndexCount() const { return table_manager_->IndexCount(); }
void TZODAVECursor::SetIndexCount(uint8_t value) { table_manager_->SetIndexCount(value); }
bool TZODAVECursor::AutoPrimaryIndex() const { return table_manager_->AutoPrimaryIndex(); }
bool TZODAVECursor::InTransaction() const { return table_manager_->InTransaction(); }

}  // namespace orvelle::db
