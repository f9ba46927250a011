// Bookmarks: the current position written as a key (or a record number in physical order), and positioning on one.
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/page_handle.h"

namespace orvelle::db {

void TZODAVECursor::GetBookmark(uint8_t* /*bookmark_buffer*/) { RaiseNotBuilt("GetBookmark"); }
bool TZODAVECursor::SetToBookmark(const uint8_t* /*bookmark_buffer*/, bool /*near_set*/,
                                  bool /*suppress_change_detection*/) {
  RaiseNotBuilt("SetToBookmark");
}
int32_t TZODAVECursor::CompareBookmarks(const uint8_t* /*first_buffer*/, const uint8_t* /*second_buffer*/) const {
  RaiseNotBuilt("CompareBookmarks");
}
void TZODAVECursor::VerifyBookmarkPosition(const uint8_t* /*bookmark_buffer*/, bool /*was_bof*/, bool /*was_eof*/) {
  RaiseNotBuilt("VerifyBookmarkPosition");
}

}  // namespace orvelle::db
