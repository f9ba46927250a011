// A table's locks and change detection.
//
// Lock-file locks (the table's entry, locks/table_lock_manager.h) keep writers apart from readers and from each
// other; data-file locks (records, the whole table, semaphores) are taken by the cursor's callers. Each data-file
// lock makes one attempt per call; here it is retried LockRetries times, LockWait milliseconds apart, waiting
// through the engine's operating-system layer. A wait ends early when a user of the data file in this process (a
// session of this program, a client of this server) releases the bytes waited for, and the lock is tried again at
// once; only a LockWait that passed whole counts as a retry (RetryDataFileLock below).
//
// Bookkeeping of a record n (locked now: n is held_record_ or a member of record_locks_, see BookRecordLock):
//   not locked                                   not locked now, transaction_record_locks_ clear, byte free
//   locked by this table manager                 locked now,     transaction_record_locks_ clear, byte held
//   unlocked in a transaction, held to its end   not locked now, transaction_record_locks_ set,   byte held
// A new slot an append fills inside a transaction (LockNewSlot) is booked the same way, with its bit also in
// unheld_slot_locks_ and its byte not taken: until a commit writes the record nobody else can see it. A commit that
// keeps the locks takes the bytes first (HoldNewSlotLocks), as it does for one a user holds locked; the end of the
// transaction forgets the rest (ForgetUnheldSlotLocks) without a call to the data file.
// The table lock likewise: table_lock_ (held now) and transaction_table_lock_ (unlocked in a transaction, the
// data-file range still held to its end).
//
// Change detection: every writer rewrites the data header whenever any file of the table changed (FlushBuffers),
// so a reader that finds the data header's update stamp moved drops its caches and re-reads the other headers.
// When the change was made by writers of this process alone and their flushes' notes (files/write_notes.h) lead
// without a gap from where this table's caches stand to where the files stand now, only the blocks those flushes
// wrote are dropped: every other cached block still shows what the file holds. Any gap drops every cache.
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/files/file.h"
#include "db/engine/files/lock_waits.h"
#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/locks/table_lock_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/lib/os/os_layer.h"
#include "db/lib/os/os_misc.h"

