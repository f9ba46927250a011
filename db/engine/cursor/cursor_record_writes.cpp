// The record writes: append, modify, cancel and delete, and the range refresh after them.
//
// Every write runs the same frame:
//   before trigger -> the table's write access (a transaction's access: only the change check) -> the record lock
//   -> the write mark -> checks (nothing changed yet) -> slot, keys, words, BLOBs -> Done() -> flush -> after
//   trigger; at the end, in every case, the active index comes back and, when asked, range and filters are
//   refreshed and the cursor repositioned; then the record lock and the write access are given back.
// A failure is undone by the write mark before anything is given back; then the error event decides: 0 raise,
// 1 silent abort, 2 the whole write once more from its before trigger.
#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/index_keys.h"
#include "db/engine/cursor/record_blob_changes.h"
#include "db/engine/cursor/tree_edit.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/filters/filter.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/same_bytes.h"
#include "db/lib/base/sparse_bitmap.h"
#include "db/lib/crypto/md5.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/keys/numeric_conversion.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {

namespace {

// The rows AppendHeldRows stores as one run at most (StoreHeldRun): their slots are held on the stack.
constexpr std::size_t kHeldRunSlots = 64;

// The error types of the error event and the triggers of the writes.
constexpr uint8_t kErrorAppend = 0;
constexpr uint8_t kErrorModify = 1;
constexpr uint8_t kErrorDelete = 3;
constexpr uint8_t kTriggerBeforeAppend = 0;
constexpr uint8_t kTriggerAfterAppend = 1;
constexpr uint8_t kTriggerBeforeModify = 2;
constexpr uint8_t kTriggerAfterModify = 3;
constexpr uint8_t kTriggerBeforeDelete = 4;
constexpr uint8_t kTriggerAfterDelete = 5;
// Status of a record written by a cached-updates cursor.
constexpr uint8_t kRecordCachedUpdate = 3;
// The error event's answers.
constexpr uint8_t kResponseAbort = 1;
constexpr uint8_t kResponseRetry = 2;

// Runs `undo` when the scope ends without Done() (on a failure); its own errors are dropped, so the failure that
// ended the write is the one reported.
template <typename Undo>
class OnFailure {
 public:
  explicit OnFailure(Undo undo) : undo_(std::move(undo)) {}
  ~OnFailure() {
    if (done_) return;
    try {
      undo_();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the write's own error is the one to report.
    }
  }
  OnFailure(const OnFailure&) = delete;
  OnFailure& operator=(const OnFailure&) = delete;
  void Done() { done_ = true; }

 private:
  Undo undo_;
  bool done_ = false;
};

// PutRecordHash of a digest just computed: where the host is little-endian the digest's four words are the header's
// bytes as they stand and are copied in one go; the put of a digest returned in registers, byte by byte, cost about
// seventy instructions of shifts per record written.
void PutComputedRecordHash(uint8_t* record_buffer, const TMD5Digest& digest) {
  if constexpr (std::endian::native == std::endian::little) {
    const std::array<int32_t, 4> words{digest.A, digest.B, digest.C, digest.D};
    std::memcpy(record_buffer + TZODAVECursor::kRecordHashAt, words.data(), sizeof(words));
  } else {
    TZODAVECursor::PutRecordHash(record_buffer, digest);
  }
}

// The table's write access for one write: inside a transaction the transaction holds it and only the change check
// runs; otherwise the write lock, given back at the end (End on the normal path, the destructor on a failure).
class WriteAccess {
 public:
  explicit WriteAccess(TZODAVECursor& cursor) : cursor_(cursor), in_transaction_(cursor.InTransaction()) {
    if (in_transaction_) {
      cursor_.CheckForChanges();
      return;
    }
    try {
      cursor_.WriteLockTable();
    } catch (...) {
      // The lock may be held already when reading the moved headers failed: it goes with the failure.
      try {
        cursor_.WriteUnlockTable();
      } catch (...) {  // NOLINT(bugprone-empty-catch): the lock's own error is the one to report.
      }
      throw;
    }
  }
  ~WriteAccess() {
    if (ended_ || in_transaction_) return;
    try {
      cursor_.WriteUnlockTable();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the write's own error is the one to report.
    }
  }
  WriteAccess(const WriteAccess&) = delete;
  WriteAccess& operator=(const WriteAccess&) = delete;
  void End() {
    ended_ = true;
    if (!in_transaction_) cursor_.WriteUnlockTable();
  }

 private:
  TZODAVECursor& cursor_;  // The writing cursor (borrowed).
  bool in_transaction_;
  bool ended_ = false;
};

// A record slot lent by the data file's cache for the write, given back in every case.
class SlotHold {
 public:
  SlotHold(TZODAVECursor& cursor, TZODAVERecord* record) : cursor_(cursor), record_(record) {}
  ~SlotHold() { cursor_.PutRecord(record_); }
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;
  TZODAVERecord& operator*() const { return *record_; }
  TZODAVERecord* operator->() const { return record_; }
  uint8_t* Buffer() const { return record_->Buffer(); }

 private:
  TZODAVECursor& cursor_;   // The writing cursor (borrowed).
  TZODAVERecord* record_;   // The slot (the cache's).
};

// The record slot record_number, read without read-ahead (again when the table changed under the read).
TZODAVERecord* ReadSlot(TZODAVECursor& cursor, int32_t record_number) {
  TZODAVERecord* record = nullptr;
  while (!cursor.GetRecord(record_number, /*read_ahead=*/false, /*keep_number=*/false, kReadDirectionNone, record)) {
  }
  return record;
}

bool SameKey(const TZODAVEKeyBuffer& a, const TZODAVEKeyBuffer& b, int32_t key_size) {
  return SameBytes(a.data(), b.data(), static_cast<std::size_t>(key_size));
}

// The BLOB steps every write ends with: new signatures, the changed values written, their block numbers into the
// record, the engine's buffers freed. True when a value was written.
bool WriteBlobValues(TZODAVERecordBlobSteps* steps, uint8_t* slot, bool use_physical_fields) {
  if (steps == nullptr) return false;
  steps->UpdateBlobSignatures(slot, use_physical_fields);
  const bool written = steps->WriteAllBlobs();
  steps->UpdateBlobBlocks(slot, /*reuse_block_numbers=*/false, use_physical_fields);
  steps->FreeAllBlobs(/*force_free=*/false, /*no_remote_call=*/false);
  return written;
}

// Whether a write's triggers reach a handler (FireRecordTrigger's first check).
bool RecordTriggersFire(TZODAVECursor& cursor) {
  return !cursor.SuppressTriggers() && cursor.DatabaseManager().Engine().OnTrigger;
}

// record := size bytes of image, numbered `number`.
void CopyRecord(TZODAVERecord& record, const uint8_t* image, int32_t size, int32_t number) {
  // A work record has the cursor's size already, and announces no change to a write mark (the file never lends it).
  if (record.Size() != size) record.SetSize(size);
  std::memcpy(record.Buffer(), image, static_cast<std::size_t>(size));
  record.SetNumber(number);
}

// The record as stored before a modify, kept for the length of the write: on the stack up to the size of most
// records, on the heap beyond.
class WriteOldImage {
 public:
  void Assign(const uint8_t* bytes, std::size_t size) {
    uint8_t* room = small_.data();
    if (size > small_.size()) {
      large_.resize(size);
      room = large_.data();
    }
    std::memcpy(room, bytes, size);
    data_ = room;
  }
  const uint8_t* data() const { return data_; }

