// A remote cursor's BLOB values. Opening a value asks the server, which opens the same value on its cursor and sends
// it whole; the client keeps it in a buffer of its own, as a local cursor does, so reads, writes, truncations and
// sizes never leave the client. The changed values travel with the record write that stores them
// (cursor_remote_records.cpp), and the last free of a value frees the server's too.
//
//   code  request         parameters after the RemoteID                 reply
//   640   OPENBLOB        FieldNum 2, record, Mode 1, UsePhysicalFields 1  record (the field: minus the server's
//                                                                          handle), NewSize 4, the value (NewSize
//                                                                          bytes)
//   650   FREEBLOB        FieldNum 2, record, UsePhysicalFields 1          -
//   660   FREEALLBLOBS    ForceFree 1                                      -
//   240   CLONECURRECORD  P                                                result 2, S, record, then per BLOB field
//                                                                          of the clone with a value, in field
//                                                                          order: Size 4, the bytes
//
// Two handle spaces meet here: a record of the client holds minus the client's handle of an open value, the buffer
// keeps the server's handle (RemoteID), and every record sent to the server holds the server's handles instead
// (RemoteRecordImage). The server opens with SystemBlob false (its request has no such item); the client keeps its
// own flag, which travels with the value when the value is written.
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/cursor_remote.h"
#include "db/engine/cursor/record_slots.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/request_codes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

namespace {

bool IsHandle(int32_t reference) { return reference < 0 && reference != std::numeric_limits<int32_t>::min(); }

}  // namespace

std::vector<uint8_t> TZODAVECursor::RemoteRecordImage(const uint8_t* record_buffer) {
  std::vector<uint8_t> image(record_buffer, record_buffer + record_size_);
  for (TZODAVEFieldDefinition* field : BlobFields(/*use_physical_fields=*/true)) {
    const int32_t reference = BlobReference(*field, image.data());
    if (!IsHandle(reference)) continue;
    TZODAVEHandleObject* object = blob_handles_.FindObject(-reference);
    if (object == nullptr) continue;
    const int32_t remote_id = static_cast<TZODAVEBlobBuffer&>(*object).RemoteID();
    PutLittleEndian<int32_t>(image.data() + field->Offset + kBlobReferenceAt, -remote_id);
  }
  return image;
}

std::vector<uint8_t> TZODAVECursor::ReadRemoteBlobValue(TZODAVEFrameReader& reply) {
  const int32_t size = reply.UnpackValue<int32_t>();
  // Bounded by the reply: nothing is allocated for a size the reply cannot hold.
  if (size < 0 || size > reply.Remaining()) RaiseCursorError(ZODAVE_UNCOMPRESS);
  std::vector<uint8_t> value(static_cast<size_t>(size));
  if (reply.Unpack(value.data(), value.size()) != size) RaiseCursorError(ZODAVE_UNCOMPRESS);
  return value;
}

int32_t TZODAVECursor::RegisterRemoteBlob(const TZODAVEFieldDefinition& definition, uint8_t* record_buffer,
                                          uint8_t mode, bool system_blob, int32_t block_number, int32_t remote_id,
                                          std::vector<uint8_t> value) {
  TZODAVEBlobBuffer& buffer = RegisterBlobBuffer(std::make_unique<TZODAVEBlobBuffer>(*this, definition));
  try {
    buffer.SetBlockNumber(block_number);
    buffer.SetRecordNumber(GetRecordNo(record_buffer));
    buffer.SetOpenMode(mode);
    buffer.SetEngineAllocated(system_blob);
    buffer.SetSignature(BlobSignature(definition, record_buffer));
    buffer.SetRemoteID(remote_id);
    buffer.Assign(std::move(value));
    buffer.IncUseCount();
    PutBlobReference(definition, record_buffer, -buffer.Handle(), /*blob_empty=*/buffer.Size() == 0);
  } catch (...) {
    FreeBlobBuffer(buffer);
    throw;
  }
  return buffer.Size();
}

