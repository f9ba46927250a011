/*
 * Gathers the handles that the record's BLOB fields name, then looks up each changed buffer's
 * handle among them and raises at the first one missing.
 */
#include "db/engine/cursor/record_blob_changes.h"

#include <algorithm>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

void CheckRecordNamesChangedBlobs(TZODAVECursor& cursor, const std::vector<TZODAVEBlobBuffer*>& changed,
                                  const uint8_t* record_buffer) {
  if (changed.empty()) return;
  std::vector<int32_t> named;
  for (uint16_t pos = 1; pos <= cursor.PhysicalFieldCount(); ++pos) {
    const TZODAVEFieldDefinition& field = cursor.GetPhysicalFieldDefinitionByPos(pos);
    if (field.DataType != kDataTypeBlob) continue;
    const int32_t reference = GetLittleEndian<int32_t>(record_buffer + field.Offset + kBlobReferenceAt);
    // Only a negative reference names an open value: -3 adds handle 3, while zero or a positive
    // reference adds nothing and so cannot vouch for a changed buffer.
    if (reference < 0) named.push_back(-reference);
  }
  for (const TZODAVEBlobBuffer* buffer : changed) {
    if (std::find(named.begin(), named.end(), buffer->Handle()) == named.end()) {
      cursor.RaiseCursorError(ZODAVE_MEMOCORRUPT);
    }
  }
}

}  // namespace orvelle::db
