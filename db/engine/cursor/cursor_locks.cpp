// Change detection, read and write locks, record and table locks, semaphores, flushes and sizes of a cursor.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

void TZODAVECursor::SynchLastUpdateStamps() {
  last_data_update_stamp_ = table_manager_->LastDataUpdateStamp();
  last_index_update_stamp_ = table_manager_->LastIndexUpdateStamp();
  last_blob_update_stamp_ = table_manager_->LastBlobUpdateStamp();
}
bool TZODAVECursor::PerformChangeDetection() { RaiseNotBuilt("PerformChangeDetection"); }
void TZODAVECursor::CheckForChanges() { RaiseNotBuilt("CheckForChanges"); }
void TZODAVECursor::StartRead() { RaiseNotBuilt("StartRead"); }
void TZODAVECursor::ReadLockTable() { RaiseNotBuilt("ReadLockTable"); }
bool TZODAVECursor::ReadLockTableNoSync() { RaiseNotBuilt("ReadLockTableNoSync"); }
void TZODAVECursor::ReadUnlockTable() { RaiseNotBuilt("ReadUnlockTable"); }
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
void TZODAVECursor::RefreshSequence() { RaiseNotBuilt("RefreshSequence"); }
void TZODAVECursor::RepositionCurrentRecord() { RaiseNotBuilt("RepositionCurrentRecord"); }
void TZODAVECursor::RefreshRangeAndFilters() { RaiseNotBuilt("RefreshRangeAndFilters"); }
void TZODAVECursor::VerifyCurrentRecord(uint8_t /*direction*/) { RaiseNotBuilt("VerifyCurrentRecord"); }

}  // namespace orvelle::db