int32_t TZODAVECursor::RemoteOpenBlob(uint16_t field_num, uint8_t* record_buffer, uint8_t mode,
                                      bool use_physical_fields, bool system_blob, bool no_remote_call) {
  TZODAVEFieldDefinition& definition = BlobFieldDefinition(field_num, use_physical_fields);
  const int32_t reference = BlobReference(definition, record_buffer);
  // Another open of a value open here, or a handle no longer open (9998): as a local cursor.
  if (reference < 0) return OpenBlobValue(definition, record_buffer, mode, system_blob);
  // Without the server there is nothing to read the value from.
  if (no_remote_call) RaiseCursorError(ZODAVE_REMOTECONNECT);
  int32_t remote_id = 0;
  std::vector<uint8_t> value;
  {
    const std::vector<uint8_t> image = RemoteRecordImage(record_buffer);
    TZODAVECursorRequest request(*this, REQUEST_OPENBLOB);
    request.Params().PackValue<uint16_t>(field_num);
    request.Params().Pack(image.data(), record_size_);
    request.Params().PackValue<uint8_t>(mode);
    request.Params().PackValue<uint8_t>(use_physical_fields ? 1 : 0);
    request.SendReceive();
    std::vector<uint8_t> opened(static_cast<size_t>(record_size_));
    request.UnpackRecord(opened.data());
    // Only the field's new reference matters: the rest of the record is the client's own.
    const int32_t server_reference = BlobReference(definition, opened.data());
    if (!IsHandle(server_reference)) RaiseCursorError(ZODAVE_UNCOMPRESS);
    remote_id = -server_reference;
    value = ReadRemoteBlobValue(request.Reply());
  }
  try {
    return RegisterRemoteBlob(definition, record_buffer, mode, system_blob, reference, remote_id, std::move(value));
  } catch (...) {
    // The server's open is undone: no value stays open on either end.
    DropServerBlob(field_num, record_buffer, use_physical_fields, remote_id);
    throw;
  }
}

void TZODAVECursor::DropServerBlob(uint16_t field_num, const uint8_t* record_buffer, bool use_physical_fields,
                                   int32_t remote_id) noexcept {
  try {
    std::vector<uint8_t> image = RemoteRecordImage(record_buffer);
    const TZODAVEFieldDefinition& definition = BlobFieldDefinition(field_num, use_physical_fields);
    PutLittleEndian<int32_t>(image.data() + definition.Offset + kBlobReferenceAt, -remote_id);
    TZODAVECursorRequest request(*this, REQUEST_FREEBLOB);
    request.Params().PackValue<uint16_t>(field_num);
    request.Params().Pack(image.data(), record_size_);
    request.Params().PackValue<uint8_t>(use_physical_fields ? 1 : 0);
    request.SendReceive();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the failure that made the undo is the one reported.
  }
}

void TZODAVECursor::RemoteFreeBlob(uint16_t field_num, uint8_t* record_buffer, bool use_physical_fields) {
  const TZODAVEFieldDefinition& definition = BlobFieldDefinition(field_num, use_physical_fields);
  TZODAVEBlobBuffer& buffer = FindBlobBuffer(CheckBlobHandle(field_num, record_buffer, use_physical_fields));
  const bool was_empty = record_buffer[definition.Offset] != kSlotHasValue;
  buffer.DecUseCount();
  if (buffer.UseCount() > 0) return;
  // The record as the server knows it: the field names the server's handle.
  const std::vector<uint8_t> image = RemoteRecordImage(record_buffer);
  const int32_t block_number = buffer.BlockNumber();
  // The client's value goes whatever the server answers.
  FreeBlobBuffer(buffer);
  PutBlobReference(definition, record_buffer, block_number, was_empty);
  TZODAVECursorRequest request(*this, REQUEST_FREEBLOB);
  request.Params().PackValue<uint16_t>(field_num);
  request.Params().Pack(image.data(), record_size_);
  request.Params().PackValue<uint8_t>(use_physical_fields ? 1 : 0);
  request.SendReceive();
}

void TZODAVECursor::RemoteFreeAllBlobs(bool force_free) {
  TZODAVECursorRequest request(*this, REQUEST_FREEALLBLOBS);
  request.Params().PackValue<uint8_t>(force_free ? 1 : 0);
  request.SendReceive();
}

