// The filter keys: the sorted keys of a small visible set in the active index, and their upkeep after writes.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

void TZODAVECursor::BuildFilterKeys() { RaiseNotBuilt("BuildFilterKeys"); }
void TZODAVECursor::FreeFilterKeys() { filter_keys_.clear(); }
bool TZODAVECursor::FilterKeysInEffect() const {
  return filters_in_effect_ && !filter_keys_.empty() && filter_key_index_pos_ == index_pos_;
}
bool TZODAVECursor::FindFilterKey(const uint8_t* /*key*/, int32_t& /*position*/) const {
  RaiseNotBuilt("FindFilterKey");
}
void TZODAVECursor::UpdateFilterKey(int32_t /*record_number*/, const uint8_t* /*new_buffer*/,
                                    const uint8_t* /*old_buffer*/) {
  RaiseNotBuilt("UpdateFilterKey");
}
void TZODAVECursor::DeleteFilterKey(const uint8_t* /*record_buffer*/) { RaiseNotBuilt("DeleteFilterKey"); }

}  // namespace orvelle::db
