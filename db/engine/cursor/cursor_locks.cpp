// Change detection, read and write locks, record and table locks, semaphores, flushes and sizes of a cursor.
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"

namespace orvelle::db {

void TZODAVECursor::SynchLastUpdateStamps() {
  last_data_update_stamp_ = table_manager_->LastDataUpdateStamp();
  last_index_update_stamp_ = table_manager_->LastIndexUpdateStamp();
  last_blob_update_stamp_ = table_manager_->LastBlobUpdateStamp();
}
bool TZODAVECursor::PerformChangeDetection() {
  if (exclusive_ || marked_read_only_) return false;
  return table_manager_->LastDataUpdateStamp() != last_data_update_stamp_ ||
         table_manager_->LastIndexUpdateStamp() != last_index_update_stamp_ ||
         table_manager_->LastBlobUpdateStamp() != last_blob_update_stamp_;
}
void TZODAVECursor::CheckForChanges() {
  if (!no_cursor_change_detection_ && PerformChangeDetection()) RefreshSequence();
}
void TZODAVECursor::StartRead() {
  if (database_manager_.Session().StrictChangeDetection()) {
    ReadLockTable();
  } else {
    CheckForChanges();
  }
}
void TZODAVECursor::ReadLockTable() {
  if (exclusive_ || marked_read_only_) return;
  // No filter of the cursor can be an active callback filter until filters exist.
  if (table_manager_->ReadLockTable() || PerformChangeDetection()) RefreshSequence();
}
void TZODAVECursor::ReadUnlockTable() {
  if (!exclusive_ && !marked_read_only_) table_manager_->ReadUnlockTable();
}
void TZODAVECursor::WriteLockTable() { RaiseNotBuilt("WriteLockTable"); }
void TZODAVECursor::WriteUnlockTable() { RaiseNotBuilt("WriteUnlockTable"); }
void TZODAVECursor::LockTable() { RaiseNotBuilt("LockTable"); }
void TZODAVECursor::UnlockTable() { RaiseNotBuilt("UnlockTable"); }
void TZODAVECursor::LockRecord(int32_t /*record_to_lock*/) { RaiseNotBuilt("LockRecord"); }
void TZODAVECursor::UnlockRecord(int32_t /*record_to_unlock*/, bool /*no_remote_call*/) {
  RaiseNotBuilt("UnlockRecord");
}
bool TZODAVECursor::RecordIsLocked() const { RaiseNotBuilt("RecordIsLocked"); }
bool TZODAVECursor::TableIsLocked() const { RaiseNotBuilt("TableIsLocked"); }
bool TZODAVECursor::LockSemaphore(int32_t /*semaphore_to_lock*/) { RaiseNotBuilt("LockSemaphore"); }
bool TZODAVECursor::UnlockSemaphore(int32_t /*semaphore_to_unlock*/) { RaiseNotBuilt("UnlockSemaphore"); }
void TZODAVECursor::FreeBuffers(bool /*adjust_buffers*/, bool /*read_headers*/, bool /*read_indexes*/) {
  RaiseNotBuilt("FreeBuffers");
}
void TZODAVECursor::FlushBuffers(bool /*force_flush*/, bool /*adjust_buffers*/, bool /*force_data_header*/,
                                 bool /*force_index_header*/, bool /*force_blob_header*/) {
  RaiseNotBuilt("FlushBuffers");
}
void TZODAVECursor::FlushOSBuffers() { RaiseNotBuilt("FlushOSBuffers"); }
int64_t TZODAVECursor::TableSize() const { RaiseNotBuilt("TableSize"); }
int64_t TZODAVECursor::DataFileSize() const { RaiseNotBuilt("DataFileSize"); }
int64_t TZODAVECursor::IndexFileSize() const { RaiseNotBuilt("IndexFileSize"); }
int64_t TZODAVECursor::BlobFileSize() const { RaiseNotBuilt("BlobFileSize"); }
void TZODAVECursor::ForceRefresh() { RaiseNotBuilt("ForceRefresh"); }
void TZODAVECursor::Refresh() { RaiseNotBuilt("Refresh"); }
void TZODAVECursor::RefreshSequence() {
  SynchLastUpdateStamps();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}
void TZODAVECursor::RepositionCurrentRecord() {
  // Until navigation positions a cursor on records, every open cursor stands at the empty position and stays there.
  SetToEmpty();
}
void TZODAVECursor::RefreshRangeAndFilters() {
  if (range_filter_updating_) return;
  // Without ranges and filters (built with navigation) the range is the whole table.
  begin_sequence_number_ = 1;
  end_sequence_number_ = TotalRecordCount();
}
void TZODAVECursor::VerifyCurrentRecord(uint8_t /*direction*/) { RaiseNotBuilt("VerifyCurrentRecord"); }

}  // namespace orvelle::db