void TZODAVECursor::RemoteCancelAllBlobs(uint8_t* record_buffer) {
  for (uint16_t pos = 1; pos <= field_count_; ++pos) {
    const TZODAVEFieldDefinition& field = GetFieldDefinition(pos);
    if (field.DataType != kDataTypeBlob || field.ExpressionField) continue;
    // An open value counts whatever the field's null flag says (one truncated to nothing reads as absent), as on a
    // local cursor.
    const int32_t reference = BlobReference(field, record_buffer);
    if (!IsHandle(reference)) continue;
    TZODAVEHandleObject* object = blob_handles_.FindObject(-reference);
    if (object == nullptr) continue;
    const auto& buffer = static_cast<const TZODAVEBlobBuffer&>(*object);
    // Values holding a user's unsaved changes stay open.
    if (!buffer.IsDirty() || buffer.EngineAllocated()) {
      RemoteFreeBlob(pos, record_buffer, /*use_physical_fields=*/false);
    }
  }
}

void TZODAVECursor::RemoteBlobsStored(const std::vector<TZODAVEBlobBuffer*>& sent) {
  // The server stored them: they are clean here too, and the values the engine opened went on the server with its
  // write, so they go here.
  for (TZODAVEBlobBuffer* buffer : sent) buffer->SetIsDirty(false);
  std::erase_if(blob_buffers_, [](const std::unique_ptr<TZODAVEBlobBuffer>& buffer) {
    return buffer->EngineAllocated();
  });
}

uint16_t TZODAVECursor::RemoteCloneCurrentRecord(uint8_t* record_buffer) {
  std::vector<uint8_t> clone(static_cast<size_t>(record_size_), 0);
  uint16_t result = 0;
  // The clone's values: its fields with a value, in field order, each with the server's handle and the bytes.
  struct ClonedValue {
    uint16_t pos;
    int32_t remote_id;
    std::vector<uint8_t> bytes;
  };
  std::vector<ClonedValue> values;
  {
    TZODAVECursorRequest request(*this, REQUEST_CLONECURRECORD);
    request.PackPosition();
    request.SendReceive();
    result = request.Reply().UnpackValue<uint16_t>();
    request.UnpackCursorInfo();
    request.UnpackRecord(clone.data());
    if (result == 0) {
      for (uint16_t pos = 1; pos <= field_count_; ++pos) {
        const TZODAVEFieldDefinition& field = GetFieldDefinition(pos);
        if (field.DataType != kDataTypeBlob || field.ExpressionField || clone[field.Offset] != kSlotHasValue) continue;
        const int32_t reference = BlobReference(field, clone.data());
        if (!IsHandle(reference)) RaiseCursorError(ZODAVE_UNCOMPRESS);
        values.push_back({pos, -reference, ReadRemoteBlobValue(request.Reply())});
      }
    }
  }
  // Each value is a private copy, as a local clone holds it; it has no chain of its own.
  size_t registered = 0;
  try {
    for (; registered < values.size(); ++registered) {
      ClonedValue& value = values[registered];
      RegisterRemoteBlob(GetFieldDefinition(value.pos), clone.data(), kBlobOpenPrivateCopy, /*system_blob=*/false,
                         /*block_number=*/0, value.remote_id, std::move(value.bytes));
    }
  } catch (...) {
    // No copy stays open on either end.
    for (size_t i = 0; i < values.size(); ++i) {
      if (i < registered) {
        try {
          RemoteFreeBlob(values[i].pos, clone.data(), /*use_physical_fields=*/false);
        } catch (...) {  // NOLINT(bugprone-empty-catch): the failure that made the undo is the one reported.
        }
      } else {
        DropServerBlob(values[i].pos, clone.data(), /*use_physical_fields=*/false, values[i].remote_id);
      }
    }
    throw;
  }
  // As a local clone: no current record leaves the caller's buffer as it was.
  if (result != 0) return result;
  if (record_buffer == nullptr) {
    // Nobody holds the copies: they go on both ends.
    for (const ClonedValue& value : values) RemoteFreeBlob(value.pos, clone.data(), /*use_physical_fields=*/false);
    return result;
  }
  std::memcpy(record_buffer, clone.data(), clone.size());
  return result;
}

}  // namespace orvelle::db
