/*
 * Keeps a sliding window of record buffers over a cursor that subclasses supply through the
 * Internal* methods and GetRecord. Navigation and editing move buffer pointers inside this window,
 * position the cursor on the buffer they need, and then report the result to the attached data
 * sources through DataEvent. The state field decides which operations are legal, and
 * CheckBrowseMode finishes a pending edit before the window moves. Most operations therefore
 * follow one order: check the mode, fire the Before event, put the cursor on the active record,
 * call the Internal* method, change state, resync the window, fire the After event.
 */
#include "platform/data/dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/data/data_link.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/field_factory.h"
#include "platform/data/fields/blob_fields.h"
#include "platform/data/index_defs.h"
#include "platform/data/variant_access.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace orvelle::data {

TDataSet::TDataSet(std::string_view name, rtl::Component* owner)
    : rtl::Component(owner),
      fields_(this),
      field_defs_(std::make_unique<TFieldDefs>(this)),
      index_defs_(std::make_unique<TIndexDefs>(this)) {
  if (!name.empty()) SetName(name);
}

TDataSet::~TDataSet() {
  // Subclasses closed the dataset in DestroyDataSet; only the data sources are left to detach.
  for (TDataSource* source : std::vector<TDataSource*>(data_sources_)) source->SetDataSet(nullptr);
}

// Does the closing while the object is still whole, because virtual calls made from the base
// destructor would no longer reach subclass overrides. The destroying_ flag makes a second call
// harmless and keeps SetActive from firing the close events.
void TDataSet::DestroyDataSet() {
  if (destroying_) return;
  destroying_ = true;
  Destroying();
  if (state_ != dsInactive) {
    try {
      SetState(dsInactive);
      CloseCursor();
    } catch (...) {
      // An error while closing is handed to the general handler instead of being thrown, so the
      // sources are still detached and the fields still cleared.
      rtl::HandleException(std::current_exception());
    }
  }
  // The loop walks a copy because UnregisterDataSource erases from data_sources_, which would
  // invalidate iterators over the member itself.
  for (TDataSource* source : std::vector<TDataSource*>(data_sources_)) source->SetDataSet(nullptr);
  fields_.Clear();
}

// ---------------------------------------------------------------- opening and closing

void TDataSet::Loaded() {
  rtl::Component::Loaded();
  if (streamed_active_) {
    streamed_active_ = false;
    SetActive(true);
  }
}

// While the component is loading, the request is only remembered, and Loaded applies it once the
// other properties are in place. Setting the current value again does nothing and fires no events.
void TDataSet::SetActive(bool value) {
  if (IsLoading()) {
    streamed_active_ = value;
    return;
  }
  if (Active() == value) return;
  if (value) {
    Fire(BeforeOpen);
    try {
      OpenCursor(false);
    } catch (...) {
      // When InternalOpen threw, internal_open_complete_ is still false, so this call takes the
      // branch that goes back to dsInactive and closes the cursor. In dsOpening the completion is
      // not done here, since the open is still in progress.
      if (state_ != dsOpening) OpenCursorComplete();
      throw;
    }
    if (state_ != dsOpening) OpenCursorComplete();
  } else {
    if (!destroying_) DoBeforeClose();
    // The state changes first, so the data sources hear that the dataset is inactive before its
    // buffers are released.
    SetState(dsInactive);
    CloseCursor();
    if (!destroying_) Fire(AfterClose);
  }
}

void TDataSet::DoBeforeClose() { Fire(BeforeClose); }

// With info_query set, just the field definitions are read and no records are buffered. In
// dsOpening the call does nothing.
void TDataSet::OpenCursor(bool info_query) {
  if (info_query) {
    InternalInitFieldDefs();
  } else if (state_ != dsOpening) {
    DoInternalOpen();
  }
}

void TDataSet::DoInternalOpen() {
  internal_open_complete_ = false;
  InternalOpen();
  // Raised only after InternalOpen returns, because OpenCursorComplete uses this flag to choose
  // between browsing and cleaning up.
  internal_open_complete_ = true;
  UpdateBufferCount();
  // UpdateBufferCount has already read the first records, and ActivateBuffers cleared bof_ on the
  // way, so the flag must be set after it.
  bof_ = true;
}

