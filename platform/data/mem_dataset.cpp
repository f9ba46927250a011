/*
 * Keeps a dataset's rows in memory as a vector of records, each with a fixed-size byte image and
 * separate BLOB strings. Rows are copied into record buffers for display and editing, and
 * InternalPost copies the edited buffer back. Filters, sort keys and searches read a stored record
 * through the ordinary fields by pointing filter_buffer_ at a copy and switching to dsFilter.
 * Records are identified by an id that serves as the bookmark, while cursor_ is a plain index that
 * changes meaning whenever records are inserted, deleted or sorted. InternalOpen must fix the slot
 * layout and buffer size before buffers are filled or keys are read.
 */
#include "platform/data/mem_dataset.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/field_factory.h"
#include "platform/data/fields/blob_fields.h"
#include "platform/data/mem_filter.h"
#include "platform/data/value_convert.h"
#include "platform/data/variant_access.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace orvelle::data {

namespace {
// The info block holds the record number as a 32-bit integer in bytes 0 to 3 and the bookmark flag
// in byte 4.
constexpr int kRecInfoSize = 8;
constexpr int kBookmarkBytes = 4;
}  // namespace

// The stored form of a row. The id stays with the record when sorting or inserting moves it to
// another index, so bookmarks hold ids and not positions.
struct TMemDataSet::Record {
  std::uint32_t id = 0;                // Bookmark of the record.
  std::vector<std::uint8_t> data;      // Record data (record_size_ bytes).
  std::vector<std::string> blobs;      // BLOB contents, one per BLOB field.
};

// Makes the dataset's fields read and write the given buffer for the lifetime of the scope. The
// previous buffer and state are saved, so scopes can nest, and both come back when an exception
// unwinds. The buffer must outlive the scope.
class TMemDataSet::FilterRecordScope {
 public:
  FilterRecordScope(TMemDataSet& dataset, TRecordBuffer buffer) : dataset_(dataset), saved_(dataset.filter_buffer_) {
    // ActiveRecBuf returns filter_buffer_ in state dsFilter, so both assignments are needed before
    // a field can read the buffer.
    dataset_.filter_buffer_ = buffer;
    old_state_ = dataset_.SetTempState(dsFilter);
  }
  FilterRecordScope(const FilterRecordScope&) = delete;
  FilterRecordScope& operator=(const FilterRecordScope&) = delete;
  ~FilterRecordScope() {
    dataset_.RestoreState(old_state_);
    dataset_.filter_buffer_ = saved_;
  }

 private:
  TMemDataSet& dataset_;       // Dataset whose fields read the buffer (borrowed).
  TRecordBuffer saved_;        // Filter buffer before the scope.
  TDataSetState old_state_{};  // State before the scope.
};

// The stream over one BLOB field of one buffer. Writes go to the edited record's BLOB list when the stream is
// destroyed; a destroyed write stream marks the field changed.
class MemBlobStream : public rtl::MemoryStream {
 public:
  // The stream works on its own copy of the content. Nothing reaches the dataset until the stream
  // is destroyed, so the dataset and field must still exist then, and the edit must still be open.
  MemBlobStream(TMemDataSet& dataset, TField& field, std::string content, bool writable)
      : MemoryStream(content), dataset_(dataset), field_(field), writable_(writable) {}

  ~MemBlobStream() override {
    // A stream that was only read leaves the edited record alone and raises no field change event.
    if (!modified_) return;
    try {
      Commit();
    } catch (...) {
      // An exception that left the destructor would end the program, so it is handed to the
      // handler here.
      rtl::HandleException(std::current_exception());
    }
  }

  std::int64_t Write(const void* buffer, std::int64_t count) override {
    // A stream opened with bmRead reports 0 bytes written and does not raise.
    if (!writable_) return 0;
    modified_ = true;
    return MemoryStream::Write(buffer, count);
  }

  void SetSize(std::int64_t new_size) override {
    if (!writable_) return;
    modified_ = true;
    MemoryStream::SetSize(new_size);
  }

 private:
  void Commit() {
    const TMemDataSet::Slot& slot = dataset_.slots_[static_cast<std::size_t>(field_.FieldNo() - 1)];
    // Only the working copy edit_blobs_ changes; InternalPost moves it into the stored record and
    // InternalCancel drops it.
    dataset_.edit_blobs_[static_cast<std::size_t>(slot.blob_index)] = std::string(Bytes());
    TRecordBuffer buffer = dataset_.ActiveRecBuf();
    // The flag byte decides whether the field is null, so a BLOB left with no bytes reads as null.
    if (buffer != nullptr) buffer[slot.offset] = Bytes().empty() ? 0 : 1;
    if (auto* blob = dynamic_cast<TBlobField*>(&field_)) blob->SetModified(true);
    dataset_.DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(&field_));
  }

  TMemDataSet& dataset_;  // Owner of the field (borrowed).
  TField& field_;         // The BLOB field (borrowed).
  bool writable_;         // Opened for writing.
  bool modified_ = false; // Written since creation.
};

TMemDataSet::TMemDataSet(std::string_view name, rtl::Component* owner) : TDataSet(name, owner) {}

// Called here and not left to the base destructor, whose virtual calls would no longer reach this
// class's overrides.
TMemDataSet::~TMemDataSet() { DestroyDataSet(); }

