// Record blocks: the windows of records that a remote client reads, refreshes, adds, updates and deletes in one
// request, run here on the server's own cursor.
//
// Buffers of a block (num_records entries each, entry i of both belonging to record i):
//   records    num_records x RecordSize bytes, each a record buffer (tables/data_record.h: status byte, record
//              number, RecordID, hash, then the fields)
//   bookmarks  num_records x BookmarkSize bytes, each the bookmark of its record (cursor_bookmarks.cpp)
// Writing operations report per record in the record's header: the status byte (kBlockRecordHandled, Gone, Failed)
// and, for a record gone or failed, an engine code (8708, or the error's code) in the record-number field.
//
// Field values of an added or updated record (BlockFieldValues), logical fields 1 .. FieldCount in order:
//   a field that is not a BLOB   DataSize + 1 bytes: null flag (0 null, 1 a value), then the value in record format
//   a BLOB field                 9 bytes: flag, length (32-bit little-endian), a 4-byte slot written as 0; the
//                                value's bytes are the next entry of BlockFieldValues::blobs
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <span>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/read_frame.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/errors/error_messages.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_errors.h"

namespace orvelle::db {

namespace {

// Bytes of a BLOB field's entry in the field values: flag, length, slot.
constexpr size_t kBlobValueEntryBytes = 9;

size_t EntryOffset(int32_t entry, int32_t entry_size) {
  return static_cast<size_t>(entry) * static_cast<size_t>(entry_size);
}

// The outcome of one record of a writing block.
void PutOutcome(uint8_t* record_buffer, uint8_t status, int32_t code) {
  TZODAVECursor::PutRecordStatus(record_buffer, status);
  TZODAVECursor::PutRecordNo(record_buffer, code);
}

int32_t LengthAt(const uint8_t* at) {
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                              static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
}

}  // namespace

// ----- Reading blocks -----

uint16_t TZODAVECursor::ReadFirstRecordBlock(int32_t& num_records, std::span<uint8_t> records,
                                             std::span<uint8_t> bookmarks) {
  if (IsRemote()) {
    return RemoteReadBlock(REQUEST_READFIRSTRECORDBLOCK, 0, {}, false, num_records, records, bookmarks);
  }
  return ReadForwardBlock(/*from_first=*/true, num_records, records, bookmarks);
}

uint16_t TZODAVECursor::ReadNextRecordBlock(int32_t& num_records, std::span<uint8_t> records,
                                            std::span<uint8_t> bookmarks) {
  if (IsRemote()) {
    return RemoteReadBlock(REQUEST_READNEXTRECORDBLOCK, 0, {}, false, num_records, records, bookmarks);
  }
  return ReadForwardBlock(/*from_first=*/false, num_records, records, bookmarks);
}

uint16_t TZODAVECursor::ReadPriorRecordBlock(int32_t& num_records, std::span<uint8_t> records,
                                             std::span<uint8_t> bookmarks) {
  if (IsRemote()) {
    return RemoteReadBlock(REQUEST_READPRIORRECORDBLOCK, 0, {}, false, num_records, records, bookmarks);
  }
  return ReadBackwardBlock(/*from_last=*/false, num_records, records, bookmarks);
}

uint16_t TZODAVECursor::ReadLastRecordBlock(int32_t& num_records, std::span<uint8_t> records,
                                            std::span<uint8_t> bookmarks) {
  if (IsRemote()) {
    return RemoteReadBlock(REQUEST_READLASTRECORDBLOCK, 0, {}, false, num_records, records, bookmarks);
  }
  return ReadBackwardBlock(/*from_last=*/true, num_records, records, bookmarks);
}

uint16_t TZODAVECursor::ReadForwardBlock(bool from_first, int32_t& num_records, std::span<uint8_t> records,
                                         std::span<uint8_t> bookmarks) {
  CheckBlockBuffers(num_records, records, bookmarks);
  TZODAVEReadFrame frame(*this);
  if (from_first) {
    // Before the first record, so that the filling starts with it.
    SetToFirst();
    MoveBy(-1);
  }
  int32_t last = num_records;
  const uint16_t result = ReadRecordsForward(1, last, bookmarks, records);
  num_records = last;
  frame.End();
  return result;
}

uint16_t TZODAVECursor::ReadBackwardBlock(bool from_last, int32_t& num_records, std::span<uint8_t> records,
                                          std::span<uint8_t> bookmarks) {
  CheckBlockBuffers(num_records, records, bookmarks);
  TZODAVEReadFrame frame(*this);
  if (from_last) {
    // After the last record, so that the filling ends with it.
    SetToLast();
    MoveBy(1);
  }
  const uint16_t result = ReadRecordsBackward(num_records, records, /*compact=*/true, bookmarks);
  frame.End();
  return result;
}

uint16_t TZODAVECursor::ReadAbsoluteRecordBlock(int32_t read_offset, int32_t& num_records,
                                                std::span<uint8_t> records, std::span<uint8_t> bookmarks) {
  if (IsRemote()) {
    return RemoteReadBlock(REQUEST_READABSOLUTERECORDBLOCK, read_offset, {}, false, num_records, records, bookmarks);
  }
  CheckBlockBuffers(num_records, records, bookmarks);
  TZODAVEReadFrame frame(*this);
  // The cursor stands on the record before the block's first (before the first record for an offset of 1).
  const int32_t before = std::max(read_offset, 1) - 1;
  if (result_set_ && source_table_) {
    // A result set over a source table walks from the nearer end. Both ways stand on record `before`, as the
    // record-number positioning of every other cursor does.
    const int32_t count = GetRecordCount();
    if (before <= count / 2) {
      SetToFirst();
      if (before != 1) MoveBy(before == 0 ? -1 : before - 1);
    } else {
      SetToLast();
      if (before != count) MoveBy(before - count);
    }
  } else {
    SetToRecordNumber(before);
  }
  int32_t last = num_records;
  const uint16_t result = ReadRecordsForward(1, last, bookmarks, records);
  num_records = last;
  frame.End();
  return result;
}

uint16_t TZODAVECursor::ReadBookmarkRecordBlock(int32_t read_offset, std::span<const uint8_t> bookmark,
                                                bool reset_position, int32_t& num_records,
                                                std::span<uint8_t> records, std::span<uint8_t> bookmarks) {
  if (IsRemote()) {
    return RemoteReadBlock(REQUEST_READBOOKMARKRECORDBLOCK, read_offset, bookmark, reset_position, num_records,
                           records, bookmarks);
  }
  CheckBlockBuffers(num_records, records, bookmarks);
  if (bookmark.size() < static_cast<size_t>(BookmarkSize())) RaiseCursorError(ZODAVE_REMOTEINVREQUEST);
  TZODAVEReadFrame frame(*this);
  if (!SetToBookmark(bookmark.data(), /*near_set=*/false, /*suppress_change_detection=*/true)) {
    num_records = 0;
    frame.End();
    return ZODAVE_EOF;
  }
  uint16_t result = 0;
  try {
    // In 64 bits: an offset of -2^31 moves as far back as a move can.
    const int64_t move = static_cast<int64_t>(read_offset) - 1;
    if (move != 0) MoveBy(static_cast<int32_t>(std::max<int64_t>(move, std::numeric_limits<int32_t>::min())));
    eof_ = false;
    int32_t last = num_records;
    result = ReadRecordsForward(1, last, bookmarks, records);
    num_records = last;
  } catch (...) {
    if (reset_position) SetToBookmark(bookmark.data(), /*near_set=*/true, /*suppress_change_detection=*/true);
    throw;
  }
  if (reset_position) SetToBookmark(bookmark.data(), /*near_set=*/true, /*suppress_change_detection=*/true);
  frame.End();
  return result;
}

// ----- Writing blocks -----

void TZODAVECursor::RefreshRecordBlock(int32_t num_records, std::span<uint8_t> records,
                                       std::span<uint8_t> bookmarks) {
  if (IsRemote()) return RemoteRefreshBlock(num_records, records, bookmarks);
  CheckBlockBuffers(num_records, records, bookmarks);
  if (!database_manager_.Session().StrictChangeDetection()) Refresh();
  TZODAVEReadFrame frame(*this);
  const int32_t bookmark_size = BookmarkSize();
  for (int32_t entry = 0; entry < num_records; ++entry) {
    uint8_t* record = records.data() + EntryOffset(entry, record_size_);
    uint8_t* entry_bookmark = bookmarks.data() + EntryOffset(entry, bookmark_size);
    try {
      if (SetToBookmark(entry_bookmark, /*near_set=*/false, /*suppress_change_detection=*/true)) {
        GetCurrentRecord(record, /*lock_it=*/false);
        PutRecordStatus(record, kBlockRecordHandled);
        GetBookmark(entry_bookmark);
      } else {
        ClearRecord(record);
        PutOutcome(record, kBlockRecordGone, ZODAVE_KEYORRECDELETED);
      }
    } catch (const std::exception& e) {
      PutOutcome(record, kBlockRecordFailed, ConvertExceptionToCode(e));
    }
  }
  frame.End();
}

void TZODAVECursor::AddRecordBlock(int32_t& records_added, const BlockFieldValues& field_values,
                                   std::span<uint8_t> record, std::span<uint8_t> bookmark) {
  if (IsRemote()) return RemoteWriteBlock(REQUEST_ADDRECORDBLOCK, records_added, field_values, record, bookmark);
  CheckBlockBuffers(1, record, bookmark);
  CheckBlockFieldValues(field_values);
  records_added = 0;
  TZODAVEReadFrame frame(*this);
  uint8_t* record_buffer = record.data();
  // A new record holds no stored value and no open one: whatever BLOB references came with it are dropped, so a
  // handle of another record (or of nobody) is never taken over.
  for (TZODAVEFieldDefinition* field : BlobFields(/*use_physical_fields=*/false)) {
    PutBlobReference(*field, record_buffer, 0, /*blob_empty=*/true);
    PutBlobSignature(*field, record_buffer, 0);
  }
  try {
    PutBlockFieldValues(field_values, record_buffer);
    AppendRecord(record_buffer, /*refresh_filter=*/true, /*set_record_hash=*/true, /*skip_key_checks=*/false,
                 /*skip_auto_inc=*/false, /*copy_record_no=*/false);
    PutRecordStatus(record_buffer, kBlockRecordHandled);
    GetBookmark(bookmark.data());
    records_added = 1;
  } catch (const std::exception& e) {
    try {
      CancelRecord();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the record's own error is the one reported.
    }
    PutOutcome(record_buffer, kBlockRecordFailed, ConvertExceptionToCode(e));
  }
  CancelAllBlobs(record_buffer);
  frame.End();
}

void TZODAVECursor::UpdateRecordBlock(int32_t& records_updated, const BlockFieldValues& field_values,
                                      std::span<uint8_t> record, std::span<uint8_t> bookmark) {
  if (IsRemote()) return RemoteWriteBlock(REQUEST_UPDATERECORDBLOCK, records_updated, field_values, record, bookmark);
  CheckBlockBuffers(1, record, bookmark);
  CheckBlockFieldValues(field_values);
  records_updated = 0;
  TZODAVEReadFrame frame(*this);
  uint8_t* record_buffer = record.data();
  bool record_read = false;
  try {
    if (!SetToBookmark(bookmark.data(), /*near_set=*/false, /*suppress_change_detection=*/true)) {
      ClearRecord(record_buffer);
      PutOutcome(record_buffer, kBlockRecordGone, ZODAVE_KEYORRECDELETED);
    } else {
      // The caller's record carries the hash it saw: a record changed since raises 8708 here.
      GetCurrentRecord(record_buffer, /*lock_it=*/true);
      record_read = true;
      PutBlockFieldValues(field_values, record_buffer);
      ModifyRecord(record_buffer, /*unlock_it=*/true, /*refresh_filter=*/true, /*skip_key_checks=*/false);
      PutRecordStatus(record_buffer, kBlockRecordHandled);
      GetBookmark(bookmark.data());
      records_updated = 1;
    }
  } catch (const std::exception& e) {
    if (record_read) {
      try {
        CancelRecord();
      } catch (...) {  // NOLINT(bugprone-empty-catch): the record's own error is the one reported.
      }
    }
    PutOutcome(record_buffer, kBlockRecordFailed, ConvertExceptionToCode(e));
  }
  CancelAllBlobs(record_buffer);
  frame.End();
}

void TZODAVECursor::DeleteRecordBlock(int32_t num_records, int32_t& records_deleted, std::span<uint8_t> records,
                                      std::span<const uint8_t> bookmarks) {
  if (IsRemote()) return RemoteDeleteBlock(num_records, records_deleted, records, bookmarks);
  CheckBlockBuffers(num_records, records, bookmarks);
  records_deleted = 0;
  TZODAVEReadFrame frame(*this);
  const int32_t bookmark_size = BookmarkSize();
  for (int32_t entry = 0; entry < num_records; ++entry) {
    uint8_t* record = records.data() + EntryOffset(entry, record_size_);
    const uint8_t* entry_bookmark = bookmarks.data() + EntryOffset(entry, bookmark_size);
    try {
      if (SetToBookmark(entry_bookmark, /*near_set=*/false, /*suppress_change_detection=*/true)) {
        DeleteRecord(record, /*refresh_filter=*/true);
        MoveBy(-1);
        PutRecordStatus(record, kBlockRecordGone);
        ++records_deleted;
      } else {
        ClearRecord(record);
        PutOutcome(record, kBlockRecordGone, ZODAVE_KEYORRECDELETED);
      }
    } catch (const std::exception& e) {
      PutOutcome(record, kBlockRecordFailed, ConvertExceptionToCode(e));
    }
  }
  frame.End();
}

// ----- Pieces -----

void TZODAVECursor::CheckBlockBuffers(int32_t num_records, std::span<const uint8_t> records,
                                      std::span<const uint8_t> bookmarks) const {
  // In 64 bits: a count times a record size never wraps into a small buffer.
  const uint64_t count = static_cast<uint64_t>(std::max(num_records, 0));
  if (num_records < 0 || records.size() < count * static_cast<uint64_t>(record_size_) ||
      bookmarks.size() < count * static_cast<uint64_t>(GetBookmarkSize())) {
    RaiseCursorError(ZODAVE_REMOTEINVREQUEST);
  }
}

bool TZODAVECursor::StepForBlock(bool forwards) {
  // From the end the walk starts over at the other end's first record.
  if (forwards ? bof_ : eof_) {
    SetToEdge(forwards);
  } else {
    MoveBy(forwards ? 1 : -1);
  }
  const uint8_t direction = forwards ? kReadDirectionForward : kReadDirectionBackward;
  RefreshCurrentRecord(direction);
  VerifyCurrentRecord(direction);
  return !(forwards ? eof_ : bof_);
}

uint16_t TZODAVECursor::ReadRecordsForward(int32_t first, int32_t& last, std::span<uint8_t> bookmarks,
                                           std::span<uint8_t> records) {
  const int32_t bookmark_size = BookmarkSize();
  const int32_t wanted_last = last;
  last = first - 1;
  for (int32_t entry = first; entry <= wanted_last; ++entry) {
    uint8_t* record = records.data() + EntryOffset(entry - 1, record_size_);
    uint8_t* bookmark = bookmarks.data() + EntryOffset(entry - 1, bookmark_size);
    if (!StepForBlock(/*forwards=*/true)) {
      std::memset(record, 0, static_cast<size_t>(record_size_));
      std::memset(bookmark, 0, static_cast<size_t>(bookmark_size));
      return ZODAVE_EOF;
    }
    std::memcpy(record, current_record_->Buffer(), static_cast<size_t>(record_size_));
    GetBookmark(bookmark);
    last = entry;
  }
  return 0;
}

uint16_t TZODAVECursor::ReadRecordsBackward(int32_t& count, std::span<uint8_t> records, bool compact,
                                            std::span<uint8_t> bookmarks) {
  const int32_t bookmark_size = BookmarkSize();
  const int32_t wanted = count;
  int32_t filled = 0;
  uint16_t result = 0;
  for (int32_t entry = wanted; entry >= 1; --entry) {
    uint8_t* record = records.data() + EntryOffset(entry - 1, record_size_);
    uint8_t* bookmark = bookmarks.data() + EntryOffset(entry - 1, bookmark_size);
    if (!StepForBlock(/*forwards=*/false)) {
      std::memset(record, 0, static_cast<size_t>(record_size_));
      std::memset(bookmark, 0, static_cast<size_t>(bookmark_size));
      result = ZODAVE_BOF;
      break;
    }
    std::memcpy(record, current_record_->Buffer(), static_cast<size_t>(record_size_));
    GetBookmark(bookmark);
    ++filled;
  }
  if (compact && filled < wanted && filled > 0) {
    const int32_t from = wanted - filled;
    std::memmove(records.data(), records.data() + EntryOffset(from, record_size_), EntryOffset(filled, record_size_));
    std::memmove(bookmarks.data(), bookmarks.data() + EntryOffset(from, bookmark_size),
                 EntryOffset(filled, bookmark_size));
  }
  count = filled;
  return result;
}

void TZODAVECursor::CheckBlockFieldValues(const BlockFieldValues& field_values) const {
  size_t expected = 0;
  size_t blob_count = 0;
  for (uint16_t pos = 1; pos <= field_count_; ++pos) {
    const TZODAVEFieldDefinition& field = *field_definitions_[pos - 1];
    if (field.DataType == kDataTypeBlob) {
      if (expected + kBlobValueEntryBytes > field_values.values.size() ||
          blob_count >= field_values.blobs.size()) {
        RaiseCursorError(ZODAVE_REMOTEINVREQUEST);
      }
      const int32_t length = LengthAt(field_values.values.data() + expected + 1);
      if (length < 0 || static_cast<size_t>(length) != field_values.blobs[blob_count].size()) {
        RaiseCursorError(ZODAVE_REMOTEINVREQUEST);
      }
      expected += kBlobValueEntryBytes;
      ++blob_count;
    } else {
      expected += static_cast<size_t>(field.DataSize) + 1;
    }
  }
  if (expected != field_values.values.size() || blob_count != field_values.blobs.size()) {
    RaiseCursorError(ZODAVE_REMOTEINVREQUEST);
  }
}

void TZODAVECursor::PutBlockFieldValues(const BlockFieldValues& field_values, uint8_t* record_buffer) {
  size_t at = 0;
  size_t blob = 0;
  for (uint16_t pos = 1; pos <= field_count_; ++pos) {
    const TZODAVEFieldDefinition& field = *field_definitions_[pos - 1];
    const uint8_t* entry = field_values.values.data() + at;
    if (field.DataType == kDataTypeBlob) {
      // Replaced whole, whatever the flag says.
      const std::span<const uint8_t> bytes = field_values.blobs[blob++];
      OpenBlob(pos, record_buffer, kBlobOpenReadWrite, /*use_physical_fields=*/false, /*system_blob=*/true);
      TruncateBlob(pos, record_buffer, 0, /*use_physical_fields=*/false);
      if (!bytes.empty()) {
        PutBlob(pos, record_buffer, 0, bytes.data(), static_cast<int32_t>(bytes.size()),
                /*use_physical_fields=*/false);
      }
      at += kBlobValueEntryBytes;
    } else {
      PutField(pos, record_buffer, entry[0] == 0 ? nullptr : entry + 1);
      at += static_cast<size_t>(field.DataSize) + 1;
    }
  }
}

}  // namespace orvelle::db
