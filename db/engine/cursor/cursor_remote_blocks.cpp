// A remote cursor's record blocks (the requests and their layouts: db/server/requests/block_requests.cpp). N is a
// record count, R the cursor's RecordSize, B its BookmarkSize; a block of records (bookmarks) is one item of exactly
// N x R (N x B) bytes, computed in 64 bits, else the reply is refused with 15002. A read block's reply count must
// lie between 0 and the count asked for.
#include <cstdint>
#include <cstring>
#include <span>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/cursor_remote.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

namespace {

int64_t BlockBytes(int32_t n, int32_t size) { return int64_t{n} * size; }

// The next item into the first n x size bytes of `block`: exactly that long.
void UnpackBlock(TZODAVECursor& cursor, TZODAVEFrameReader& reply, std::span<uint8_t> block, int32_t n,
                 int32_t size) {
  const int64_t bytes = BlockBytes(n, size);
  if (bytes > static_cast<int64_t>(block.size()) || reply.Unpack(block.data(), static_cast<size_t>(bytes)) != bytes) {
    cursor.RaiseCursorError(ZODAVE_UNCOMPRESS);
  }
}

void PackBlock(TZODAVEFrameWriter& params, std::span<const uint8_t> block, int32_t n, int32_t size) {
  params.Pack(block.data(), static_cast<int32_t>(BlockBytes(n, size)));
}

}  // namespace

uint16_t TZODAVECursor::RemoteReadBlock(uint16_t code, int32_t read_offset, std::span<const uint8_t> bookmark,
                                        bool reset_position, int32_t& num_records, std::span<uint8_t> records,
                                        std::span<uint8_t> bookmarks) {
  CheckBlockBuffers(num_records, records, bookmarks);
  const int32_t bookmark_size = GetBookmarkSize();
  if (code == REQUEST_READBOOKMARKRECORDBLOCK && bookmark.size() < static_cast<size_t>(bookmark_size)) {
    RaiseCursorError(ZODAVE_REMOTEINVREQUEST);
  }
  TZODAVECursorRequest request(*this, code);
  if (code == REQUEST_READABSOLUTERECORDBLOCK || code == REQUEST_READBOOKMARKRECORDBLOCK) {
    request.Params().PackValue<int32_t>(read_offset);
  }
  if (code == REQUEST_READBOOKMARKRECORDBLOCK) {
    request.Params().Pack(bookmark.data(), bookmark_size);
    request.Params().PackValue<uint8_t>(reset_position ? 1 : 0);
  }
  request.Params().PackValue<int32_t>(num_records);
  request.SendReceive();
  TZODAVEFrameReader& reply = request.Reply();
  const uint16_t result = reply.UnpackValue<uint16_t>();
  request.UnpackCursorInfo();
  const int32_t read = reply.UnpackValue<int32_t>();
  if (read < 0 || read > num_records) RaiseCursorError(ZODAVE_UNCOMPRESS);
  UnpackBlock(*this, reply, records, read, record_size_);
  // The bookmarks are those of the index the state names (the same as when asked).
  UnpackBlock(*this, reply, bookmarks, read, GetBookmarkSize());
  num_records = read;
  return result;
}

void TZODAVECursor::RemoteRefreshBlock(int32_t num_records, std::span<uint8_t> records,
                                       std::span<uint8_t> bookmarks) {
  CheckBlockBuffers(num_records, records, bookmarks);
  const int32_t bookmark_size = GetBookmarkSize();
  TZODAVECursorRequest request(*this, REQUEST_REFRESHRECORDBLOCK);
  request.Params().PackValue<int32_t>(num_records);
  PackBlock(request.Params(), records, num_records, record_size_);
  PackBlock(request.Params(), bookmarks, num_records, bookmark_size);
  request.SendReceive();
  request.UnpackCursorInfo();
  UnpackBlock(*this, request.Reply(), records, num_records, record_size_);
  UnpackBlock(*this, request.Reply(), bookmarks, num_records, bookmark_size);
}

void TZODAVECursor::RemoteDeleteBlock(int32_t num_records, int32_t& records_deleted, std::span<uint8_t> records,
                                      std::span<const uint8_t> bookmarks) {
  CheckBlockBuffers(num_records, records, bookmarks);
  TZODAVECursorRequest request(*this, REQUEST_DELETERECORDBLOCK);
  request.Params().PackValue<int32_t>(num_records);
  PackBlock(request.Params(), records, num_records, record_size_);
  PackBlock(request.Params(), bookmarks, num_records, GetBookmarkSize());
  request.SendReceive();
  request.UnpackCursorInfo();
  records_deleted = request.Reply().UnpackValue<int32_t>();
  UnpackBlock(*this, request.Reply(), records, num_records, record_size_);
}

void TZODAVECursor::RemoteWriteBlock(uint16_t code, int32_t& records_handled, const BlockFieldValues& field_values,
                                     std::span<uint8_t> record, std::span<uint8_t> bookmark) {
  CheckBlockBuffers(1, record, bookmark);
  CheckBlockFieldValues(field_values);
  const int32_t bookmark_size = GetBookmarkSize();
  TZODAVECursorRequest request(*this, code);
  TZODAVEFrameWriter& params = request.Params();
  params.Pack(record.data(), record_size_);
  params.Pack(bookmark.data(), bookmark_size);
  // Each field's value as one item; a BLOB's bytes follow its 9 bytes as one more.
  size_t at = 0;
  size_t blob = 0;
  for (uint16_t pos = 1; pos <= field_count_; ++pos) {
    const TZODAVEFieldDefinition& field = *field_definitions_[pos - 1];
    const bool is_blob = field.DataType == kDataTypeBlob;
    const size_t slot = is_blob ? 9 : static_cast<size_t>(field.DataSize) + 1;
    params.Pack(field_values.values.data() + at, static_cast<int32_t>(slot));
    if (is_blob) {
      const std::span<const uint8_t> bytes = field_values.blobs[blob++];
      params.Pack(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    at += slot;
  }
  request.SendReceive();
  request.UnpackCursorInfo();
  records_handled = request.Reply().UnpackValue<int32_t>();
  UnpackBlock(*this, request.Reply(), record, 1, record_size_);
  UnpackBlock(*this, request.Reply(), bookmark, 1, bookmark_size);
}

}  // namespace orvelle::db
