// Tree searches: descents from the root, positioning by key, by ordinal and by record number, the range's ordinal
// bounds, and repair's checks of a tree.
#include <cstdint>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/page_handle.h"
#include "db/engine/errors/error_codes.h"

namespace orvelle::db {

bool TZODAVECursor::FindKey(const uint8_t* /*key*/, bool /*nearest*/, bool /*keep_bof_eof*/) {
  RaiseNotBuilt("FindKey");
}
bool TZODAVECursor::FindExactKey(const uint8_t* /*key*/) { RaiseNotBuilt("FindExactKey"); }
bool TZODAVECursor::FindKeyPosition(const uint8_t* /*key*/, bool& /*restart*/) { RaiseNotBuilt("FindKeyPosition"); }
void TZODAVECursor::SetToSequenceNumber(int32_t /*n*/) { RaiseNotBuilt("SetToSequenceNumber"); }
void TZODAVECursor::SetToPhysicalRecord(int32_t /*record_number*/) { RaiseNotBuilt("SetToPhysicalRecord"); }
void TZODAVECursor::UpdateRangeSequenceNumbers() { RaiseNotBuilt("UpdateRangeSequenceNumbers"); }
bool TZODAVECursor::SearchKey(const uint8_t* /*key*/) { RaiseNotBuilt("SearchKey"); }
bool TZODAVECursor::KeyExists(const uint8_t* /*key*/) { RaiseNotBuilt("KeyExists"); }
bool TZODAVECursor::VerifyKeyPath(const uint8_t* /*key*/, int32_t /*record_number*/) { RaiseNotBuilt("VerifyKeyPath"); }
bool TZODAVECursor::VerifyIndexPage(int32_t /*page_number*/, const uint8_t* /*parent_key*/,
                                    int32_t /*expected_count*/) {
  RaiseNotBuilt("VerifyIndexPage");
}
void TZODAVECursor::ScanKeysIntoBitmap(TZODAVEPageHandle& /*page*/, TZODAVESparseBitmap& /*bitmap*/, bool& /*restart*/,
                                       int32_t& /*position*/, const uint8_t* /*end_key*/) {
  RaiseNotBuilt("ScanKeysIntoBitmap");
}
int32_t TZODAVECursor::CountConsecutiveRecords(const TZODAVEPage& /*page*/, int32_t /*limit*/, int32_t /*entry*/,
                                               bool /*forwards*/) const {
  RaiseNotBuilt("CountConsecutiveRecords");
}
TZODAVEDescent TZODAVECursor::DescendToLeaf(const TZODAVETreeSearch& /*search*/, TZODAVEPageHandle& /*leaf*/,
                                            TZODAVELeafPosition& /*at*/) {
  RaiseNotBuilt("DescendToLeaf");
}
void TZODAVECursor::StandOn(const TZODAVEPage& /*leaf*/, int32_t /*key_counter*/, int64_t /*sequence*/) {
  RaiseNotBuilt("StandOn");
}

bool TZODAVECursor::ValidPageNumber(int32_t page_number) const {
  return page_number >= 1 && page_number <= table_manager_->PhysicalPagesUsed();
}

void TZODAVECursor::CheckPageNumber(int32_t page_number) const {
  if (!ValidPageNumber(page_number)) RaiseCursorError(ZODAVE_INDEXCORRUPT);
}

int32_t TZODAVECursor::CheckedOrdinal(int64_t ordinal) const {
  if (ordinal > INT32_MAX || ordinal < INT32_MIN) RaiseCursorError(ZODAVE_INDEXCORRUPT);
  return static_cast<int32_t>(ordinal);
}

}  // namespace orvelle::db