void TDataSet::OpenCursorComplete() {
  if (internal_open_complete_) {
    SetState(dsBrowse);
    Fire(AfterOpen);
    if (!IsEmpty()) DoAfterScroll();
  } else {
    SetState(dsInactive);
    CloseCursor();
  }
}

// Releases things in dependency order: BLOB state, the window counters, the record buffers, and
// last the cursor itself, so FreeRecordBuffer runs before InternalClose.
void TDataSet::CloseCursor() {
  if (block_read_size_ > 0) block_read_size_ = 0;
  internal_open_complete_ = false;
  FreeFieldBuffers();
  ClearBuffers();
  SetBufListSize(0);
  // Zero makes the next open see a changed count. With the old value kept, SetBufferCount would
  // return early and leave the list without buffers.
  buffer_count_ = 0;
  if (IsCursorOpen()) InternalClose();
}

void TDataSet::InitFieldDefs() {
  if (field_defs_->Updated()) return;
  field_defs_->BeginUpdate();
  try {
    InternalInitFieldDefs();
  } catch (...) {
    // EndUpdate must balance BeginUpdate on failure too. The definitions stay marked as not
    // updated, so the next call tries again.
    field_defs_->EndUpdate();
    throw;
  }
  field_defs_->SetUpdated(true);
  field_defs_->EndUpdate();
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(msg::kDataSetClosed, Name());
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(msg::kDataSetOpen, Name());
}

// A real change also clears modified_, so each new state starts with no pending changes. Setting
// the same state keeps modified_ and sends no event.
void TDataSet::SetState(TDataSetState state) {
  if (state_ == state) return;
  state_ = state;
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

// Switches the state silently: no deUpdateState is sent, modified_ is kept, and the raised
// disable_count_ stops DataEvent from reaching the data sources. Each call needs a matching
// RestoreState with the returned value, or notifications stay off.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
  TDataSetState old = state_;
  state_ = state;
  ++disable_count_;
  return old;
}

void TDataSet::RestoreState(TDataSetState state) {
  state_ = state;
  --disable_count_;
}

// ---------------------------------------------------------------- buffers

TRecordBuffer TDataSet::ActiveBuffer() const {
  if (buffers_.empty()) return nullptr;
  return buffers_[static_cast<std::size_t>(active_record_)];
}

// The spare buffer sits right behind the valid records. The index exists because the list holds
// buffer_count_ + 1 entries and record_count_ does not exceed buffer_count_.
TRecordBuffer TDataSet::TempBuffer() const {
  if (buffers_.empty()) return nullptr;
  return buffers_[static_cast<std::size_t>(record_count_)];
}

void TDataSet::SetBufListSize(int value) {
  auto size = static_cast<std::size_t>(std::max(value, 0));
  while (buffers_.size() > size) {
    FreeRecordBuffer(buffers_.back());
    buffers_.pop_back();
  }
  // Reserving first means push_back does not have to reallocate, so a failure there cannot lose a
  // buffer that was just allocated.
  buffers_.reserve(size);
  while (buffers_.size() < size) buffers_.push_back(AllocRecordBuffer());
}