 private:
  std::array<uint8_t, 1024> small_;
  std::vector<uint8_t> large_;
  const uint8_t* data_ = nullptr;
};

// The table's definition of a field, as the cursor's GetPhysicalFieldDefinition gives it, asked of the table directly
// for a field that exists while the structure is not being altered (the look-ups below ask for every key field and
// filter field of every record changed); the cursor's own look-up answers the rest, and raises as it does.
inline __attribute__((always_inline)) const TZODAVEFieldDefinition& TableFieldDefinition(TZODAVECursor& cursor,
                                                                                         uint16_t field_num) {
  if (!cursor.AlteringStructure()) {
    if (const TZODAVEFieldDefinition* definition = cursor.TableManager()->GetFieldDefinitionByPos(field_num)) {
      return *definition;
    }
  }
  return cursor.GetPhysicalFieldDefinition(field_num);
}

// Whether an index's key is bound to be the same for both images: a key is made from its fields' slots alone (the
// null indicator and the value's bytes, a hidden field's bytes in the header) and, for an index that is not unique,
// the RecordID, so where the write left all of them byte for byte as they were, neither key needs building. False
// only means "not known": BCD fields and anything the comparison cannot bound are left to the keys themselves.
bool KeySlotsUnchanged(TZODAVECursor& cursor, const TZODAVEIndexDefinition& definition, const uint8_t* old_image,
                       const uint8_t* new_image) {
  constexpr std::size_t kHeaderRecordIDOffset = 5;  // The RecordID's bytes in a record header.
  if (!definition.KeyUnique &&
      !SameBytes(old_image + kHeaderRecordIDOffset, new_image + kHeaderRecordIDOffset, kRecordIDSuffixSize)) {
    return false;
  }
  const auto record_size = static_cast<std::size_t>(cursor.RecordSize());
  const std::size_t count = std::min<std::size_t>(definition.KeyFieldCount, definition.KeyFields.size());
  for (std::size_t i = 0; i < count; ++i) {
    const TZODAVEFieldDefinition& field = TableFieldDefinition(cursor, definition.KeyFields[i]);
    if (field.DataType == kDataTypeBcd || field.DataSize <= 0) return false;
    const auto offset = static_cast<std::size_t>(field.Offset);
    const auto bytes = static_cast<std::size_t>(field.DataSize) + 1;
    if (offset + bytes > record_size || !SameBytes(old_image + offset, new_image + offset, bytes)) {
      return false;
    }
  }
  return true;
}

// Whether the filter judges new_image as it judged old_image: its tree reads only stored fields other than BLOBs
// and computed fields, constants and operators without a sub-query (the filter's PlainFieldsRead), and each of those
// fields' slots (flag byte and value) holds the same bytes in both.
bool FilterSeesNoChange(const TZODAVEFilter& filter, TZODAVECursor& cursor, const uint8_t* old_image,
                        const uint8_t* new_image) {
  const std::vector<uint16_t>* fields = filter.PlainFieldsRead();
  if (fields == nullptr) return false;
  for (const uint16_t field_num : *fields) {
    const TZODAVEFieldDefinition& field = TableFieldDefinition(cursor, field_num);
    if (field.DataType == kDataTypeBlob || field.ExpressionField) return false;
    const auto bytes = static_cast<std::size_t>(field.DataSize) + 1;
    if (!SameBytes(old_image + field.Offset, new_image + field.Offset, bytes)) return false;
  }
  return true;
}

}  // namespace

// ----- Frame pieces -----

void TZODAVECursor::ClearLastRecord() {
  if (last_record_->Size() != record_size_) last_record_->SetSize(record_size_);
  std::memset(last_record_->Buffer(), 0, static_cast<std::size_t>(record_size_));
  last_record_->SetNumber(0);
}

void TZODAVECursor::ReleaseEditBlobs() {
  // BLOB handles an edit opened in its starting point; a write with triggers suppressed leaves them to the caller.
  if (blob_steps_ != nullptr && !suppress_triggers_) {
    blob_steps_->ReleaseRecordBlobs(last_record_->Buffer(), /*use_physical_fields=*/false);
  }
}

bool TZODAVECursor::PessimisticLocking() const {
  const TZODAVESessionManager* session = database_manager_.SessionManager();
  return session == nullptr || session->LockProtocol() == 0;
}

void TZODAVECursor::FireRecordTrigger(uint8_t trigger_type, int32_t record_number, uint8_t* record_buffer,
                                      uint8_t* old_record_buffer) {
  // Without a handler nothing happens: the session is not looked up for it (a cast per write). The call of the
  // handler is out of line, so that the check is all a write pays where it is made.
  if (!RecordTriggersFire(*this)) return;
  const auto fire = [&]() __attribute__((noinline)) {
    database_manager_.Engine().Trigger(trigger_type,
                                       dynamic_cast<TZODAVEEngineSession*>(&database_manager_.Session()),
                                       &database_manager_, this, record_number, record_buffer, old_record_buffer);
  };
  fire();
}

