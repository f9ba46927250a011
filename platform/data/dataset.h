// TDataSet: the abstract dataset of the framework.
//
// A dataset shows the records of some storage (an engine cursor, an in-memory list) through a window of record
// buffers. The framework owns the window; a subclass owns the storage and the buffer layout and answers the hooks
// in the protected section (fetch a record into a buffer, position on a buffer's record, post, delete, ...).
//
// The window. `buffers_` holds BufferCount() + 1 record buffers, allocated by AllocRecordBuffer. The first
// `record_count_` of them hold consecutive records of the dataset in order; `active_record_` indexes the one the
// fields show. `current_record_` says which buffer's record the subclass's cursor stands on (-1: unknown, the cursor
// moved on its own). The buffer after the last valid one is the spare buffer (TempBuffer) used for fetches.
// BufferCount() is the largest buffer count asked by the data links of the dataset's data sources, at least 1.
//
//   buffers_:  [0] [1] ... [record_count_-1] [spare] [unused up to BufferCount()]
//                          ^ active_record_ somewhere in 0..record_count_-1
//
// States. dsInactive while closed, dsOpening during a deferred open, dsBrowse while browsing, dsEdit/dsInsert while
// a record is changed, dsSetKey while a search key is edited, dsBlockRead while BlockReadSize > 0. The other states
// are temporary (SetTempState/RestoreState): they make the fields read another buffer (dsCalcFields the calculation
// buffer, dsFilter the record being filtered, dsOldValue the record before the change, ...); the subclass maps a
// state to its buffer in GetFieldData/SetFieldData.
//
// Events fire in this order: Before<op>, the operation, After<op>; scroll events around every move of the active
// record. An exception of a Before event cancels the operation. Data sources and their links receive DataEvent
// notifications unless controls are disabled (DisableControls).
//
// A dataset is a component: an owner given at construction frees it; while the component is loading (BeginLoading
// .. EndLoading) setting Active only remembers the wish, and Loaded() opens it.
//
// Threads: a dataset is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/field_defs.h"
#include "platform/data/field_list.h"
#include "platform/data/field_type.h"
#include "platform/data/index_defs.h"
#include "platform/rtl/component.h"
#include "platform/rtl/streams.h"
#include "platform/data/variant.h"

namespace orvelle::data {

class TDataSource;
class TDataLink;
class TField;
class TFieldDefs;
class TIndexDefs;

using TRecordBuffer = std::uint8_t*;
// A bookmark is a copy of the subclass's bookmark data of a record (BookmarkSize bytes); empty means none.
using TBookmark = std::vector<std::uint8_t>;

using TDataSetNotifyEvent = std::function<void(class TDataSet&)>;
using TFilterRecordEvent = std::function<void(class TDataSet&, bool& accept)>;

class TDataSet : public rtl::Component {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TDataSet", &rtl::Component::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // `name` is the component name (prefix of error texts); `owner`, when given, frees the dataset.
  explicit TDataSet(std::string_view name = {}, rtl::Component* owner = nullptr);
  // Subclasses must call DestroyDataSet() in their destructor (it closes the dataset while the subclass's hooks
  // still exist); the base destructor only frees what is left.
  ~TDataSet() override;

  // ---- Opening and closing
  // Open fires BeforeOpen, opens the cursor (InternalOpen), fills the buffers, enters dsBrowse, fires AfterOpen and,
  // unless empty, AfterScroll. Close fires BeforeClose, closes, fires AfterClose. Both do nothing when the dataset
  // is already in the asked state.
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  void SetActive(bool value);
  TDataSetState State() const { return state_; }

  // ---- Navigation (REQUIRES: active; a pending edit is posted or cancelled first, CheckBrowseMode)
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves the active record by `distance` records; returns how many records it moved (signed).
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return Active() ? (record_count_ == 0 && state_ != dsInsert) : true; }
  // Re-reads the records of the window from the cursor (after a change of the storage behind the dataset).
  void Refresh();
  // Refills the window around the cursor's record. rmExact: the record must exist ("Datensatz nicht gefunden"
  // otherwise); rmCenter: the record lands in the middle of the window.
  virtual void Resync(TResyncMode mode);

