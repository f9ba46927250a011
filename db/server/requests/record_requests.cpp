// The record, search, range and lock requests. Every request starts with the cursor's handle; P is the client
// position, S the cursor state (PackCursorInfo), L the BLOB buffer list (shared_blocks.h).
//
//   code  request          parameters after the handle                                  reply
//   240   CLONECURRECORD   P                                                            result 2, S, record,
//                                                                                       the clone's BLOB values
//                                                                                       (clone_request.h)
//   270   APPENDRECORD     P, record, RefreshFilter 1, L                                S
//   280   MODIFYRECORD     P, record, UnlockIt 1, RefreshFilter 1, L                    S
//   290   DELETERECORD     P, record, RefreshFilter 1                                   S
//   300   CANCELRECORD     -                                                            -
//   310   FLUSHBUFFERS     ForceFlush, AdjustBuffers, ForceDataHeader, ForceIndexHeader,
//                          ForceBlobHeader (1 each)                                     -
//   320   FLUSHOSBUFFERS   -                                                            -
//   350   FIND             P, key, SearchFieldCount 4, IsSoftSeek 1, PartialLength 2,
//                          WantRecord 1                                                 found 1, S, [record]
//   360   LOCATE           P, NumberOfFields 2, Fields (128 x 2), record, IsCaseInsensitive 1,
//                          LastPartialLength 2, WantRecord 1                            found 1, S, [record]
//   370   SETRANGE         P, begin key, BeginFieldCount 4, end key, EndFieldCount 4    S
//   380   RESETRANGE       P                                                            S
//   390   LOCKTABLE        -                                                            S
//   400   UNLOCKTABLE      -                                                            -
//   410   UNLOCKRECORD     P, RecordToUnlock 4                                          -
//   420   LOCKSEMAPHORE    semaphore 4                                                  success 1
//   430   UNLOCKSEMAPHORE  semaphore 4                                                  success 1
//
// L before a write: each listed handle must name an open BLOB value of the cursor (10030 otherwise, before the
// record is written); the value takes EngineAllocated, the contents (exactly the listed size), and its field in the
// record refers to it (minus the handle); it is marked changed.
#include "db/server/requests/record_requests.h"

#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/shared_blocks.h"
#include "db/lib/base/little_endian.h"
#include "db/server/requests/clone_request.h"
#include "db/server/requests/cursor_blocks.h"
#include "db/server/requests/request_items.h"
#include "db/server/sessions/server_session.h"