// ---------------------------------------------------------------- opening and closing

void TMemDataSet::InternalInitFieldDefs() {
  // Definitions are derived from the fields only when there are fields but no definitions;
  // existing definitions win.
  if (FieldDefs().Count() > 0 || Fields().Count() == 0) return;
  for (const auto& f : Fields()) {
    // Fields of other kinds, such as calculated ones, have no place in the stored record and get
    // no definition.
    if (f->FieldKind() != fkData) continue;
    TFieldDef& def = FieldDefs().Add(f->FieldName(), f->DataType(), IsBlobType(f->DataType()) ? 0 : f->Size(),
                                     f->Required());
    if (f->DataType() == ftFixedChar) def.SetAttributes(def.Attributes() | TFieldAttributes{faFixed});
  }
}

// Computes the storage layout, binds the fields to it and prepares the buffers, filter and order.
// Records from an earlier opening are kept if they still fit the layout. Later steps use the
// results of earlier ones: KeyOf, called by SortRecords, needs both buffer_size_ and the bound
// fields.
void TMemDataSet::InternalOpen() {
  FieldDefs().SetUpdated(false);
  InitFieldDefs();
  if (FieldDefs().Count() == 0) DatabaseError(msg::kNoFieldDefs, Name());
  // Storage layout per field definition.
  bool keep_records = !records_.empty();
  std::vector<Slot> slots;
  int offset = 0;
  int blobs = 0;
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    TFieldDef& def = FieldDefs().Items(i);
    Slot slot;
    slot.offset = offset;
    if (IsBlobType(def.DataType())) {
      slot.blob = true;
      slot.blob_index = blobs++;
    } else {
      // A temporary field object is created only to learn how many bytes the type takes in the
      // record; it is not added to the dataset.
      std::unique_ptr<TField> probe = DefaultFieldClass(def.DataType());
      if (!probe) DatabaseErrorFmt(msg::kUnsupportedFieldType, {def.Name()}, Name());
      // A string definition without a size gets 20 characters.
      if (def.Size() > 0 || IsStringType(def.DataType())) probe->SetSize(def.Size() > 0 ? def.Size() : 20);
      slot.size = probe->DataSize();
    }
    // Each field has one flag byte, 0 for null, followed by its data. With data sizes 4 and 21 the
    // offsets are 0 and 5, and the record size is 5 + 1 + 21 = 27.
    offset += 1 + slot.size;
    slots.push_back(slot);
  }
  // The old byte images are copied with the new record_size_ and the BLOB lists indexed with the
  // new slots, so records of another size or BLOB count cannot be kept.
  if (keep_records && (offset != record_size_ || blobs != blob_count_)) records_.clear();
  slots_ = std::move(slots);
  record_size_ = offset;
  blob_count_ = blobs;
  if (Fields().Count() == 0) CreateFields();
  BindFields(true);
  SetBookmarkSize(kBookmarkBytes);
  // A buffer holds the record data, the calculated fields, the info block and the bookmark, in
  // that order. With 27 bytes of data and 10 of calculated fields it takes 27 + 10 + 8 + 4 = 49
  // bytes.
  buffer_size_ = record_size_ + CalcFieldsSize() + kRecInfoSize + kBookmarkBytes;
  old_buffer_.assign(static_cast<std::size_t>(buffer_size_), 0);
  edit_blobs_.assign(static_cast<std::size_t>(blob_count_), std::string());
  RebuildFilter();
  cursor_open_ = true;
  if (!index_field_names_.empty()) {
    // Called for its check alone: it raises if the index names a field the dataset does not have.
    GetFieldList(index_field_names_);
    // Kept records may be in another order, because SetIndexFieldNames only stores the names while
    // the dataset is closed.
    SortRecords();
  }
  // Position -1 is before the first record, so the next gmNext fetch starts its search at index 0.
  cursor_ = -1;
}

// records_ is left untouched on purpose of the reopening logic in InternalOpen: the contents
// survive a close.
void TMemDataSet::InternalClose() {
  BindFields(false);
  DestroyFields();
  filter_.reset();
  cursor_open_ = false;
  cursor_ = -1;
  edit_buffer_ = nullptr;
}

void TMemDataSet::EmptyDataSet() {
  CheckActive();
  CheckBrowseMode();
  // next_id_ is not reset, so a bookmark taken before the clearing does not match a record added
  // later.
  records_.clear();
  cursor_ = -1;
  Resync({});
}

// ---------------------------------------------------------------- buffers

TRecordBuffer TMemDataSet::AllocRecordBuffer() {
  // Memory from new[] must go back through FreeRecordBuffer, which uses delete[]. At least one
  // byte is allocated, even while buffer_size_ is still 0.
  auto* buffer = new std::uint8_t[static_cast<std::size_t>(std::max(buffer_size_, 1))];
  std::memset(buffer, 0, static_cast<std::size_t>(std::max(buffer_size_, 1)));
  return buffer;
}

void TMemDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

TBookmarkFlag TMemDataSet::GetBookmarkFlag(TRecordBuffer buffer) const {
  return static_cast<TBookmarkFlag>(buffer[RecInfoOffset() + 4]);
}

void TMemDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[RecInfoOffset() + 4] = static_cast<std::uint8_t>(flag);
}

void TMemDataSet::GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) const {
  std::memcpy(data, buffer + RecInfoOffset() + kRecInfoSize, kBookmarkBytes);
}