namespace orvelle::db {
namespace {

// Raises a bitmap's bit count to `value` before that bit is touched.
void CoverBit(TZODAVESparseBitmap& bitmap, int32_t value) {
  if (value > bitmap.BitCount()) bitmap.SetBitCount(value);
}

bool HasAnyBit(const TZODAVESparseBitmap& bitmap) {
  int32_t value = 0;
  return bitmap.NextBitSet(value);
}

// Tries a data-file lock (`try_lock` takes `bytes` of `file`) and, while it is refused, up to `retries` more times
// (false when they are used up). Between two attempts `before_wait` runs, then the wait, then `after_wait`; after
// the last refusal only `before_wait`. With `retries` 0: one attempt, no wait.
//
// Each retry stands for a wait of `lock_wait` ms. Within it, a release of an overlapping range through a user of
// the shared file in this process wakes the waiter (lock_waits.h), and the lock is tried again at once; a refusal
// then (someone else was quicker) waits for the rest of the same LockWait. A retry is counted only when its
// LockWait has passed whole, so the patience stays LockRetries waits of LockWait, and a holder in another process,
// whose release is not seen here, still meets an attempt at the end of each LockWait. Without a wake-up this is
// the plain loop: LockRetries + 1 attempts, LockRetries waits of LockWait.
template <typename TryLock, typename BeforeWait, typename AfterWait>
bool RetryDataFileLock(TZODAVEOSLayer& os, TZODAVEDataFile& file, TZODAVEDataFile::LockBytes bytes,
                       uint8_t retries, uint16_t lock_wait, TryLock try_lock, BeforeWait before_wait,
                       AfterWait after_wait) {
  TZODAVEFile* shared = file.BaseFile();
  TZODAVELockWaits* waits = shared != nullptr ? &shared->LockWaits() : nullptr;
  const uint32_t releases_before = waits != nullptr ? waits->Releases() : 0;
  if (try_lock()) return true;
  before_wait();
  if (retries == 0) return false;
  // A release between the first attempt and the listing counts as one the waiter saw (lock_waits.h).
  TZODAVELockWaiter waiter(waits, os, bytes.offset, bytes.length, releases_before);
  int used = 1;  // Retries begun; the first one now.
  uint32_t retry_start = os.TickCount();
  uint32_t seen = 0;
  for (;;) {
    const uint32_t waited = ElapsedTicks(retry_start, os.TickCount());
    waiter.Wait(seen, waited < lock_wait ? lock_wait - waited : 0);
    after_wait();
    seen = waiter.Releases();
    if (try_lock()) return true;
    before_wait();
    if (ElapsedTicks(retry_start, os.TickCount()) >= lock_wait) {
      if (++used > retries) return false;
      retry_start = os.TickCount();
    }
  }
}

}  // namespace

bool TZODAVETableManager::PerformChangeDetection() {
  // The counts before and after the header read tell whether a write of this process came in between.
  const TZODAVETableState counted = CurrentTableState();
  if (!data_file_->CheckForChanges()) return false;
  const TZODAVETableState now = CurrentTableState();
  if (now.writes != counted.writes) cache_state_known_ = false;
  if (DropChangedBlocks(now)) {
    ++partial_drops_;
  } else {
    ++whole_drops_;
  }
  return true;
}

bool TZODAVETableManager::NotesWrites() const {
  return !exclusive_ && table_lock_manager_ != nullptr && data_file_->IsOpen() && !data_file_->InMemory() &&
         data_file_->BaseFile() != nullptr && !Encrypted();
}

TZODAVETableState TZODAVETableManager::CurrentTableState() const {
  TZODAVETableState state;
  state.header_stamp = data_file_->DiskStamp();
  state.header_time = data_file_->DiskTime();
  state.writes[static_cast<size_t>(TZODAVETableFileKind::kData)] = data_file_->SharedWriteCount();
  if (index_file_->IsOpen()) {
    state.writes[static_cast<size_t>(TZODAVETableFileKind::kIndex)] = index_file_->SharedWriteCount();
  }
  if (BlobFileInUse()) {
    state.writes[static_cast<size_t>(TZODAVETableFileKind::kBlob)] = blob_file_->SharedWriteCount();
  }
  return state;
}

bool TZODAVETableManager::DropChangedBlocks(const TZODAVETableState& now) {
  TZODAVETableBlocks changed;
  const bool noted = NotesWrites();
  const bool known =
      noted && cache_state_known_ && data_file_->BaseFile()->WriteNotes().Collect(cache_state_, now, changed);
  // Unknown until every cache below is in step with `now`.
  cache_state_known_ = false;
  const auto drop = [&](TZODAVEBufferedFile& file, TZODAVETableFileKind kind) {
    if (!known) {
      file.FreeBuffers();
      return false;
    }
    return file.DropBlocks(changed[static_cast<size_t>(kind)]);
  };
  bool partial = drop(*data_file_, TZODAVETableFileKind::kData);
  index_file_->ReadHeader();
  partial = drop(*index_file_, TZODAVETableFileKind::kIndex) && partial;
  if (BlobFileInUse()) {
    blob_file_->ReadHeader();
    partial = drop(*blob_file_, TZODAVETableFileKind::kBlob) && partial;
  }
  cache_state_ = now;
  cache_state_known_ = noted;
  return partial;
}

bool TZODAVETableManager::ReadLockTable() {
  if (table_lock_manager_ == nullptr || table_lock_) return false;
  if (!table_lock_manager_->ReadLock()) return false;
  return PerformChangeDetection();
}

void TZODAVETableManager::ReadUnlockTable() {
  if (table_lock_manager_ != nullptr && !table_lock_) table_lock_manager_->ReadUnlock();
}

bool TZODAVETableManager::WriteLockTable() {
  if (table_lock_manager_ == nullptr || table_lock_) return false;
  if (!table_lock_manager_->WriteLock(/*trans_lock=*/!in_transaction_)) return false;
  return PerformChangeDetection();
}

void TZODAVETableManager::WriteUnlockTable() {
  if (table_lock_manager_ != nullptr && !table_lock_) {
    table_lock_manager_->WriteUnlock(/*trans_unlock=*/!in_transaction_);
  }
}

bool TZODAVETableManager::LockRecord(int32_t record_to_lock) { return LockRecordAs(record_to_lock, false); }

bool TZODAVETableManager::LockNewSlot(int32_t slot) { return LockRecordAs(slot, true); }

bool TZODAVETableManager::LockRecordInRun(int32_t record_to_lock, int32_t run) {
  return LockRecordAs(record_to_lock, false, run);
}

bool TZODAVETableManager::LockRunAhead(int32_t record, int32_t run) {
  if (run < 2 || record < ahead_refused_to_) return false;
  // Never past a record this manager books already: its byte is held, or it is a new slot's.
  int64_t end = static_cast<int64_t>(record) + run;
  int32_t next = record;
  if (NextLockedRecord(next) && next < end) end = next;
  for (const TZODAVESparseBitmap* booked : {&transaction_record_locks_, &unheld_slot_locks_}) {
    next = record;
    if (booked->NextBitSet(next) && next < end) end = next;
  }
  const auto count = static_cast<int32_t>(end - record);
  if (count < 2) return false;
  if (!data_file_->LockRecords(record, count)) {
    ahead_refused_to_ = record + count;
    return false;
  }
  ahead_next_ = record + 1;
  ahead_end_ = record + count;
  return true;
}

void TZODAVETableManager::ReleaseRecordsAhead() {
  ahead_refused_to_ = 0;
  if (ahead_next_ >= ahead_end_) return;
  const int32_t first = ahead_next_;
  const int32_t count = ahead_end_ - ahead_next_;
  ahead_next_ = 0;
  ahead_end_ = 0;
  if (!data_file_->UnlockRecords(first, count)) RaiseTableError(ZODAVE_UNLOCKFAILED);
}

bool TZODAVETableManager::NextLockedRecord(int32_t& record) const {
  int32_t next = record;
  const bool in_set = record_locks_.NextBitSet(next);
  if (held_record_ > record && (!in_set || held_record_ < next)) {
    record = held_record_;
    return true;
  }
  if (in_set) record = next;
  return in_set;
}

void TZODAVETableManager::BookRecordLock(int32_t record_to_lock) {
  // The one record a statement holds at a time stays out of the set: adding it to an emptied set and taking it
  // out again would build and drop the set's path to it per record.
  if (held_record_ == 0) {
    held_record_ = record_to_lock;
    return;
  }
  CoverBit(record_locks_, record_to_lock);
  record_locks_.SetBit(record_to_lock);
}

void TZODAVETableManager::UnbookRecordLock(int32_t record_to_unlock) {
  if (held_record_ != 0 && record_to_unlock == held_record_) {
    held_record_ = 0;
  } else {
    record_locks_.ClearBit(record_to_unlock);
  }
}

bool TZODAVETableManager::LockRecordAs(int32_t record_to_lock, bool new_slot, int32_t run) {
  if (table_lock_ || transaction_table_lock_) return false;
  if (record_to_lock <= 0 || CheckForRecordLock(record_to_lock)) RaiseTableError(ZODAVE_RECLOCKFAILED);
  bool result = false;
  // A record unlocked earlier in the transaction is held to its end: its byte is held, and only its booking moves
  // back to the records locked now. Any other record has no transaction bit to clear.
  const bool held_to_end = CheckForTransactionRecordLock(record_to_lock);
  if (new_slot && in_transaction_ && table_lock_manager_ != nullptr && !IsRemote() && !held_to_end) {
    // The transaction holds the table's transaction byte: no other writer reaches the table, nothing of the
    // transaction reaches the disk before its commit, and the byte would be held to its end. The record this slot
    // receives is seen by nobody else before a commit; HoldNewSlotLocks takes the byte where a commit needs it.
    // (A read lock would not be taken either: the transaction byte keeps other writers out.)
    CoverBit(unheld_slot_locks_, record_to_lock);
    unheld_slot_locks_.SetBit(record_to_lock);
  } else if (!held_to_end && !IsRemote()) {
    if (!StrictChangeDetection()) result = ReadLockTable();
    if (record_to_lock == ahead_next_ && ahead_next_ < ahead_end_) {
      // Its byte was taken with the run it belongs to.
      if (++ahead_next_ == ahead_end_) ahead_next_ = ahead_end_ = 0;
    } else {
      if (ahead_next_ < ahead_end_) ReleaseRecordsAhead();
      // Writers holding the record may need the table's write region to finish: the read lock is given back while
      // waiting (and is not held after the last refusal).
      if (!LockRunAhead(record_to_lock, run) &&
          !RetryDataFileLock(
              Engine().OSLayer(), *data_file_, data_file_->RecordLockBytes(record_to_lock),
              database_.Session().LockRetries(), database_.Session().LockWait(),
              [&] { return data_file_->LockRecord(record_to_lock); }, [&] { ReadUnlockTable(); },
              [&] {
                if (ReadLockTable()) result = true;
              })) {
        RaiseTableError(ZODAVE_RECLOCKFAILED);
      }
    }
  }
  BookRecordLock(record_to_lock);
  if (held_to_end) transaction_record_locks_.ClearBit(record_to_lock);
  return result;
}

void TZODAVETableManager::UnlockRecord(int32_t record_to_unlock) {
  if (table_lock_ || transaction_table_lock_) return;
  if (record_to_unlock <= 0 ||
      (!CheckForRecordLock(record_to_unlock) && !CheckForTransactionRecordLock(record_to_unlock))) {
    RaiseTableError(ZODAVE_UNLOCKFAILED);
  }
  if (in_transaction_) {
    CoverBit(transaction_record_locks_, record_to_unlock);
    transaction_record_locks_.SetBit(record_to_unlock);
  } else if (IsRemote() || unheld_slot_locks_.BitSet(record_to_unlock) ||
             data_file_->UnlockRecord(record_to_unlock)) {
    transaction_record_locks_.ClearBit(record_to_unlock);
    unheld_slot_locks_.ClearBit(record_to_unlock);
  } else {
    RaiseTableError(ZODAVE_UNLOCKFAILED);
  }
  UnbookRecordLock(record_to_unlock);
}

void TZODAVETableManager::UnlockAll(bool transaction_locks) {
  ReleaseRecordsAhead();
  if (transaction_locks && !in_transaction_) ForgetUnheldSlotLocks();
  if (transaction_locks && !in_transaction_ && !IsRemote() && !table_lock_ && !transaction_table_lock_) {
    UnlockTransactionRecordRuns();
  } else if (transaction_locks) {
    int32_t record = 0;
    while (transaction_record_locks_.NextBitSet(record)) UnlockRecord(record);
  } else {
    int32_t record = 0;
    while (NextLockedRecord(record)) UnlockRecord(record);
  }
  if (transaction_locks ? transaction_table_lock_ : table_lock_) UnlockTable();
}

void TZODAVETableManager::ForgetUnheldSlotLocks() {
  if (!HasAnyBit(unheld_slot_locks_)) return;
  // One a user still holds locked (after a rollback: a slot whose record went) keeps its bits and is given back by
  // its unlock: few, found among the records locked now. A record is booked either as locked now or in
  // transaction_record_locks_, so the others are all in the transaction set.
  std::vector<int32_t> kept;
  int32_t record = 0;
  while (NextLockedRecord(record)) {
    if (unheld_slot_locks_.BitSet(record)) kept.push_back(record);
  }
  const int32_t forgotten = unheld_slot_locks_.TotalBitsSet() - static_cast<int32_t>(kept.size());
  if (forgotten == transaction_record_locks_.TotalBitsSet()) {
    // Nothing but new records is held to the transaction's end (the appends of a load): both sets are emptied
    // whole, at a cost that follows their nodes, not their records.
    transaction_record_locks_.ClearBits();
    unheld_slot_locks_.ClearBits();
    for (const int32_t slot : kept) unheld_slot_locks_.SetBit(slot);
    return;
  }
  // Records that existed are held to the end as well: the new ones leave both sets one by one.
  record = 0;
  while (unheld_slot_locks_.NextBitSet(record)) {
    if (CheckForRecordLock(record)) continue;
    transaction_record_locks_.ClearBit(record);
    unheld_slot_locks_.ClearBit(record);
  }
}

void TZODAVETableManager::HoldNewSlotLocks(bool release_locks) {
  if (IsRemote()) return;
  // Releasing, only the records a user still holds locked keep a lock after the commit: few, found among them.
  int32_t record = 0;
  while (release_locks ? NextLockedRecord(record) : unheld_slot_locks_.NextBitSet(record)) {
    if (!unheld_slot_locks_.BitSet(record)) continue;
    if (!RetryDataFileLock(
            Engine().OSLayer(), *data_file_, data_file_->RecordLockBytes(record), database_.Session().LockRetries(),
            database_.Session().LockWait(), [&] { return data_file_->LockRecord(record); }, [] {}, [] {})) {
      RaiseTableError(ZODAVE_RECLOCKFAILED);
    }
    unheld_slot_locks_.ClearBit(record);
  }
}

void TZODAVETableManager::UnlockTransactionRecordRuns() {
  // Each held-over record has its transaction bit and no record bit (LockRecord clears the one it sets the other),
  // so releasing a run is UnlockRecord's work outside a transaction for each of its records.
  int32_t first = 0;
  while (transaction_record_locks_.NextBitSet(first)) {
    int32_t after = first;  // The first record above the run that is not held.
    if (!transaction_record_locks_.NextBitClear(after) ||
        (after == transaction_record_locks_.BitCount() && transaction_record_locks_.BitSet(after))) {
      after = transaction_record_locks_.BitCount() + 1;
    }
    if (!data_file_->UnlockRecords(first, after - first)) {
      // The runs below this one are free again; it and the ones above stay held.
      for (int32_t record = 1; record < first; ++record) transaction_record_locks_.ClearBit(record);
      RaiseTableError(ZODAVE_UNLOCKFAILED);
    }
    first = after - 1;
  }
  transaction_record_locks_.ClearBits();
}

bool TZODAVETableManager::LockTable() {
  ReleaseRecordsAhead();
  if (table_lock_ || held_record_ != 0 || HasAnyBit(record_locks_) || HasAnyBit(transaction_record_locks_)) {
    RaiseTableError(ZODAVE_LOCKED);
  }
  bool result = false;
  if (!transaction_table_lock_ && !IsRemote()) {
    if (!RetryDataFileLock(
            Engine().OSLayer(), *data_file_, data_file_->TableLockBytes(), database_.Session().LockRetries(),
            database_.Session().LockWait(), [&] { return data_file_->LockTable(); }, [] {}, [] {})) {
      RaiseTableError(ZODAVE_LOCKED);
    }
    // No lock-file lock keeps writers out while the table lock is held: take in what they wrote before it.
    if (table_lock_manager_ != nullptr && table_lock_manager_->LockStates().Empty()) {
      result = PerformChangeDetection();
    }
  }
  table_lock_ = true;
  return result;
}

void TZODAVETableManager::UnlockTable() {
  if (!table_lock_ && !transaction_table_lock_) RaiseTableError(ZODAVE_UNLOCKFAILED);
  if (in_transaction_) {
    transaction_table_lock_ = true;
  } else if (IsRemote() || data_file_->UnlockTable()) {
    transaction_table_lock_ = false;
  } else {
    RaiseTableError(ZODAVE_UNLOCKFAILED);
  }
  table_lock_ = false;
}

bool TZODAVETableManager::LockSemaphore(int32_t semaphore_to_lock) {
  if (semaphore_to_lock < 1 || semaphore_to_lock > kSemaphoreCount) return false;
  if (!RetryDataFileLock(
          Engine().OSLayer(), *data_file_, data_file_->SemaphoreLockBytes(semaphore_to_lock),
          database_.Session().LockRetries(), database_.Session().LockWait(),
          [&] { return data_file_->LockSemaphore(semaphore_to_lock); }, [] {}, [] {})) {
    return false;
  }
  semaphore_locks_.SetBit(semaphore_to_lock);
  return true;
}

bool TZODAVETableManager::UnlockSemaphore(int32_t semaphore_to_unlock) {
  if (semaphore_to_unlock < 1 || semaphore_to_unlock > kSemaphoreCount) return false;
  if (!data_file_->UnlockSemaphore(semaphore_to_unlock)) return false;
  semaphore_locks_.ClearBit(semaphore_to_unlock);
  return true;
}

void TZODAVETableManager::UnlockAllSemaphores() {
  int32_t semaphore = 0;
  while (semaphore_locks_.NextBitSet(semaphore)) UnlockSemaphore(semaphore);
}

void TZODAVETableManager::TakeLockFileEntry() {
  table_lock_manager_ = nullptr;
  if (exclusive_ || marked_read_only_) return;
  if (TZODAVEDatabaseLockManager* locks = database_.LockManager()) {
    table_lock_manager_ = &locks->AddTable(table_name_);
  }
}

void TZODAVETableManager::ReadHeadersUnderReadLock(bool do_header_checks) {
  const bool locked = table_lock_manager_ != nullptr && table_lock_manager_->ReadLock();
  try {
    ReadHeaders();
    if (do_header_checks) CheckHeaders();
  } catch (...) {
    if (locked) {
      try {
        table_lock_manager_->ReadUnlock();
      } catch (...) {
        // The header's own error is the one to report.
      }
    }
    throw;
  }
  if (locked) table_lock_manager_->ReadUnlock();
}

void TZODAVETableManager::ReleaseLocksAtClose() {
  ReleaseRecordsAhead();
  UnlockAll(/*transaction_locks=*/false);
  if (IsRemote()) return;
  UnlockAllSemaphores();
  ReadUnlockTable();
  WriteUnlockTable();
}

}  // namespace orvelle::db