// Empties the window but keeps the buffers allocated. An empty window has bof_ and eof_ both true,
// and -1 says that the cursor stands on none of the buffers.
void TDataSet::ClearBuffers() {
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

// Expects a freshly read record in buffers_[0] and makes it the whole window, with the cursor on
// it.
void TDataSet::ActivateBuffers() {
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = false;
  eof_ = false;
}

// current_record_ tells which buffer the cursor stands on, and the cursor is moved only when that
// differs from the index. The bookmark flag picks the way: a buffer flagged bfBOF or bfEOF has no
// record to seek, so the cursor goes to that end instead.
void TDataSet::SetCurrentRecord(int index) {
  if (current_record_ == index) return;
  TRecordBuffer buffer = buffers_[static_cast<std::size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  current_record_ = index;
}

// The active record and the cursor can differ after reading ahead. Call this before an Internal*
// method that works on the record at the cursor.
void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

// Rotates pointers and copies no record data. With buffers A B C D, MoveBuffer(0, 3) gives B C D
// A, and MoveBuffer(3, 0) gives D A B C.
void TDataSet::MoveBuffer(int cur_index, int new_index) {
  if (cur_index == new_index) return;
  TRecordBuffer buffer = buffers_[static_cast<std::size_t>(cur_index)];
  if (cur_index < new_index) {
    std::move(buffers_.begin() + cur_index + 1, buffers_.begin() + new_index + 1, buffers_.begin() + cur_index);
  } else {
    std::move_backward(buffers_.begin() + new_index, buffers_.begin() + cur_index, buffers_.begin() + cur_index + 1);
  }
  buffers_[static_cast<std::size_t>(new_index)] = buffer;
}

// Reads the record after the last buffered one into the spare buffer, then takes that buffer into
// the window. It does not adjust active_record_ when a full window shifts; MoveBy does that
// itself.
bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (record_count_ > 0) {
    SetCurrentRecord(record_count_ - 1);
    if (state_ == dsInsert && current_record_ == active_record_ && GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
      mode = gmCurrent;
    }
  }
  bool ok = GetRecord(buffers_[static_cast<std::size_t>(record_count_)], mode, true) == grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else if (record_count_ < buffer_count_) {
      ++record_count_;
    } else {
      // The window is full, so the first buffer becomes the spare. With room for three, A B C plus
      // the new D turns into B C D, and A's buffer is reused for the next read.
      MoveBuffer(0, record_count_);
    }
    current_record_ = record_count_ - 1;
  } else {
    CursorPosChanged();
  }
  return ok;
}

// Mirror of GetNextRecord: the new record goes to the front, and in a full window the last buffer
// drops out to become the spare.
bool TDataSet::GetPriorRecord() {
  if (record_count_ > 0) SetCurrentRecord(0);
  bool ok = GetRecord(buffers_[static_cast<std::size_t>(record_count_)], gmPrior, true) == grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else {
      MoveBuffer(record_count_, 0);
      if (record_count_ < buffer_count_) {
        ++record_count_;
        // The records moved down by one, so the index follows and the same record stays active.
        ++active_record_;
      }
    }
    current_record_ = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

// Stops when the window is full, so it fills free rows without scrolling records out.
int TDataSet::GetNextRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++n;
  return n;
}

// The window must be as large as the most demanding link. Links asking for 1 and 10 rows give 10,
// and without links one row remains.
void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  int count = 1;
  for (TDataSource* source : data_sources_) {
    for (TDataLink* link : source->DataLinks()) count = std::max(count, link->BufferCount());
  }
  SetBufferCount(count);
}

void TDataSet::SetBufferCount(int value) {
  if (buffer_count_ == value) return;
  if (value < buffer_count_ && record_count_ > value) {
    // Keep the active record inside the smaller window: drop buffers before it first, then after it.
    while (record_count_ > value && active_record_ > 0 && active_record_ >= value) {
      // Moves the first buffer just past the part that is kept. Shrinking ten records to three
      // with the active index at 5 runs this three times, leaving the active record at index 2;
      // the remaining tail is then cut off.
      MoveBuffer(0, record_count_ - 1);
      --record_count_;
      --active_record_;
    }
    if (record_count_ > value) record_count_ = value;
    CursorPosChanged();
  }
  // One entry more than the visible rows, because GetNextRecord, GetPriorRecord and Resync read
  // into the buffer behind the last valid record.
  SetBufListSize(value + 1);
  buffer_count_ = value;
  if (destroying_ || !IsCursorOpen()) return;
  // Fill the larger window: records after the last one first, then before the first one.
  int before = record_count_;
  GetNextRecords();
  if (record_count_ < buffer_count_) GetPriorRecords();
  // Sent only when a window that already held records grew. The first fill during an open is
  // announced by the change to dsBrowse instead.
  if (before > 0 && record_count_ != before) DataEvent(deDataSetChange, 0);
}

// Ignores an index outside the valid records and returns the previous one, so a caller can put it
// back. The cursor itself does not move.
int TDataSet::SetActiveRecordIndex(int index) {
  int old = active_record_;
  if (index >= 0 && index < record_count_) active_record_ = index;
  return old;
}

// ---------------------------------------------------------------- navigation

void TDataSet::DoBeforeScroll() { Fire(BeforeScroll); }
void TDataSet::DoAfterScroll() { Fire(AfterScroll); }

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    // The window is empty here, so this reads with gmNext. InternalFirst must therefore leave the
    // cursor before the first record, not on it.
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // Set after reading, because ActivateBuffers cleared it when the first record arrived.
  bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    // Each record added in front pushes active_record_ up by one, so the last record stays active
    // at the bottom of the window.
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

