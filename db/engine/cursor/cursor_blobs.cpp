// BLOB access: the open values of a cursor and their handles, reads, writes and truncations in memory, and the table
// header values that go with BLOB access. The chains of blocks behind the values are cursor_blob_chains.cpp.
//
// An open value is registered under the lowest free handle; the field it was opened from holds minus that handle
// until its last open is freed, when the field holds the value's first block number again.
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/read_frame.h"
#include "db/engine/cursor/record_slots.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

namespace {

// A BLOB field's slot: null indicator, reference and signature.
constexpr std::size_t kBlobSlotBytes = 9;

// The engine's BLOB limit: the largest value a write or a size change may make, 1 GiB. An open value lives in memory
// whole, so a stray offset (a stream sought to near 2^31) must raise 10029 before anything is allocated. The limit
// leaves room below the signed 32-bit sizes of the files and the wire (kMaxBlobBytes) for a value's compressed form
// and for the old copy a full-text field keeps beside it. Values stored by others up to kMaxBlobBytes are still read.
constexpr int32_t kBlobLimit = 1 << 30;

// Offsets and counts of the byte operations: a negative offset is 9998, a negative count or an end beyond `limit`
// 10029. Reads are bounded by the 32-bit range (kMaxBlobBytes), writes by the engine's BLOB limit.
uint16_t BlobRangeError(int32_t offset, int32_t count, int64_t limit) {
  if (offset < 0) return ZODAVE_INVALIDBLOBOFFSET;
  if (count < 0 || static_cast<int64_t>(offset) + count > limit) return ZODAVE_INVALIDBLOBLEN;
  return 0;
}

// Whether the full-text index lists the field among its key fields.
bool InTextIndex(const TZODAVEIndexDefinition& text_index, uint16_t field_num) {
  for (uint16_t key_field : text_index.KeyFields) {
    if (key_field == 0) break;
    if (key_field == field_num) return true;
  }
  return false;
}

}  // namespace

// ----- Fields and references -----

void TZODAVECursor::CheckLocalBlobs() const {
  if (IsRemote()) RaiseCursorError(ZODAVE_REMOTECONNECT);
}

TZODAVEFieldDefinition& TZODAVECursor::BlobFieldDefinition(uint16_t field_num, bool use_physical_fields) {
  TZODAVEFieldDefinition& definition =
      use_physical_fields ? GetPhysicalFieldDefinition(field_num) : GetFieldDefinition(field_num);
  if (definition.DataType != kDataTypeBlob) RaiseCursorError(ZODAVE_NOTABLOB, {.field_name = definition.FieldName});
  return definition;
}

std::vector<TZODAVEFieldDefinition*> TZODAVECursor::BlobFields(bool use_physical_fields) {
  std::vector<TZODAVEFieldDefinition*> fields;
  if (use_physical_fields) {
    for (uint16_t pos = 1; pos <= PhysicalFieldCount(); ++pos) {
      TZODAVEFieldDefinition& field = GetPhysicalFieldDefinitionByPos(pos);
      if (field.DataType == kDataTypeBlob) fields.push_back(&field);
    }
  } else {
    for (const std::unique_ptr<TZODAVEFieldDefinition>& field : field_definitions_) {
      if (field->DataType == kDataTypeBlob && !field->ExpressionField) fields.push_back(field.get());
    }
  }
  return fields;
}

TZODAVEFieldDefinition* TZODAVECursor::FieldOfBlobBuffer(const TZODAVEBlobBuffer& buffer, bool use_physical_fields) {
  for (TZODAVEFieldDefinition* field : BlobFields(use_physical_fields)) {
    if (field->FieldNum == buffer.FieldDefinition().FieldNum) return field;
  }
  return nullptr;
}

int32_t TZODAVECursor::BlobReference(const TZODAVEFieldDefinition& definition, const uint8_t* record_buffer) {
  return GetLittleEndian<int32_t>(record_buffer + definition.Offset + kBlobReferenceAt);
}

int32_t TZODAVECursor::BlobSignature(const TZODAVEFieldDefinition& definition, const uint8_t* record_buffer) {
  return GetLittleEndian<int32_t>(record_buffer + definition.Offset + kBlobSignatureAt);
}

void TZODAVECursor::PutBlobSignature(const TZODAVEFieldDefinition& definition, uint8_t* record_buffer,
                                     int32_t value) {
  PutLittleEndian<int32_t>(record_buffer + definition.Offset + kBlobSignatureAt, value);
}

