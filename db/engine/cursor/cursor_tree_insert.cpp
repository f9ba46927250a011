// Insertion into an index tree: the descent, entries placed, pages split, first keys and counts kept on the path.
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/page_handle.h"

namespace orvelle::db {

void TZODAVECursor::InsertKey(const uint8_t* /*key*/, int32_t /*record_number*/) { RaiseNotBuilt("InsertKey"); }
void TZODAVECursor::ReplaceKey(const uint8_t* /*old_key*/, const uint8_t* /*new_key*/, int32_t /*record_number*/) {
  RaiseNotBuilt("ReplaceKey");
}
void TZODAVECursor::RaiseKeyViolation() const { RaiseNotBuilt("RaiseKeyViolation"); }
void TZODAVECursor::InsertKeyIntoTree(const uint8_t* /*key*/, int32_t /*number*/) {
  RaiseNotBuilt("InsertKeyIntoTree");
}
void TZODAVECursor::InsertKeyIntoPage(TZODAVEPage& /*page*/, const uint8_t* /*key*/, int32_t /*lower_key_count*/,
                                      int32_t /*number*/) {
  RaiseNotBuilt("InsertKeyIntoPage");
}
void TZODAVECursor::SplitPage(TZODAVEPage& /*page*/, TZODAVEPage& /*new_page*/) { RaiseNotBuilt("SplitPage"); }
void TZODAVECursor::UpdateParentKey(TZODAVEPage& /*page*/, const uint8_t* /*first_key*/) {
  RaiseNotBuilt("UpdateParentKey");
}
bool TZODAVECursor::FindInsertPosition(const TZODAVEPage& /*page*/, const uint8_t* /*key*/,
                                       int32_t& /*position*/) const {
  RaiseNotBuilt("FindInsertPosition");
}

}  // namespace orvelle::db