// Returns the signed number of records really moved, which is smaller than asked when an end is
// reached. bof_ and eof_ go up only when a read beyond the end fails, not on arriving at the first
// or last record.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    int old_record_count = record_count_;
    int scroll_distance = 0;
    auto notify = [&] {
      // A changed record count means that rows were added, so a plain scroll would not describe it
      // and the full change event is sent.
      if (record_count_ != old_record_count) {
        DataEvent(deDataSetChange, 0);
      } else {
        DataEvent(deDataSetScroll, scroll_distance);
      }
    };
    try {
      for (; distance > 0; --distance, ++result) {
        if (active_record_ < record_count_ - 1) {
          ++active_record_;
          continue;
        }
        // Must be worked out before the read, which may raise record_count_. With three full rows
        // and the last one active, MoveBy(2) shifts twice, so scroll_distance ends at -2 and the
        // result is 2.
        int shift = record_count_ < buffer_count_ ? 0 : 1;
        if (!GetNextRecord()) {
          eof_ = true;
          break;
        }
        scroll_distance -= shift;
        active_record_ = record_count_ - 1;
      }
      for (; distance < 0; ++distance, --result) {
        if (active_record_ > 0) {
          --active_record_;
          continue;
        }
        int shift = record_count_ < buffer_count_ ? 0 : 1;
        if (!GetPriorRecord()) {
          bof_ = true;
          break;
        }
        scroll_distance += shift;
        active_record_ = 0;
      }
    } catch (...) {
      notify();
      throw;
    }
    notify();
  }
  DoAfterScroll();
  return result;
}

// Rebuilds the window around the record at the cursor, not around active_record_, so callers
// position the cursor first. With rmExact a missing record is an error; otherwise the next or the
// prior record is accepted, and if neither exists the window becomes empty.
void TDataSet::Resync(TResyncMode mode) {
  TRecordBuffer spare = buffers_[static_cast<std::size_t>(record_count_)];
  if (mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(msg::kRecordNotFound, Name());
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // Taken before ActivateBuffers resets active_record_. It is the number of rows wanted above the
  // record: with 11 buffers rmCenter asks for 5, otherwise the record keeps its old row.
  int count = mode.Contains(rmCenter) ? (buffer_count_ - 1) / 2 : active_record_;
  MoveBuffer(record_count_, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    // Near the end of the data the following records may not fill the window, so the rest is taken
    // from before.
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
}

// ---------------------------------------------------------------- editing

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError(msg::kDataSetReadOnly, Name());
}

// Ends a pending edit so that the window may move. It can post, and so can throw, which stops the
// calling operation before it changes anything.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      // Tested after UpdateRecord, because the sources may write values into fields at that point
      // and so raise modified_. An edit without changes is cancelled rather than posted.
      if (modified_) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) DatabaseError(msg::kNotEditing, Name());
  DataEvent(deUpdateRecord, 0);
}

// On an empty dataset this becomes an insert, and a call during an edit or insert does nothing.
void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  // The cursor may stand on another record of the buffers (a grid's link reads ahead): the edit reads and locks
  // the active one.
  UpdateCursorPos();
  InternalEdit();
  GetCalcFields(ActiveBuffer());
  // The state changes only after InternalEdit succeeded, so a failure there leaves the dataset
  // browsing.
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  Fire(AfterEdit);
}

// Runs the checks and the Before events ahead of any buffer change, so a handler that throws
// leaves the window as it was.
void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // When the new-record handler fails, the half-made record is dropped: the dataset returns to
    // browsing and Resync rebuilds the window from the cursor.
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    throw;
  }
  // Values set by OnNewRecord raise modified_ through deFieldChange. Clearing it makes
  // CheckBrowseMode cancel a new record that nobody touched afterwards.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  Fire(AfterInsert);
  DoAfterScroll();
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