template <typename NumberOfRecord, typename WriteAttempt>
void TZODAVECursor::RunRecordWrite(uint8_t error_type, const NumberOfRecord& record_number, uint8_t* record_buffer,
                                   const WriteAttempt& attempt) {
  for (;;) {
    record_write_stored_ = false;
    try {
      attempt();
      return;
    } catch (const std::exception& e) {
      if (suppress_triggers_) throw;
      const uint8_t response = database_manager_.Engine().Error(
          error_type, dynamic_cast<TZODAVEEngineSession*>(&database_manager_.Session()), &database_manager_, this,
          record_number(), record_buffer, e);
      // A write that is stored already (a failure in its after trigger or the refresh after it) is not done twice:
      // a repeat is answered by raising the error.
      if (response == kResponseRetry && !record_write_stored_) continue;
      if (response == kResponseAbort) rtl::Abort();
      throw;
    }
  }
}

void TZODAVECursor::FlushRecordWrite(bool force_index_header, bool force_blob_header) {
  // An exclusive cursor or a transaction keeps the write in its cache even when the flush fails.
  if (exclusive_ || InTransaction()) record_write_stored_ = true;
  FlushBuffers(/*force_flush=*/false, /*adjust_buffers=*/false, /*force_data_header=*/true, force_index_header,
               force_blob_header);
  record_write_stored_ = true;
}

void TZODAVECursor::RefreshRangeAndFilterUpdate(int32_t record_number, const uint8_t* record_buffer,
                                                const uint8_t* old_record_buffer) {
  // The range's ordinals are counted again; with filters only the one record is judged again, the sets combined
  // and the record's filter key moved.
  RefreshRangeSequenceNumbers();
  if (!filters_in_effect_) return;
  UpdateRecordInFilters(record_number, record_buffer);
  CountFilterRecordsAfter(record_number);
  UpdateFilterKey(record_number, record_buffer, old_record_buffer);
}

void TZODAVECursor::RefreshRangeAndFilterDelete(int32_t record_number, const uint8_t* record_buffer) {
  RefreshRangeSequenceNumbers();
  if (!filters_in_effect_) return;
  DeleteRecordFromFilters(record_number);
  CountFilterRecordsAfter(record_number);
  DeleteFilterKey(record_buffer);
}

// ----- Append -----

void TZODAVECursor::AppendRecord(uint8_t* record_buffer, bool refresh_filter, bool set_record_hash,
                                 bool skip_key_checks, bool skip_auto_inc, bool copy_record_no) {
  if (IsRemote()) return RemoteWrite(REQUEST_APPENDRECORD, record_buffer, false, refresh_filter);
  CheckNotReadOnly();
  if (suppress_triggers_) {
    // Without triggers the error event is not asked and a failure is raised as it stands (RunRecordWrite's answer
    // then): the write runs once, without the frame of a framed write (a canned result's rows, one append each).
    record_write_stored_ = false;
    if (AppendsHeldRow(refresh_filter)) {
      AppendHeldRow(record_buffer, set_record_hash, copy_record_no);
    } else {
      AppendOnce(record_buffer, refresh_filter, set_record_hash, skip_key_checks, skip_auto_inc, copy_record_no);
    }
    return;
  }
  const auto append = [&] {
    AppendOnce(record_buffer, refresh_filter, set_record_hash, skip_key_checks, skip_auto_inc, copy_record_no);
  };
  RunRecordWrite(kErrorAppend, [] { return -1; }, record_buffer, append);
}