void TZODAVECursor::PutBlobReference(const TZODAVEFieldDefinition& definition, uint8_t* record_buffer,
                                     int32_t reference, bool blob_empty) {
  // Through the field writer: a negative reference sets the null indicator from blob_empty, another leaves it.
  uint8_t bytes[sizeof(int32_t)];
  PutLittleEndian<int32_t>(bytes, reference);
  WriteFieldValue(definition, record_buffer, bytes, /*write_to_expressions=*/false, blob_empty);
}

// ----- Handles -----

TZODAVEBlobBuffer& TZODAVECursor::RegisterBlobBuffer(std::unique_ptr<TZODAVEBlobBuffer> buffer) {
  if (static_cast<int32_t>(blob_buffers_.size()) >= kMaxOpenBlobs) RaiseCursorError(ZODAVE_OPENBLOBLIMIT);
  buffer->RegisterIn(blob_handles_);
  blob_buffers_.push_back(std::move(buffer));
  return *blob_buffers_.back();
}

void TZODAVECursor::FreeBlobBuffer(TZODAVEBlobBuffer& buffer) {
  // The buffer takes its handle out as it goes.
  std::erase_if(blob_buffers_, [&](const std::unique_ptr<TZODAVEBlobBuffer>& owned) { return owned.get() == &buffer; });
}

TZODAVEBlobBuffer& TZODAVECursor::FindBlobBuffer(int32_t handle) const {
  TZODAVEHandleObject* object = blob_handles_.FindObject(handle);
  if (object == nullptr) RaiseCursorError(ZODAVE_INVALIDBLOBHANDLE);
  return static_cast<TZODAVEBlobBuffer&>(*object);
}

int32_t TZODAVECursor::CheckBlobHandle(uint16_t field_num, const uint8_t* record_buffer, bool use_physical_fields) {
  const int32_t reference = BlobReference(BlobFieldDefinition(field_num, use_physical_fields), record_buffer);
  if (reference >= 0 || reference == std::numeric_limits<int32_t>::min()) {
    RaiseCursorError(ZODAVE_INVALIDBLOBHANDLE);
  }
  return -reference;
}

TZODAVEBlobBuffer& TZODAVECursor::CheckedBlobBuffer(uint16_t field_num, const uint8_t* record_buffer,
                                                   bool use_physical_fields) {
  return FindBlobBuffer(CheckBlobHandle(field_num, record_buffer, use_physical_fields));
}

bool TZODAVECursor::ValidBlobHandle(uint16_t field_num, const uint8_t* record_buffer, bool use_physical_fields) {
  const int32_t reference = BlobReference(BlobFieldDefinition(field_num, use_physical_fields), record_buffer);
  return reference < 0 && reference != std::numeric_limits<int32_t>::min() && blob_handles_.ObjectExists(-reference);
}

void TZODAVECursor::ForEachBlobBuffer(const std::function<void(const TZODAVEBlobBuffer&)>& visit) const {
  int32_t handle = 0;
  TZODAVEHandleObject* object = nullptr;
  while (blob_handles_.NextObject(handle, object)) visit(static_cast<const TZODAVEBlobBuffer&>(*object));
}

std::vector<TZODAVECursor::BlobWriteImage> TZODAVECursor::TakeBlobWriteImage() const {
  // A cursor with no BLOB value open (every write of a table without BLOB fields) has nothing to remember.
  if (blob_buffers_.empty()) return {};
  std::vector<BlobWriteImage> image;
  image.reserve(blob_buffers_.size());
  for (const std::unique_ptr<TZODAVEBlobBuffer>& buffer : blob_buffers_) {
    const bool has_old_buffer = buffer->KeepsOldBuffer() && buffer->IsDirty();
    image.push_back({buffer.get(), buffer->Handle(), buffer->BlockNumber(), buffer->RecordNumber(),
                     buffer->Signature(), buffer->IsDirty(), has_old_buffer,
                     has_old_buffer ? std::vector<uint8_t>(buffer->OldBuffer().begin(), buffer->OldBuffer().end())
                                    : std::vector<uint8_t>{}});
  }
  return image;
}

