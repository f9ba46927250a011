// TZODAVEDataSet: editing, posting, cancelling, deleting and adding records through the cursor.
//
// Locks: InternalEdit reads the record with lock_it (the record is locked under the pessimistic protocol, and a
// record changed by another user since it was read reports 8708); posting an edit unlocks through ModifyRecord,
// cancelling an edit through CancelRecord. A new record holds no lock, so cancelling an insert calls no
// CancelRecord.
#include "db/components/dataset/dataset.h"

#include <cstring>

#include "db/engine/cursor/cursor.h"
#include "platform/data/field.h"

namespace orvelle::db {

void TZODAVEDataSet::InternalEdit() {
  TZODAVECursor& cursor = *Handle();
  data::TRecordBuffer active = ActiveBuffer();
  uint16_t code = 0;
  std::exception_ptr failure;
  try {
    code = cursor.GetCurrentRecord(active, /*lock_it=*/true);
  } catch (...) {
    failure = std::current_exception();
  }
  // The old record is copied whatever the read reported; the check comes after.
  std::memcpy(old_record_buffer_.get(), active, geometry_.record_size);
  if (failure) std::rethrow_exception(failure);
  cursor.CheckError(code, "");
}

void TZODAVEDataSet::DoBeforeDelete() {
  std::memcpy(old_record_buffer_.get(), ActiveBuffer(), geometry_.record_size);
  data::TDataSet::DoBeforeDelete();
}

void TZODAVEDataSet::InternalDelete() {
  InternalCancel();
  FreeFieldBuffers();
  Handle()->DeleteRecord(ActiveBuffer(), /*refresh_filter=*/true);
  if (caching_updates_) cached_updates_modified_ = true;
}

void TZODAVEDataSet::InternalPost() {
  data::TDataSet::InternalPost();
  TZODAVECursor& cursor = *Handle();
  if (State() == data::dsEdit) {
    cursor.ModifyRecord(ActiveBuffer(), /*unlock_it=*/true, /*refresh_filter=*/true, /*skip_key_checks=*/false);
  } else if (State() == data::dsInsert) {
    cursor.AppendRecord(ActiveBuffer(), /*refresh_filter=*/true, /*set_record_hash=*/true,
                        /*skip_key_checks=*/false, /*skip_auto_inc=*/false, /*copy_record_no=*/false);
  }
  if (caching_updates_) cached_updates_modified_ = true;
}

void TZODAVEDataSet::InternalAddRecord(data::TRecordBuffer buffer, bool) {
  Handle()->AppendRecord(buffer, /*refresh_filter=*/true, /*set_record_hash=*/true, /*skip_key_checks=*/false,
                         /*skip_auto_inc=*/false, /*copy_record_no=*/false);
}

void TZODAVEDataSet::InternalCancel() {
  try {
    TZODAVECursor& cursor = *Handle();
    if (State() == data::dsEdit) cursor.CancelRecord();
    cursor.CancelAllBlobs(ActiveBuffer());
  } catch (...) {
    if (!IsDestroying()) throw;
  }
}

void TZODAVEDataSet::DoBeforeInsert() {
  data::TDataSet::DoBeforeInsert();
  copy_source_ = copy_on_append_ ? Bookmark() : data::TBookmark{};
}

// CopyOnAppend copies the record the dataset stood on when the insert began. By the time the new record exists the
// framework has moved the cursor for Append (to the end of the table), so the record is found again through its
// bookmark; without one (an empty dataset) the new record keeps its initial values.
void TZODAVEDataSet::DoOnNewRecord() {
  data::TRecordBuffer active = ActiveBuffer();
  if (copy_on_append_ && active != nullptr) {
    if (!copy_source_.empty() && Handle()->SetToBookmark(copy_source_.data(), false, false)) {
      CursorPosChanged();
      Handle()->CloneCurrentRecord(active);
    }
    std::memcpy(old_record_buffer_.get(), active, geometry_.record_size);
  } else {
    Handle()->ClearRecord(old_record_buffer_.get());
  }
  copy_source_.clear();
  data::TDataSet::DoOnNewRecord();
}

void TZODAVEDataSet::Post() {
  data::TDataSet::Post();
  if (State() == data::dsSetKey) PostKeyBuffer(true);
}

void TZODAVEDataSet::Cancel() {
  data::TDataSet::Cancel();
  if (State() == data::dsSetKey) PostKeyBuffer(false);
}

}  // namespace orvelle::db