void TZODAVECursor::AppendOnce(uint8_t* record_buffer, bool refresh_filter, bool set_record_hash,
                               bool skip_key_checks, bool skip_auto_inc, bool copy_record_no) {
  ClearLastRecord();
  FireRecordTrigger(kTriggerBeforeAppend, -1, record_buffer, last_record_->Buffer());
  // The values the write stores are the record's own: one changed on another record buffer is refused.
  if (blob_steps_ != nullptr) CheckRecordNamesChangedBlobs(*this, ChangedBlobBuffers(), record_buffer);
  WriteAccess access(*this);
  // The new record's slot is the head of the free chain; nobody may edit it while it is written.
  const int32_t slot_number = GetNextFreeRecordNumber();
  last_record_->SetNumber(slot_number);
  LockNewSlot(slot_number);
  OnFailure unlock_on_failure([&] { UnlockRecord(slot_number); });
  const uint8_t index_pos = index_pos_;
  OnFailure restore_on_failure([&] {
    InternalSetIndexPos(index_pos);
    if (refresh_filter) {
      RefreshRangeAndFilterUpdate(cur_record_number_, current_record_->Buffer(), nullptr);
      RepositionCurrentRecord();
    }
  });
  // The write's index: its definition is loaded again only when it is another than the one loaded (a table with
  // the primary index alone, as a result table, then switches nothing per row).
  const auto use_index = [this](int32_t pos) {
    if (pos != index_pos_) InternalSetIndexPos(static_cast<uint8_t>(pos));
  };
  bool blobs_written = false;
  {
    // Write mark seam: from here until Done() every change to the files can be undone.
    TZODAVERecordWriteMark mark(*this);
    // Held keys of a record the mark undoes go with it.
    const std::size_t held_rows = HeldKeyRows();
    OnFailure drop_held_keys([&] { DropHeldKeysFrom(held_rows); });
    CopyRecord(*scratch_record_, record_buffer, record_size_, slot_number);
    uint8_t* scratch = scratch_record_->Buffer();
    if (!copy_record_no) PutRecordNo(scratch, 0);
    // The record's own checks and automatic values: nothing in the files changes until they passed.
    if (has_auto_inc_fields_ && !skip_auto_inc) SetAutoIncFields(scratch, false);
    if (has_validity_checks_) CheckRecordValidity(scratch);
    SetRecordID(scratch, false);
    if (set_record_hash) PutComputedRecordHash(scratch, CalcRecordHash(scratch));
    // GetKeyValues writes the key's KeySize bytes (zeroed first), and nothing reads beyond them: the 4 KB buffer is
    // not cleared per key.
    TZODAVEKeyBuffer key;
    // A unique index is checked by the insertion of the record's key below, in the insertion's own descent: a key
    // the index holds already raises 9729 there, and the write mark takes back what the write changed before it
    // (the slot, the keys of the indexes before). Held keys are checked among themselves when they are inserted.
    const bool check_unique = !skip_key_checks && !HoldsKeys();
    // The slot: off the free chain; the new record takes over the BLOB chains of the record that held it last.
    SlotHold slot(*this, AllocateRecord());
    if (blob_steps_ != nullptr) blob_steps_->CopyBlobBlocks(slot.Buffer(), scratch, /*use_physical_fields=*/false);
    std::memcpy(slot.Buffer(), scratch, static_cast<std::size_t>(record_size_));
    PutRecordStatus(slot.Buffer(), cached_updates_ ? kRecordCachedUpdate : kRecordActive);
    // A record added to a cache keeps 0 there: it came from no record of the table the cache is applied to.
    if (!copy_record_no && !cached_updates_) slot->SetOriginalNumber(slot_number);
    slot->SetIsDirty(true);
    IncRecordCount();
    if (has_auto_inc_fields_) SetAutoIncFields(slot.Buffer(), true);
    // Every record takes its RecordID from the counter, so the counter follows every record written.
    SetRecordID(slot.Buffer(), true);
    for (int32_t pos = 0; pos <= IndexCount(); ++pos) {
      use_index(pos);
      GetKeyValues(slot.Buffer(), key.data());
      if (HoldsKeys()) {
        held_keys_->Add(static_cast<uint8_t>(pos), key.data(), key_size_, slot_number);
      } else if (check_unique && key_unique_) {
        if (!tree_edit::InsertUniqueKey(*this, key.data(), slot_number)) RaiseKeyViolation();
      } else {
        InsertKey(key.data(), slot_number);
      }
    }
    if (text_steps_ != nullptr) text_steps_->AddRecordTextKeys(slot.Buffer());
    // The new record reuses the block chains its slot owns.
    if (blob_steps_ != nullptr) {
      blob_steps_->UpdateBlobBlocks(slot.Buffer(), /*reuse_block_numbers=*/true, /*use_physical_fields=*/false);
    }
    blobs_written = WriteBlobValues(blob_steps_, slot.Buffer(), /*use_physical_fields=*/false);
    CopyRecord(*current_record_, slot.Buffer(), record_size_, slot_number);
    cur_record_number_ = slot_number;
    // The cursor has a current record now: the new one.
    bof_ = false;
    eof_ = false;
    PutRecordNo(record_buffer, slot_number);
    drop_held_keys.Done();
    mark.Done();
  }
  FlushRecordWrite(/*force_index_header=*/true, /*force_blob_header=*/blobs_written);
  // The after trigger gets a copy of the record as stored (the current record holds it), made only for a handler:
  // nothing else reads the work record after the write.
  if (RecordTriggersFire(*this)) {
    CopyRecord(*scratch_record_, current_record_->Buffer(), record_size_, slot_number);
    FireRecordTrigger(kTriggerAfterAppend, slot_number, scratch_record_->Buffer(), last_record_->Buffer());
  }
  ClearLastRecord();
  restore_on_failure.Done();
  use_index(index_pos);
  if (refresh_filter) {
    RefreshRangeAndFilterUpdate(cur_record_number_, current_record_->Buffer(), nullptr);
    RepositionAfterWrite(slot_number);
  } else if (!range_in_effect_ && !filters_in_effect_) {
    // Without a range and filters the cursor's counts are the table's: kept at no cost, so that the count and a
    // scan right after follow the write. With them the caller's refresh does it (a load refreshes once at its end).
    RefreshRangeSequenceNumbers();
  }
  unlock_on_failure.Done();
  UnlockRecord(slot_number);
  access.End();
}

bool TZODAVECursor::AppendsHeldRow(bool refresh_filter) const {
  return HoldsKeys() && suppress_triggers_ && exclusive_ && !refresh_filter && !cached_updates_ &&
         !has_auto_inc_fields_ && !has_validity_checks_ && blob_steps_ == nullptr && text_steps_ == nullptr &&
         !InTransaction();
}

void TZODAVECursor::AppendHeldRow(uint8_t* record_buffer, bool set_record_hash, bool copy_record_no) {
  // The edit's starting point ends cleared, as after AppendOnce (no trigger reads it in between).
  ClearLastRecord();
  // The new record's slot is the head of the free chain. An exclusive cursor outside a transaction takes no table
  // or record lock for it.
  const int32_t slot_number = GetNextFreeRecordNumber();
  const uint8_t index_pos = index_pos_;
  OnFailure restore_on_failure([&] { InternalSetIndexPos(index_pos); });
  {
    // The table's mark alone: a table without BLOB fields has no BLOB values whose state a failure puts back.
    TZODAVETableWriteMark mark(table_manager_);
    const std::size_t held_rows = held_keys_->Rows();
    OnFailure drop_held_keys([&] { held_keys_->Truncate(held_rows); });
    StoreHeldRow(record_buffer, slot_number, set_record_hash, copy_record_no, /*one_index_layout=*/nullptr);
    drop_held_keys.Done();
    mark.Done();
  }
  FlushRecordWrite(/*force_index_header=*/true, /*force_blob_header=*/false);
  restore_on_failure.Done();
  if (index_pos != index_pos_) InternalSetIndexPos(index_pos);
  if (!range_in_effect_ && !filters_in_effect_) RefreshRangeSequenceNumbers();
}

void TZODAVECursor::StoreHeldRow(uint8_t* record_buffer, int32_t slot_number, bool set_record_hash,
                                 bool copy_record_no, const TZODAVEIndexKeyLayout* one_index_layout) {
  // The record is built in its slot: nothing is checked before the slot is taken, so it needs no work copy.
  SlotHold slot(*this, AllocateRecord());
  uint8_t* stored = slot.Buffer();
  std::memcpy(stored, record_buffer, static_cast<std::size_t>(record_size_));
  // The slot's own number (the original number the row's bytes covered), unless the row keeps the one it carries:
  // header bytes, which the record hash does not cover.
  if (!copy_record_no) PutRecordNo(stored, slot_number);
  // SetRecordID's two halves with the counter read once: the row's RecordID (unless suppressed), and the counter
  // following it. The table's counters are asked of the table manager directly (every row stored asks).
  TZODAVETableManager& table = *table_manager_;
  const int32_t last_record_id = table.GetLastRecordID();
  if (!suppress_record_ids_) PutRecordID(stored, NextSequenceNumber(last_record_id));
  if (set_record_hash) PutComputedRecordHash(stored, CalcRecordHash(stored));
  PutRecordStatus(stored, kRecordActive);
  slot->SetIsDirty(true);
  table.IncRecordCount();
  const int32_t record_id = GetRecordID(stored);
  table.SetLastRecordID(last_record_id == INT32_MAX ? record_id : std::max(last_record_id, record_id));
  // Each key is built in its held room (a failure before the row is stored drops the row's keys again).
  if (one_index_layout != nullptr) {
    BuildIndexKey(*one_index_layout, stored, held_keys_->AddRoom(0, key_size_, slot_number));
  } else {
    for (int32_t pos = 0; pos <= IndexCount(); ++pos) {
      if (pos != index_pos_) InternalSetIndexPos(static_cast<uint8_t>(pos));
      GetKeyValues(stored, held_keys_->AddRoom(static_cast<uint8_t>(pos), key_size_, slot_number));
    }
  }
  CopyRecord(*current_record_, stored, record_size_, slot_number);
  cur_record_number_ = slot_number;
  bof_ = false;
  eof_ = false;
  PutRecordNo(record_buffer, slot_number);
}

