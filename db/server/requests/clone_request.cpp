// REQUEST_CLONECURRECORD (clone_request.h).
#include "db/server/requests/clone_request.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/record_slots.h"
#include "db/engine/remote/frame_writer.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "db/server/requests/cursor_blocks.h"
#include "db/server/requests/record_requests.h"
#include "db/server/requests/request_items.h"

namespace orvelle::db {

namespace {

// Room of the reply besides the record and the values: headers, the items' lengths and the cursor state.
constexpr int64_t kCloneReplyOverhead = 1024 + kMaxKeySize;

// Keeps what both endings need: the buffer for packing Size and bytes, the position for freeing
// the copy when the reply is refused.
struct ClonedValue {
  uint16_t pos = 0;                               // The logical field.
  const TZODAVEBlobBuffer* buffer = nullptr;      // The cursor's private copy (borrowed).
};

int32_t ReferenceAt(const std::vector<uint8_t>& record, const TZODAVEFieldDefinition& field) {
  return GetLittleEndian<int32_t>(record.data() + field.Offset + kBlobReferenceAt);
}

// A negative reference names one of the cursor's open copies by its negation: -3 is copy 3, while
// 0 and above are not handles. The smallest int32 is left out because its negation, 2147483648,
// does not fit in an int32.
bool IsHandle(int32_t reference) { return reference < 0 && reference != std::numeric_limits<int32_t>::min(); }

}  // namespace

// Works in two passes: the first collects the values and adds up the reply's size, the second
// packs. Nothing is written to the reply until the size is known to fit. The client's position is
// applied first, because the clone is taken from the cursor's current record.
void ServeCloneRequest(TZODAVECursor& cursor, const TZODAVERecordRequestIO& io) {
  ApplyClientPosition(io.in, cursor);
  std::vector<uint8_t> clone(static_cast<size_t>(cursor.RecordSize()), 0);
  const uint16_t result = cursor.CloneCurrentRecord(clone.data());
  std::vector<ClonedValue> values;
  int64_t reply_bytes = int64_t{cursor.RecordSize()} + kCloneReplyOverhead;
  // A non-zero result skips the collection, so the reply then carries the result, the state and
  // the clone buffer with no values.
  if (result == 0) {
    for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
      const TZODAVEFieldDefinition& field = cursor.GetFieldDefinition(pos);
      if (field.DataType != kDataTypeBlob || field.ExpressionField) continue;
      if (!IsHandle(ReferenceAt(clone, field))) continue;
      if (clone[field.Offset] != kSlotHasValue) {
        // An empty copy: the field holds nothing rather than a handle the client would never learn.
        cursor.FreeBlob(pos, clone.data(), /*use_physical_fields=*/false, /*system_blob=*/false);
        // The slot is cleared only after FreeBlob, which is given the record while the slot still
        // names the copy.
        PutLittleEndian<int32_t>(clone.data() + field.Offset + kBlobReferenceAt, 0);
        PutLittleEndian<int32_t>(clone.data() + field.Offset + kBlobSignatureAt, 0);
        continue;
      }
      const TZODAVEBlobBuffer& buffer = cursor.FindBlobBuffer(-ReferenceAt(clone, field));
      values.push_back({pos, &buffer});
      reply_bytes += 8 + int64_t{buffer.Size()};
    }
  }
  if (reply_bytes > io.max_message_size) {
    // Copies without a value were freed in the loop above, so freeing the collected ones leaves
    // none of this clone's copies open.
    for (const ClonedValue& value : values) {
      cursor.FreeBlob(value.pos, clone.data(), /*use_physical_fields=*/false, /*system_blob=*/false);
    }
    RaiseInvalidRequest(io.engine);
  }
  io.out.PackValue<uint16_t>(result);
  PackCursorInfo(io.out, cursor);
  io.out.Pack(clone.data(), static_cast<int32_t>(clone.size()));
  for (const ClonedValue& value : values) {
    io.out.PackValue<int32_t>(value.buffer->Size());
    io.out.Pack(value.buffer->Buffer().data(), value.buffer->Size());
  }
}

}  // namespace orvelle::db
