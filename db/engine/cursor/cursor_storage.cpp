// The cursor's access to its table's storage: index pages, records and BLOB blocks lent by the table manager's
// block caches, the free chains of the three files, the tree-descent bookkeeping, and the cursor's side of the
// buffered files' seam (read-ahead counts).
//
// Free chains: each file's header names the head of a last-in-first-out chain of free blocks (deleted record slots
// linked through bytes 1..4 of their header, free index pages through their right link, free BLOB blocks through
// their next link); an empty chain hands out the block after the last one in use. A freed block links to 0 when the
// chain was empty. The format has no journal: a crash between writing a block and writing its header can leave a
// head that names a block in use, so allocation takes the head only when it is free (a deleted record slot; an
// index page without keys that is no parameter page) and otherwise raises with nothing changed. Repair rebuilds
// the chains.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <span>

#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tablemanager/table_manager.h"

namespace orvelle::db {

namespace {

// RecordsReadByThread.
thread_local int64_t records_read_by_thread = 0;

// In index order: from the cursor's current entry on, how many entries (at most max_records) of its leaf have
// record numbers that run on (CountConsecutiveRecords); 0 without a current entry. The cursor's copy holds the
// leaf's header and the current entry only (StandOn): the run is counted in the leaf the index cache holds, looked
// at without a read, a lock or a count, while it is still the copied leaf at that entry (a leaf of the same kind
// and key size whose entry holds the same record number). Otherwise the entry alone.
int32_t RunInCachedLeaf(const TZODAVECursor& cursor, const TZODAVEPage& copy, const TZODAVEIndexFile& index_file,
                        int32_t max_records, bool forwards) {
  const int32_t entry = cursor.CurKeyCounter();
  const bool on_leaf_entry =
      (copy.PageType() == kLeafPage || copy.PageType() == kRootLeafPage) && entry >= 1 && entry <= copy.NumberOfKeys();
  if (!on_leaf_entry) return 0;
  const auto* leaf = dynamic_cast<const TZODAVEPage*>(index_file.FindCachedBuffer(copy.Number()));
  const bool same_leaf = leaf != nullptr && leaf->PageType() == copy.PageType() && leaf->KeySize() == copy.KeySize() &&
                         leaf->KeyCompressionType() == copy.KeyCompressionType() && entry <= leaf->NumberOfKeys() &&
                         leaf->GetRecordNumber(entry) == copy.GetRecordNumber(entry);
  if (!same_leaf) return max_records < 1 ? 0 : 1;
  return cursor.CountConsecutiveRecords(*leaf, max_records, entry, forwards);
}

}  // namespace

// ----- Seam of the buffered files -----

bool TZODAVECursor::ReadLockTableNoSync() {
  if (exclusive_ || marked_read_only_) return false;
  return table_manager_->ReadLockTable();
}

int32_t TZODAVECursor::GetReadAheadCount(int32_t max_records, uint8_t direction) {
  // The slots the walk will read next: set bits of the bitmap in physical order, else the current leaf's entries
  // whose record numbers run on; never fewer than ReadAheadRecords.
  int32_t count = 1;
  if (scan_read_ahead_ != nullptr) {
    // A filter scan reads the set bits of its own bitmap, and never past its batch.
    count = ScanReadAheadCount(max_records);
    ++total_read_aheads_;
    total_size_read_aheads_ += count;
    return count;
  }
  if (IsPhysicalNavigation()) {
    if (filter_bitmap_ != nullptr) count = CountPhysicalReadAhead(max_records, direction);
  } else if (current_page_ != nullptr) {
    count = RunInCachedLeaf(*this, *current_page_, table_manager_->IndexFile(), max_records,
                            direction == kReadDirectionForward);
  }
  const int32_t result = std::max(count, read_ahead_records_);
  ++total_read_aheads_;
  total_size_read_aheads_ += result;
  return result;
}

int32_t TZODAVECursor::GetBlobReadAheadCount(int32_t max_blocks) {
  return std::max(1, std::min(read_ahead_blocks_, max_blocks));
}

// ----- Index pages -----

bool TZODAVECursor::GetPage(int32_t page_number, TZODAVEPage*& page) {
  return table_manager_->GetPage(this, index_pos_, page_number, page);
}

bool TZODAVECursor::GetParamsPage(int32_t page_number, TZODAVEPage*& page) {
  return table_manager_->GetPage(this, kTextIndexPos, page_number, page);
}

void TZODAVECursor::CreatePage() {
  current_page_ = std::make_unique<TZODAVEPage>(table_manager_->IndexFile());
  current_page_->Initialize(index_pos_);
}

void TZODAVECursor::FreePage() { current_page_.reset(); }

int32_t TZODAVECursor::GetRootPageNumber() const { return table_manager_->GetRootPageNumber(index_pos_); }
void TZODAVECursor::SetRootPageNumber(int32_t value) { table_manager_->SetRootPageNumber(index_pos_, value); }
int32_t TZODAVECursor::GetParamsRootPageNumber() const {
  return table_manager_->GetDataRootPageNumber(kTextIndexPos);
}
void TZODAVECursor::SetParamsRootPageNumber(int32_t value) {
  table_manager_->SetDataRootPageNumber(kTextIndexPos, value);
}

bool TZODAVECursor::GetRootPage(TZODAVEPage*& page, bool& refused) {
  page = nullptr;
  refused = false;
  const int32_t root = GetRootPageNumber();
  if (root == 0) return false;
  if (!GetPage(root, page)) {
    page = nullptr;
    refused = true;
    return false;
  }
  const bool root_type = page->PageType() == kRootUpperPage || page->PageType() == kRootLeafPage;
  if (!root_type || page->NumberOfKeys() == 0) {
    PutPage(page);
    page = nullptr;
    RaiseCursorError(ZODAVE_INDEXCORRUPT);
  }
  return true;
}

bool TZODAVECursor::GetParamsRootPage(TZODAVEPage*& page) {
  page = nullptr;
  const int32_t first = GetParamsRootPageNumber();
  if (first == 0) return false;
  // A refused read dropped the caches and left the read lock held: the next attempt reads.
  while (!GetParamsPage(first, page)) {
  }
  if (page->PageType() != kTextDataPage) {
    PutPage(page);
    page = nullptr;
    RaiseCursorError(ZODAVE_INDEXCORRUPT);
  }
  return true;
}

int32_t TZODAVECursor::GetNextFreePageNumber() const { return table_manager_->GetNextFreePageNumber(); }
void TZODAVECursor::SetNextFreePageNumber(int32_t value) { table_manager_->SetNextFreePageNumber(value); }

TZODAVEPage* TZODAVECursor::TakeFreePage(int32_t definition_pos) {
  const int32_t head = GetNextFreePageNumber();
  const bool in_file = head <= table_manager_->PhysicalPagesUsed();  // Else the page is appended.
  TZODAVEPage* page = nullptr;
  while (!table_manager_->GetPage(this, definition_pos, head, page)) {
  }
  if (in_file && (page->NumberOfKeys() != 0 || page->PageType() == kTextDataPage)) {
    PutPage(page);
    RaiseCursorError(ZODAVE_INDEXCORRUPT);
  }
  SetNextFreePageNumber(in_file ? page->RightNumber() : 0);
  page->Initialize(definition_pos);
  page->SetIsDirty(true);
  return page;
}

TZODAVEPage* TZODAVECursor::AllocatePage() { return TakeFreePage(index_pos_); }
TZODAVEPage* TZODAVECursor::AllocateParamsPage() { return TakeFreePage(kTextIndexPos); }

void TZODAVECursor::ReleasePage(TZODAVEPage* page) {
  const int32_t head = GetNextFreePageNumber();
  page->SetRightNumber(head == table_manager_->PhysicalPagesUsed() + 1 ? 0 : head);
  page->SetNumberOfKeys(0);
  page->SetIsDirty(true);
  SetNextFreePageNumber(page->Number());
}

// ----- Tree descent -----

void TZODAVECursor::ClearParentPages() { parent_pages_.fill(0); }
void TZODAVECursor::ClearIndexKeyCounters() { index_key_counters_.fill(0); }

// ----- Records -----

void TZODAVECursor::CreateRecord() { CreateRecordObjects(); }
void TZODAVECursor::FreeRecord() { FreeRecordObjects(); }

int64_t TZODAVECursor::RecordsReadByThread() { return records_read_by_thread; }

bool TZODAVECursor::GetRecord(int32_t record_number, bool read_ahead, bool keep_number, uint8_t direction,
                              TZODAVERecord*& record) {
  if (!table_manager_->GetRecord(this, record_number, read_ahead, direction, record)) return false;
  ++records_read_by_thread;
  // A cached record mostly has the cursor's size already, and a record announces no change to a write mark (a data
  // file's blocks are noted when lent, not when first changed): an equal size needs no call.
  if (record->Size() != record_size_) record->SetSize(record_size_);
  if (keep_number && !cached_updates_ && record->Status() != kRecordDeleted) record->SetOriginalNumber(record_number);
  return true;
}

void TZODAVECursor::PutRecord(TZODAVERecord* record) { table_manager_->PutRecord(record); }

int32_t TZODAVECursor::CopyCachedRecords(int32_t first, int32_t most, bool ask_first, uint8_t* records) {
  const int32_t copied = table_manager_->DataFile().CopyCachedBlocks(
      first, most, *filter_bitmap_, records, record_size_,
      {.blocks_on = kRecordsFetchedAhead, .slots_on = kRecordSlotsFetchedAhead, .first = ask_first});
  records_read_by_thread += copied;
  return copied;
}

bool TZODAVECursor::ReadRecord(int32_t record_number, bool read_ahead, bool keep_number, uint8_t direction,
                               uint8_t* buffer) {
  // A cached record of the cursor's size whose loan would change nothing but the cache's order and hit count is
  // copied without one: the same bytes, the same cache afterwards.
  if (!keep_number && table_manager_->DataFile().CopyCachedBlock(record_number, buffer, record_size_)) {
    ++records_read_by_thread;
    return true;
  }
  TZODAVERecord* record = nullptr;
  if (!GetRecord(record_number, read_ahead, keep_number, direction, record) &&
      !GetRecord(record_number, read_ahead, keep_number, direction, record)) {
    return false;
  }
  record->CopyToBuffer(buffer);
  PutRecord(record);
  return true;
}

TZODAVERecord* TZODAVECursor::AllocateRecord() {
  const int32_t head = table_manager_->GetNextFreeRecordNumber();
  const int32_t used = table_manager_->PhysicalRecordsUsed();
  const bool in_file = head <= used;  // Else the slot is appended.
  TZODAVERecord* record = nullptr;
  if (int64_t{head} == int64_t{used} + 1) {
    // The slot behind the last, which the cache appends whenever it is asked for: GetRecord's steps without the
    // cache's look-up.
    record = static_cast<TZODAVERecord*>(table_manager_->DataFile().AppendBuffer(0));
    ++records_read_by_thread;
    if (record->Size() != record_size_) record->SetSize(record_size_);
  } else {
    while (!GetRecord(head, /*read_ahead=*/false, /*keep_number=*/false, kReadDirectionNone, record)) {
    }
  }
  if (in_file && record->Status() != kRecordDeleted) {
    PutRecord(record);
    RaiseCursorError(ZODAVE_FILECORRUPT);
  }
  table_manager_->SetNextFreeRecordNumber(in_file ? record->NextFreeNumber() : 0);
  // The record's original number (TZODAVERecord::SetOriginalNumber's bytes), written in place.
  PutRecordNo(record->Buffer(), head);
  return record;
}

bool TZODAVECursor::AllocateAppendedRecords(std::span<TZODAVEBuffer*> slots, std::size_t& lent) {
  assert(lent == 0);
  TZODAVEDataFile& file = table_manager_->DataFile();
  const int32_t used = file.GetIOBlocksUsed();
  // The slots behind the last record, in records of the cursor's size (so that none is sized again, which could
  // raise part-way).
  if (int64_t{table_manager_->GetNextFreeRecordNumber()} != int64_t{used} + 1 || file.GetBufferSize() != record_size_) {
    return false;
  }
  // AllocateRecord's steps after each append: the slot counted as read, its original number written in place, the
  // free chain's head left at the end of the file (set once: the same value for each).
  const auto take = [&] {
    if (lent == 0) return;
    for (std::size_t i = 0; i < lent; ++i) {
      TZODAVEBuffer& record = *slots[i];
      if (record.Size() != record_size_) record.SetSize(record_size_);
      PutRecordNo(record.Buffer(), used + 1 + static_cast<int32_t>(i));
    }
    records_read_by_thread += static_cast<int64_t>(lent);
    table_manager_->SetNextFreeRecordNumber(0);
  };
  bool appended = false;
  try {
    appended = file.AppendBuffers(0, slots, lent);
  } catch (...) {
    take();
    throw;
  }
  if (appended) take();
  return appended;
}

void TZODAVECursor::ReleaseRecord(TZODAVERecord* record) {
  record->SetStatus(kRecordDeleted);
  if (cached_updates_) return;
  const int32_t head = GetNextFreeRecordNumber();
  record->SetNextFreeNumber(head == table_manager_->PhysicalRecordsUsed() + 1 ? 0 : head);
  record->SetIsDirty(true);
  SetNextFreeRecordNumber(record->Number());
}

int32_t TZODAVECursor::GetNextFreeRecordNumber() const { return table_manager_->GetNextFreeRecordNumber(); }
void TZODAVECursor::SetNextFreeRecordNumber(int32_t value) { table_manager_->SetNextFreeRecordNumber(value); }

// ----- BLOB blocks -----

int32_t TZODAVECursor::GetNextFreeBlockNumber() const { return table_manager_->GetNextFreeBlockNumber(); }
void TZODAVECursor::SetNextFreeBlockNumber(int32_t value) { table_manager_->SetNextFreeBlockNumber(value); }

TZODAVEBlock* TZODAVECursor::AllocateBlock() {
  const int32_t head = GetNextFreeBlockNumber();
  const bool in_file = head <= table_manager_->PhysicalBlocksUsed();  // Else the block is appended.
  TZODAVEBlock* block = nullptr;
  while (!GetBlock(head, /*read_ahead=*/false, 1, block)) {
  }
  SetNextFreeBlockNumber(in_file ? block->NextNumber() : 0);
  return block;
}

bool TZODAVECursor::GetBlock(int32_t block_number, bool read_ahead, int32_t count, TZODAVEBlock*& block) {
  read_ahead_blocks_ = count;
  return table_manager_->GetBlock(this, block_number, read_ahead,
                                  read_ahead ? kReadDirectionForward : kReadDirectionNone, block);
}

void TZODAVECursor::PutBlock(TZODAVEBlock* block) { table_manager_->PutBlock(block); }

}  // namespace orvelle::db