void TZODAVECursor::RestoreBlobWriteImage(std::vector<BlobWriteImage>& image) noexcept {
  for (BlobWriteImage& was : image) {
    // Only a value still registered under its handle is the one the image speaks of.
    if (blob_handles_.FindObject(was.handle) != was.buffer) continue;
    auto& buffer = static_cast<TZODAVEBlobBuffer&>(*blob_handles_.FindObject(was.handle));
    buffer.SetBlockNumber(was.block_number);
    buffer.SetRecordNumber(was.record_number);
    buffer.SetSignature(was.signature);
    buffer.SetIsDirty(was.is_dirty);
    if (was.has_old_buffer) buffer.RestoreOldBuffer(std::move(was.old_buffer));
  }
}

bool TZODAVECursor::BlobBelongsToRecord(const TZODAVEBlobBuffer& buffer, const uint8_t* record_buffer) {
  return buffer.OpenMode() != kBlobOpenPrivateCopy &&
         (buffer.IsDirty() || buffer.RecordNumber() == GetRecordNo(record_buffer));
}

// ----- Open and free -----

int32_t TZODAVECursor::OpenBlob(uint16_t field_num, uint8_t* record_buffer, uint8_t mode, bool use_physical_fields,
                                bool system_blob, bool no_remote_call) {
  if (IsRemote()) {
    return RemoteOpenBlob(field_num, record_buffer, mode, use_physical_fields, system_blob, no_remote_call);
  }
  TZODAVEFieldDefinition& definition = BlobFieldDefinition(field_num, use_physical_fields);
  TZODAVEReadFrame frame(*this);
  const int32_t size = OpenBlobValue(definition, record_buffer, mode, system_blob);
  frame.End();
  return size;
}

int32_t TZODAVECursor::OpenBlobValue(const TZODAVEFieldDefinition& definition, uint8_t* record_buffer, uint8_t mode,
                                     bool system_blob) {
  const int32_t reference = BlobReference(definition, record_buffer);
  if (reference < 0) {
    TZODAVEHandleObject* object =
        reference == std::numeric_limits<int32_t>::min() ? nullptr : blob_handles_.FindObject(-reference);
    if (object == nullptr) RaiseCursorError(ZODAVE_INVALIDBLOBOFFSET, {.field_name = definition.FieldName});
    // Another open of the same value: the engine's read-write open passes to a user who opens it read-write.
    auto& open = static_cast<TZODAVEBlobBuffer&>(*object);
    if (mode == kBlobOpenReadWrite && open.EngineAllocated() && !system_blob) {
      open.SetEngineAllocated(false);
    } else {
      open.IncUseCount();
    }
    return open.Size();
  }
  TZODAVEBlobBuffer& buffer = RegisterBlobBuffer(std::make_unique<TZODAVEBlobBuffer>(*this, definition));
  try {
    buffer.SetBlockNumber(reference);
    buffer.SetRecordNumber(GetRecordNo(record_buffer));
    buffer.SetOpenMode(mode);
    buffer.SetEngineAllocated(system_blob);
    buffer.SetSignature(BlobSignature(definition, record_buffer));
    LoadBlobValue(buffer, record_buffer, record_buffer);
    buffer.IncUseCount();
    if (InTextIndex(GetIndexDefinition(kTextIndexPos), definition.FieldNum)) buffer.SaveBuffer();
    PutBlobReference(definition, record_buffer, -buffer.Handle(), /*blob_empty=*/buffer.Size() == 0);
  } catch (...) {
    FreeBlobBuffer(buffer);
    throw;
  }
  return buffer.Size();
}

void TZODAVECursor::FreeBlob(uint16_t field_num, uint8_t* record_buffer, bool use_physical_fields,
                             bool /*system_blob*/) {
  if (IsRemote()) return RemoteFreeBlob(field_num, record_buffer, use_physical_fields);
  FreeBlobValue(BlobFieldDefinition(field_num, use_physical_fields), record_buffer);
}

void TZODAVECursor::FreeBlobValue(const TZODAVEFieldDefinition& definition, uint8_t* record_buffer) {
  const int32_t reference = BlobReference(definition, record_buffer);
  if (reference >= 0 || reference == std::numeric_limits<int32_t>::min()) {
    RaiseCursorError(ZODAVE_INVALIDBLOBHANDLE);
  }
  TZODAVEBlobBuffer& buffer = FindBlobBuffer(-reference);
  const bool was_empty = record_buffer[definition.Offset] != kSlotHasValue;
  buffer.DecUseCount();
  if (buffer.UseCount() > 0) return;
  const int32_t block_number = buffer.BlockNumber();
  FreeBlobBuffer(buffer);
  PutBlobReference(definition, record_buffer, block_number, was_empty);
}