  // ---- Changing records
  // Edit puts the active record into dsEdit (an empty dataset inserts instead); Insert adds a new record before the
  // active one, Append after the last; Post stores the change, Cancel drops it; Delete removes the active record.
  // Events: BeforeEdit/AfterEdit, BeforeInsert/OnNewRecord/AfterInsert (with BeforeScroll/AfterScroll),
  // BeforePost/AfterPost, BeforeCancel/AfterCancel, BeforeDelete/AfterDelete (with scroll events).
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Writes pending control edits into the record (deUpdateRecord to the links).
  void UpdateRecord();
  // Posts (when modified) or cancels a pending edit; posts a pending key edit. REQUIRES: active.
  void CheckBrowseMode();
  bool Modified() const { return modified_; }
  virtual bool CanModify() const { return true; }

  // ---- Positions
  // 1-based number of the active record, -1 when unknown; setting it moves there (subclass).
  int RecNo() const { return GetRecNo(); }
  void SetRecNo(int value) { SetRecNoValue(value); }
  // Number of records (after filters); -1 when the subclass cannot tell.
  virtual int RecordCount() const { return -1; }
  // True when RecNo and RecordCount are exact.
  virtual bool IsSequenced() const { return false; }

  // Bookmark of the active record; empty when there is none (empty dataset, a new record).
  TBookmark Bookmark() const;
  void SetBookmark(const TBookmark& bookmark) { GotoBookmark(bookmark); }
  TBookmark GetBookmark() const { return Bookmark(); }
  // Moves to the bookmarked record (scroll events; rmExact resync). An empty bookmark does nothing.
  void GotoBookmark(const TBookmark& bookmark);
  void FreeBookmark(TBookmark& bookmark) const { bookmark.clear(); }
  // Whether the bookmark names an existing record. The base answers false.
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // Order of two bookmarks: negative, 0 or positive by record order (subclass). Two empty bookmarks give 0, an
  // empty first one 1 and an empty second one -1; the base answers 0 for two present ones.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;

  // ---- Searching
  // Locate: moves to the first record whose key_fields (names separated by ";") equal key_values (a variant array
  // for several fields, else one value). Lookup: the values of result_fields of that record (a variant array for
  // several names), without moving; Null when none. The base answers false / Null.
  virtual bool Locate(std::string_view key_fields, const Variant& key_values, TLocateOptions options);
  virtual Variant Lookup(std::string_view key_fields, const Variant& key_values,
                              std::string_view result_fields);
  // Record search with the filter (Filter/OnFilterRecord) in effect for one step even when Filtered is off.
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  // True after a Find call that found a record.
  bool Found() const { return found_; }

  // ---- Filters
  const std::string& Filter() const { return filter_text_; }
  void SetFilter(std::string text) { SetFilterText(std::move(text)); }
  bool Filtered() const { return filtered_; }
  void SetFilteredValue(bool value) { SetFiltered(value); }
  TFilterOptions FilterOptions() const { return filter_options_; }
  void SetFilterOptionsValue(TFilterOptions options) { SetFilterOptions(options); }
  const TFilterRecordEvent& OnFilterRecord() const { return on_filter_record_; }
  void SetOnFilterRecord(TFilterRecordEvent handler) { SetOnFilterRecordValue(std::move(handler)); }

  // ---- Fields
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  // Field of that name (ASCII case-insensitive), or null.
  TField* FindField(std::string_view field_name) const { return fields_.FindField(field_name); }
  // Raises "Das Feld '%s' wurde nicht gefunden" when there is none.
  TField& FieldByName(std::string_view field_name) const;
  std::vector<std::string> GetFieldNames() const;
  // The fields named in `field_names` (separated by ";"), in that order; raises for an unknown name.
  std::vector<TField*> GetFieldList(std::string_view field_names) const;
  // The value of a field by name, or a variant array for several names separated by ";".
  Variant FieldValues(std::string_view field_names) const;
  void SetFieldValues(std::string_view field_names, const Variant& values);
  TFieldDefs& FieldDefs() { return *field_defs_; }
  const TFieldDefs& FieldDefs() const { return *field_defs_; }
  TIndexDefs& IndexDefs() { return *index_defs_; }
  const TIndexDefs& IndexDefs() const { return *index_defs_; }
  // Brings FieldDefs up to date with the storage (InternalInitFieldDefs) unless they are Updated.
  void InitFieldDefs();
  // Refreshes IndexDefs from the storage; the base does nothing.
  virtual void UpdateIndexDefs() {}
  // True while the fields were created from the field definitions at open (they are destroyed at close).
  bool DefaultFields() const { return default_fields_; }