void TDataSet::Insert() {
  BeginInsertAppend();
  // Must be read before MoveBuffer, since it comes from the active buffer, which is about to
  // become the new record.
  TBookmark old_current = Bookmark();
  // Slides the spare buffer in at the active row. A B C with B active becomes A, new, B, C; in a
  // full window the last record drops into the spare slot.
  MoveBuffer(record_count_, active_record_);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (record_count_ == 0) {
    SetBookmarkFlag(buffer, bfBOF);
  } else if (!old_current.empty()) {
    // The new record takes the bookmark of the one it pushed down, so moving the cursor to this
    // buffer leads to the place of insertion.
    SetBookmarkData(buffer, old_current.data());
  }
  if (record_count_ < buffer_count_) ++record_count_;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  // The flag makes SetCurrentRecord call InternalLast, so GetPriorRecords fills the rows above
  // with the last records. In a window of five the new record ends at index 4.
  SetBookmarkFlag(buffer, bfEOF);
  record_count_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::ClearCalcFields(TRecordBuffer) {}

void TDataSet::Post() {
  UpdateRecord();
  // In dsSetKey the call ends here: the sources were asked to update, but nothing is written and
  // the state stays.
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforePost);
  InternalPost();
  FreeFieldBuffers();
  // Reached only if BeforePost and InternalPost did not throw. After a failure the dataset is
  // still in its edit state with the entered values.
  SetState(dsBrowse);
  Resync({});
  Fire(AfterPost);
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

// Stops at the first empty required field. Calculated, lookup and read-only fields are not
// checked.
void TDataSet::CheckRequiredFields() {
  for (const auto& f : fields_) {
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull()) {
      DatabaseErrorFmt(msg::kFieldRequired, {f->DisplayName()}, Name());
    }
  }
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeCancel);
  // Remembered now because SetState below replaces the state. Dropping an inserted record makes
  // another record active, which cancelling an edit does not.
  bool scroll_events = state_ == dsInsert;
  if (scroll_events) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  Fire(AfterCancel);
  if (scroll_events) DoAfterScroll();
}

// During an insert or key entry there is no stored record to remove, so the call goes to Cancel.
void TDataSet::Delete() {
  CheckActive();
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (record_count_ == 0) DatabaseError(msg::kDataSetEmpty, Name());
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  UpdateCursorPos();
  InternalDelete();
  FreeFieldBuffers();
  SetState(dsBrowse);
  // Without rmExact, a deleted position is replaced by the next record, or by the prior one at the
  // end. Deleting the last remaining record leaves an empty window.
  Resync({});
  Fire(AfterDelete);
  DoAfterScroll();
}

void TDataSet::DoBeforeDelete() { Fire(BeforeDelete); }

void TDataSet::DoBeforeInsert() { Fire(BeforeInsert); }

void TDataSet::CloseBlob(TField&) {}

// Handles BLOB fields with the modified mark set, and clears the mark before closing each one.
void TDataSet::FreeFieldBuffers() {
  for (const auto& f : fields_) {
    TBlobField* blob = f->AsBlobField();
    if (blob == nullptr || !blob->Modified()) continue;
    blob->SetModified(false);
    CloseBlob(*blob);
  }
}

// ---------------------------------------------------------------- bookmarks

