// A remote cursor's record writes, searches, ranges, locks and flushes. P is the client position (cursor_remote.h),
// S the state the reply carries.
//
//   code  request          parameters after the RemoteID                                  reply
//   270   APPENDRECORD     P, record, RefreshFilter 1, the BLOB buffer list                S
//   280   MODIFYRECORD     P, record, UnlockIt 1, RefreshFilter 1, the BLOB buffer list    S
//   290   DELETERECORD     P, record, RefreshFilter 1                                     S
//   300   CANCELRECORD     -                                                              -
//   310   FLUSHBUFFERS     the five flags, 1 each                                         -
//   320   FLUSHOSBUFFERS   -                                                              -
//   350   FIND             P, key (KeySize), SearchFieldCount 4, IsSoftSeek 1,
//                          PartialLength 2, WantRecord 1                                  found 1, S, [record]
//   360   LOCATE           P, NumberOfFields 2, Fields (128 x 2), record, IsCaseInsensitive 1,
//                          LastPartialLength 2, WantRecord 1                              found 1, S, [record]
//   370   SETRANGE         P, begin key, BeginFieldCount 4, end key, EndFieldCount 4      S
//   380   RESETRANGE       P                                                              S
//   390   LOCKTABLE        -                                                              S
//   400   UNLOCKTABLE      -                                                              -
//   410   UNLOCKRECORD     P, RecordToUnlock 4                                            -
//   420   LOCKSEMAPHORE    semaphore 4                                                    success 1
//   430   UNLOCKSEMAPHORE  semaphore 4                                                    success 1
//
// The server locks and unlocks records and the table; the client's table manager keeps the entries (so that
// RecordIsLocked and TableIsLocked answer here). The BLOB buffer list of a write holds the values of the record's
// open BLOB handles that were changed, each under the server's handle (its RemoteID), and the record sent names the
// server's handles too (cursor_remote_blobs.cpp); the server stores those values and frees the ones the engine
// opened, and so does the client once the write went through.
#include <algorithm>
#include <cstring>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/cursor_remote.h"
#include "db/engine/cursor/record_blob_changes.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/shared_blocks.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

namespace {

bool Pessimistic(TZODAVECursor& cursor) {
  const TZODAVESessionManager* session = cursor.DatabaseManager().SessionManager();
  return session == nullptr || session->LockProtocol() == 0;
}

}  // namespace

std::vector<TZODAVEBlobBuffer*> TZODAVECursor::PackChangedBlobs(TZODAVEFrameWriter& params) {
  std::vector<TZODAVEBlobBuffer*> changed = ChangedBlobBuffers();
  std::vector<TZODAVESentBlobBuffer> list;
  for (TZODAVEBlobBuffer* buffer : changed) {
    const std::span<const uint8_t> value = buffer->Buffer();
    // The server finds the value under its own handle.
    list.push_back({.handle = buffer->RemoteID(),
                    .engine_allocated = buffer->EngineAllocated(),
                    .contents = std::vector<uint8_t>(value.begin(), value.end())});
  }
  PackBlobBufferList(params, list);
  return changed;
}

void TZODAVECursor::RemoteWrite(uint16_t code, uint8_t* record_buffer, bool unlock_it, bool refresh_filter) {
  CheckNotReadOnly();
  // Only the record's own changed values travel with it (the server would refuse the others as well).
  if (code != REQUEST_DELETERECORD) CheckRecordNamesChangedBlobs(*this, ChangedBlobBuffers(), record_buffer);
  const int32_t edited = cur_record_number_;
  {
    TZODAVECursorRequest request(*this, code);
    request.PackPosition();
    // The record as the server knows it: its BLOB fields name the server's handles.
    const std::vector<uint8_t> image = RemoteRecordImage(record_buffer);
    request.Params().Pack(image.data(), record_size_);
    if (code == REQUEST_MODIFYRECORD) request.Params().PackValue<uint8_t>(unlock_it ? 1 : 0);
    request.Params().PackValue<uint8_t>(refresh_filter ? 1 : 0);
    std::vector<TZODAVEBlobBuffer*> sent;
    if (code != REQUEST_DELETERECORD) sent = PackChangedBlobs(request.Params());
    request.SendReceive();
    if (code != REQUEST_DELETERECORD) RemoteBlobsStored(sent);
    request.UnpackCursorInfo();
  }
  if (code == REQUEST_MODIFYRECORD && unlock_it && Pessimistic(*this)) DropRemoteRecordLock(edited);
}

void TZODAVECursor::DropRemoteRecordLock(int32_t record_number) {
  if (exclusive_ || marked_read_only_ || !table_manager_->CheckForRecordLock(record_number)) return;
  table_manager_->UnlockRecord(record_number);
}

void TZODAVECursor::RemoteCancelRecord() {
  {
    TZODAVECursorRequest request(*this, REQUEST_CANCELRECORD);
    request.SendReceive();
  }
  if (Pessimistic(*this)) DropRemoteRecordLock(cur_record_number_);
}

