// The record block requests: a window of records read, refreshed or written in one request, served by the local
// block methods of the cursor (cursor_record_blocks.cpp). N is a record count, R the cursor's RecordSize, B its
// BookmarkSize; every block of records (bookmarks) is one item of exactly N x R (N x B) bytes, computed in 64 bits.
//
//   code  request                  parameters after the handle                       reply
//   1290  READFIRSTRECORDBLOCK     N 4                                               result 2, S, n 4, n x R, n x B
//   1270  READNEXTRECORDBLOCK      N 4                                               as 1290
//   1280  READPRIORRECORDBLOCK     N 4                                               as 1290
//   1300  READLASTRECORDBLOCK      N 4                                               as 1290
//   1310  READABSOLUTERECORDBLOCK  ReadOffset 4, N 4                                 as 1290
//   1320  READBOOKMARKRECORDBLOCK  ReadOffset 4, bookmark B, ResetPosition 1, N 4    as 1290
//   1330  REFRESHRECORDBLOCK       N 4, N x R, N x B                                 S, N x R, N x B
//   1340  ADDRECORDBLOCK           record R, bookmark B, the field values            S, added 4, record, bookmark
//   1350  UPDATERECORDBLOCK        as 1340                                           S, updated 4, record, bookmark
//   1360  DELETERECORDBLOCK        N 4, N x R, N x B                                 S, deleted 4, N x R
//
// n is the number of entries read. A read block whose reply could pass the server's MaxMessageSize, a negative N,
// and blocks whose items are not N x R (N x B) bytes are refused with 11308 before anything is allocated or read.
// Field values, per logical field in field order: a field that is not a BLOB one item of DataSize + 1 bytes (null
// flag, value); a BLOB field an item of 9 bytes (flag, length L 4, 4 unused) and then an item of exactly L bytes.
#include <cstdint>
#include <span>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/request_codes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "db/server/requests/cursor_blocks.h"
#include "db/server/requests/record_requests.h"
#include "db/server/requests/request_items.h"

namespace orvelle::db {

namespace {

// Bytes of a block reply besides its blocks: header, result, state, count and the items' lengths.
constexpr int64_t kBlockReplyOverhead = 27 + 8 + 4 * 16 + 2 * kMaxKeySize;

// A block of n entries of `size` bytes: its bytes in 64 bits.
int64_t BlockBytes(int32_t n, int32_t size) { return int64_t{n} * size; }

// The count of a read block, refused (11308) when negative or when its reply could not be sent.
int32_t ReadBlockCount(const TZODAVERecordRequestIO& io, TZODAVECursor& cursor) {
  const int32_t n = io.in.UnpackValue<int32_t>();
  const int64_t reply = BlockBytes(n, cursor.RecordSize()) + BlockBytes(n, cursor.BookmarkSize());
  if (n < 0 || reply + kBlockReplyOverhead > io.max_message_size) RaiseInvalidRequest(io.engine);
  return n;
}

// An item of exactly n x size bytes (11308 otherwise), checked against the bytes left before allocating.
std::vector<uint8_t> ReadBlock(const TZODAVERecordRequestIO& io, int32_t n, int32_t size) {
  const int64_t bytes = BlockBytes(n, size);
  if (n < 0 || bytes > io.in.Remaining()) RaiseInvalidRequest(io.engine);
  std::vector<uint8_t> block(static_cast<size_t>(bytes));
  if (io.in.Unpack(block.data(), block.size()) != bytes) RaiseInvalidRequest(io.engine);
  return block;
}

// The field values of an added or updated record (BlockFieldValues' layout), each item checked against its field.
struct FieldValues {
  std::vector<uint8_t> values;
  std::vector<std::vector<uint8_t>> blob_bytes;
  std::vector<std::span<const uint8_t>> blobs;
};

FieldValues ReadFieldValues(const TZODAVERecordRequestIO& io, TZODAVECursor& cursor) {
  constexpr int32_t kBlobSlot = 9;
  FieldValues read;
  for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
    const TZODAVEFieldDefinition& field = cursor.GetFieldDefinitionByPos(pos);
    const bool blob = field.DataType == kDataTypeBlob;
    const int32_t slot = blob ? kBlobSlot : field.DataSize + 1;
    const size_t at = read.values.size();
    read.values.resize(at + static_cast<size_t>(slot));
    if (io.in.Unpack(read.values.data() + at, static_cast<size_t>(slot)) != slot) RaiseInvalidRequest(io.engine);
    if (!blob) continue;
    const int32_t length = GetLittleEndian<int32_t>(read.values.data() + at + 1);
    read.blob_bytes.push_back(ReadBlock(io, length, 1));
  }
  for (const std::vector<uint8_t>& bytes : read.blob_bytes) read.blobs.emplace_back(bytes);
  return read;
}

void PackBlock(const TZODAVERecordRequestIO& io, const std::vector<uint8_t>& block, int32_t n, int32_t size) {
  io.out.Pack(block.data(), static_cast<int32_t>(BlockBytes(n, size)));
}

}  // namespace