  // ---- BLOBs and raw records
  // A stream over the BLOB field of the active record. The base raises "Operation wird nicht unterstützt".
  virtual std::unique_ptr<rtl::Stream> CreateBlobStream(TField& field, TBlobStreamMode mode);
  // The whole content of the BLOB field of the active record; the base answers "".
  virtual std::string GetBlobFieldData(int field_no);
  // Copies the active record into `buffer` (GetRecordSize bytes); false when there is none. Base: false.
  virtual bool GetCurrentRecord(TRecordBuffer buffer);

  // ---- Controls
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ != 0; }

  // BlockReadSize > 0 puts a browsing dataset into dsBlockRead (no notifications to controls while reading on).
  int BlockReadSize() const { return block_read_size_; }
  virtual void SetBlockReadSize(int value);

  // Calculated fields are computed whenever a record is fetched and after each change while this is on.
  bool AutoCalcFields() const { return auto_calc_fields_; }
  void SetAutoCalcFields(bool value) { auto_calc_fields_ = value; }

  // ---- Events
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit, BeforePost, AfterPost;
  TDataSetNotifyEvent BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnNewRecord, OnCalcFields;

  // ---- Used by fields, data sources and links
  // Reads the value of `field` in the buffer of the current state into `buffer` (DataSize bytes; may be null to
  // test for null). native_format false asks for the framework's form (Currency for BCD fields) through
  // DataConvert. Returns false for null.
  bool GetFieldDataValue(const TField& field, void* buffer, bool native_format) const;
  // Writes (buffer) or clears (null) the value of `field`; see SetFieldData.
  void SetFieldDataValue(TField& field, const void* buffer, bool native_format);
  // The field's value read in a temporary state (dsOldValue, dsNewValue, dsCurValue).
  Variant ValueInTempState(const TField& field, TDataSetState state);
  // Converts a native value of `field` (DataSize bytes) to the framework's form through DataConvert; fields use it
  // while OnValidate reads a value that is not stored yet.
  void NativeToFieldValue(const TField& field, const void* native, void* dest) const {
    DataConvert(field, native, dest, false);
  }
  // Sends `event` to the data sources (unless controls are disabled) and handles it for the dataset itself.
  // `info` is the field for deFieldChange, a distance for deDataSetScroll, else 0.
  void DataEvent(TDataEvent event, std::intptr_t info);
  void RegisterDataSource(TDataSource* source);
  void UnregisterDataSource(TDataSource* source);
  // Index in the window of the active record and number of valid buffers (for data links).
  int ActiveRecord() const { return active_record_; }
  int BufferRecordCount() const { return record_count_; }
  int BufferCount() const { return buffer_count_; }
  // Recomputes the buffer count from the links (a link's BufferCount changed).
  void UpdateBufferCount();
  // Makes the active record the `index`-th buffer of the window (0 <= index < BufferRecordCount()); used by grid
  // links. Returns the previous index.
  int SetActiveRecordIndex(int index);
  // The data source of the master this dataset follows (a detail's master source); null when none.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // The datasets that follow this one as details (through a detail link on one of its data sources).
  std::vector<TDataSet*> GetDetailDataSets() const;
  // Whether `field` is one of the key fields of the dataset's current index (TField::IsIndexField). Base: false.
  virtual bool GetIsIndexField(const TField& field) const;
  // The field that a detail dataset links to (master links ask the master for its fields). Base: nothing.
  virtual void GetDetailLinkFields(std::vector<TField*>& master_fields, std::vector<TField*>& detail_fields);
  // Raised by fields and links: "Operation bei geschlossener Datenmenge nicht ausführbar".
  void CheckActive() const;
  // "Operation bei geöffneter Datenmenge nicht ausführbar".
  void CheckInactive() const;
  // Fields call it when a field's layout property changed (deLayoutChange / rebinding).
  void FieldLayoutChanged();
  // Fields call it after a field was added or removed.
  void FieldListChanged();
  // The dataset's size of the calculated-field area (bytes; computed by BindFields).
  int CalcFieldsSize() const { return calc_fields_size_; }
  // The field class of a field type: a factory of fields of that class; empty when the type has none. The base
  // answers the framework's default classes (field_factory.h); subclasses may choose others.
  virtual TFieldClass GetFieldClass(TFieldType type) const;
  // A new field of GetFieldClass(type) with its DataType set to `type`; null when the type has no class.
  std::unique_ptr<TField> CreateFieldForType(TFieldType type) const;

 protected:
  // ---- Hooks of the subclass (storage)
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  // Frees a buffer of AllocRecordBuffer and sets it to null.
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  // Fetches the current, next or prior record of the cursor into `buffer` and moves the cursor. grBOF / grEOF when
  // there is none; grError on failure unless do_check, which raises instead. Computes calculated fields (GetCalcFields).
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) = 0;
  virtual int GetRecordSize() const = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  // InternalInitRecord, then clears calculated fields and marks the buffer as a new record.
  virtual void InitRecord(TRecordBuffer buffer);
  // Clears the calculated-field area of `buffer` (base: nothing).
  virtual void ClearCalcFields(TRecordBuffer buffer);
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  // Copies BookmarkSize() bytes of the buffer's bookmark to / from `data`.
  virtual void GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) const = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) = 0;
  virtual void InternalGotoBookmark(const std::uint8_t* bookmark) = 0;
  // Positions the cursor on the record of `buffer`.
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  // Reads the field's value in native format from the buffer of the current state into `buffer` (may be null);
  // false for null or when the state has no buffer.
  virtual bool GetFieldData(const TField& field, void* buffer) const = 0;
  // Writes the value (null: clears); REQUIRES the state to allow it. Subclasses validate (TField::Validate) and send
  // deFieldChange.
  virtual void SetFieldData(TField& field, const void* buffer) = 0;
  // Converts a value between the framework's and the native form (only BCD fields differ: Currency vs. the 34-byte
  // BCD record; the base converts with precision 32 and the field's Size as places).
  virtual void DataConvert(const TField& field, const void* source, void* dest, bool to_native) const;
  virtual void InternalEdit() {}
  virtual void InternalDelete() = 0;
  virtual void InternalPost();  // base: checks required fields
  // Adds the record in `buffer` at the end (append) or at the cursor (insert) when the dataset posts an insert.
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalCancel() {}
  virtual void InternalInsert() {}
  virtual void InternalRefresh() {}
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  // Opens the cursor; info_query only reads the field definitions. Base: InternalOpen (or InternalInitFieldDefs).
  virtual void OpenCursor(bool info_query);
  virtual void CloseCursor();
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalHandleException(std::exception_ptr e);
  // Record search behind FindFirst/...; the base answers false.
  virtual bool FindRecord(bool restart, bool go_forward);
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  virtual void SetFiltered(bool value);
  virtual void SetFilterText(std::string text);
  virtual void SetFilterOptions(TFilterOptions options);
  virtual void SetOnFilterRecordValue(TFilterRecordEvent handler);
  virtual int GetRecNo() const { return -1; }
  virtual void SetRecNoValue(int) {}
  virtual void DoOnNewRecord();
  virtual void DoBeforeClose();
  // Fires BeforeDelete; runs before the delete touches the record (a subclass may keep a copy of it first).
  virtual void DoBeforeDelete();
  // Fires BeforeInsert; runs for Insert and Append while the active record is still the one the dataset stood on
  // (a subclass may remember it first).
  virtual void DoBeforeInsert();
  // Ends the change of a BLOB field of the active record: called by FreeFieldBuffers (after post, cancel and
  // delete) for each BLOB field written since the last call (TBlobField::Modified). Base: nothing.
  virtual void CloseBlob(TField& field);
  // Calls OnCalcFields (base) after the lookup fields were filled.
  virtual void CalculateFields(TRecordBuffer buffer);
  // Writing a field in the temporary states dsNewValue, dsOldValue and dsCurValue. Base: SetFieldData.
  virtual void SetTempFieldData(TField& field, const void* buffer) { SetFieldData(field, buffer); }

  // ---- Helpers for subclasses
  TRecordBuffer ActiveBuffer() const;
  TRecordBuffer CalcBuffer() const { return calc_buffer_; }
  TRecordBuffer TempBuffer() const;
  TRecordBuffer BufferAt(int index) const { return buffers_[static_cast<std::size_t>(index)]; }
  // Resizes the list of allocated buffers (allocating or freeing at the end).
  void SetBufListSize(int value);
  void ClearBuffers();
  void ActivateBuffers();
  // The cursor may stand anywhere now (the subclass moved it).
  void CursorPosChanged() { current_record_ = -1; }
  // Brings the cursor to the active record.
  void UpdateCursorPos();
  // Enters a temporary state (controls are disabled meanwhile); returns the old one for RestoreState.
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);
  void SetState(TDataSetState state);
  // Computes the calculated fields of `buffer` (in dsCalcFields) when there are any.
  void GetCalcFields(TRecordBuffer buffer);
  // Creates one field per visible field definition (default fields).
  void CreateFields();
  // Binds the fields to the field definitions (FieldNo) and computes the calculated-field offsets and size.
  void BindFields(bool binding);
  // Destroys the default fields.
  void DestroyFields();
  int BookmarkSize() const { return bookmark_size_; }
  void SetBookmarkSize(int size) { bookmark_size_ = size; }
  void CheckCanModify() const;
  // The active record is a valid record with a bookmark (browse/edit and not empty, bookmark flag current).
  bool BookmarkAvailable() const;
  // Marks the component as being destroyed and closes the dataset without events; subclass destructors call it.
  void DestroyDataSet();
  // Opens the dataset when Active was set while loading.
  void Loaded() override;
  void SetModifiedFlag(bool value) { modified_ = value; }
  bool InternalOpenComplete() const { return internal_open_complete_; }
  void SetFound(bool value) { found_ = value; }
  // Scroll events (raise from BeforeScroll cancels the move).
  void DoBeforeScroll();
  void DoAfterScroll();
  bool GetNextRecord();
  bool GetPriorRecord();
  // Releases the fields' per-change state: CloseBlob for every written BLOB field, whose Modified flag is cleared.
  void FreeFieldBuffers();

 private:
  void SetCurrentRecord(int index);
  void MoveBuffer(int cur_index, int new_index);
  void SetBufferCount(int value);
  void DoInternalOpen();
  void OpenCursorComplete();
  void BeginInsertAppend();
  void EndInsertAppend();
  void CheckRequiredFields();
  void UpdateCalcFields();
  void Fire(const TDataSetNotifyEvent& event) { if (event) event(*this); }

  TDataSetState state_ = dsInactive;         // Current state.
  TDataSetState disable_state_ = dsInactive; // State when controls were disabled.
  TDataEvent enable_event_ = deDataSetChange;// Event sent when controls are enabled again.
  int disable_count_ = 0;                    // DisableControls nesting (and temporary states).
  std::vector<TRecordBuffer> buffers_;       // The window's buffers (owned through Alloc/FreeRecordBuffer).
  int buffer_count_ = 0;                     // Buffers the window may use (without the spare one).
  int record_count_ = 0;                     // Valid buffers in the window.
  int active_record_ = 0;                    // Index of the active buffer.
  int current_record_ = -1;                  // Buffer the cursor stands on, -1 unknown.
  TRecordBuffer calc_buffer_ = nullptr;      // Buffer whose calculated fields are being computed.
  bool bof_ = true;                          // Before the first record.
  bool eof_ = true;                          // After the last record.
  bool modified_ = false;                    // A data field changed since Edit/Insert.
  bool found_ = false;                       // Result of the last Find call.
  bool internal_open_complete_ = false;      // InternalOpen succeeded.
  bool default_fields_ = false;              // Fields were created at open.
  bool auto_calc_fields_ = true;             // Recompute calculated fields on change.
  int bookmark_size_ = 0;                    // Bytes of a bookmark.
  int calc_fields_size_ = 0;                 // Bytes of the calculated-field area.
  int block_read_size_ = 0;                  // Block read size, 0 off.
  bool filtered_ = false;                    // Filter in effect.
  std::string filter_text_;                  // Filter expression.
  TFilterOptions filter_options_;            // Filter options.
  TFilterRecordEvent on_filter_record_;      // Filter callback.
  TFields fields_;                           // The dataset's fields (owned).
  std::unique_ptr<TFieldDefs> field_defs_;   // Field definitions (owned).
  std::unique_ptr<TIndexDefs> index_defs_;   // Index definitions (owned).
  std::vector<TDataSource*> data_sources_;   // Registered data sources (borrowed; they unregister themselves).
  bool destroying_ = false;                  // DestroyDataSet ran.
  bool streamed_active_ = false;             // Active was set while loading.
};

}  // namespace orvelle::data