bool TDataSet::BookmarkAvailable() const {
  // A record that is being inserted is flagged differently from bfCurrent, so it has no bookmark
  // of its own yet.
  return Active() && state_ != dsSetKey && record_count_ > 0 && ActiveBuffer() != nullptr &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::Bookmark() const {
  TBookmark bm;
  if (BookmarkAvailable() && bookmark_size_ > 0) {
    bm.resize(static_cast<std::size_t>(bookmark_size_));
    GetBookmarkData(ActiveBuffer(), bm.data());
  }
  return bm;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  // InternalGotoBookmark receives a bare pointer without a length, so the size has to be checked
  // here. An empty bookmark was already ignored above.
  if (static_cast<int>(bookmark.size()) != bookmark_size_) DatabaseError(msg::kBookmarkInvalid, Name());
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

// Orders an empty bookmark after a filled one. Two filled bookmarks give 0 whatever they contain,
// so real ordering needs a subclass.
int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  return 0;
}

// ---------------------------------------------------------------- searching and filters

bool TDataSet::Locate(std::string_view, const Variant&, TLocateOptions) { return false; }

Variant TDataSet::Lookup(std::string_view, const Variant&, std::string_view) {
  return Variant::Null();
}

bool TDataSet::FindRecord(bool, bool) { return false; }

// This setter and the ones for text, options and handler only store the value; they neither reread
// records nor notify the sources.
void TDataSet::SetFiltered(bool value) { filtered_ = value; }

void TDataSet::SetFilterText(std::string text) { filter_text_ = std::move(text); }

void TDataSet::SetFilterOptions(TFilterOptions options) { filter_options_ = options; }

void TDataSet::SetOnFilterRecordValue(TFilterRecordEvent handler) { on_filter_record_ = std::move(handler); }

// ---------------------------------------------------------------- fields

TField& TDataSet::FieldByName(std::string_view field_name) const { return fields_.FieldByName(field_name); }

std::vector<std::string> TDataSet::GetFieldNames() const {
  std::vector<std::string> names;
  if (fields_.Count() == 0) {
    for (int i = 0; i < field_defs_->Count(); ++i) names.push_back(field_defs_->Items(i).Name());
  } else {
    for (const auto& f : fields_) names.push_back(f->FieldName());
  }
  return names;
}

// Splits at semicolons and trims each name, so "A; B;;C" gives A, B and C. Order and duplicates
// are kept, and empty parts are skipped.
std::vector<TField*> TDataSet::GetFieldList(std::string_view field_names) const {
  std::vector<TField*> list;
  std::size_t pos = 0;
  while (pos <= field_names.size()) {
    std::size_t end = field_names.find(';', pos);
    if (end == std::string_view::npos) end = field_names.size();
    std::string name = rtl::Trim(field_names.substr(pos, end - pos));
    if (!name.empty()) list.push_back(&FieldByName(name));
    pos = end + 1;
  }
  return list;
}

// One name gives the plain value; several names, or none, give an array in the order of the names.
Variant TDataSet::FieldValues(std::string_view field_names) const {
  std::vector<TField*> list = GetFieldList(field_names);
  if (list.size() == 1) return list[0]->Value();
  std::vector<Variant> values;
  for (TField* f : list) values.push_back(f->Value());
  return Variant::Array(std::move(values));
}

void TDataSet::SetFieldValues(std::string_view field_names, const Variant& values) {
  std::vector<TField*> list = GetFieldList(field_names);
  // A single field given an array falls through to the loop and takes item 0.
  if (list.size() == 1 && !var::IsArray(values)) {
    list[0]->SetValue(values);
    return;
  }
  for (std::size_t i = 0; i < list.size(); ++i) list[i]->SetValue(values.ArrayItem(static_cast<int>(i)));
}

TFieldClass TDataSet::GetFieldClass(TFieldType type) const {
  if (!HasDefaultFieldClass(type)) return {};
  return [type] { return DefaultFieldClass(type); };
}

std::unique_ptr<TField> TDataSet::CreateFieldForType(TFieldType type) const {
  TFieldClass field_class = GetFieldClass(type);
  if (!field_class) return nullptr;
  std::unique_ptr<TField> field = field_class();
  // A field class can serve more than one type, so the object is set to the requested type when
  // its default differs.
  if (field && field->DataType() != type) field->SetDataType(type);
  return field;
}

void TDataSet::CreateFields() {
  for (int i = 0; i < field_defs_->Count(); ++i) {
    TFieldDef& def = field_defs_->Items(i);
    if (def.DataType() == ftUnknown || def.Attributes().Contains(faHiddenCol)) continue;
    def.CreateField(*this);
  }
  // Marks the fields as created automatically, which is what lets DestroyFields clear them while
  // leaving other fields in place.
  default_fields_ = true;
}

void TDataSet::DestroyFields() {
  if (default_fields_) fields_.Clear();
  default_fields_ = false;
}

// Links fields to their definitions and lays out the calculated area of the record buffer.
// Calculated and lookup fields get number -1, while internally calculated ones need both a
// definition and an offset. Unbinding sets the numbers of data-backed fields to 0.
void TDataSet::BindFields(bool binding) {
  calc_fields_size_ = 0;
  for (const auto& f : fields_) {
    if (!binding) {
      if (f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc) f->SetFieldNo(0);
      continue;
    }
    if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) {
      f->SetFieldNo(-1);
      f->SetOffset(calc_fields_size_);
      // Each field takes its data size plus one byte. Sizes 4 and 8 give offsets 0 and 5 and a
      // total of 14.
      calc_fields_size_ += f->DataSize() + 1;
      continue;
    }
    const TFieldDef* def = field_defs_->FindDef(f->FieldName());
    if (def == nullptr) DatabaseErrorFmt(msg::kFieldNotFound, {f->FieldName()}, Name());
    f->SetFieldNo(def->FieldNo());
    if (f->FieldKind() == fkInternalCalc) {
      f->SetOffset(calc_fields_size_);
      calc_fields_size_ += f->DataSize() + 1;
    }
  }
}