void TMemDataSet::SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) {
  std::memcpy(buffer + RecInfoOffset() + kRecInfoSize, data, kBookmarkBytes);
}

std::uint32_t TMemDataSet::BufferId(TRecordBuffer buffer) const {
  std::uint32_t id = 0;
  std::memcpy(&id, buffer + RecInfoOffset() + kRecInfoSize, kBookmarkBytes);
  return id;
}

// A linear search, as ids are not in order once records have been sorted or inserted in the
// middle. Returns -1 for an id that is gone.
int TMemDataSet::IndexOfId(std::uint32_t id) const {
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (records_[i]->id == id) return static_cast<int>(i);
  }
  return -1;
}

void TMemDataSet::InternalInitRecord(TRecordBuffer buffer) {
  // Zeroed flag bytes make all stored fields null. The calculated part is left to ClearCalcFields,
  // and the info block and bookmark keep their contents.
  std::memset(buffer, 0, static_cast<std::size_t>(record_size_));
}

void TMemDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + record_size_, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

// Builds a complete row buffer from a stored record. The calculated fields come last because their
// computation may read the data fields copied above.
void TMemDataSet::FillBuffer(TRecordBuffer buffer, int index) {
  const Record& rec = *records_[static_cast<std::size_t>(index)];
  std::memcpy(buffer, rec.data.data(), static_cast<std::size_t>(record_size_));
  // With a filter active this evaluates records through TempBuffer, which Lookup also passes in as
  // the target. The count ends at this same index, so that buffer holds this record's data again
  // afterwards.
  std::int32_t recno = RecNoOfIndex(index);
  std::memcpy(buffer + RecInfoOffset(), &recno, 4);
  SetBookmarkFlag(buffer, bfCurrent);
  std::memcpy(buffer + RecInfoOffset() + kRecInfoSize, &rec.id, kBookmarkBytes);
  GetCalcFields(buffer);
}

