// Change detection, read and write locks, record and table locks, semaphores, flushes and sizes of a cursor.
#include <algorithm>
#include <memory>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/events/engine_session.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/filters/filter.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"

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
  // An active callback filter may answer differently without any change of the table: every read lock rebuilds.
  if (table_manager_->ReadLockTable() || PerformChangeDetection() || HasActiveCallbackFilter()) RefreshSequence();
}
void TZODAVECursor::ReadUnlockTable() {
  if (!exclusive_ && !marked_read_only_ && !read_hold_) table_manager_->ReadUnlockTable();
}
void TZODAVECursor::WriteLockTable() {
  if (exclusive_ || marked_read_only_) return;
  if (table_manager_->WriteLockTable() || PerformChangeDetection()) RefreshSequence();
}
void TZODAVECursor::WriteUnlockTable() {
  if (!exclusive_ && !marked_read_only_) table_manager_->WriteUnlockTable();
}
void TZODAVECursor::LockTable() {
  if (IsRemote()) return RemoteLockTable();
  if (exclusive_ || marked_read_only_) return;
  if (table_manager_->LockTable() || PerformChangeDetection()) RefreshSequence();
}
void TZODAVECursor::UnlockTable() {
  if (IsRemote()) return RemoteUnlockTable();
  if (!exclusive_ && !marked_read_only_) table_manager_->UnlockTable();
}
void TZODAVECursor::LockRecord(int32_t record_to_lock) { LockRecordAs(record_to_lock, /*new_slot=*/false); }
void TZODAVECursor::LockNewSlot(int32_t slot) { LockRecordAs(slot, /*new_slot=*/true); }
void TZODAVECursor::LockRecordAs(int32_t record_to_lock, bool new_slot) {
  if (exclusive_ || marked_read_only_) return;
  if (record_to_lock == 0 && current_record_ != nullptr) record_to_lock = current_record_->Number();
  // The table manager leaves the read lock it took held for the caller, who ends the read.
  const bool caches_dropped =
      new_slot          ? table_manager_->LockNewSlot(record_to_lock)
      : lock_ahead_in_walk_ ? table_manager_->LockRecordInRun(record_to_lock, RecordsAheadInWalk(record_to_lock))
                        : table_manager_->LockRecord(record_to_lock);
  if (!suppress_triggers_) {
    try {
      FireRecordLockTrigger(kRecordLockTriggerLock, record_to_lock);
    } catch (...) {
      // A handler that refuses the lock leaves no lock behind: the caller sees a failed LockRecord and will not
      // unlock it.
      try {
        table_manager_->UnlockRecord(record_to_lock);
      } catch (...) {  // NOLINT(bugprone-empty-catch): the handler's error is the one to report.
      }
      throw;
    }
  }
  if (caches_dropped || PerformChangeDetection()) RefreshSequence();
}
void TZODAVECursor::SetLockAheadInWalk(bool on) {
  if (IsRemote() || exclusive_ || marked_read_only_) return;
  lock_ahead_in_walk_ = on;
  if (!on) table_manager_->ReleaseRecordsAhead();
}
int32_t TZODAVECursor::RecordsAheadInWalk(int32_t record_to_lock) const {
  // The walk reads the set bits of the filter bitmap in ascending order; a callback filter may answer otherwise
  // when it reads the record.
  if (!table_manager_->WantsRunAt(record_to_lock) || !IsPhysicalNavigation() || HasActiveCallbackFilter() ||
      std::none_of(filters_.begin(), filters_.end(),
                   [](const std::unique_ptr<TZODAVEFilter>& f) { return f->IsActive(); }) ||
      !filter_bitmap_->BitSet(record_to_lock)) {
    return 1;
  }
  int32_t after = record_to_lock;  // The first record above it that the walk passes over.
  if (!filter_bitmap_->NextBitClear(after)) return 1;
  if (after == filter_bitmap_->BitCount() && filter_bitmap_->BitSet(after)) ++after;
  return std::min(after - record_to_lock, kRecordsLockedAhead);
}
void TZODAVECursor::UnlockRecord(int32_t record_to_unlock, bool no_remote_call) {
  if (IsRemote()) return RemoteUnlockRecord(record_to_unlock, no_remote_call);
  if (exclusive_ || marked_read_only_) return;
  table_manager_->UnlockRecord(record_to_unlock);
  if (!suppress_triggers_) FireRecordLockTrigger(kRecordLockTriggerUnlock, record_to_unlock);
}
void TZODAVECursor::FireRecordLockTrigger(uint8_t trigger_type, int32_t record_number) {
  // The session's inside-engine flag is set around the handler; a stand-in session has none. Without a handler
  // nothing happens, and the session is not looked up for it; the call of the handler is out of line, so that the
  // check is all a lock pays where it is made.
  if (!database_manager_.Engine().OnRecordLockTrigger) return;
  const auto fire = [&]() __attribute__((noinline)) {
    database_manager_.Engine().RecordLockTrigger(trigger_type,
                                                 dynamic_cast<TZODAVEEngineSession*>(&database_manager_.Session()),
                                                 &database_manager_, this, record_number);
  };
  fire();
}
bool TZODAVECursor::RecordIsLocked() const {
  if (IsRemote()) return table_manager_->RecordIsLocked(cur_record_number_);
  return current_record_ != nullptr && table_manager_->RecordIsLocked(current_record_->Number());
}
bool TZODAVECursor::TableIsLocked() const { return table_manager_->TableIsLocked(); }
bool TZODAVECursor::LockSemaphore(int32_t semaphore_to_lock) {
  if (IsRemote()) return RemoteSemaphore(REQUEST_LOCKSEMAPHORE, semaphore_to_lock);
  return table_manager_->LockSemaphore(semaphore_to_lock);
}
bool TZODAVECursor::UnlockSemaphore(int32_t semaphore_to_unlock) {
  if (IsRemote()) return RemoteSemaphore(REQUEST_UNLOCKSEMAPHORE, semaphore_to_unlock);
  return table_manager_->UnlockSemaphore(semaphore_to_unlock);
}
void TZODAVECursor::FreeBuffers(bool adjust_buffers, bool read_headers, bool read_indexes) {
  table_manager_->FreeBuffers(adjust_buffers, read_headers, read_indexes);
}
void TZODAVECursor::FlushBuffers(bool force_flush, bool adjust_buffers, bool force_data_header,
                                 bool force_index_header, bool force_blob_header) {
  if (IsRemote()) {
    return RemoteFlushBuffers(force_flush, adjust_buffers, force_data_header, force_index_header,
                              force_blob_header);
  }
  if (force_flush || !exclusive_) {
    table_manager_->FlushBuffers(adjust_buffers, force_data_header, force_index_header, force_blob_header,
                                 /*force_os_flush=*/false);
  } else {
    // An exclusive cursor keeps its dirty buffers cached until a forced flush or the close.
    table_manager_->UpdateHeaderStamps(force_data_header, force_index_header, force_blob_header);
  }
  // A cursor never takes its own writes for a change by somebody else.
  SynchLastUpdateStamps();
}
void TZODAVECursor::FlushOSBuffers() {
  if (IsRemote()) return RemoteFlushOSBuffers();
  table_manager_->FlushOSBuffers();
}
int64_t TZODAVECursor::TableSize() const {
  // The remote request keeps the cursor's request bookkeeping, which a size query does not otherwise change.
  if (is_open_ && IsRemote()) return const_cast<TZODAVECursor*>(this)->RemoteTableSize();
  return is_open_ ? DataFileSize() + IndexFileSize() + BlobFileSize() : 0;
}
int64_t TZODAVECursor::DataFileSize() const { return table_manager_->DataFileSize(); }
int64_t TZODAVECursor::IndexFileSize() const { return table_manager_->IndexFileSize(); }
int64_t TZODAVECursor::BlobFileSize() const { return table_manager_->BlobFileSize(); }
void TZODAVECursor::ForceRefresh() { RefreshSequence(); }
void TZODAVECursor::Refresh() {
  if (IsRemote()) return RemoteStateRequest(REQUEST_REFRESH, /*positioned=*/true);
  ReadLockTable();
  ReadUnlockTable();
}
void TZODAVECursor::BeginReadHold() {
  if (exclusive_ || marked_read_only_ || read_hold_) return;
  try {
    ReadLockTable();
  } catch (...) {
    // A refresh that failed after the lock was taken leaves none behind.
    ReadUnlockTable();
    throw;
  }
  read_hold_ = true;
}
void TZODAVECursor::EndReadHold() {
  if (!read_hold_) return;
  read_hold_ = false;
  ReadUnlockTable();
}
void TZODAVECursor::RefreshSequence() {
  SynchLastUpdateStamps();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

}  // namespace orvelle::db
