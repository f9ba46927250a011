// Navigation: moves to the first, last, next and prior record of the active order and the record reads that go with
// them.
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/page_handle.h"

namespace orvelle::db {

void TZODAVECursor::SetToBegin() { RaiseNotBuilt("SetToBegin"); }
void TZODAVECursor::SetToEnd() { RaiseNotBuilt("SetToEnd"); }
bool TZODAVECursor::SetToRecordNumber(int32_t /*value*/) { RaiseNotBuilt("SetToRecordNumber"); }
uint16_t TZODAVECursor::GetNextRecord(uint8_t* /*record_buffer*/) { RaiseNotBuilt("GetNextRecord"); }
uint16_t TZODAVECursor::GetPriorRecord(uint8_t* /*record_buffer*/) { RaiseNotBuilt("GetPriorRecord"); }
uint16_t TZODAVECursor::GetCurrentRecord(uint8_t* /*record_buffer*/, bool /*lock_it*/) {
  RaiseNotBuilt("GetCurrentRecord");
}
uint16_t TZODAVECursor::CloneCurrentRecord(uint8_t* /*record_buffer*/) { RaiseNotBuilt("CloneCurrentRecord"); }
void TZODAVECursor::SetToCursor(TZODAVECursor& /*source_cursor*/) { RaiseNotBuilt("SetToCursor"); }
uint8_t* TZODAVECursor::CurrentRecordBuffer() const { RaiseNotBuilt("CurrentRecordBuffer"); }
void TZODAVECursor::SetToFirst() { RaiseNotBuilt("SetToFirst"); }
void TZODAVECursor::SetToLast() { RaiseNotBuilt("SetToLast"); }
void TZODAVECursor::MoveBy(int32_t /*n*/) { RaiseNotBuilt("MoveBy"); }
bool TZODAVECursor::CheckRangePosition(TZODAVEPageHandle& /*page*/, TZODAVELeafPosition& /*at*/, bool& /*restart*/) {
  RaiseNotBuilt("CheckRangePosition");
}
void TZODAVECursor::RepositionPhysical() { RaiseNotBuilt("RepositionPhysical"); }
void TZODAVECursor::RepositionIndexed() { RaiseNotBuilt("RepositionIndexed"); }
int32_t TZODAVECursor::CountPhysicalReadAhead(int32_t /*max_records*/, uint8_t /*direction*/) {
  RaiseNotBuilt("CountPhysicalReadAhead");
}

}  // namespace orvelle::db