// Chooses the buffer that field reads and writes refer to in the current state. A null result
// makes GetFieldData report null and SetFieldData raise.
TRecordBuffer TMemDataSet::ActiveRecBuf() const {
  switch (State()) {
    case dsBrowse:
    case dsBlockRead:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return ActiveBuffer();
    case dsCalcFields:
    case dsInternalCalc:
      return CalcBuffer();
    case dsFilter:
      return filter_buffer_;
    case dsOldValue:
      // The cast only fits the return type: SetFieldData refuses to write in state dsOldValue.
      return const_cast<std::uint8_t*>(old_buffer_.data());
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------- filters and positions

void TMemDataSet::RebuildFilter() {
  filter_.reset();
  // InternalOpen calls this before it sets cursor_open_, so the presence of fields is enough to
  // build the filter.
  if (!IsCursorOpen() && Fields().Count() == 0) return;
  if (!rtl::Trim(Filter()).empty()) filter_ = std::make_unique<MemFilter>(Filter(), FilterOptions(), *this);
}

// Tests one record against the filter text and then the OnFilterRecord handler. It does not look
// at Filtered(); Accepts decides whether the test applies.
bool TMemDataSet::RecordMatches(int index) {
  if (!filter_ && !OnFilterRecord()) return true;
  TRecordBuffer spare = TempBuffer();
  std::vector<std::uint8_t> local;
  // Without a spare buffer a local one is used; it is declared outside the scope below and so
  // outlives it.
  if (spare == nullptr) {
    local.assign(static_cast<std::size_t>(buffer_size_), 0);
    spare = local.data();
  }
  LoadFilterRecord(spare, index);
  bool accept = true;
  std::exception_ptr failure;
  {
    FilterRecordScope scope(*this, spare);
    try {
      if (filter_) accept = filter_->Evaluate();
      // The handler sees only records that passed the filter text, and receives accept already set
      // to true.
      if (accept && OnFilterRecord()) OnFilterRecord()(*this, accept);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // The exception is handled after the scope has ended, so the handler runs with the dataset's
  // normal state and buffer restored.
  if (failure) InternalHandleException(failure);
  return accept;
}

void TMemDataSet::LoadFilterRecord(TRecordBuffer buffer, int index) {
  const Record& rec = *records_[static_cast<std::size_t>(index)];
  std::memcpy(buffer, rec.data.data(), static_cast<std::size_t>(record_size_));
  std::memcpy(buffer + RecInfoOffset() + kRecInfoSize, &rec.id, kBookmarkBytes);
  SetBookmarkFlag(buffer, bfCurrent);
}

bool TMemDataSet::Accepts(int index) {
  // FindRecord sets find_filtering_ so that the filter applies to its search even while Filtered()
  // is off.
  if (!Filtered() && !find_filtering_) return true;
  return RecordMatches(index);
}

// Finds the nearest accepted record beyond `from`, not counting `from` itself. When there is none
// it returns the record count going forward and -1 going back. Those values are also valid
// starting points: from -1 the forward search begins at index 0, and from the count the backward
// search begins at the last record.
int TMemDataSet::NextAccepted(int from, bool forward) {
  int n = static_cast<int>(records_.size());
  if (forward) {
    for (int i = std::max(from + 1, 0); i < n; ++i) {
      if (Accepts(i)) return i;
    }
    return n;
  }
  for (int i = std::min(from - 1, n - 1); i >= 0; --i) {
    if (Accepts(i)) return i;
  }
  return -1;
}

// The record number is 1-based and counts accepted records only. If indexes 0, 2 and 5 pass the
// filter, index 5 has number 3. Under a filter each call tests all records up to the index.
int TMemDataSet::RecNoOfIndex(int index) {
  if (!Filtered()) return index + 1;
  int n = 0;
  for (int i = 0; i <= index; ++i) {
    if (Accepts(i)) ++n;
  }
  return n;
}

int TMemDataSet::RecordCount() const {
  CheckActive();
  if (!Filtered()) return static_cast<int>(records_.size());
  // Accepts switches the state and the filter buffer for a moment and is therefore not const,
  // though both are restored.
  auto* self = const_cast<TMemDataSet*>(this);
  int n = 0;
  for (int i = 0; i < static_cast<int>(records_.size()); ++i) {
    if (self->Accepts(i)) ++n;
  }
  return n;
}

int TMemDataSet::GetRecNo() const {
  CheckActive();
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  // A buffer whose flag is not bfCurrent, such as that of a newly inserted row, has no record
  // number yet.
  if (buffer == nullptr || IsEmpty() || GetBookmarkFlag(buffer) != bfCurrent) return -1;
  std::int32_t recno = 0;
  std::memcpy(&recno, buffer + RecInfoOffset(), 4);
  return recno;
}

void TMemDataSet::SetRecNoValue(int value) {
  CheckBrowseMode();
  if (value == GetRecNo()) return;
  int n = 0;
  int target = -1;
  for (int i = 0; i < static_cast<int>(records_.size()); ++i) {
    // The counter rises only for accepted records, because && skips the increment for the others.
    // A value below 1 or beyond the last accepted record finds no target and leaves the position
    // as it is.
    if (Accepts(i) && ++n == value) {
      target = i;
      break;
    }
  }
  if (target < 0) return;
  DoBeforeScroll();
  cursor_ = target;
  Resync({rmCenter});
  DoAfterScroll();
}

void TMemDataSet::SetFiltered(bool value) {
  if (Active()) {
    CheckBrowseMode();
    if (value != Filtered()) {
      TDataSet::SetFiltered(value);
    }
    First();
  } else {
    TDataSet::SetFiltered(value);
  }
}

void TMemDataSet::SetFilterText(std::string text) {
  if (Active()) {
    CheckBrowseMode();
    std::unique_ptr<MemFilter> parsed;
    // The new filter is built before anything is stored, so if its construction raises, the old
    // text and the old filter both stay in force.
    if (!rtl::Trim(text).empty()) parsed = std::make_unique<MemFilter>(text, FilterOptions(), *this);
    TDataSet::SetFilterText(std::move(text));
    filter_ = std::move(parsed);
    if (Filtered()) First();
  } else {
    // While closed only the text is kept; InternalOpen builds the filter from it through
    // RebuildFilter.
    TDataSet::SetFilterText(std::move(text));
  }
}

void TMemDataSet::SetFilterOptions(TFilterOptions options) {
  TDataSet::SetFilterOptions(options);
  if (Active()) {
    CheckBrowseMode();
    // MemFilter receives the options when it is constructed, so a change of options needs a new
    // one.
    RebuildFilter();
    if (Filtered()) First();
  }
}

void TMemDataSet::SetOnFilterRecordValue(TFilterRecordEvent handler) {
  if (Active()) CheckBrowseMode();
  TDataSet::SetOnFilterRecordValue(std::move(handler));
  if (Active() && Filtered()) First();
}

// ---------------------------------------------------------------- fetching

TGetResult TMemDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) {
  int n = static_cast<int>(records_.size());
  switch (mode) {
    case gmCurrent:
      if (cursor_ < 0) return grBOF;
      if (cursor_ >= n) return grEOF;
      if (!Accepts(cursor_)) {
        if (do_check) DatabaseError(msg::kRecordNotFound, Name());
        return grError;
      }
      break;
    case gmNext:
      cursor_ = NextAccepted(cursor_, true);
      if (cursor_ >= n) return grEOF;
      break;
    case gmPrior:
      cursor_ = NextAccepted(cursor_, false);
      if (cursor_ < 0) return grBOF;
      break;
  }
  FillBuffer(buffer, cursor_);
  return grOK;
}

void TMemDataSet::InternalGotoBookmark(const std::uint8_t* bookmark) {
  std::uint32_t id = 0;
  std::memcpy(&id, bookmark, kBookmarkBytes);
  // An unknown id gives -1, which places the cursor before the first record.
  cursor_ = IndexOfId(id);
}

void TMemDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  int index = IndexOfId(BufferId(buffer));
  // If the buffer's record no longer exists the cursor keeps its place, unlike in
  // InternalGotoBookmark.
  if (index >= 0) cursor_ = index;
}

bool TMemDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.size() != static_cast<std::size_t>(kBookmarkBytes) || !IsCursorOpen()) return false;
  std::uint32_t id = 0;
  std::memcpy(&id, bookmark.data(), kBookmarkBytes);
  int index = IndexOfId(id);
  // A bookmark to a record that the active filter hides counts as invalid.
  return index >= 0 && Accepts(index);
}