bool IsBlockRequest(uint16_t request_code) {
  switch (request_code) {
    case REQUEST_READFIRSTRECORDBLOCK:
    case REQUEST_READNEXTRECORDBLOCK:
    case REQUEST_READPRIORRECORDBLOCK:
    case REQUEST_READLASTRECORDBLOCK:
    case REQUEST_READABSOLUTERECORDBLOCK:
    case REQUEST_READBOOKMARKRECORDBLOCK:
    case REQUEST_REFRESHRECORDBLOCK:
    case REQUEST_ADDRECORDBLOCK:
    case REQUEST_UPDATERECORDBLOCK:
    case REQUEST_DELETERECORDBLOCK:
      return true;
    default:
      return false;
  }
}

void ServeBlockRequest(uint16_t request_code, TZODAVECursor& cursor, const TZODAVERecordRequestIO& io) {
  TZODAVEFrameReader& in = io.in;
  const int32_t record_size = cursor.RecordSize();
  const int32_t bookmark_size = cursor.BookmarkSize();
  switch (request_code) {
    case REQUEST_REFRESHRECORDBLOCK: {
      const int32_t n = in.UnpackValue<int32_t>();
      std::vector<uint8_t> records = ReadBlock(io, n, record_size);
      std::vector<uint8_t> bookmarks = ReadBlock(io, n, bookmark_size);
      cursor.RefreshRecordBlock(n, records, bookmarks);
      PackCursorInfo(io.out, cursor);
      PackBlock(io, records, n, record_size);
      return PackBlock(io, bookmarks, n, bookmark_size);
    }
    case REQUEST_DELETERECORDBLOCK: {
      const int32_t n = in.UnpackValue<int32_t>();
      std::vector<uint8_t> records = ReadBlock(io, n, record_size);
      const std::vector<uint8_t> bookmarks = ReadBlock(io, n, bookmark_size);
      int32_t deleted = 0;
      cursor.DeleteRecordBlock(n, deleted, records, bookmarks);
      PackCursorInfo(io.out, cursor);
      io.out.PackValue<int32_t>(deleted);
      return PackBlock(io, records, n, record_size);
    }
    case REQUEST_ADDRECORDBLOCK:
    case REQUEST_UPDATERECORDBLOCK: {
      std::vector<uint8_t> record = ReadRecord(in, io.engine, cursor);
      std::vector<uint8_t> bookmark(static_cast<size_t>(bookmark_size), 0);
      in.Unpack(bookmark.data(), bookmark.size());
      const FieldValues values = ReadFieldValues(io, cursor);
      const TZODAVECursor::BlockFieldValues field_values{.values = values.values, .blobs = values.blobs};
      int32_t handled = 0;
      if (request_code == REQUEST_ADDRECORDBLOCK) {
        cursor.AddRecordBlock(handled, field_values, record, bookmark);
      } else {
        cursor.UpdateRecordBlock(handled, field_values, record, bookmark);
      }
      PackCursorInfo(io.out, cursor);
      io.out.PackValue<int32_t>(handled);
      io.out.Pack(record.data(), static_cast<int32_t>(record.size()));
      return io.out.Pack(bookmark.data(), static_cast<int32_t>(bookmark.size()));
    }
    default:
      break;
  }
  // The read blocks.
  int32_t read_offset = 0;
  std::vector<uint8_t> start_bookmark;
  bool reset_position = false;
  if (request_code == REQUEST_READABSOLUTERECORDBLOCK || request_code == REQUEST_READBOOKMARKRECORDBLOCK) {
    read_offset = in.UnpackValue<int32_t>();
  }
  if (request_code == REQUEST_READBOOKMARKRECORDBLOCK) {
    start_bookmark = ReadKey(in);
    reset_position = in.UnpackValue<uint8_t>() != 0;
  }
  int32_t n = ReadBlockCount(io, cursor);
  std::vector<uint8_t> records(static_cast<size_t>(BlockBytes(n, record_size)));
  std::vector<uint8_t> bookmarks(static_cast<size_t>(BlockBytes(n, bookmark_size)));
  uint16_t result = 0;
  switch (request_code) {
    case REQUEST_READFIRSTRECORDBLOCK:
      result = cursor.ReadFirstRecordBlock(n, records, bookmarks);
      break;
    case REQUEST_READNEXTRECORDBLOCK:
      result = cursor.ReadNextRecordBlock(n, records, bookmarks);
      break;
    case REQUEST_READPRIORRECORDBLOCK:
      result = cursor.ReadPriorRecordBlock(n, records, bookmarks);
      break;
    case REQUEST_READLASTRECORDBLOCK:
      result = cursor.ReadLastRecordBlock(n, records, bookmarks);
      break;
    case REQUEST_READABSOLUTERECORDBLOCK:
      result = cursor.ReadAbsoluteRecordBlock(read_offset, n, records, bookmarks);
      break;
    default:
      result = cursor.ReadBookmarkRecordBlock(read_offset, start_bookmark, reset_position, n, records, bookmarks);
      break;
  }
  io.out.PackValue<uint16_t>(result);
  PackCursorInfo(io.out, cursor);
  io.out.PackValue<int32_t>(n);
  PackBlock(io, records, n, record_size);
  PackBlock(io, bookmarks, n, bookmark_size);
}

}  // namespace orvelle::db