namespace orvelle::db {

namespace {

bool Flag(TZODAVEFrameReader& in) { return in.UnpackValue<uint8_t>() != 0; }

// The BLOB buffer list: every handle checked before anything changes, then each value replaced.
void UnpackBlobBuffers(const TZODAVERecordRequestIO& io, TZODAVECursor& cursor, std::vector<uint8_t>& record) {
  std::vector<TZODAVESentBlobBuffer> sent = UnpackBlobBufferList(io.in, io.engine);
  std::vector<TZODAVEBlobBuffer*> buffers;
  buffers.reserve(sent.size());
  for (const TZODAVESentBlobBuffer& item : sent) buffers.push_back(&cursor.FindBlobBuffer(item.handle));
  for (size_t i = 0; i < sent.size(); ++i) {
    TZODAVEBlobBuffer& buffer = *buffers[i];
    const bool empty = sent[i].contents.empty();
    buffer.SetEngineAllocated(sent[i].engine_allocated);
    buffer.Assign(std::move(sent[i].contents));
    uint8_t reference[4];
    PutLittleEndian<int32_t>(reference, -sent[i].handle);
    cursor.PutField(buffer.FieldDefinition().FieldNum, record.data(), reference, /*write_to_expressions=*/true,
                    /*blob_empty=*/empty);
    buffer.SetIsDirty(true);
  }
}

void PackFoundAndState(const TZODAVERecordRequestIO& io, TZODAVECursor& cursor, bool found,
                       const std::vector<uint8_t>* record) {
  io.out.PackValue<uint8_t>(found ? 1 : 0);
  PackCursorInfo(io.out, cursor);
  if (record != nullptr) io.out.Pack(record->data(), static_cast<int32_t>(record->size()));
}

}  // namespace

bool IsRecordRequest(uint16_t request_code) {
  switch (request_code) {
    case REQUEST_CLONECURRECORD:
    case REQUEST_APPENDRECORD:
    case REQUEST_MODIFYRECORD:
    case REQUEST_DELETERECORD:
    case REQUEST_CANCELRECORD:
    case REQUEST_FLUSHBUFFERS:
    case REQUEST_FLUSHOSBUFFERS:
    case REQUEST_FIND:
    case REQUEST_LOCATE:
    case REQUEST_SETRANGE:
    case REQUEST_RESETRANGE:
    case REQUEST_LOCKTABLE:
    case REQUEST_UNLOCKTABLE:
    case REQUEST_UNLOCKRECORD:
    case REQUEST_LOCKSEMAPHORE:
    case REQUEST_UNLOCKSEMAPHORE:
      return true;
    default:
      return false;
  }
}

void ServeRecordRequest(uint16_t request_code, TZODAVECursor& cursor, const TZODAVERecordRequestIO& io) {
  TZODAVEFrameReader& in = io.in;
  TZODAVEDatabaseManager& database = cursor.DatabaseManager();
  switch (request_code) {
    case REQUEST_CLONECURRECORD:
      return ServeCloneRequest(cursor, io);
    case REQUEST_APPENDRECORD: {
      io.session.CheckRight(database, kRightInsert);
      ApplyClientPosition(in, cursor);
      std::vector<uint8_t> record = ReadRecord(in, io.engine, cursor);
      const bool refresh_filter = Flag(in);
      UnpackBlobBuffers(io, cursor, record);
      cursor.AppendRecord(record.data(), refresh_filter);
      return PackCursorInfo(io.out, cursor);
    }
    case REQUEST_MODIFYRECORD: {
      io.session.CheckRight(database, kRightUpdate);
      ApplyClientPosition(in, cursor);
      std::vector<uint8_t> record = ReadRecord(in, io.engine, cursor);
      const bool unlock_it = Flag(in);
      const bool refresh_filter = Flag(in);
      UnpackBlobBuffers(io, cursor, record);
      cursor.ModifyRecord(record.data(), unlock_it, refresh_filter);
      return PackCursorInfo(io.out, cursor);
    }
    case REQUEST_DELETERECORD: {
      io.session.CheckRight(database, kRightDelete);
      ApplyClientPosition(in, cursor);
      std::vector<uint8_t> record = ReadRecord(in, io.engine, cursor);
      const bool refresh_filter = Flag(in);
      cursor.DeleteRecord(record.data(), refresh_filter);
      return PackCursorInfo(io.out, cursor);
    }
    case REQUEST_CANCELRECORD:
      return cursor.CancelRecord();
    case REQUEST_FLUSHBUFFERS: {
      const bool force_flush = Flag(in);
      const bool adjust_buffers = Flag(in);
      const bool force_data_header = Flag(in);
      const bool force_index_header = Flag(in);
      const bool force_blob_header = Flag(in);
      return cursor.FlushBuffers(force_flush, adjust_buffers, force_data_header, force_index_header,
                                 force_blob_header);
    }
    case REQUEST_FLUSHOSBUFFERS:
      return cursor.FlushOSBuffers();
    case REQUEST_FIND: {
      ApplyClientPosition(in, cursor);
      const std::vector<uint8_t> key = ReadKey(in);
      const int32_t search_field_count = in.UnpackValue<int32_t>();
      const bool is_soft_seek = Flag(in);
      const uint16_t partial_length = in.UnpackValue<uint16_t>();
      const bool want_record = Flag(in);
      std::vector<uint8_t> record(want_record ? static_cast<size_t>(cursor.RecordSize()) : 0, 0);
      const bool found = cursor.Find(/*key_provided=*/true, key.data(), search_field_count, is_soft_seek,
                                     partial_length, want_record ? record.data() : nullptr);
      return PackFoundAndState(io, cursor, found, want_record ? &record : nullptr);
    }
    case REQUEST_LOCATE: {
      ApplyClientPosition(in, cursor);
      const uint16_t number_of_fields = in.UnpackValue<uint16_t>();
      uint8_t field_bytes[kMaxKeyFields * 2] = {};
      in.Unpack(field_bytes, sizeof field_bytes);
      TZODAVEKeyFields fields{};
      for (size_t i = 0; i < fields.size(); ++i) fields[i] = GetLittleEndian<uint16_t>(field_bytes + 2 * i);
      const std::vector<uint8_t> values = ReadRecord(in, io.engine, cursor);
      const bool is_case_insensitive = Flag(in);
      const uint16_t last_partial_length = in.UnpackValue<uint16_t>();
      const bool want_record = Flag(in);
      std::vector<uint8_t> record(want_record ? static_cast<size_t>(cursor.RecordSize()) : 0, 0);
      const bool found = cursor.Locate(number_of_fields, fields, values.data(), is_case_insensitive,
                                       last_partial_length, want_record ? record.data() : nullptr);
      return PackFoundAndState(io, cursor, found, want_record ? &record : nullptr);
    }
    case REQUEST_SETRANGE: {
      ApplyClientPosition(in, cursor);
      const std::vector<uint8_t> begin_key = ReadKey(in);
      const int32_t begin_field_count = in.UnpackValue<int32_t>();
      const std::vector<uint8_t> end_key = ReadKey(in);
      const int32_t end_field_count = in.UnpackValue<int32_t>();
      cursor.SetRange(/*keys_provided=*/true, begin_key.data(), begin_field_count, end_key.data(), end_field_count);
      return PackCursorInfo(io.out, cursor);
    }
    case REQUEST_RESETRANGE:
      ApplyClientPosition(in, cursor);
      cursor.ResetRange();
      return PackCursorInfo(io.out, cursor);
    case REQUEST_LOCKTABLE:
      cursor.LockTable();
      return PackCursorInfo(io.out, cursor);
    case REQUEST_UNLOCKTABLE:
      return cursor.UnlockTable();
    case REQUEST_UNLOCKRECORD: {
      ApplyClientPosition(in, cursor);
      return cursor.UnlockRecord(in.UnpackValue<int32_t>());
    }
    case REQUEST_LOCKSEMAPHORE:
      return io.out.PackValue<uint8_t>(cursor.LockSemaphore(in.UnpackValue<int32_t>()) ? 1 : 0);
    case REQUEST_UNLOCKSEMAPHORE:
      return io.out.PackValue<uint8_t>(cursor.UnlockSemaphore(in.UnpackValue<int32_t>()) ? 1 : 0);
    default:
      RaiseInvalidRequest(io.engine);
  }
}

}  // namespace orvelle::db