// Orders bookmarks by current position, not by id. If id 7 is at index 0 and id 2 at index 3, the
// bookmark for 7 comes first and the result is -1. An id that is gone has position -1 and sorts
// before existing records.
int TMemDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  if (a.empty() || b.empty()) return TDataSet::CompareBookmarks(a, b);
  std::uint32_t ia = 0;
  std::uint32_t ib = 0;
  std::memcpy(&ia, a.data(), std::min<std::size_t>(a.size(), kBookmarkBytes));
  std::memcpy(&ib, b.data(), std::min<std::size_t>(b.size(), kBookmarkBytes));
  int pa = IndexOfId(ia);
  int pb = IndexOfId(ib);
  return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

bool TMemDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  if (!BookmarkAvailable()) return false;
  UpdateCursorPos();
  // Only the stored field data is copied, without calculated fields, info block or bookmark.
  std::memcpy(buffer, ActiveBuffer(), static_cast<std::size_t>(record_size_));
  return true;
}

// ---------------------------------------------------------------- field values

bool TMemDataSet::GetFieldData(const TField& field, void* buffer) const {
  TRecordBuffer rec = ActiveRecBuf();
  if (rec == nullptr) return false;
  if (field.FieldNo() > 0) {
    const Slot& slot = slots_[static_cast<std::size_t>(field.FieldNo() - 1)];
    if (rec[slot.offset] == 0) return false;
    if (buffer != nullptr && slot.size > 0) std::memcpy(buffer, rec + slot.offset + 1, static_cast<std::size_t>(slot.size));
    return true;
  }
  TDataSetState s = State();
  if (s != dsBrowse && s != dsEdit && s != dsInsert && s != dsCalcFields && s != dsBlockRead && s != dsFilter &&
      s != dsOldValue && s != dsNewValue) {
    return false;
  }
  const std::uint8_t* calc = rec + record_size_ + field.Offset();
  if (calc[0] == 0) return false;
  if (buffer != nullptr) std::memcpy(buffer, calc + 1, static_cast<std::size_t>(field.DataSize()));
  return true;
}

// Writes a value, or null for a null buffer, into the buffer chosen by ActiveRecBuf. The stored
// record does not change until InternalPost.
void TMemDataSet::SetFieldData(TField& field, const void* buffer) {
  TDataSetState s = State();
  if (s != dsEdit && s != dsInsert && s != dsCalcFields && s != dsFilter && s != dsNewValue && s != dsInternalCalc) {
    DatabaseError(msg::kNotEditing, Name());
  }
  TRecordBuffer rec = ActiveRecBuf();
  if (rec == nullptr) DatabaseError(msg::kNotEditing, Name());
  if (field.FieldNo() > 0) {
    // While calculated fields are being computed, only the calculated area may be written.
    if (s == dsCalcFields) DatabaseError(msg::kNotEditing, Name());
    if (field.ReadOnly() && s != dsFilter) DatabaseErrorFmt(msg::kFieldReadOnly, {field.DisplayName()}, Name());
    // Validation comes before the store, so an exception from it leaves the old value in the
    // buffer.
    field.Validate(buffer);
    const Slot& slot = slots_[static_cast<std::size_t>(field.FieldNo() - 1)];
    // For a BLOB only the null flag is kept in the buffer; its content goes through a stream into
    // edit_blobs_.
    if (slot.blob) {
      if (buffer == nullptr) edit_blobs_[static_cast<std::size_t>(slot.blob_index)].clear();
      rec[slot.offset] = buffer == nullptr ? 0 : 1;
    } else {
      rec[slot.offset] = buffer == nullptr ? 0 : 1;
      if (buffer == nullptr) {
        std::memset(rec + slot.offset + 1, 0, static_cast<std::size_t>(slot.size));
      } else {
        std::memcpy(rec + slot.offset + 1, buffer, static_cast<std::size_t>(slot.size));
      }
    }
  } else {
    std::uint8_t* calc = rec + record_size_ + field.Offset();
    calc[0] = buffer == nullptr ? 0 : 1;
    if (buffer == nullptr) {
      std::memset(calc + 1, 0, static_cast<std::size_t>(field.DataSize()));
    } else {
      std::memcpy(calc + 1, buffer, static_cast<std::size_t>(field.DataSize()));
    }
  }
  // Values set in these states belong to temporary buffers or calculations and are not announced
  // as user changes.
  if (s != dsCalcFields && s != dsFilter && s != dsNewValue) {
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(&field));
  }
}

// ---------------------------------------------------------------- BLOBs

std::vector<std::string>* TMemDataSet::BlobsFor(TRecordBuffer buffer) {
  // Only the buffer being edited holds the edited BLOBs: a link reading its other rows moves the active buffer, and
  // an inserted record's buffer carries the bookmark of the record it was inserted before.
  if ((State() == dsEdit || State() == dsInsert) && buffer == edit_buffer_) return &edit_blobs_;
  // Other buffers are resolved by their bookmark to the stored record's BLOBs; a buffer whose
  // record is gone yields null.
  int index = IndexOfId(BufferId(buffer));
  if (index < 0) return nullptr;
  return &records_[static_cast<std::size_t>(index)]->blobs;
}

