// The UPDATE walk's held position and the records it left changed (see change_walk.h), and the source table's side
// of it.
#include "db/sql/change/change_walk.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/lib/base/same_bytes.h"
#include "db/sql/statement/statement_objects.h"

namespace orvelle::db {

TZODAVEChangeWalk::TZODAVEChangeWalk(TZODAVECursor& target)
    : target_(target),
      bookmark_(static_cast<std::size_t>(std::max(target.BookmarkSize(), 1)), 0),
      left_(/*minimal=*/false, /*owns_objects=*/false) {}

void TZODAVEChangeWalk::NewPass() {
  held_record_ = 0;
  left_.ClearBits();
}

void TZODAVEChangeWalk::BeforeChange(int32_t record) {
  assert(record > 0);
  if (held_record_ == record) return;
  target_.GetBookmark(bookmark_.data());
  held_record_ = record;
}

void TZODAVEChangeWalk::Leave() {
  assert(Holding());
  // A change that moved nothing (no key of the walked order changed, the record still passes the cursor's filters)
  // left the cursor on the held place, its record read again after the write: going there once more would only
  // read it a third time. The bookmark's bytes are compared, both written by GetBookmark of the same order.
  TZODAVEKeyBuffer here;  // Cleared as far as the held bookmark reaches; GetBookmark writes within that.
  const std::size_t size = std::min(bookmark_.size(), here.size());
  std::fill_n(here.begin(), size, uint8_t{0});
  target_.GetBookmark(here.data());
  if (target_.IsBOF() || target_.IsEOF() || bookmark_.size() > here.size() ||
      !SameBytes(here.data(), bookmark_.data(), size)) {
    target_.SetToBookmark(bookmark_.data(), /*near_set=*/true, /*suppress_change_detection=*/true);
  }
  if (held_record_ > left_.BitCount()) left_.SetBitCount(held_record_);
  left_.SetBit(held_record_);
  held_record_ = 0;
}

// ----- The source table's side -----

void TZODAVESourceTable::SetChangeWalk(TZODAVEChangeWalk* walk) { FChangeWalk = walk; }

bool TZODAVESourceTable::ReadCurrentRecordAgain() {
  SettleRunRecord();
  const int32_t record = TZODAVECursor::GetRecordNo(FCurRecordBuffer.data());
  std::vector<uint8_t> current(FCurRecordBuffer.size(), 0);
  if (FCursor->GetCurrentRecord(current.data(), /*lock_it=*/false) != 0 ||
      TZODAVECursor::GetRecordNo(current.data()) != record) {
    return false;
  }
  FCurRecordBuffer.swap(current);
  return true;
}

}  // namespace orvelle::db
