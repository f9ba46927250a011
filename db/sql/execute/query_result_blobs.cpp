/*
 * Carries BLOB values between evaluated expressions and row buffers: the bytes are cut from a
 * token, written through an opened handle, and the row's handles are given back at the end.
 */
#include "db/sql/execute/query_result_blobs.h"

#include <algorithm>
#include <cstring>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_token.h"

namespace orvelle::db {

std::string_view BlobValueBytes(const TZODAVEExprToken& value) {
  const auto* bytes = reinterpret_cast<const char*>(value.Value());
  const auto size = static_cast<std::size_t>(std::max(value.DataSize(), 0));
  const bool text =
      value.DataType() == kDataTypeString || (value.DataType() == kDataTypeBlob && value.SubType() == kSubTypeMemo);
  if (!text) return {bytes, size};
  // The search stays within the data size, so text without a terminator keeps its full length;
  // "ab", a zero and "c" give 2 bytes.
  const void* end = std::memchr(bytes, 0, size);
  return {bytes, end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - bytes) : size};
}

void WriteWholeBlob(TZODAVECursor& cursor, uint16_t field_num, uint8_t* record, std::string_view bytes) {
  cursor.OpenBlob(field_num, record, kBlobOpenReadWrite, /*use_physical_fields=*/false, /*system_blob=*/false);
  const auto size = static_cast<int32_t>(bytes.size());
  cursor.PutBlob(field_num, record, 0, reinterpret_cast<const uint8_t*>(bytes.data()), size, false);
  // Without this a shorter value would keep the old tail: 4 bytes written over 10 would leave 6.
  cursor.TruncateBlob(field_num, record, size, false);
}

void ReleaseBlobHandles(TZODAVECursor& cursor, uint8_t* record) noexcept {
  for (uint16_t position = 1; position <= cursor.FieldCount(); ++position) {
    // Caught per field, so one failure does not keep the remaining handles open.
    try {
      if (cursor.GetFieldDefinition(position).DataType != kDataTypeBlob) continue;
      if (cursor.ValidBlobHandle(position, record, false)) cursor.FreeBlob(position, record, false, false);
    } catch (...) {  // NOLINT(bugprone-empty-catch): giving a handle back has nobody to report to.
    }
  }
}

}  // namespace orvelle::db