std::unique_ptr<rtl::Stream> TMemDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  CheckActive();
  if (field.FieldNo() <= 0 || !slots_[static_cast<std::size_t>(field.FieldNo() - 1)].blob) {
    DatabaseErrorFmt(msg::kFieldAccessError, {field.DisplayName(), "Blob"}, Name());
  }
  const Slot& slot = slots_[static_cast<std::size_t>(field.FieldNo() - 1)];
  bool writable = mode != bmRead;
  if (writable) {
    if (State() != dsEdit && State() != dsInsert) DatabaseError(msg::kNotEditing, Name());
    if (field.ReadOnly()) DatabaseErrorFmt(msg::kFieldReadOnly, {field.DisplayName()}, Name());
  }
  std::string content;
  TRecordBuffer rec = ActiveRecBuf();
  if (rec != nullptr && rec[slot.offset] != 0) {
    std::vector<std::string>* blobs = BlobsFor(rec);
    if (State() == dsOldValue) {
      // The stored record keeps its earlier BLOBs until InternalPost overwrites them, so they
      // serve as the old values during an edit.
      int index = IndexOfId(BufferId(rec));
      blobs = index >= 0 ? &records_[static_cast<std::size_t>(index)]->blobs : nullptr;
    }
    if (blobs != nullptr) content = (*blobs)[static_cast<std::size_t>(slot.blob_index)];
  }
  auto stream = std::make_unique<MemBlobStream>(*this, field, mode == bmWrite ? std::string() : content, writable);
  // Marks the stream modified even if nothing is written, so opening with bmWrite and closing at
  // once empties the BLOB. With bmReadWrite an untouched stream changes nothing.
  if (mode == bmWrite) stream->SetSize(0);
  return stream;
}

std::string TMemDataSet::GetBlobFieldData(int field_no) {
  TField* field = nullptr;
  for (const auto& f : Fields()) {
    if (f->FieldNo() == field_no) field = f.get();
  }
  if (field == nullptr) return {};
  auto stream = CreateBlobStream(*field, bmRead);
  return stream->ReadBytes(stream->Size());
}

// ---------------------------------------------------------------- changes

void TMemDataSet::InternalEdit() {
  int index = IndexOfId(BufferId(ActiveBuffer()));
  if (index < 0) DatabaseError(msg::kRecordChanged, Name());
  std::memcpy(old_buffer_.data(), ActiveBuffer(), static_cast<std::size_t>(buffer_size_));
  edit_blobs_ = records_[static_cast<std::size_t>(index)]->blobs;
  edit_buffer_ = ActiveBuffer();
}

void TMemDataSet::InternalInsert() {
  // A new record has no old values; zero flags make them read as null.
  std::fill(old_buffer_.begin(), old_buffer_.end(), 0);
  edit_blobs_.assign(static_cast<std::size_t>(blob_count_), std::string());
  edit_buffer_ = ActiveBuffer();
}

void TMemDataSet::InternalCancel() {
  // The stored record was never changed during the edit, so dropping the working copy is enough.
  edit_blobs_.assign(static_cast<std::size_t>(blob_count_), std::string());
  edit_buffer_ = nullptr;
}

void TMemDataSet::InternalPost() {
  TDataSet::InternalPost();
  TRecordBuffer buffer = ActiveBuffer();
  if (State() == dsEdit) {
    int index = IndexOfId(BufferId(buffer));
    if (index < 0) DatabaseError(msg::kRecordChanged, Name());
    Record& rec = *records_[static_cast<std::size_t>(index)];
    // KeyOf reads the stored record, so the old key must be taken before the copy below overwrites
    // it.
    const std::vector<Variant> old_key = index_field_names_.empty() ? std::vector<Variant>() : KeyOf(index);
    std::memcpy(rec.data.data(), buffer, static_cast<std::size_t>(record_size_));
    rec.blobs = edit_blobs_;
    cursor_ = PlaceChangedRecord(index, old_key);
  } else {
    // For an insert, the flag bfEOF means the row was appended at the end; otherwise its buffer
    // tells where it belongs.
    InternalAddRecord(buffer, GetBookmarkFlag(buffer) == bfEOF);
  }
  edit_buffer_ = nullptr;
}

void TMemDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  auto rec = std::make_unique<Record>();
  rec->id = next_id_++;
  rec->data.assign(buffer, buffer + record_size_);
  rec->blobs = edit_blobs_;
  rec->blobs.resize(static_cast<std::size_t>(blob_count_));
  int index = static_cast<int>(records_.size());
  if (!append) {
    // The buffer carries the bookmark of the record it was inserted before. If that record cannot
    // be found, the cursor decides: a valid position is used as is, a negative one means the
    // front, and one past the end leaves the record at the end.
    int before = GetBookmarkFlag(buffer) == bfBOF ? -1 : IndexOfId(BufferId(buffer));
    if (before >= 0) {
      index = before;
    } else if (cursor_ >= 0 && cursor_ < static_cast<int>(records_.size())) {
      index = cursor_;
    } else if (cursor_ < 0) {
      index = 0;
    }
  }
  records_.insert(records_.begin() + index, std::move(rec));
  // With index fields set, the key decides the final position and the one chosen above no longer
  // matters.
  cursor_ = PlaceRecord(index);
  // The edited BLOBs now belong to the stored record; clearing them keeps them out of the next one
  // added.
  edit_blobs_.assign(static_cast<std::size_t>(blob_count_), std::string());
}

