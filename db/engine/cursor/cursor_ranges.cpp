// Ranges, the active index chosen by position or name, and the record counts and positions derived from them.
#include <algorithm>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/page_handle.h"

namespace orvelle::db {

void TZODAVECursor::SetRange(bool /*keys_provided*/, const uint8_t* /*begin_buffer*/, int32_t /*begin_field_count*/,
                             const uint8_t* /*end_buffer*/, int32_t /*end_field_count*/) {
  RaiseNotBuilt("SetRange");
}
void TZODAVECursor::ResetRange() { RaiseNotBuilt("ResetRange"); }
void TZODAVECursor::SetBeginKey(const uint8_t* key) {
  begin_buffer_.fill(0);
  std::copy_n(key, key_size_, begin_buffer_.begin());
}

void TZODAVECursor::SetEndKey(const uint8_t* key) {
  end_buffer_.fill(0);
  std::copy_n(key, key_size_, end_buffer_.begin());
}

void TZODAVECursor::ClearRange() {
  begin_buffer_.fill(0);
  end_buffer_.fill(0);
  begin_sequence_number_ = 1;
  end_sequence_number_ = TotalRecordCount();
  range_in_effect_ = false;
}

void TZODAVECursor::SetIndexPos(uint8_t /*value*/) { RaiseNotBuilt("SetIndexPos"); }
void TZODAVECursor::SetIndexName(std::string_view /*value*/) { RaiseNotBuilt("SetIndexName"); }
int32_t TZODAVECursor::GetRecordCount() const {
  if (filters_in_effect_) return filter_record_count_;
  if (begin_sequence_number_ <= 0 || end_sequence_number_ <= 0) return 0;
  return end_sequence_number_ - begin_sequence_number_ + 1;
}

int32_t TZODAVECursor::GetRecordNumber() const { RaiseNotBuilt("GetRecordNumber"); }
int32_t TZODAVECursor::GetPhysicalRecordNumber() const { RaiseNotBuilt("GetPhysicalRecordNumber"); }

}  // namespace orvelle::db
