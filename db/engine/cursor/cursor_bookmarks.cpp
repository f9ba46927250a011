// Bookmarks: the current position written as a key (or a record number in physical order), and positioning on one.
#include <algorithm>
#include <cstring>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/page_handle.h"
#include "db/engine/cursor/read_frame.h"

namespace orvelle::db {

namespace {

// The record number a physical bookmark holds (the machine's byte order, as it was written).
int32_t BookmarkRecordNumber(const uint8_t* bookmark_buffer) {
  int32_t number = 0;
  std::memcpy(&number, bookmark_buffer, sizeof(number));
  return number;
}

}  // namespace

void TZODAVECursor::GetBookmark(uint8_t* bookmark_buffer) {
  if (IsPhysicalNavigation()) {
    std::memcpy(bookmark_buffer, &cur_record_number_, sizeof(cur_record_number_));
    return;
  }
  // A remote cursor's position is the bookmark the server reported last.
  if (IsRemote()) {
    std::copy_n(bookmark_buffer_.begin(), key_size_, bookmark_buffer);
    return;
  }
  const uint8_t* key = GetCurrentKey();
  if (key == nullptr) {
    std::fill_n(bookmark_buffer, key_size_, uint8_t{0});
  } else {
    std::copy_n(key, key_size_, bookmark_buffer);
  }
}

bool TZODAVECursor::SetToBookmark(const uint8_t* bookmark_buffer, bool near_set, bool suppress_change_detection) {
  if (IsRemote()) return RemoteSetToBookmark(bookmark_buffer, near_set, suppress_change_detection);
  TZODAVEReadFrame frame(*this, /*start=*/!suppress_change_detection);
  if (IsPhysicalNavigation()) {
    const int32_t number = BookmarkRecordNumber(bookmark_buffer);
    if (number != 0) SetToPhysicalRecord(number);
  } else {
    FindKey(bookmark_buffer, /*nearest=*/true, /*keep_bof_eof=*/near_set);
  }
  RefreshCurrentRecord(kReadDirectionForward);
  VerifyCurrentRecord(kReadDirectionForward);
  bool reached = near_set;
  if (!reached && !(bof_ && eof_)) {
    TZODAVEKeyBuffer here;  // GetBookmark writes every byte CompareBookmarks reads.
    GetBookmark(here.data());
    reached = CompareBookmarks(here.data(), bookmark_buffer) == 0;
  }
  frame.End();
  return reached;
}

int32_t TZODAVECursor::CompareBookmarks(const uint8_t* first_buffer, const uint8_t* second_buffer) const {
  if (IsPhysicalNavigation()) {
    return CompareIntegers(BookmarkRecordNumber(first_buffer), BookmarkRecordNumber(second_buffer));
  }
  return CompareKeys(first_buffer, second_buffer, key_size_);
}

void TZODAVECursor::VerifyBookmarkPosition(const uint8_t* bookmark_buffer, bool was_bof, bool was_eof) {
  if (server_synched_) return;
  // Synchronised once per request cycle, also when repositioning fails.
  server_synched_ = true;
  bof_ = was_bof;
  eof_ = was_eof;
  TZODAVEKeyBuffer own;  // GetBookmark writes every byte CompareBookmarks reads.
  GetBookmark(own.data());
  if (CompareBookmarks(own.data(), bookmark_buffer) != 0) {
    SetToBookmark(bookmark_buffer, /*near_set=*/true, /*suppress_change_detection=*/false);
  }
}

}  // namespace orvelle::db