void TMemDataSet::InternalDelete() {
  if (read_only_) DatabaseError(msg::kDataSetReadOnly, Name());
  int index = IndexOfId(BufferId(ActiveBuffer()));
  if (index < 0) DatabaseError(msg::kRecordChanged, Name());
  std::memcpy(old_buffer_.data(), ActiveBuffer(), static_cast<std::size_t>(buffer_size_));
  records_.erase(records_.begin() + index);
  // This index now holds the record that followed the deleted one. If the last record was deleted
  // it equals the new count, and a gmCurrent fetch returns grEOF.
  cursor_ = index;
}

// ---------------------------------------------------------------- order

namespace {
// -1, 0, 1 for two key lists; null sorts first.
int CompareKeys(const std::vector<Variant>& a, const std::vector<Variant>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool an = var::IsNullOrEmpty(a[i]);
    bool bn = var::IsNullOrEmpty(b[i]);
    if (an || bn) {
      // Two nulls are equal and leave the decision to the next key field.
      if (an != bn) return an ? -1 : 1;
      continue;
    }
    switch (rtl::VarCompareValue(a[i], b[i])) {
      case rtl::vrLessThan: return -1;
      case rtl::vrGreaterThan: return 1;
      // Any other result, including values that cannot be ordered, counts as equal here, and the
      // next field decides.
      default: break;
    }
  }
  return 0;
}
}  // namespace

void TMemDataSet::SetIndexFieldNames(std::string names) {
  if (!Active()) {
    index_field_names_ = std::move(names);
    return;
  }
  CheckBrowseMode();
  // Checked before the name is stored, so an unknown field leaves the old order in place.
  GetFieldList(names);  // raises for an unknown name
  index_field_names_ = std::move(names);
  SortRecords();
  First();
}

// Reads the index fields of a stored record by their normal field access, using a private buffer
// so that TempBuffer stays as it is. The calculated area is zero here, so calculated fields enter
// the key as null, as BLOB fields do.
std::vector<Variant> TMemDataSet::KeyOf(int index) {
  std::vector<TField*> fields = GetFieldList(index_field_names_);
  std::vector<std::uint8_t> local(static_cast<std::size_t>(buffer_size_), 0);
  const Record& rec = *records_[static_cast<std::size_t>(index)];
  std::memcpy(local.data(), rec.data.data(), static_cast<std::size_t>(record_size_));
  FilterRecordScope scope(*this, local.data());
  std::vector<Variant> key;
  for (TField* f : fields) key.push_back(f->IsBlob() ? Variant::Null() : f->Value());
  return key;
}

void TMemDataSet::SortRecords() {
  if (index_field_names_.empty() || records_.size() < 2) return;
  std::vector<std::pair<std::vector<Variant>, std::unique_ptr<Record>>> keyed;
  keyed.reserve(records_.size());
  // All keys are read before any record is moved, so an exception while reading a key leaves
  // records_ complete.
  for (int i = 0; i < static_cast<int>(records_.size()); ++i) keyed.emplace_back(KeyOf(i), nullptr);
  for (std::size_t i = 0; i < records_.size(); ++i) keyed[i].second = std::move(records_[i]);
  // A stable sort, so records with equal keys keep their present order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return CompareKeys(a.first, b.first) < 0; });
  for (std::size_t i = 0; i < records_.size(); ++i) records_[i] = std::move(keyed[i].second);
  // The old index no longer refers to the same record after sorting.
  cursor_ = -1;
}