bool TZODAVECursor::StoreHeldRun(std::span<uint8_t* const> rows, bool copy_record_no,
                                 const TZODAVEIndexKeyLayout& layout, std::size_t& stored) {
  if (rows.empty() || rows.size() > kHeldRunSlots || !table_manager_->WriteMarkActive()) return false;
  // The held keys' room for the run first: then nothing after the slots are taken raises. Without the memory the
  // rows go one by one (and meet the shortage where they do).
  try {
    held_keys_->Reserve(0, key_size_, rows.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::array<TZODAVEBuffer*, kHeldRunSlots> slots{};
  std::size_t lent = 0;
  // Each row taken is stored as StoreHeldRow stores it (the keys' room is reserved, the record of the cursor's size:
  // nothing here raises), the RecordID counter carried from row to row and set once; the slots go back together
  // after the last row, which the current record follows.
  TZODAVETableManager& table = *table_manager_;
  const int32_t first = table.PhysicalRecordsUsed() + 1;
  const auto store = [&] {
    if (lent == 0) return;
    int32_t last_record_id = table.GetLastRecordID();
    for (std::size_t i = 0; i < lent; ++i) {
      uint8_t* const record_buffer = rows[i];
      const int32_t slot_number = first + static_cast<int32_t>(i);
      TZODAVEBuffer& slot = *slots[i];
      uint8_t* stored_bytes = slot.Buffer();
      std::memcpy(stored_bytes, record_buffer, static_cast<std::size_t>(record_size_));
      if (!copy_record_no) PutRecordNo(stored_bytes, slot_number);
      if (!suppress_record_ids_) PutRecordID(stored_bytes, NextSequenceNumber(last_record_id));
      PutRecordStatus(stored_bytes, kRecordActive);
      slot.SetIsDirty(true);
      table.IncRecordCount();
      const int32_t record_id = GetRecordID(stored_bytes);
      last_record_id = last_record_id == INT32_MAX ? record_id : std::max(last_record_id, record_id);
      BuildIndexKey(layout, stored_bytes, held_keys_->AddRoom(0, key_size_, slot_number));
      PutRecordNo(record_buffer, slot_number);
      ++stored;
    }
    table.SetLastRecordID(last_record_id);
    const int32_t last_number = first + static_cast<int32_t>(lent) - 1;
    CopyRecord(*current_record_, slots[lent - 1]->Buffer(), record_size_, last_number);
    cur_record_number_ = last_number;
    bof_ = false;
    eof_ = false;
    table.DataFile().PutBuffers(std::span<TZODAVEBuffer* const>(slots.data(), lent));
  };
  bool taken = false;
  try {
    taken = AllocateAppendedRecords(std::span<TZODAVEBuffer*>(slots.data(), rows.size()), lent);
  } catch (...) {
    store();
    throw;
  }
  if (taken) store();
  return taken;
}

bool TZODAVECursor::AppendsHeldRows() const {
  return !IsRemote() && !read_only_ && suppress_triggers_ && AppendsHeldRow(/*refresh_filter=*/false);
}

void TZODAVECursor::AppendHeldRows(std::span<uint8_t* const> rows, bool copy_record_no) {
  if (rows.empty()) return;
  // AppendRecord's frame and AppendHeldRow's first steps, once: every append of the run would find the same answers
  // and leave the edit's starting point cleared.
  record_write_stored_ = false;
  ClearLastRecord();
  const uint8_t index_pos = index_pos_;
  const bool counts_are_table = !range_in_effect_ && !filters_in_effect_;
  // A table with one index (a result's usual) keeps it active through the run: its key layout is taken once.
  const bool one_index = IndexCount() == 0 && index_pos_ == 0;
  const TZODAVEIndexKeyLayout layout = KeyLayout();
  // Held keys grow by one row per append (one key to each index).
  const std::size_t held_rows = held_keys_->Rows();
  // The header stamps each append's flush advances (an exclusive cursor keeps its buffers cached), taken for the
  // rows stored when the run ends: nothing in between reads them.
  std::size_t stored_rows = 0;
  const auto advance_stamps = [&] {
    table_manager_->AdvanceHeaderStamps(static_cast<int32_t>(stored_rows), /*update_data_header=*/true,
                                        /*update_index_header=*/true);
  };
  // The cursor's counts follow the table's (RefreshRangeSequenceNumbers without a range) once the run's rows are
  // stored: nothing in the run reads them. Each row stored adds one record to the table's count, so a failure
  // part-way gives the count after the rows before it.
  const int32_t count_before = table_manager_->RecordCount();
  const auto follow_count = [&](int32_t count) {
    begin_sequence_number_ = 1;
    end_sequence_number_ = count;
  };
  // A failing row leaves the rows before it as their own appends left them: stored, their stamps taken, the
  // cursor's counts following them, the index of the write restored.
  OnFailure end_on_failure([&] {
    advance_stamps();
    SynchLastUpdateStamps();
    if (counts_are_table && stored_rows > 0) follow_count(count_before + static_cast<int32_t>(stored_rows));
    InternalSetIndexPos(index_pos);
  });
  // Inside the table's open write mark a run's slots behind the last record are taken together (StoreHeldRun); once
  // a run does not go so, the rows go one by one.
  bool by_runs = one_index;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    if (by_runs) {
      const std::size_t run = std::min(rows.size() - row, kHeldRunSlots);
      if (StoreHeldRun(rows.subspan(row, run), copy_record_no, layout, stored_rows)) {
        row += run - 1;
        continue;
      }
      by_runs = false;
    }
    uint8_t* const record_buffer = rows[row];
    const int32_t slot_number = table_manager_->GetNextFreeRecordNumber();
    {
      // Inside the caller's batch this mark finds the table marked and leaves the undo to it.
      TZODAVETableWriteMark mark(table_manager_);
      OnFailure drop_held_keys([&] { held_keys_->Truncate(held_rows + row); });
      // The current record follows every row, so that a failure of the next leaves it where that row's append did.
      StoreHeldRow(record_buffer, slot_number, /*set_record_hash=*/false, copy_record_no,
                   one_index ? &layout : nullptr);
      drop_held_keys.Done();
      mark.Done();
    }
    ++stored_rows;
  }
  end_on_failure.Done();
  advance_stamps();
  SynchLastUpdateStamps();
  if (counts_are_table) follow_count(table_manager_->RecordCount());
  record_write_stored_ = true;
  if (index_pos != index_pos_) InternalSetIndexPos(index_pos);
}

// ----- Modify -----

void TZODAVECursor::ModifyRecord(uint8_t* record_buffer, bool unlock_it, bool refresh_filter, bool skip_key_checks) {
  if (IsRemote()) return RemoteWrite(REQUEST_MODIFYRECORD, record_buffer, unlock_it, refresh_filter);
  CheckNotReadOnly();
  const auto modify = [&] { ModifyOnce(record_buffer, unlock_it, refresh_filter, skip_key_checks); };
  RunRecordWrite(kErrorModify, [this] { return last_record_->Number(); }, record_buffer, modify);
}

void TZODAVECursor::ModifyOnce(uint8_t* record_buffer, bool unlock_it, bool refresh_filter, bool skip_key_checks) {
  FireRecordTrigger(kTriggerBeforeModify, current_record_->Number(), record_buffer, last_record_->Buffer());
  WriteAccess access(*this);
  // BLOB handles the edit opened in its starting point are resolved at the end in every case.
  OnFailure release_blobs([this] { ReleaseEditBlobs(); });
  if (blob_steps_ != nullptr) CheckRecordNamesChangedBlobs(*this, ChangedBlobBuffers(), record_buffer);
  const int32_t record_number = current_record_->Number();
  if (record_number == 0 || cur_record_number_ == 0) RaiseCursorError(ZODAVE_NOCURRREC);
  // Optimistic protocol: the record must be the one the edit started from; it is locked just for the write.
  const bool lock_for_write = !PessimisticLocking() && !exclusive_;
  if (lock_for_write) {
    RefreshCurrentRecord(kReadDirectionNone);
    if (!SameMD5Digest(GetRecordHash(last_record_->Buffer()), GetRecordHash(current_record_->Buffer())) ||
        GetRecordStatus(current_record_->Buffer()) == kRecordDeleted || current_record_->Number() != record_number) {
      RaiseCursorError(ZODAVE_KEYORRECDELETED);
    }
    LockRecord(last_record_->Number());
  }
  const int32_t locked_number = last_record_->Number();
  OnFailure unlock_on_failure([&] {
    if (lock_for_write) UnlockRecord(locked_number);
  });
  const uint8_t index_pos = index_pos_;
  auto restore_index = [&] {
    // The definition is loaded again only when the write moved to another index.
    if (index_pos_ != index_pos) InternalSetIndexPos(index_pos);
    if (refresh_filter) {
      RefreshRangeAndFilterUpdate(cur_record_number_, current_record_->Buffer(), last_record_->Buffer());
      RepositionCurrentRecord();
    }
  };
  OnFailure restore_on_failure(restore_index);
  bool keys_changed = false;
  bool blobs_written = false;
  // The record as stored before the write (its keys are the ones the indexes hold).
  WriteOldImage old_image;
  {
    // Write mark seam: from here until Done() every change to the files can be undone.
    TZODAVERecordWriteMark mark(*this);
    CopyRecord(*scratch_record_, record_buffer, record_size_, record_number);
    uint8_t* scratch = scratch_record_->Buffer();
    if (has_validity_checks_) CheckRecordValidity(scratch);
    // A record keeps its RecordID.
    if (!suppress_record_ids_) PutRecordID(scratch, GetRecordID(current_record_->Buffer()));
    if (!cached_updates_) PutComputedRecordHash(scratch, CalcRecordHash(scratch));
    SlotHold slot(*this, ReadSlot(*this, record_number));
    old_image.Assign(slot.Buffer(), static_cast<std::size_t>(record_size_));
    // GetKeyValues writes each key's KeySize bytes (zeroed first) and SameKey and the tree read no further, so
    // the 4 KB buffers are not cleared per index; an index's definition is loaded only when it is not the loaded
    // one already.
    TZODAVEKeyBuffer old_key;
    TZODAVEKeyBuffer new_key;
    const auto keys_at = [&](int32_t pos) {
      if (pos != index_pos_) InternalSetIndexPos(static_cast<uint8_t>(pos));
      GetKeyValues(old_image.data(), old_key.data());
      GetKeyValues(scratch, new_key.data());
      return !SameKey(old_key, new_key, key_size_);
    };
    // The first comparison of an index's keys reads them through the index's definition without loading it as
    // the active index: an index whose key the change leaves as it is is never loaded.
    std::array<const TZODAVEFieldDefinition*, kMaxKeyFields> compared_fields;  // The first `count` are set.
    const auto keys_differ = [&](int32_t pos) {
      if (pos != kTextIndexPos && KeySlotsUnchanged(*this, GetIndexDefinition(static_cast<uint8_t>(pos)),
                                                    old_image.data(), scratch)) {
        return false;
      }
      if (pos == index_pos_) return keys_at(pos);
      const TZODAVEIndexDefinition& definition = GetIndexDefinition(static_cast<uint8_t>(pos));
      // As LoadIndexDefinition makes the layout: the full-text slot has no key fields to resolve.
      const std::size_t count =
          pos == kTextIndexPos ? 0 : std::min<std::size_t>(definition.KeyFieldCount, compared_fields.size());
      for (std::size_t i = 0; i < count; ++i) {
        compared_fields[i] = &GetPhysicalFieldDefinition(definition.KeyFields[i]);
      }
      const TZODAVEIndexKeyLayout layout{.index_pos = static_cast<uint8_t>(pos),
                                         .key_size = definition.KeySize,
                                         .key_fields = {compared_fields.data(), count},
                                         .descending_fields = {definition.KeyDescendingFields.data(), count},
                                         .unique = definition.KeyUnique,
                                         .case_insensitive = definition.KeyCaseInsensitive,
                                         .locale = locale_id_,
                                         .char_map = char_map_};
      BuildIndexKey(layout, old_image.data(), old_key.data());
      BuildIndexKey(layout, scratch, new_key.data());
      return !SameKey(old_key, new_key, definition.KeySize);
    };
    // Each index's keys are compared once: the indexes whose key changes are checked (unique ones) and, below,
    // have their key replaced; the others are not visited again.
    std::bitset<256> changed_indexes;  // One bit per index position (IndexCount is 8 bits).
    for (int32_t pos = 0; pos <= IndexCount(); ++pos) {
      if (!keys_differ(pos)) continue;
      // The index becomes the active one for the check and the replacement.
      keys_at(pos);
      changed_indexes.set(static_cast<std::size_t>(pos));
      if (!skip_key_checks && key_unique_ && KeyExists(new_key.data())) RaiseKeyViolation();
    }
    // A cache's record keeps the number of the table's record it came from (0 for one added to the cache).
    const int32_t stored_number = cached_updates_ ? slot->OriginalNumber() : record_number;
    std::memcpy(slot.Buffer(), scratch, static_cast<std::size_t>(record_size_));
    PutRecordStatus(slot.Buffer(), cached_updates_ ? kRecordCachedUpdate : kRecordActive);
    slot->SetOriginalNumber(stored_number);
    slot->SetIsDirty(true);
    SetRecordID(slot.Buffer(), true);
    for (int32_t pos = 0; pos <= IndexCount(); ++pos) {
      if (!changed_indexes.test(static_cast<std::size_t>(pos)) || !keys_at(pos)) continue;
      ReplaceKey(old_key.data(), new_key.data(), record_number);
      keys_changed = true;
    }
    if (text_steps_ != nullptr && text_steps_->UpdateRecordTextKeys(slot.Buffer(), old_image.data())) {
      keys_changed = true;
    }
    blobs_written = WriteBlobValues(blob_steps_, slot.Buffer(), /*use_physical_fields=*/false);
    CopyRecord(*current_record_, slot.Buffer(), record_size_, record_number);
    mark.Done();
  }
  FlushRecordWrite(/*force_index_header=*/keys_changed, /*force_blob_header=*/blobs_written);
  // As for appends: the after trigger's copy of the record as stored, for a handler only.
  if (RecordTriggersFire(*this)) {
    CopyRecord(*scratch_record_, current_record_->Buffer(), record_size_, record_number);
    FireRecordTrigger(kTriggerAfterModify, record_number, scratch_record_->Buffer(), last_record_->Buffer());
  }
  if (unlock_it && PessimisticLocking()) UnlockRecord(record_number);
  restore_on_failure.Done();
  if (index_pos_ != index_pos) InternalSetIndexPos(index_pos);
  if (refresh_filter) {
    // RefreshRangeAndFilterUpdate and RepositionCurrentRecord, with two steps spared where they can change nothing.
    // An active expression filter that holds the record (its bit set: it judged the record as stored and passed
    // it) and reads no field the write changed keeps its bit instead of judging the same values again.
    RefreshRangeSequenceNumbers();
    if (filters_in_effect_) {
      const int32_t number = cur_record_number_;
      const uint8_t* buffer = current_record_->Buffer();
      const int32_t used = table_manager_->PhysicalRecordsUsed();
      // The sets were combined and counted before this write, without a range, every active filter keeps the
      // record's bit (set) and the filter bitmap holds the record: their AND is what it was, and so is the count.
      bool count_stands = false;
      if (used > 0 && number > 0) {
        count_stands = filter_bits_changed_record_ == 0 && used == filter_count_slots_ && !range_in_effect_ &&
                       number == record_number;
        bool any_kept = false;
        filter_bitmap_->SetBitCount(used);
        NoteFilterBitsChanged(number);
        if (range_in_effect_) JudgeRangeBit(number, KeyWithinRange(buffer));
        for (const auto& filter : filters_) {
          if (!filter->IsActive()) continue;
          TZODAVESparseBitmap* bits = filter->FilterBitmap();
          if (number == record_number && bits != nullptr && !filter->IsCallbackFilter() && bits->BitSet(number) &&
              FilterSeesNoChange(*filter, *this, old_image.data(), buffer)) {
            bits->SetBitCount(used);
            any_kept = true;
          } else {
            filter->UpdateRecord(number, buffer);
            count_stands = false;
          }
        }
        count_stands = count_stands && any_kept && filter_bitmap_->BitSet(number);
      }
      if (count_stands) {
        // What CountFilterRecordsAfter concludes for a member that stays one.
        filter_record_count_ = filter_bits_set_;
        filter_bits_changed_record_ = 0;
      } else {
        CountFilterRecordsAfter(number);
      }
      UpdateFilterKey(number, buffer, last_record_->Buffer());
    }
    RepositionAfterWrite(record_number);
  }
  if (!refresh_filter && !range_in_effect_ && !filters_in_effect_) RefreshRangeSequenceNumbers();  // As for appends.
  release_blobs.Done();
  ReleaseEditBlobs();
  ClearLastRecord();
  unlock_on_failure.Done();
  if (lock_for_write) UnlockRecord(locked_number);
  access.End();
}

// ----- Cancel -----

void TZODAVECursor::CancelRecord() {
  if (IsRemote()) return RemoteCancelRecord();
  if (PessimisticLocking()) UnlockRecord(current_record_->Number());
  ClearLastRecord();
}

// ----- Delete -----

void TZODAVECursor::DeleteRecord(uint8_t* record_buffer, bool refresh_filter) {
  if (IsRemote()) return RemoteWrite(REQUEST_DELETERECORD, record_buffer, false, refresh_filter);
  CheckNotReadOnly();
  const auto remove = [&] { DeleteOnce(record_buffer, refresh_filter); };
  RunRecordWrite(kErrorDelete, [this] { return current_record_->Number(); }, record_buffer, remove);
}

void TZODAVECursor::DeleteOnce(uint8_t* record_buffer, bool refresh_filter) {
  CopyRecord(*last_record_, current_record_->Buffer(), record_size_, current_record_->Number());
  FireRecordTrigger(kTriggerBeforeDelete, current_record_->Number(), current_record_->Buffer(),
                    last_record_->Buffer());
  WriteAccess access(*this);
  OnFailure release_blobs([this] { ReleaseEditBlobs(); });
  // A record object without a record locks record 0, which the lock refuses (10258) on a shared cursor.
  const int32_t record_number = current_record_->Number();
  LockRecord(record_number);
  // The caller's copy must still be the record as stored. Where reading the record again would give its slot's
  // bytes as they are (a table's record at the cursor's position, no computed field to work out again, the cursor
  // on a record), the check is made on the slot the write takes below under the same locks, which holds those
  // bytes: the record is not read once more for the check alone.
  const bool check_in_slot = !exclusive_ && !cached_updates_ && !has_expression_fields_ && !(bof_ && eof_) &&
                             record_number > 0 && record_number <= table_manager_->PhysicalRecordsUsed() &&
                             GetPhysicalRecordNumber() == record_number;
  {
    OnFailure unlock_on_failure([&] { UnlockRecord(record_number); });
    if (!exclusive_ && !check_in_slot) {
      RefreshCurrentRecord(kReadDirectionNone);
      if (!SameMD5Digest(GetRecordHash(record_buffer), GetRecordHash(current_record_->Buffer())) ||
          GetRecordStatus(current_record_->Buffer()) == kRecordDeleted || current_record_->Number() != record_number) {
        RaiseCursorError(ZODAVE_KEYORRECDELETED);
      }
    } else if (GetRecordStatus(current_record_->Buffer()) == kRecordDeleted) {
      // Physical order stands on deleted slots too; deleting one again would look for keys it no longer has.
      RaiseCursorError(ZODAVE_KEYORRECDELETED);
    }
    if (bof_ && eof_) {
      ClearRecord(record_buffer);
      CheckError(ZODAVE_NOCURRREC);
    }
    unlock_on_failure.Done();
  }
  OnFailure unlock_on_failure([&] { UnlockRecord(record_number); });
  const uint8_t index_pos = index_pos_;
  // An active filter keeps the filters in effect in every order, so that the switches between the indexes below
  // leave the flag as it is: the definition alone is loaded (InternalSetIndexPos's answer, without asking the
  // filters again three times a record).
  const bool filters_stay =
      filters_in_effect_ && std::any_of(filters_.begin(), filters_.end(),
                                        [](const std::unique_ptr<TZODAVEFilter>& f) { return f->IsActive(); });
  const auto switch_index = [&](uint8_t pos) {
    if (!filters_stay) return InternalSetIndexPos(pos);
    index_pos_ = pos;
    LoadIndexDefinition();
  };
  auto restore_index = [&] {
    if (index_pos_ != index_pos) switch_index(index_pos);
    if (refresh_filter) {
      RefreshRangeAndFilterDelete(record_number, last_record_->Buffer());
      RepositionCurrentRecord();
    }
  };
  OnFailure restore_on_failure(restore_index);
  bool blobs_written = false;
  {
    // Write mark seam: from here until Done() every change to the files can be undone.
    TZODAVERecordWriteMark mark(*this);
    SlotHold slot(*this, ReadSlot(*this, record_number));
    const int32_t stored_number = cached_updates_ ? slot->OriginalNumber() : record_number;
    if (check_in_slot) {
      // The current record becomes the record as stored, as the read would have made it; a failed check leaves
      // the slot, the files and the filters untouched (the mark rolls nothing back but what it noted).
      CopyRecord(*current_record_, slot.Buffer(), record_size_, record_number);
      if (!SameMD5Digest(GetRecordHash(record_buffer), GetRecordHash(slot.Buffer())) ||
          GetRecordStatus(slot.Buffer()) == kRecordDeleted) {
        restore_on_failure.Done();
        RaiseCursorError(ZODAVE_KEYORRECDELETED);
      }
    } else {
      std::memcpy(slot.Buffer(), current_record_->Buffer(), static_cast<std::size_t>(record_size_));
    }
    slot->SetOriginalNumber(stored_number);
    // As in the modify: each key's KeySize bytes written and read, a definition loaded only when another.
    TZODAVEKeyBuffer key;
    for (int32_t pos = 0; pos <= IndexCount(); ++pos) {
      if (pos != index_pos_) switch_index(static_cast<uint8_t>(pos));
      GetKeyValues(slot.Buffer(), key.data());
      DeleteKey(key.data());
    }
    DecRecordCount();
    if (blob_steps_ != nullptr) blob_steps_->DeleteAllBlobs(slot.Buffer());
    if (text_steps_ != nullptr) text_steps_->DeleteRecordTextKeys(slot.Buffer());
    blobs_written = WriteBlobValues(blob_steps_, slot.Buffer(), /*use_physical_fields=*/true);
    ReleaseRecord(&*slot);
    CopyRecord(*current_record_, slot.Buffer(), record_size_, record_number);
    mark.Done();
  }
  FlushRecordWrite(/*force_index_header=*/true, /*force_blob_header=*/blobs_written);
  // The after trigger sees an empty record carrying the deleted number, made in the work record when a handler will
  // see it (every other use of the work record writes it whole first).
  if (RecordTriggersFire(*this)) {
    scratch_record_->SetSize(record_size_);
    uint8_t* scratch = scratch_record_->Buffer();
    std::memset(scratch, 0, static_cast<std::size_t>(record_size_));
    PutRecordNo(scratch, record_number);
    scratch_record_->SetNumber(record_number);
    FireRecordTrigger(kTriggerAfterDelete, record_number, scratch, last_record_->Buffer());
  }
  restore_on_failure.Done();
  restore_index();
  if (!refresh_filter && !range_in_effect_ && !filters_in_effect_) RefreshRangeSequenceNumbers();  // As for appends.
  release_blobs.Done();
  ReleaseEditBlobs();
  ClearLastRecord();
  unlock_on_failure.Done();
  UnlockRecord(record_number);
  access.End();
}

}  // namespace orvelle::db
