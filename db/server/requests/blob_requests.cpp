// The BLOB requests: open, free, read, write, truncate and size a BLOB value of the client's copy of a record
// (table_requests.h). The record names an open value by its negated handle; the handles are the cursor's.
#include <algorithm>
#include <limits>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/expr/expr_errors.h"
#include "db/server/requests/request_lookup.h"
#include "db/server/requests/table_request_steps.h"

namespace orvelle::db {

namespace {

// Room a BLOB reply needs besides its record and its data: the headers and the items' lengths.
constexpr int64_t kBlobReplyOverhead = 1024;

// The head every BLOB request but FREEALLBLOBS shares: the field and the client's record.
struct BlobTarget {
  uint16_t field_num = 0;
  std::vector<uint8_t> record;
};

BlobTarget ReadBlobTarget(TZODAVERequestContext& ctx, TZODAVECursor& cursor) {
  BlobTarget target;
  target.field_num = ctx.in.UnpackValue<uint16_t>();
  target.record = ReadRecordItem(ctx, cursor);
  return target;
}

// Refuses (11308) a record whose field holds the handle of an open value of another field: each value is
// reached only through its own field.
void CheckOwnBlobHandle(TZODAVERequestContext& ctx, TZODAVECursor& cursor, const BlobTarget& target,
                        bool use_physical_fields) {
  const TZODAVEFieldDefinition& definition = use_physical_fields ? cursor.GetPhysicalFieldDefinition(target.field_num)
                                                                 : cursor.GetFieldDefinition(target.field_num);
  // Not a BLOB field: the operation raises its own error.
  if (definition.DataType != kDataTypeBlob) return;
  const int32_t reference = GetLittleEndian<int32_t>(target.record.data() + definition.Offset + kBlobReferenceAt);
  if (reference >= 0 || reference == std::numeric_limits<int32_t>::min()) return;
  const TZODAVEBlobBuffer& buffer = cursor.FindBlobBuffer(-reference);
  if (buffer.FieldDefinition().FieldNum != definition.FieldNum) ctx.engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
}

// Whether a reply of `bytes` data bytes besides the record stays within the largest message.
bool FitsReply(TZODAVERequestContext& ctx, TZODAVECursor& cursor, int64_t bytes) {
  return bytes + cursor.RecordSize() + kBlobReplyOverhead <= ctx.max_message_size;
}

void PackRecord(TZODAVERequestContext& ctx, const BlobTarget& target) {
  ctx.out.Pack(target.record.data(), static_cast<int32_t>(target.record.size()));
}

void OpenBlobRequest(TZODAVERequestContext& ctx, TZODAVECursor& cursor) {
  BlobTarget target = ReadBlobTarget(ctx, cursor);
  const uint8_t mode = ctx.in.UnpackValue<uint8_t>();
  const bool use_physical_fields = ReadFlag(ctx);
  CheckOwnBlobHandle(ctx, cursor, target, use_physical_fields);
  const int32_t new_size = cursor.OpenBlob(target.field_num, target.record.data(), mode, use_physical_fields,
                                           /*system_blob=*/false, /*no_remote_call=*/false);
  if (!FitsReply(ctx, cursor, new_size)) {
    // The whole value travels in the reply: one that cannot is not left open either.
    cursor.FreeBlob(target.field_num, target.record.data(), use_physical_fields, /*system_blob=*/false);
    ctx.engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
  }
  const TZODAVEBlobBuffer& buffer =
      cursor.FindBlobBuffer(cursor.CheckBlobHandle(target.field_num, target.record.data(), use_physical_fields));
  const int32_t sent = std::clamp(new_size, 0, buffer.Size());
  PackRecord(ctx, target);
  ctx.out.PackValue<int32_t>(new_size);
  ctx.out.Pack(buffer.Buffer().data(), sent);
}

void GetBlobRequest(TZODAVERequestContext& ctx, TZODAVECursor& cursor) {
  const BlobTarget target = ReadBlobTarget(ctx, cursor);
  const int32_t offset = ctx.in.UnpackValue<int32_t>();
  const int32_t read_bytes = ctx.in.UnpackValue<int32_t>();
  const bool use_physical_fields = ReadFlag(ctx);
  // Refused before the buffer exists.
  if (!FitsReply(ctx, cursor, read_bytes)) ctx.engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
  CheckOwnBlobHandle(ctx, cursor, target, use_physical_fields);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(read_bytes, 0)));
  const int32_t actual =
      cursor.GetBlob(target.field_num, target.record.data(), offset, bytes.data(), read_bytes, use_physical_fields);
  ctx.out.PackValue<int32_t>(actual);
  ctx.out.Pack(bytes.data(), actual);
}

void PutBlobRequest(TZODAVERequestContext& ctx, TZODAVECursor& cursor) {
  BlobTarget target = ReadBlobTarget(ctx, cursor);
  const int32_t offset = ctx.in.UnpackValue<int32_t>();
  const int32_t write_bytes = ctx.in.UnpackValue<int32_t>();
  // The data item must be exactly as long as announced, and the announcement must fit the request.
  if (write_bytes < 0 || int64_t{write_bytes} + 4 > ctx.in.Remaining()) ctx.engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
  std::vector<uint8_t> bytes(static_cast<size_t>(write_bytes));
  if (ctx.in.Unpack(bytes.data(), bytes.size()) != write_bytes) ctx.engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
  const bool use_physical_fields = ReadFlag(ctx);
  CheckOwnBlobHandle(ctx, cursor, target, use_physical_fields);
  cursor.PutBlob(target.field_num, target.record.data(), offset, bytes.data(), write_bytes, use_physical_fields);
  PackRecord(ctx, target);
}

}  // namespace

void ServeBlobRequest(uint16_t request_code, TZODAVERequestContext& ctx) {
  TZODAVECursor& cursor = OpenCursorOf(ctx, ctx.in.UnpackValue<int32_t>());
  switch (request_code) {
    case REQUEST_OPENBLOB:
      return OpenBlobRequest(ctx, cursor);
    case REQUEST_GETBLOB:
      return GetBlobRequest(ctx, cursor);
    case REQUEST_PUTBLOB:
      return PutBlobRequest(ctx, cursor);
    case REQUEST_FREEALLBLOBS: {
      const bool force_free = ReadFlag(ctx);
      return cursor.FreeAllBlobs(force_free, /*no_remote_call=*/false);
    }
    default:
      break;
  }
  BlobTarget target = ReadBlobTarget(ctx, cursor);
  const int32_t new_bytes = request_code == REQUEST_TRUNCATEBLOB ? ctx.in.UnpackValue<int32_t>() : 0;
  const bool use_physical_fields = ReadFlag(ctx);
  CheckOwnBlobHandle(ctx, cursor, target, use_physical_fields);
  switch (request_code) {
    case REQUEST_FREEBLOB:
      return cursor.FreeBlob(target.field_num, target.record.data(), use_physical_fields, /*system_blob=*/false);
    case REQUEST_TRUNCATEBLOB:
      cursor.TruncateBlob(target.field_num, target.record.data(), new_bytes, use_physical_fields);
      return PackRecord(ctx, target);
    case REQUEST_GETBLOBSIZE:
      return ctx.out.PackValue<int32_t>(
          cursor.GetBlobSize(target.field_num, target.record.data(), use_physical_fields));
    default:
      ctx.engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
  }
}

}  // namespace orvelle::db