void TZODAVECursor::CancelAllBlobs(uint8_t* record_buffer) {
  if (IsRemote()) return RemoteCancelAllBlobs(record_buffer);
  for (TZODAVEFieldDefinition* field : BlobFields(/*use_physical_fields=*/false)) {
    // An open value counts whatever the field's null flag says: one truncated to nothing reads as absent but is
    // still open and dirty, and left open it would be written by the cursor's next record write into chains that
    // are not its own (the BLOB file then reports 8963).
    const int32_t reference = BlobReference(*field, record_buffer);
    if (reference >= 0 || reference == std::numeric_limits<int32_t>::min()) continue;
    TZODAVEHandleObject* object = blob_handles_.FindObject(-reference);
    if (object == nullptr) continue;
    const auto& buffer = static_cast<const TZODAVEBlobBuffer&>(*object);
    // Values holding a user's unsaved changes stay open.
    if (!buffer.IsDirty() || buffer.EngineAllocated()) FreeBlobValue(*field, record_buffer);
  }
}

void TZODAVECursor::FreeAllBlobs(bool force_free, bool no_remote_call) {
  if (IsRemote() && !no_remote_call) RemoteFreeAllBlobs(force_free);
  std::erase_if(blob_buffers_, [&](const std::unique_ptr<TZODAVEBlobBuffer>& buffer) {
    return force_free || buffer->EngineAllocated();
  });
}

void TZODAVECursor::CreateBlobCopies(uint8_t* record_buffer, bool use_physical_fields) {
  CheckLocalBlobs();
  TZODAVEReadFrame frame(*this);
  for (TZODAVEFieldDefinition* field : BlobFields(use_physical_fields)) {
    OpenBlobValue(*field, record_buffer, kBlobOpenPrivateCopy, /*system_blob=*/false);
  }
  frame.End();
}

void TZODAVECursor::ReleaseRecordBlobs(uint8_t* record_buffer, bool use_physical_fields) {
  for (TZODAVEFieldDefinition* field : BlobFields(use_physical_fields)) {
    const int32_t reference = BlobReference(*field, record_buffer);
    if (reference >= 0 || reference == std::numeric_limits<int32_t>::min()) continue;
    TZODAVEHandleObject* object = blob_handles_.FindObject(-reference);
    if (object == nullptr) continue;
    auto& buffer = static_cast<TZODAVEBlobBuffer&>(*object);
    buffer.DecUseCount();
    int32_t back = reference;
    if (buffer.UseCount() == 0) {
      back = buffer.BlockNumber();
      FreeBlobBuffer(buffer);
    }
    PutBlobReference(*field, record_buffer, back, /*blob_empty=*/false);
  }
}

void TZODAVECursor::CopyBlobValue(const TZODAVEFieldDefinition& definition, const uint8_t* source_record_buffer,
                                  uint8_t* dest_record_buffer) {
  CheckLocalBlobs();
  // Opened on a copy of the source (its record number and RecordID tell a moved chain), then the field's slot with
  // the copy's handle goes over.
  std::vector<uint8_t> source(source_record_buffer, source_record_buffer + record_size_);
  TZODAVEReadFrame frame(*this);
  OpenBlobValue(definition, source.data(), kBlobOpenPrivateCopy, /*system_blob=*/false);
  frame.End();
  std::memcpy(dest_record_buffer + definition.Offset, source.data() + definition.Offset, kBlobSlotBytes);
}

// ----- Bytes of an open value -----

int32_t TZODAVECursor::GetBlob(uint16_t field_num, const uint8_t* record_buffer, int32_t offset, uint8_t* buffer,
                               int32_t read_bytes, bool use_physical_fields) {
  if (const uint16_t error = BlobRangeError(offset, read_bytes, kMaxBlobBytes); error != 0) RaiseCursorError(error);
  const TZODAVEBlobBuffer& value = CheckedBlobBuffer(field_num, record_buffer, use_physical_fields);
  if (offset >= value.Size()) return 0;
  const int32_t actual = std::min(read_bytes, value.Size() - offset);
  if (actual > 0) std::memcpy(buffer, value.Buffer().data() + offset, static_cast<std::size_t>(actual));
  return actual;
}