// Moves the record at `index` to its sorted place and returns the new index; without index fields
// it stays put. The other records must already be in order, since the place is found by binary
// search.
int TMemDataSet::PlaceRecord(int index) {
  if (index_field_names_.empty()) return index;
  // The key is read first because the move below leaves an empty pointer at this index.
  std::vector<Variant> key = KeyOf(index);
  std::unique_ptr<Record> rec = std::move(records_[static_cast<std::size_t>(index)]);
  records_.erase(records_.begin() + index);
  // After the last record whose key is not greater: equal keys keep their order of arrival.
  int lo = 0;
  int hi = static_cast<int>(records_.size());
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    // With keys 10, 20, 20, 30 and a new 20, mid 2 holds 20 and lo becomes 3; then mid 3 holds 30
    // and hi becomes 3. The record goes in at index 3, after both equal keys.
    if (CompareKeys(KeyOf(mid), key) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  records_.insert(records_.begin() + lo, std::move(rec));
  return lo;
}

int TMemDataSet::PlaceChangedRecord(int index, const std::vector<Variant>& old_key) {
  // An edit that leaves the key alone keeps its place; PlaceRecord would move the record behind
  // others with the same key.
  if (index_field_names_.empty() || CompareKeys(KeyOf(index), old_key) == 0) return index;
  return PlaceRecord(index);
}

// ---------------------------------------------------------------- searching

bool TMemDataSet::MatchKeys(int index, const std::vector<TField*>& fields, const Variant& values,
                            TLocateOptions options) {
  TRecordBuffer spare = TempBuffer();
  LoadFilterRecord(spare, index);
  FilterRecordScope scope(*this, spare);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TField& f = *fields[i];
    Variant want;
    if (var::IsArray(values)) {
      want = var::ArrayItem(values, static_cast<int>(i));
    } else {
      // A single value applies to the first field, and the remaining fields must then be null.
      // Searching "A;B" for 5 finds a record with A = 5 and B null.
      want = i == 0 ? values : Variant::Null();
    }
    if (var::IsNullOrEmpty(want)) {
      // Null matches only null, in both directions.
      if (!f.IsNull()) return false;
      continue;
    }
    if (f.IsNull()) return false;
    TFieldType type = f.DataType();
    bool text_like = IsStringType(type) || type == ftMemo || type == ftFmtMemo || type == ftWideMemo;
    if (text_like) {
      std::string have = f.AsString();
      std::string key = var::ToString(want);
      if (options.Contains(loCaseInsensitive)) {
        have = rtl::AnsiUpperCase(have);
        key = rtl::AnsiUpperCase(key);
      }
      // A partial match is allowed on the last key field only. There "Ber" finds "Berlin"; earlier
      // fields must match in full.
      bool partial = options.Contains(loPartialKey) && i + 1 == fields.size();
      if (partial ? have.compare(0, key.size(), key) != 0 : have != key) return false;
    } else if (type == ftBoolean) {
      if (f.AsBoolean() != var::ToBool(want)) return false;
    } else if (type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp) {
      // Both sides are compared in whole milliseconds, so tiny rounding differences in the
      // floating-point dates do not prevent a match.
      if (convert::DateTimeToTimeStampMs(f.AsDateTime()) != convert::DateTimeToTimeStampMs(var::ToDateTime(want))) {
        return false;
      }
    } else if (type == ftBCD || type == ftFMTBcd) {
      if (f.AsCurrency() != var::ToCurrency(want)) return false;
    } else if (type == ftLargeint || type == ftInteger || type == ftSmallint || type == ftWord || type == ftAutoInc ||
               type == ftLongWord || type == ftShortint || type == ftByte) {
      if (var::KindOf(want) == var::Kind::kInteger || var::KindOf(want) == var::Kind::kString) {
        // Integers and strings are compared as 64-bit integers, which stays exact for large
        // values. Other kinds go through double, so 3.5 does not match a stored 3.
        if (f.AsLargeInt() != var::ToInt64(want)) return false;
      } else if (f.AsFloat() != var::ToDouble(want)) {
        return false;
      }
    } else if (IsBlobType(type) || type == ftBytes || type == ftVarBytes) {
      if (f.AsBytes() != var::ToBytes(want)) return false;
    } else if (f.AsFloat() != var::ToDouble(want)) {
      return false;
    }
  }
  return true;
}

// Scans from the first record, not from the cursor, and returns the first accepted match or -1. It
// does not move cursor_, which lets Lookup use it without changing the current row.
int TMemDataSet::LocateIndex(std::string_view key_fields, const Variant& key_values, TLocateOptions options) {
  CheckBrowseMode();
  std::vector<TField*> fields = GetFieldList(key_fields);
  if (fields.empty()) DatabaseError(msg::kNoFieldsForLocate, Name());
  for (const TField* f : fields) {
    if (f->IsBlob()) DatabaseErrorFmt(msg::kBlobNotAllowed, {f->FieldName()}, Name());
  }
  for (int i = 0; i < static_cast<int>(records_.size()); ++i) {
    if (!Accepts(i)) continue;
    if (MatchKeys(i, fields, key_values, options)) return i;
  }
  return -1;
}

bool TMemDataSet::Locate(std::string_view key_fields, const Variant& key_values, TLocateOptions options) {
  DoBeforeScroll();
  int index = LocateIndex(key_fields, key_values, options);
  SetFound(index >= 0);
  // The cursor has not been moved at this point, so a failed search leaves the current row in
  // place.
  if (index < 0) return false;
  cursor_ = index;
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}

// Returns field values of the first match without making it the current row. The record is loaded
// into the spare buffer, and the fields read it there in state dsFilter. Without a match the
// result is null.
Variant TMemDataSet::Lookup(std::string_view key_fields, const Variant& key_values, std::string_view result_fields) {
  int index = LocateIndex(key_fields, key_values, {});
  if (index < 0) return Variant::Null();
  TRecordBuffer spare = TempBuffer();
  int saved_cursor = cursor_;
  FillBuffer(spare, index);  // computes the calculated fields of the spare buffer too
  // Filling the buffer runs calculations that may move the cursor, so its position is put back.
  cursor_ = saved_cursor;
  CursorPosChanged();
  FilterRecordScope scope(*this, spare);
  return FieldValues(result_fields);
}

bool TMemDataSet::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  bool saved = find_filtering_;
  find_filtering_ = true;
  // Restores the flag on the early return below and when an exception is raised.
  struct Reset {
    TMemDataSet* ds;
    bool saved;
    ~Reset() { ds->find_filtering_ = saved; }
  } reset{this, saved};
  int n = static_cast<int>(records_.size());
  // A restart begins just outside the list: -1 for the first match going forward, n for the last
  // one going back. Otherwise the search continues from the cursor and skips the current record.
  int start = restart ? (go_forward ? -1 : n) : cursor_;
  int index = NextAccepted(start, go_forward);
  if (index < 0 || index >= n) return false;
  cursor_ = index;
  Resync({rmExact, rmCenter});
  SetFound(true);
  // Put back before DoAfterScroll, so code run by that event sees the normal filter rules; the
  // later reset then has no further effect.
  find_filtering_ = saved;
  DoAfterScroll();
  return true;
}

}  // namespace orvelle::data
