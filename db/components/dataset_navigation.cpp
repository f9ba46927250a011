// TZODAVEDataSet: reading records, positions, bookmarks and counts through the cursor.
#include "db/components/dataset.h"

#include "platform/rtl/exceptions.h"

namespace orvelle::db {

data::TGetResult TZODAVEDataSet::GetRecord(data::TRecordBuffer, data::TGetMode, bool) {
  return data::TGetResult::grError;
}
void TZODAVEDataSet::InternalFirst() {}
void TZODAVEDataSet::InternalLast() {}
void TZODAVEDataSet::InternalGotoBookmark(const std::uint8_t*) {}
void TZODAVEDataSet::InternalSetToRecord(data::TRecordBuffer) {}
void TZODAVEDataSet::InternalRefresh() {}
bool TZODAVEDataSet::GetCurrentRecord(data::TRecordBuffer) { return false; }
// Block reading keeps the framework's behaviour in both directions, so the returned count is the
// framework's own and no read size of this class enters into it.
int TZODAVEDataSet::GetNextRecords() { return data::TDataSet::GetNextRecords(); }
int TZODAVEDataSet::GetPriorRecords() { return data::TDataSet::GetPriorRecords(); }
int TZODAVEDataSet::RecordCount() const { return 0; }
int TZODAVEDataSet::GetFilterRecordCount() const { return 0; }
// Agrees with GetRecNo's -1: callers are told that record numbers give no position, and must not
// navigate by them.
bool TZODAVEDataSet::IsSequenced() const { return false; }
int TZODAVEDataSet::GetRecNo() const { return -1; }
void TZODAVEDataSet::SetRecNoValue(int) {}
bool TZODAVEDataSet::BookmarkValid(const data::TBookmark&) { return false; }
// The order of two bookmarks is the framework's; a and b are passed on in the same sequence, since
// swapping them would reverse the sign of the comparison.
int TZODAVEDataSet::CompareBookmarks(const data::TBookmark& a, const data::TBookmark& b) const {
  return data::TDataSet::CompareBookmarks(a, b);
}
int32_t TZODAVEDataSet::RecordID() const { return 0; }
void TZODAVEDataSet::SetRecordID(int32_t) {}
std::string TZODAVEDataSet::RecordHash() const { return {}; }
void TZODAVEDataSet::FlushBuffers() {}

}  // namespace orvelle::db