void TDataSet::FieldLayoutChanged() {
  if (Active()) DataEvent(deLayoutChange, 0);
}

void TDataSet::FieldListChanged() {
  if (Active()) DataEvent(deFieldListChange, 0);
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (calc_fields_size_ == 0 && !OnCalcFields) return;
  TDataSetState old = SetTempState(dsCalcFields);
  // The destructor restores the state and notifications even when a handler throws.
  struct Restore {
    TDataSet* ds;
    TDataSetState old;
    ~Restore() { ds->RestoreState(old); }
  } restore{this, old};
  CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  calc_buffer_ = buffer;
  ClearCalcFields(buffer);
  for (const auto& f : fields_) {
    if (f->FieldKind() != fkLookup || f->LookupDataSet() == nullptr) continue;
    TDataSet* source = f->LookupDataSet();
    if (!source->Active()) continue;
    Variant key = FieldValues(f->KeyFields());
    if (key.IsNull()) continue;
    Variant value = source->Lookup(f->LookupKeyFields(), key, f->LookupResultField());
    f->SetValue(value);
  }
  // Fired after the lookup fields are filled, so a handler can build on their values.
  Fire(OnCalcFields);
}

void TDataSet::UpdateCalcFields() {
  if (state_ != dsSetKey && calc_fields_size_ > 0 && auto_calc_fields_) GetCalcFields(ActiveBuffer());
}

// Only ftBCD has a separate native form; other types go straight through. For a converted field, a
// null buffer skips the conversion and just returns whether data was found.
bool TDataSet::GetFieldDataValue(const TField& field, void* buffer, bool native_format) const {
  if (native_format || (field.DataType() != ftBCD)) return GetFieldData(field, buffer);
  std::uint8_t native[rtl::Bcd::kSize] = {};
  if (!GetFieldData(field, native)) return false;
  if (buffer != nullptr) DataConvert(field, native, buffer, false);
  return true;
}

void TDataSet::SetFieldDataValue(TField& field, const void* buffer, bool native_format) {
  // In these states the value belongs to a temporary view of the record, so it goes to
  // SetTempFieldData instead of the normal buffer. A null buffer is passed on unconverted in
  // either case.
  bool temp_state = state_ == dsNewValue || state_ == dsOldValue || state_ == dsCurValue;
  const void* native_buffer = buffer;
  std::uint8_t native[rtl::Bcd::kSize] = {};
  if (buffer != nullptr && !native_format && field.DataType() == ftBCD) {
    DataConvert(field, buffer, native, true);
    native_buffer = native;
  }
  if (temp_state) {
    SetTempFieldData(field, native_buffer);
  } else {
    SetFieldData(field, native_buffer);
  }
}

// Reads the field while state_ names another version of the record, such as dsOldValue. The state
// is restored on both the normal and the throwing path.
Variant TDataSet::ValueInTempState(const TField& field, TDataSetState state) {
  TDataSetState old = SetTempState(state);
  try {
    Variant value = field.Value();
    RestoreState(old);
    return value;
  } catch (...) {
    RestoreState(old);
    throw;
  }
}

void TDataSet::DataConvert(const TField& field, const void* source, void* dest, bool to_native) const {
  if (field.DataType() == ftBCD) {
    if (to_native) {
      rtl::Currency value;
      std::memcpy(&value.Units, source, sizeof value.Units);
      std::memset(dest, 0, rtl::Bcd::kSize);
      // The field size is used as the scale, limited to 0 to 32, so a size of 40 becomes 32. Bytes
      // are copied with memcpy because the raw buffers may not be aligned.
      rtl::CurrencyToBcd(value, 32, std::clamp(field.Size(), 0, 32)).ToBytes(dest);
    } else {
      rtl::Currency value = rtl::BcdToCurrency(rtl::Bcd::FromBytes(source));
      std::memcpy(dest, &value.Units, sizeof value.Units);
    }
    return;
  }
  std::memcpy(dest, source, static_cast<std::size_t>(field.DataSize()));
}

