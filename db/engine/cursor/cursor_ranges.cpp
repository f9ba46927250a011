// Ranges, the active index chosen by position or name, and the record counts and positions derived from them.
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/page_handle.h"

namespace orvelle::db {

void TZODAVECursor::SetRange(bool /*keys_provided*/, const uint8_t* /*begin_buffer*/, int32_t /*begin_field_count*/,
                             const uint8_t* /*end_buffer*/, int32_t /*end_field_count*/) {
  RaiseNotBuilt("SetRange");
}
void TZODAVECursor::ResetRange() { RaiseNotBuilt("ResetRange"); }
void TZODAVECursor::SetBeginKey(const uint8_t* /*key*/) { RaiseNotBuilt("SetBeginKey"); }
void TZODAVECursor::SetEndKey(const uint8_t* /*key*/) { RaiseNotBuilt("SetEndKey"); }
void TZODAVECursor::ClearRange() { RaiseNotBuilt("ClearRange"); }
void TZODAVECursor::SetIndexPos(uint8_t /*value*/) { RaiseNotBuilt("SetIndexPos"); }
void TZODAVECursor::SetIndexName(std::string_view /*value*/) { RaiseNotBuilt("SetIndexName"); }
int32_t TZODAVECursor::GetRecordCount() const { RaiseNotBuilt("GetRecordCount"); }
int32_t TZODAVECursor::GetRecordNumber() const { RaiseNotBuilt("GetRecordNumber"); }
int32_t TZODAVECursor::GetPhysicalRecordNumber() const { RaiseNotBuilt("GetPhysicalRecordNumber"); }

}  // namespace orvelle::db