void TZODAVECursor::PutBlob(uint16_t field_num, uint8_t* record_buffer, int32_t offset, const uint8_t* buffer,
                            int32_t write_bytes, bool use_physical_fields) {
  if (const uint16_t error = BlobRangeError(offset, write_bytes, kBlobLimit); error != 0) RaiseCursorError(error);
  TZODAVEBlobBuffer& value = CheckedBlobBuffer(field_num, record_buffer, use_physical_fields);
  if (!value.Writable()) return;
  value.SetIsDirty(true);
  if (value.Size() < offset + write_bytes) value.SetSize(offset + write_bytes);
  if (write_bytes > 0) std::memcpy(value.Data() + offset, buffer, static_cast<std::size_t>(write_bytes));
  PutBlobReference(BlobFieldDefinition(field_num, use_physical_fields), record_buffer, -value.Handle(),
                   /*blob_empty=*/value.Size() == 0);
}

void TZODAVECursor::TruncateBlob(uint16_t field_num, uint8_t* record_buffer, int32_t new_bytes,
                                 bool use_physical_fields) {
  if (new_bytes < 0 || new_bytes > kBlobLimit) RaiseCursorError(ZODAVE_INVALIDBLOBLEN);
  TZODAVEBlobBuffer& value = CheckedBlobBuffer(field_num, record_buffer, use_physical_fields);
  if (!value.Writable()) return;
  value.SetIsDirty(true);
  value.SetSize(new_bytes);
  PutBlobReference(BlobFieldDefinition(field_num, use_physical_fields), record_buffer, -value.Handle(),
                   /*blob_empty=*/value.Size() == 0);
}

int32_t TZODAVECursor::GetBlobSize(uint16_t field_num, const uint8_t* record_buffer, bool use_physical_fields) {
  return CheckedBlobBuffer(field_num, record_buffer, use_physical_fields).Size();
}

// ----- The evaluator's view of a BLOB field -----

std::vector<uint8_t> TZODAVECursor::ReadBlobValue(const TZODAVEFieldDefinition& definition,
                                                  const uint8_t* record_buffer) {
  const int32_t reference = BlobReference(definition, record_buffer);
  if (reference < 0) {
    if (reference == std::numeric_limits<int32_t>::min()) RaiseCursorError(ZODAVE_INVALIDBLOBHANDLE);
    const std::span<const uint8_t> bytes = FindBlobBuffer(-reference).Buffer();
    return {bytes.begin(), bytes.end()};
  }
  // A stored value is read into a buffer that never gets a handle; the record buffer stays as it is.
  TZODAVEBlobBuffer value(*this, definition);
  value.SetBlockNumber(reference);
  value.SetRecordNumber(GetRecordNo(record_buffer));
  value.SetSignature(BlobSignature(definition, record_buffer));
  LoadBlobValue(value, record_buffer, nullptr);
  const std::span<const uint8_t> bytes = value.Buffer();
  return {bytes.begin(), bytes.end()};
}

// ----- Table header values -----

TZODAVEDataHeader TZODAVECursor::ClosedDataHeader() const {
  TZODAVEDataHeader header;
  std::string password;
  GetDataHeader(header, password);
  return header;
}

int32_t TZODAVECursor::PhysicalRecordsUsed() const { return table_manager_->PhysicalRecordsUsed(); }
int32_t TZODAVECursor::PhysicalPagesUsed() const { return table_manager_->PhysicalPagesUsed(); }
int32_t TZODAVECursor::PhysicalBlocksUsed() const { return table_manager_->PhysicalBlocksUsed(); }

std::string TZODAVECursor::Description() const {
  if (is_open_) return table_manager_->Description();
  return ClosedDataHeader().Description;
}

double TZODAVECursor::LastUpdated() const {
  if (is_open_) return table_manager_->LastUpdated();
  // Stored less the bias, as the open table's value is not.
  return ClosedDataHeader().LastUpdated + kLastUpdatedBias;
}

bool TZODAVECursor::Encrypted() const {
  if (is_open_) return table_manager_->Encrypted();
  return ClosedDataHeader().Encrypted;
}

std::string TZODAVECursor::Password() const {
  if (is_open_) return table_manager_->Password();
  TZODAVEDataHeader header;
  std::string password;
  GetDataHeader(header, password);
  return password;
}

}  // namespace orvelle::db