// ---------------------------------------------------------------- BLOBs, records, controls

std::unique_ptr<rtl::Stream> TDataSet::CreateBlobStream(TField&, TBlobStreamMode) {
  DatabaseError(msg::kNotSupported, Name());
}

std::string TDataSet::GetBlobFieldData(int) { return {}; }

bool TDataSet::GetCurrentRecord(TRecordBuffer) { return false; }

// Calls nest, and the outermost one records the state to compare with later. After two calls, one
// EnableControls still leaves the sources silent.
void TDataSet::DisableControls() {
  if (disable_count_ == 0) {
    disable_state_ = state_;
    enable_event_ = deDataSetChange;
  }
  ++disable_count_;
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  --disable_count_;
  if (disable_count_ == 0) {
    // Events missed meanwhile are not replayed. The sources get one state event if the state
    // differs, then one summary event if the dataset was open both before and now.
    if (disable_state_ != state_) DataEvent(deUpdateState, 0);
    if (disable_state_ != dsInactive && state_ != dsInactive) DataEvent(enable_event_, 0);
  }
}

void TDataSet::SetBlockReadSize(int value) {
  if (value > 0) {
    CheckActive();
    if (state_ != dsBlockRead) {
      // A pending edit is finished before block reading starts, since the state change would
      // discard the modified mark.
      CheckBrowseMode();
      SetState(dsBlockRead);
    }
  } else if (state_ == dsBlockRead) {
    SetState(dsBrowse);
  }
  block_read_size_ = std::max(value, 0);
}

void TDataSet::InternalHandleException(std::exception_ptr e) { rtl::HandleException(std::move(e)); }

bool TDataSet::GetIsIndexField(const TField&) const { return false; }

void TDataSet::GetDetailLinkFields(std::vector<TField*>& master_fields, std::vector<TField*>& detail_fields) {
  master_fields.clear();
  detail_fields.clear();
}

std::vector<TDataSet*> TDataSet::GetDetailDataSets() const {
  std::vector<TDataSet*> details;
  for (TDataSource* source : data_sources_) {
    for (TDataLink* link : source->DataLinks()) {
      auto* detail_link = dynamic_cast<TDetailDataLink*>(link);
      if (detail_link != nullptr && detail_link->DetailDataSet() != nullptr) {
        details.push_back(detail_link->DetailDataSet());
      }
    }
  }
  return details;
}

void TDataSet::RegisterDataSource(TDataSource* source) {
  if (std::find(data_sources_.begin(), data_sources_.end(), source) == data_sources_.end()) {
    data_sources_.push_back(source);
  }
  // The links of the new source may need more rows than the window has. Unregistering does not
  // shrink the window again.
  if (Active()) UpdateBufferCount();
}

void TDataSet::UnregisterDataSource(TDataSource* source) {
  data_sources_.erase(std::remove(data_sources_.begin(), data_sources_.end(), source), data_sources_.end());
}

void TDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
  switch (event) {
    case deFieldChange: {
      auto* field = reinterpret_cast<TField*>(info);
      // The field reaction runs even while notifications are off. Calculated and lookup fields do
      // not count as changes to the record, so they leave modified_ alone.
      if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
      UpdateCalcFields();
      field->Change();
      break;
    }
    case dePropertyChange:
      // Makes the next InitFieldDefs read the definitions again.
      field_defs_->SetUpdated(false);
      break;
    default:
      break;
  }
  if (disable_count_ == 0) {
    // Block reading moves through many records, so the scroll and change events are held back from
    // the sources.
    if (state_ == dsBlockRead && (event == deDataSetScroll || event == deDataSetChange)) return;
    for (TDataSource* source : std::vector<TDataSource*>(data_sources_)) source->DataEvent(event, info);
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    // Closing or a layout change while notifications are off needs more than a data refresh, so
    // EnableControls will send this event instead of deDataSetChange.
    enable_event_ = deLayoutChange;
  }
}

}  // namespace orvelle::data
