// Deletion from an index tree: the descent, entries removed, pages merged or rebalanced, the root replaced.
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/page_handle.h"

namespace orvelle::db {

void TZODAVECursor::DeleteKey(const uint8_t* /*key*/) { RaiseNotBuilt("DeleteKey"); }
void TZODAVECursor::DeleteKeyFromTree(const uint8_t* /*key*/) { RaiseNotBuilt("DeleteKeyFromTree"); }
void TZODAVECursor::DeleteKeyFromPage(TZODAVEPage& /*page*/) { RaiseNotBuilt("DeleteKeyFromPage"); }
void TZODAVECursor::MergeIntoLeftPage(TZODAVEPage& /*page*/, TZODAVEPage& /*sibling*/) {
  RaiseNotBuilt("MergeIntoLeftPage");
}
void TZODAVECursor::MergeIntoRightPage(TZODAVEPage& /*page*/, TZODAVEPage& /*sibling*/) {
  RaiseNotBuilt("MergeIntoRightPage");
}
void TZODAVECursor::BorrowFromLeftPage(TZODAVEPage& /*page*/, TZODAVEPage& /*sibling*/) {
  RaiseNotBuilt("BorrowFromLeftPage");
}
void TZODAVECursor::BorrowFromRightPage(TZODAVEPage& /*page*/, TZODAVEPage& /*sibling*/) {
  RaiseNotBuilt("BorrowFromRightPage");
}
bool TZODAVECursor::FindDeletePosition(const TZODAVEPage& /*page*/, const uint8_t* /*key*/,
                                       int32_t& /*position*/) const {
  RaiseNotBuilt("FindDeletePosition");
}

}  // namespace orvelle::db
