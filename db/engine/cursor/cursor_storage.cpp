// The cursor's access to its table's storage: index pages, records and BLOB blocks lent by the table manager's
// block caches, the free chains of the three files, the tree-descent bookkeeping, and the cursor's side of the
// buffered files' seam (read-ahead counts).
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

int32_t TZODAVECursor::GetReadAheadCount(int32_t /*max_records*/, uint8_t /*direction*/) { return 1; }
int32_t TZODAVECursor::GetBlobReadAheadCount(int32_t /*max_blocks*/) { return 1; }

bool TZODAVECursor::GetPage(int32_t /*page_number*/, TZODAVEPage*& /*page*/) { RaiseNotBuilt("GetPage"); }
void TZODAVECursor::PutPage(TZODAVEPage* /*page*/) { RaiseNotBuilt("PutPage"); }
bool TZODAVECursor::GetParamsPage(int32_t /*page_number*/, TZODAVEPage*& /*page*/) { RaiseNotBuilt("GetParamsPage"); }
void TZODAVECursor::CreatePage() { RaiseNotBuilt("CreatePage"); }
void TZODAVECursor::FreePage() { RaiseNotBuilt("FreePage"); }
int32_t TZODAVECursor::GetRootPageNumber() const { RaiseNotBuilt("GetRootPageNumber"); }
void TZODAVECursor::SetRootPageNumber(int32_t /*value*/) { RaiseNotBuilt("SetRootPageNumber"); }
int32_t TZODAVECursor::GetParamsRootPageNumber() const { RaiseNotBuilt("GetParamsRootPageNumber"); }
void TZODAVECursor::SetParamsRootPageNumber(int32_t /*value*/) { RaiseNotBuilt("SetParamsRootPageNumber"); }
bool TZODAVECursor::GetRootPage(TZODAVEPage*& /*page*/, bool& /*refused*/) { RaiseNotBuilt("GetRootPage"); }
bool TZODAVECursor::GetParamsRootPage(TZODAVEPage*& /*page*/) { RaiseNotBuilt("GetParamsRootPage"); }
int32_t TZODAVECursor::GetNextFreePageNumber() const { RaiseNotBuilt("GetNextFreePageNumber"); }
void TZODAVECursor::SetNextFreePageNumber(int32_t /*value*/) { RaiseNotBuilt("SetNextFreePageNumber"); }
TZODAVEPage* TZODAVECursor::AllocatePage() { RaiseNotBuilt("AllocatePage"); }
TZODAVEPage* TZODAVECursor::AllocateParamsPage() { RaiseNotBuilt("AllocateParamsPage"); }
void TZODAVECursor::ReleasePage(TZODAVEPage* /*page*/) { RaiseNotBuilt("ReleasePage"); }
int32_t TZODAVECursor::GetParentPage() const { RaiseNotBuilt("GetParentPage"); }
void TZODAVECursor::SetParentPage(int32_t /*value*/) { RaiseNotBuilt("SetParentPage"); }
int32_t TZODAVECursor::GetIndexKeyCounter() const { RaiseNotBuilt("GetIndexKeyCounter"); }
void TZODAVECursor::SetIndexKeyCounter(int32_t /*value*/) { RaiseNotBuilt("SetIndexKeyCounter"); }
void TZODAVECursor::ClearParentPages() { RaiseNotBuilt("ClearParentPages"); }
void TZODAVECursor::ClearIndexKeyCounters() { RaiseNotBuilt("ClearIndexKeyCounters"); }
void TZODAVECursor::IncIndexLevel() { RaiseNotBuilt("IncIndexLevel"); }
void TZODAVECursor::DecIndexLevel() { RaiseNotBuilt("DecIndexLevel"); }
void TZODAVECursor::CreateRecord() { RaiseNotBuilt("CreateRecord"); }
void TZODAVECursor::FreeRecord() { RaiseNotBuilt("FreeRecord"); }
bool TZODAVECursor::GetRecord(int32_t /*record_number*/, bool /*read_ahead*/, bool /*keep_number*/,
                              uint8_t /*direction*/, TZODAVERecord*& /*record*/) {
  RaiseNotBuilt("GetRecord");
}
void TZODAVECursor::PutRecord(TZODAVERecord* /*record*/) { RaiseNotBuilt("PutRecord"); }
bool TZODAVECursor::ReadRecord(int32_t /*record_number*/, bool /*read_ahead*/, bool /*keep_number*/,
                               uint8_t /*direction*/, uint8_t* /*buffer*/) {
  RaiseNotBuilt("ReadRecord");
}
TZODAVERecord* TZODAVECursor::AllocateRecord() { RaiseNotBuilt("AllocateRecord"); }
void TZODAVECursor::ReleaseRecord(TZODAVERecord* /*record*/) { RaiseNotBuilt("ReleaseRecord"); }
int32_t TZODAVECursor::GetNextFreeRecordNumber() const { RaiseNotBuilt("GetNextFreeRecordNumber"); }
void TZODAVECursor::SetNextFreeRecordNumber(int32_t /*value*/) { RaiseNotBuilt("SetNextFreeRecordNumber"); }
int32_t TZODAVECursor::GetNextFreeBlockNumber() const { RaiseNotBuilt("GetNextFreeBlockNumber"); }
void TZODAVECursor::SetNextFreeBlockNumber(int32_t /*value*/) { RaiseNotBuilt("SetNextFreeBlockNumber"); }
TZODAVEBlock* TZODAVECursor::AllocateBlock() { RaiseNotBuilt("AllocateBlock"); }
bool TZODAVECursor::GetBlock(int32_t /*block_number*/, bool /*read_ahead*/, int32_t /*count*/,
                             TZODAVEBlock*& /*block*/) {
  RaiseNotBuilt("GetBlock");
}
void TZODAVECursor::PutBlock(TZODAVEBlock* /*block*/) { RaiseNotBuilt("PutBlock"); }

}  // namespace orvelle::db