bool TZODAVECursor::RemoteFind(bool key_provided, const uint8_t* buffer, int32_t search_field_count,
                               bool is_soft_seek, uint16_t partial_length, uint8_t* new_record_buffer) {
  TZODAVEKeyBuffer key{};
  if (key_provided) {
    std::copy_n(buffer, key_size_, key.begin());
  } else {
    GetKeyValues(buffer, key.data());
  }
  TZODAVECursorRequest request(*this, REQUEST_FIND);
  request.PackPosition();
  request.Params().Pack(key.data(), key_size_);
  request.Params().PackValue<int32_t>(search_field_count);
  request.Params().PackValue<uint8_t>(is_soft_seek ? 1 : 0);
  request.Params().PackValue<uint16_t>(partial_length);
  request.Params().PackValue<uint8_t>(new_record_buffer != nullptr ? 1 : 0);
  request.SendReceive();
  const bool found = request.Reply().UnpackValue<uint8_t>() != 0;
  request.UnpackCursorInfo();
  if (new_record_buffer != nullptr) request.UnpackRecord(new_record_buffer);
  return found;
}

bool TZODAVECursor::RemoteLocate(uint16_t number_of_fields, const TZODAVEKeyFields& fields,
                                 const uint8_t* record_buffer, bool is_case_insensitive,
                                 uint16_t last_partial_length, uint8_t* new_record_buffer) {
  TZODAVECursorRequest request(*this, REQUEST_LOCATE);
  request.PackPosition();
  request.Params().PackValue<uint16_t>(number_of_fields);
  uint8_t field_bytes[kMaxKeyFields * 2];
  for (size_t i = 0; i < fields.size(); ++i) PutLittleEndian<uint16_t>(field_bytes + 2 * i, fields[i]);
  request.Params().Pack(field_bytes, sizeof field_bytes);
  request.Params().Pack(record_buffer, record_size_);
  request.Params().PackValue<uint8_t>(is_case_insensitive ? 1 : 0);
  request.Params().PackValue<uint16_t>(last_partial_length);
  request.Params().PackValue<uint8_t>(new_record_buffer != nullptr ? 1 : 0);
  request.SendReceive();
  const bool found = request.Reply().UnpackValue<uint8_t>() != 0;
  request.UnpackCursorInfo();
  // As locally, the caller's buffer gets a record only when one was found (the reply's record is then empty).
  if (new_record_buffer != nullptr && found) request.UnpackRecord(new_record_buffer);
  return found;
}

void TZODAVECursor::RemoteSetRange(bool keys_provided, const uint8_t* begin_buffer, int32_t begin_field_count,
                                   const uint8_t* end_buffer, int32_t end_field_count) {
  // Each bound as a key of the active index (zeros without a buffer); the server completes it.
  const auto key_of = [&](const uint8_t* buffer) {
    TZODAVEKeyBuffer key{};
    if (buffer == nullptr) return key;
    if (keys_provided) {
      std::copy_n(buffer, key_size_, key.begin());
    } else {
      GetKeyValues(buffer, key.data());
    }
    return key;
  };
  const TZODAVEKeyBuffer begin_key = key_of(begin_buffer);
  const TZODAVEKeyBuffer end_key = key_of(end_buffer);
  TZODAVECursorRequest request(*this, REQUEST_SETRANGE);
  request.PackPosition();
  request.Params().Pack(begin_key.data(), key_size_);
  request.Params().PackValue<int32_t>(begin_field_count);
  request.Params().Pack(end_key.data(), key_size_);
  request.Params().PackValue<int32_t>(end_field_count);
  request.SendReceive();
  request.UnpackCursorInfo();
  range_in_effect_ = true;
}

void TZODAVECursor::RemoteResetRange() {
  TZODAVECursorRequest request(*this, REQUEST_RESETRANGE);
  request.PackPosition();
  request.SendReceive();
  ClearRange();
  request.UnpackCursorInfo();
}

void TZODAVECursor::RemoteLockTable() {
  if (exclusive_ || marked_read_only_) return;
  {
    TZODAVECursorRequest request(*this, REQUEST_LOCKTABLE);
    request.SendReceive();
    request.UnpackCursorInfo();
  }
  table_manager_->LockTable();
}

void TZODAVECursor::RemoteUnlockTable() {
  if (exclusive_ || marked_read_only_) return;
  {
    TZODAVECursorRequest request(*this, REQUEST_UNLOCKTABLE);
    request.SendReceive();
  }
  table_manager_->UnlockTable();
}

void TZODAVECursor::RemoteUnlockRecord(int32_t record_to_unlock, bool no_remote_call) {
  if (exclusive_ || marked_read_only_) return;
  if (!no_remote_call) {
    TZODAVECursorRequest request(*this, REQUEST_UNLOCKRECORD);
    request.PackPosition();
    request.Params().PackValue<int32_t>(record_to_unlock);
    request.SendReceive();
  }
  table_manager_->UnlockRecord(record_to_unlock);
}

bool TZODAVECursor::RemoteSemaphore(uint16_t code, int32_t semaphore) {
  TZODAVECursorRequest request(*this, code);
  request.Params().PackValue<int32_t>(semaphore);
  request.SendReceive();
  return request.Reply().UnpackValue<uint8_t>() != 0;
}

void TZODAVECursor::RemoteFlushBuffers(bool force_flush, bool adjust_buffers, bool force_data_header,
                                       bool force_index_header, bool force_blob_header) {
  TZODAVECursorRequest request(*this, REQUEST_FLUSHBUFFERS);
  for (const bool flag : {force_flush, adjust_buffers, force_data_header, force_index_header, force_blob_header}) {
    request.Params().PackValue<uint8_t>(flag ? 1 : 0);
  }
  request.SendReceive();
}

void TZODAVECursor::RemoteFlushOSBuffers() {
  TZODAVECursorRequest request(*this, REQUEST_FLUSHOSBUFFERS);
  request.SendReceive();
}

}  // namespace orvelle::db
