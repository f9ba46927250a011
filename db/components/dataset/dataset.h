// TZODAVEDataSet: the dataset over one engine cursor. It holds no storage logic of its own: every record the
// framework shows, edits, posts or deletes is read from or written through the cursor. Subclasses create the cursor
// (CreateHandle: the database-bound dataset, the table, the query); everything else about record access is here.
//
// Class tree: data::TDataSet -> TZODAVEBaseDataSet -> TZODAVEDataSet -> TZODAVEDBDataSet -> TZODAVETable, ...
//
// Record buffers. Every buffer the framework allocates (the window, the spare one) and the old-record buffer have
// one layout, computed in size_t when the dataset opens and again whenever the active index changes:
//
//   offset                          size              contents
//   0                               RecordSize        the record in the cursor's record layout
//   RecordSize                      CalcFieldsSize    calculated and lookup fields: each one flag byte (nonzero:
//                                                     has a value) and DataSize bytes, at the field's Offset
//   RecInfoOfs = RecordSize + Calc  8                 record information: int32 record number (native byte order,
//                                                     through memcpy), byte 4 the bookmark flag (0 current,
//                                                     1 beginning, 2 end, 3 inserted), bytes 5..7 zero
//   BookmarkOfs = RecInfoOfs + 8    BookmarkSize      the cursor's bookmark (4 in physical order, else the active
//                                                     index's KeySize)
//   RecBufSize = BookmarkOfs + BookmarkSize
//
// Buffers are zero-filled byte arrays; RecInfoOfs is rarely aligned, so multi-byte values go through memcpy.
// The key buffers (key_buffer.h) and the buffer of the callback filter hold RecordSize bytes of record only:
// nothing that lives after the record (calculated fields, record information, bookmark) is addressed through them.
//
// State to buffer (GetActiveRecBuf; every field read and write goes through it):
//   dsInactive, dsBrowse, dsBlockRead   the active record buffer; none when the dataset is empty
//   dsEdit, dsInsert, dsNewValue        the active record buffer
//   dsSetKey                            the record part of the key buffer being edited
//   dsCalcFields                        the framework's calculation buffer (the spare buffer during Lookup)
//   dsFilter                            the filter buffer: the cursor's candidate record in the callback filter,
//                                       the spare buffer in Locate and Lookup
//   dsOldValue                          the old-record buffer
//   dsCurValue, dsInternalCalc, dsOpening   none
// A calculated or lookup field is read only in dsBrowse, dsEdit, dsInsert, dsCalcFields and dsBlockRead (elsewhere
// it has no value); writing one where the state's buffer is the cursor's own record raises "Field '%s' cannot be
// modified".
//
// Life cycle: the cursor exists from opening the cursor (CreateHandle) to closing it (DestroyHandle); the buffers,
// key buffers and the old-record buffer exist from the internal open to the internal close.
//
// Locks: Edit locks the record through the cursor; Post and Cancel release it.
//
// Errors: the platform's EDatabaseError with the texts named at each operation; engine errors (EZODAVEEngineError)
// pass through from the cursor. Record reads report engine errors only when the framework asks for the check.
//
// Thread safety: one thread at a time, like every dataset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/dataset/base_dataset.h"
#include "db/engine/cursor/data_lost_questions.h"
#include "db/engine/definitions/index_definition.h"
#include "platform/data/update_types.h"
#include "platform/data/variant.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

class TZODAVECursor;
class TZODAVEDataSet;
class TZODAVEDataSetUpdateObject;
namespace zodavetb {
class TZODAVERecord;  // record_dataset.h
}

// How far the cursor could answer the active filters from indexes.
enum class TFilterOptimizeLevel : uint8_t { foNone, foPartial, foFull };
using enum TFilterOptimizeLevel;

// The events of long cursor operations; Sender is the dataset (the table or query that runs the operation).
// A named step and the percentage done of it.
using TDataSetSteppedProgressEvent =
    std::function<void(TZODAVEDataSet& Sender, const std::string& Step, uint16_t PercentDone)>;
// One log line.
using TDataSetLogEvent = std::function<void(TZODAVEDataSet& Sender, const std::string& LogMessage)>;
// The percentage done.
using TProgressEvent = std::function<void(TZODAVEDataSet& Sender, uint16_t PercentDone)>;
// Data a restructuring cannot keep: the cause, the index or field concerned, and the two answers carried through
// the operation (go on; stop asking).
using TDataLostEvent = std::function<void(TZODAVEDataSet& Sender, TDataLossCause Cause, const std::string& ContextInfo,
                                          bool& Continue, bool& StopAsking)>;

// Cached updates: the application's handling of one record, and of one failed change while applying.
using TUpdateRecordEvent =
    std::function<void(data::TDataSet& DataSet, data::TUpdateKind UpdateKind, data::TUpdateAction& UpdateAction)>;
using TCachedUpdateErrorEvent =
    std::function<void(TZODAVEDataSet& Sender, zodavetb::TZODAVERecord* CurrentRecord, const std::exception& E,
                       data::TUpdateType UpdateType, data::TUpdateAction& Action)>;

// The most fields a transfer's field list may name (the cursor's field-definition array).
inline constexpr int kMaxTransferFields = 1024;

// Engine field numbers in key order (128 entries; 65535 the record identifier, 65534 the record hash).
using TZODAVEIndexFieldMap = std::array<uint16_t, kMaxKeyFields>;

// The key description of a cursor's current index (physical order reads the primary index's). Empty without a
// cursor, for a result set, and at a position without a definition of its own.
struct TZODAVEIndexDescription {
  TZODAVEIndexFieldMap field_map{};  // Engine field numbers in key order.
  int32_t field_count = 0;           // Key fields of the index.
  bool case_insensitive = false;     // The index compares without case.
  uint16_t key_size = 0;             // KeySize of the index.
};
TZODAVEIndexDescription CurrentIndexDescription(TZODAVECursor* cursor);

// Index field map entries that stand for the record identifier and the record hash.
inline constexpr uint16_t kRecordIDFieldNumber = 65535;
inline constexpr uint16_t kRecordHashFieldNumber = 65534;

// The roles of the six key buffers.
enum class TKeyIndex : uint8_t { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
using enum TKeyIndex;
inline constexpr int kKeyBufferCount = 6;

// The record-buffer geometry (see the top), computed in size_t so that the largest record (65,528 bytes) with the
// longest key (4,106 bytes) and calculated fields cannot wrap.
struct TRecordBufferGeometry {
  std::size_t record_size = 0;       // RecordSize of the cursor.
  std::size_t calc_fields_size = 0;  // The framework's calculated-field area.
  std::size_t bookmark_size = 0;     // BookmarkSize of the cursor.
  std::size_t rec_info_ofs = 0;      // record_size + calc_fields_size.
  std::size_t bookmark_ofs = 0;      // rec_info_ofs + 8.
  std::size_t rec_buf_size = 0;      // bookmark_ofs + bookmark_size.

  static constexpr std::size_t kRecInfoSize = 8;
  static constexpr TRecordBufferGeometry Of(std::size_t record_size, std::size_t calc_fields_size,
                                            std::size_t bookmark_size) {
    TRecordBufferGeometry g;
    g.record_size = record_size;
    g.calc_fields_size = calc_fields_size;
    g.bookmark_size = bookmark_size;
    g.rec_info_ofs = record_size + calc_fields_size;
    g.bookmark_ofs = g.rec_info_ofs + kRecInfoSize;
    g.rec_buf_size = g.bookmark_ofs + bookmark_size;
    return g;
  }
};

class TZODAVEDataSet : public TZODAVEBaseDataSet {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVEDataSet", &TZODAVEBaseDataSet::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // RemoteReadSize and LocalReadSize 1, StoreActive true, AutoDisplayLabels and CopyOnAppend false.
  explicit TZODAVEDataSet(std::string_view name = {}, rtl::Component* owner = nullptr);
  // Detaches the update object; subclasses call DestroyDataSet in their own destructors.
  ~TZODAVEDataSet() override;

  // ---- The state-to-buffer map (see the top)
  data::TRecordBuffer GetActiveRecBuf() const override;

  // ---- Record buffer geometry (valid while open)
  const TRecordBufferGeometry& Geometry() const { return geometry_; }
  std::size_t RecordSize() const { return geometry_.record_size; }
  std::size_t RecInfoOfs() const { return geometry_.rec_info_ofs; }
  std::size_t BookmarkOfs() const { return geometry_.bookmark_ofs; }
  std::size_t RecBufSize() const { return geometry_.rec_buf_size; }
  // The record as it was before the current change (RecordSize bytes used); null while closed.
  data::TRecordBuffer OldRecordBuffer() const { return old_record_buffer_.get(); }
  // The record the callback filter or a locate currently looks at (dsFilter); null otherwise.
  data::TRecordBuffer FilterBuffer() const { return filter_buffer_; }

  // ---- Counting and positions (REQUIRE: active unless said otherwise)
  // With the engine's FilterRecordCounts off and filters in effect (or a live result set over a source table) the
  // cursor's TotalRecordCount, else its RecordCount; 0 without a cursor.
  int RecordCount() const override;
  // The cursor's RecordCount (filters applied); 0 without a cursor.
  int FilterRecordCount() const { return GetFilterRecordCount(); }
  bool IsSequenced() const override;
  // RecordID of the active (or, in dsCalcFields, the calculation) buffer.
  int32_t RecordID() const;
  void SetRecordID(int32_t value);
  // The record hash of that buffer: 32 upper-case hexadecimal characters in digest byte order.
  std::string RecordHash() const;
  // Flushes the cursor's buffers when it is opened exclusively outside a transaction; always its OS buffers.
  void FlushBuffers();

  // ---- Records and fields
  // False without a cursor, for an empty dataset or when the active buffer is not the current record; else the
  // cursor's current record (no lock) into `buffer` (RecBufSize bytes).
  bool GetCurrentRecord(data::TRecordBuffer buffer) override;
  // The value of field `field_no` (engine number) in the state's buffer; false when blank or when there is none.
  bool GetFieldData(int field_no, void* buffer) const;
  // The whole content of the BLOB field of the active buffer ("" when there is none).
  std::string GetBlobFieldData(int field_no) override;
  // A stream over the BLOB field of the active buffer. REQUIRES: `field` is a BLOB field of this dataset.
  std::unique_ptr<rtl::Stream> CreateBlobStream(data::TField& field, data::TBlobStreamMode mode) override;

  // ---- Bookmarks
  // False without a cursor or for an empty bookmark; else whether the cursor finds it (it stays there).
  bool BookmarkValid(const data::TBookmark& bookmark) override;
  // Empty before present; a cursor answer of 2 (not comparable), or no cursor, gives 0.
  int CompareBookmarks(const data::TBookmark& a, const data::TBookmark& b) const override;

  // ---- Changing (the framework's, then the key-buffer handling while in dsSetKey)
  void Post() override;
  void Cancel() override;
  bool CanModify() const override { return can_modify_; }

  // ---- Settings
  bool AutoDisplayLabels() const { return auto_display_labels_; }
  void SetAutoDisplayLabels(bool value);
  // New records (Insert and Append) start as a copy of the record the dataset stood on when the insert began.
  bool CopyOnAppend() const { return copy_on_append_; }
  void SetCopyOnAppend(bool value) { copy_on_append_ = value; }
  bool StoreActive() const { return store_active_; }
  void SetStoreActive(bool value) { store_active_ = value; }
  // Records fetched per remote read and read ahead locally; values below 1 are ignored.
  int32_t RemoteReadSize() const { return remote_read_size_; }
  void SetRemoteReadSize(int32_t value);
  int32_t LocalReadSize() const { return local_read_size_; }
  void SetLocalReadSize(int32_t value);
  // The framework's step, then RemoteReadSize := value.
  void SetBlockReadSize(int value) override;

  // ---- Filters, Locate and Lookup
  bool Locate(std::string_view key_fields, const data::Variant& key_values, data::TLocateOptions options) override;
  data::Variant Lookup(std::string_view key_fields, const data::Variant& key_values,
                       std::string_view result_fields) override;
  TFilterOptimizeLevel FilterOptimizeLevel() const;
  double FilterExecutionTime() const { return filter_execution_time_; }

  // ---- Index fields and key buffers
  // Refreshes the copy of the current index's key description from the cursor (cleared without one).
  void GetIndexInfo();
  int IndexFieldCount() const { return index_field_count_; }
  uint16_t KeySize() const { return key_size_; }
  bool CaseInsIndex() const { return case_ins_index_; }
  const TZODAVEIndexFieldMap& IndexFieldMap() const { return index_field_map_; }
  // The field of the index-th key field: "Field index out of range"; "Cannot access index field '%s'".
  data::TField* GetIndexField(int index) const;
  void SetIndexField(int index, const data::Variant& value);
  // FieldCount of the key buffer under edit. REQUIRES: dsSetKey, else "Dataset is not in edit or insert mode".
  int KeyFieldCount() const;
  void SetKeyFieldCount(int value);
  // Key buffer `index` (KeyBufferSize(RecordSize()) bytes, key_buffer.h); null while closed.
  uint8_t* GetKeyBuffer(TKeyIndex index) const;
  // The key buffer under edit in dsSetKey, else null.
  uint8_t* KeyBuffer() const { return key_buffer_; }
  bool GetIsIndexField(const data::TField& field) const override;

  // ---- Cached updates (cached_updates.cpp)
  // While caching, the dataset reads and edits a private copy of the table cursor's records (a temporary table of
  // the engine's in-memory database that the table cursor owns); the table cursor keeps its own filters and range,
  // and the dataset's filter settings, key buffers and ranges are parked until caching ends.
  bool CachingUpdates() const { return caching_updates_; }
  // A change was posted or deleted since caching began (or since the last Refresh while caching).
  bool CachedUpdatesModified() const { return cached_updates_modified_; }
  // Starts caching; nothing when already caching. REQUIRES: active (the framework's closed-dataset error). A failure
  // leaves the dataset on the table cursor, not caching, and passes on.
  void BeginCachedUpdates();
  // Posts a pending change, hands every cached change to the table cursor (failures go to OnCachedUpdateError when
  // assigned) and then ends caching in every case: a failed apply loses the changes not yet applied. Nothing when
  // not caching.
  void ApplyCachedUpdates();
  // Drops the cached changes and returns to the table cursor with the filters, range and key buffers it had before
  // caching; filters and ranges set while caching are gone. Nothing when not caching.
  void CancelCachedUpdates();
  TZODAVEDataSetUpdateObject* UpdateObject() const { return update_object_; }
  // Links `value` (borrowed; null for none): the old object is told it serves no dataset, an object serving another
  // dataset is taken from it first.
  void SetUpdateObject(TZODAVEDataSetUpdateObject* value);

  // ---- Transfers: abstract here (they raise EAbstractError); the table and the query implement them.
  virtual void ImportTable(std::string_view FileToImport, char Delimiter, bool ReadHeaders,
                           const rtl::StringList* FieldsToImport, std::string_view DateFormat,
                           std::string_view TimeFormat, char DecSeparator);
  virtual void ExportTable(std::string_view ExportToFile, char Delimiter, bool WriteHeaders,
                           const rtl::StringList* FieldsToExport, std::string_view DateFormat,
                           std::string_view TimeFormat, char DecSeparator);
  virtual void LoadFromStream(rtl::Stream& SourceStream);
  virtual void SaveToStream(rtl::Stream& DestStream);

  // ---- Events of long operations (fired only when assigned; Sender is this dataset)
  TDataSetSteppedProgressEvent OnVerifyProgress;
  TDataSetLogEvent OnVerifyLog;
  TDataSetSteppedProgressEvent OnRepairProgress;
  TDataSetLogEvent OnRepairLog;
  TDataSetSteppedProgressEvent OnUpgradeProgress;
  TDataSetLogEvent OnUpgradeLog;
  TProgressEvent OnIndexProgress;
  TProgressEvent OnCopyProgress;
  TProgressEvent OnOptimizeProgress;
  TProgressEvent OnAlterProgress;
  TDataLostEvent OnDataLost;
  TProgressEvent OnImportProgress;
  TProgressEvent OnExportProgress;
  TProgressEvent OnLoadFromStreamProgress;
  TProgressEvent OnSaveToStreamProgress;

  // Their forwarders: the operation that needs one installs it as the cursor's handler; each turns the cursor's
  // values into the event's and fires it when assigned.
  void DoVerifyProgress(std::string_view step, uint16_t percent_done);
  void DoVerifyLog(std::string_view log_message);
  void DoRepairProgress(std::string_view step, uint16_t percent_done);
  void DoRepairLog(std::string_view log_message);
  void DoUpgradeProgress(std::string_view step, uint16_t percent_done);
  void DoUpgradeLog(std::string_view log_message);
  void DoIndexProgress(uint16_t percent_done);
  void DoCopyProgress(uint16_t percent_done);
  void DoOptimizeProgress(uint16_t percent_done);
  void DoAlterProgress(uint16_t percent_done);
  void DoDataLost(uint8_t cause, std::string_view context_info, bool& continue_operation, bool& stop_asking);
  void DoImportProgress(uint16_t percent_done);
  void DoExportProgress(uint16_t percent_done);
  void DoLoadFromStreamProgress(uint16_t percent_done);
  void DoSaveToStreamProgress(uint16_t percent_done);

  // Cached-update events (used once cached updates exist).
  TUpdateRecordEvent OnUpdateRecord;
  TCachedUpdateErrorEvent OnCachedUpdateError;

 protected:
  // ---- Hooks of the subclasses
  // The cursor to open (created and opened; owned by its database manager); null here.
  virtual TZODAVECursor* CreateHandle();
  // Told by CreateHandle that the cursor it hands out stands at its begin already (a query's canned result, placed
  // there as the execution's last step): the open that follows then does not place it there again, unless it
  // applies filters first. Every open starts with it cleared; the open takes it.
  void SetHandleAtBegin(bool value) { handle_at_begin_ = value; }
  // Closes the cursor (freeing it if temporary) and destroys it, unless it is a query result set its owner keeps.
  virtual void DestroyHandle();
  virtual int GetFilterRecordCount() const;
  virtual void ClearFieldDefs();
  // Called while opening, after the buffers exist and before the filters are applied. Empty here.
  virtual void CursorOpened();
  // With AutoDisplayLabels: DisplayLabel := the engine field's description when not empty.
  virtual void ApplyDisplayLabels();
  // Origin := the engine field's origin text.
  virtual void ApplyFieldOrigins();
  // Filter state parked while cached updates run; no-ops while not caching.
  virtual void SaveFilterState();
  virtual void ClearFilterState();
  virtual void RestoreFilterState();
  // Leaves cached-update mode without applying (nothing while not caching).
  void LeaveCachedUpdates();

  // ---- Framework hooks
  data::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(data::TRecordBuffer& buffer) override;
  data::TGetResult GetRecord(data::TRecordBuffer buffer, data::TGetMode mode, bool do_check) override;
  int GetRecordSize() const override;
  void InternalInitRecord(data::TRecordBuffer buffer) override;
  void InitRecord(data::TRecordBuffer buffer) override;
  void ClearCalcFields(data::TRecordBuffer buffer) override;
  void InternalFirst() override;
  void InternalLast() override;
  data::TBookmarkFlag GetBookmarkFlag(data::TRecordBuffer buffer) const override;
  void SetBookmarkFlag(data::TRecordBuffer buffer, data::TBookmarkFlag flag) override;
  void GetBookmarkData(data::TRecordBuffer buffer, std::uint8_t* data) const override;
  void SetBookmarkData(data::TRecordBuffer buffer, const std::uint8_t* data) override;
  void InternalGotoBookmark(const std::uint8_t* bookmark) override;
  void InternalSetToRecord(data::TRecordBuffer buffer) override;
  bool GetFieldData(const data::TField& field, void* buffer) const override;
  void SetFieldData(data::TField& field, const void* buffer) override;
  void SetTempFieldData(data::TField& field, const void* buffer) override;
  void InternalEdit() override;
  void DoBeforeDelete() override;
  void DoBeforeInsert() override;
  void InternalDelete() override;
  void InternalPost() override;
  void InternalAddRecord(data::TRecordBuffer buffer, bool append) override;
  void InternalCancel() override;
  void InternalRefresh() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override;
  void OpenCursor(bool info_query) override;
  void CloseCursor() override;
  void InternalInitFieldDefs() override;
  void InternalHandleException(std::exception_ptr e) override;
  void DoOnNewRecord() override;
  void DoBeforeClose() override;
  void CloseBlob(data::TField& field) override;
  int GetNextRecords() override;
  int GetPriorRecords() override;
  int GetRecNo() const override;
  void SetRecNoValue(int value) override;
  bool FindRecord(bool restart, bool go_forward) override;
  void SetFiltered(bool value) override;
  void SetFilterText(std::string text) override;
  void SetFilterOptions(data::TFilterOptions options) override;
  void SetOnFilterRecordValue(data::TFilterRecordEvent handler) override;

  // ---- Filters (the two cursor filters, 0 = none)
  void ActivateFilters();
  void DeactivateFilters();
  void SetFilterHandle(int32_t& handle, int32_t new_handle);
  int32_t AddExpressionFilter(std::string_view text, data::TFilterOptions options);
  int32_t AddCallbackFilter();
  void SetInternalFiltered(bool value);
  void SetFilterData(std::string text, data::TFilterOptions options);
  // The search shared by Locate and Lookup: leaves the cursor on the found record.
  bool LocateRecord(std::string_view key_fields, const data::Variant& key_values, data::TLocateOptions options);
  // The cursor's callback filter: runs OnFilterRecord on the candidate record in dsFilter.
  bool FilterRecordHandler(const uint8_t* record_buffer);

  // ---- Key buffers and ranges
  // Zero-fills the whole key buffer and clears its record (all fields null); returns it.
  uint8_t* InitKeyBuffer(uint8_t* key_buffer);
  // Makes the key buffers due: the first use (GetKeyBuffer, SaveKeyBuffers, RestoreKeyBuffers) makes them, each
  // initialised as InitKeyBuffer does, so that an open that never uses a key costs none.
  void AllocKeyBuffers();
  // Makes due key buffers now.
  void MakeDueKeyBuffers() const;
  void FreeKeyBuffers();
  void SaveKeyBuffers();
  void RestoreKeyBuffers();
  // Enters dsSetKey on key buffer `index` (keeping a copy for cancelling); with `clear` the buffer starts empty.
  void SetKeyBuffer(TKeyIndex index, bool clear);
  // Leaves dsSetKey: `commit` keeps the edited key, otherwise the copy is restored byte for byte.
  void PostKeyBuffer(bool commit);
  // Fills key buffer `index` from `values` (one per leading index field).
  void SetKeyFields(TKeyIndex index, std::span<const data::Variant> values);
  // Range start and end := the values of the master fields.
  void SetLinkRanges(const std::vector<data::TField*>& master_fields);
  // Hands the edited range to the cursor when it changed; false when nothing changed or without a cursor.
  bool SetCursorRange();
  // Removes the cursor's range; false when there was none.
  bool ResetCursorRange();
  // Makes `index_name` the cursor's order and reallocates every buffer at the new geometry.
  void SwitchToIndex(std::string_view index_name);

  // ---- Geometry and buffer helpers for the subclasses
  // Reads RecordSize and BookmarkSize from the cursor and recomputes the geometry (CalcFieldsSize included).
  void ComputeGeometry();
  // The cursor's field position (1-based, what GetField and PutField take) of engine field number `field_no`;
  // 0 when the cursor has no such field. Numbers and positions differ once a table was altered.
  uint16_t FieldPosition(int field_no) const;
  int32_t RecordNumberOf(data::TRecordBuffer buffer) const;
  void SetRecordNumberOf(data::TRecordBuffer buffer, int32_t record_number);
  // The buffer dsFilter reads; `is_cursor_record`: it is the cursor's own record (RecordSize bytes only).
  void SetFilterBuffer(data::TRecordBuffer buffer, bool is_cursor_record) {
    filter_buffer_ = buffer;
    filter_buffer_is_cursor_record_ = is_cursor_record;
  }
  // The buffer dsCalcFields reads while Lookup computes the calculated fields of the spare buffer (null after).
  void SetLookupCalcBuffer(data::TRecordBuffer buffer) { lookup_calc_buffer_ = buffer; }
  void SetCachedUpdatesModified(bool value) { cached_updates_modified_ = value; }

  // ---- Cached updates (cached_updates.cpp)
  // The table cursor's OnCacheError while applying (installed only when OnCachedUpdateError is assigned): hands the
  // failed change to OnCachedUpdateError through the copy cursor's record object and maps the answer to the
  // cursor's response (uaFail 0, uaAbort 1, uaRetry 2, uaSkip and uaApplied 3).
  void HandleCacheError(int32_t record_number, uint8_t* record_buffer, uint8_t* old_record_buffer,
                        const std::exception& e, uint8_t operation_type, bool retrying, uint8_t& response);
  // The record object handed to OnCachedUpdateError: the copy cursor's, created on first use (the cursor owns it).
  zodavetb::TZODAVERecord& CacheRecordObject();
  // The table cursor while caching (the dataset's Handle() is the copy's cursor then), else null.
  TZODAVECursor* CachedHandle() const { return cached_handle_; }
  // Refresh while caching: the copy is filled again from the table cursor (pending cached changes are dropped).
  void RefreshCachedUpdates();

  // ---- Transfers on a cursor the subclass chooses (dataset_transfers.cpp)
  // Field lists name at most kMaxTransferFields fields; a longer list raises before anything is built or written.
  // Delimiter and DecSeparator are single ASCII bytes (others raise the cursor's import or export error). A "\" in a
  // file name is read as "/". On an active dataset pending changes are posted first and the dataset follows the
  // cursor's position afterwards, also after a failure. Progress reaches the matching On...Progress event when
  // assigned. Cursor errors pass on after the clean-up.
  // Appends the file's records. Without a list (and without ReadHeaders) the columns are the cursor's fields in
  // table order; with a list column i is the i-th named field, or is skipped when the cursor has no such field;
  // with ReadHeaders the file's header line names the columns.
  void ImportFromCursor(TZODAVECursor& Cursor, std::string_view FileToImport, char Delimiter, bool ReadHeaders,
                        const rtl::StringList* FieldsToImport, std::string_view DateFormat,
                        std::string_view TimeFormat, char DecSeparator);
  // Writes the cursor's view. Without a list every field; with a list the named ones, and a name the cursor lacks
  // raises its engine error 9985 before the file is created.
  void ExportFromCursor(TZODAVECursor& Cursor, std::string_view ExportToFile, char Delimiter, bool WriteHeaders,
                        const rtl::StringList* FieldsToExport, std::string_view DateFormat,
                        std::string_view TimeFormat, char DecSeparator);
  // Appends the records of a table stream: the whole of SourceStream, read from position 0.
  void LoadCursorFromStream(TZODAVECursor& Cursor, rtl::Stream& SourceStream);
  // Replaces the whole content of DestStream with the cursor's records as a table stream (size and position 0,
  // then the stream); a failure leaves DestStream untouched.
  void SaveCursorToStream(TZODAVECursor& Cursor, rtl::Stream& DestStream);
  // Raises "Too many fields for a transfer (at most 1024)" for a list of more than kMaxTransferFields names.
  static void CheckTransferFieldCount(const rtl::StringList* names);
  // Runs `transfer` with the browse check before and the cursor-position follow-up after (Resync too with
  // `resync`), also when it raises.
  template <typename Transfer>
  void RunTransfer(bool resync, Transfer&& transfer);

 private:
  struct BufferDeleter {
    void operator()(std::uint8_t* p) const noexcept;
  };
  using OwnedBuffer = std::unique_ptr<std::uint8_t[], BufferDeleter>;
  // A zero-filled buffer of RecBufSize bytes: one given back before (KeepRecordBuffer) when one of that size is
  // kept, else a new one.
  OwnedBuffer NewRecordBuffer() const;
  // Keeps a buffer of NewRecordBuffer for the next one of its size, or frees it.
  void KeepRecordBuffer(OwnedBuffer buffer) const noexcept;
  // Fills field_positions_ from the cursor's field definitions.
  void MapFieldPositions();
  // True when FieldDefs() are exactly the definitions InternalInitFieldDefs makes from the cursor's columns.
  bool FieldDefsMadeFrom(TZODAVECursor& cursor) const;
  // The calculation buffer while in dsCalcFields (the framework's, or the spare buffer during Lookup).
  data::TRecordBuffer CalcFieldsBuffer() const;
  // Whether the state's buffer is the cursor's own record (dsFilter under the callback filter).
  bool StateBufferIsCursorRecord() const;

  // Filters.
  bool internal_filtered_ = false;            // Cursor filters active for an internal search with Filtered off.
  int32_t expr_filter_ = 0;                   // Cursor handle of the expression filter, 0 none.
  int32_t func_filter_ = 0;                   // Cursor handle of the OnFilterRecord filter, 0 none.
  data::TRecordBuffer filter_buffer_ = nullptr;  // Buffer read in dsFilter (borrowed).
  bool filter_buffer_is_cursor_record_ = false;  // filter_buffer_ is the cursor's candidate record (RecordSize bytes).
  double filter_execution_time_ = 0;          // The cursor's evaluation time of the active filters.
  // Filter state parked while caching.
  bool save_filtered_ = false;
  bool save_internal_filtered_ = false;
  std::string save_filter_text_;
  data::TFilterOptions save_filter_options_;
  int32_t save_expr_filter_ = 0;
  int32_t save_func_filter_ = 0;
  double save_filter_execution_time_ = 0;
  data::TFilterRecordEvent save_on_filter_record_;  // OnFilterRecord, parked so that the callback filter works again.

  // The current index's key description.
  TZODAVEIndexFieldMap index_field_map_{};    // Engine field numbers in key order.
  bool case_ins_index_ = false;               // The index compares without case.
  int index_field_count_ = 0;                 // Key fields of the index.
  uint16_t key_size_ = 0;                     // KeySize of the index.

  bool can_modify_ = false;                   // Open and the cursor is not read-only.
  OwnedBuffer old_record_buffer_;             // The record before the current change (RecBufSize bytes).
  // The record buffers given back last, all of one size (each buffer knows its own): a dataset opened and closed
  // per statement (a prepared query run again) then allocates no buffer of its window again.
  static constexpr std::size_t kKeptRecordBuffers = 4;
  mutable std::array<OwnedBuffer, kKeptRecordBuffers> kept_buffers_{};
  mutable std::size_t kept_buffer_count_ = 0;
  // The key buffers are made on first use, also by the const GetKeyBuffer (see AllocKeyBuffers).
  mutable std::array<std::vector<std::uint8_t>, kKeyBufferCount> key_buffers_;       // See TKeyIndex.
  mutable std::array<std::vector<std::uint8_t>, kKeyBufferCount> save_key_buffers_;  // Parked while caching.
  mutable bool key_buffers_due_ = false;      // Open, and the key buffers not made yet.
  std::uint8_t* key_buffer_ = nullptr;        // The key buffer edited in dsSetKey (into key_buffers_), else null.
  TRecordBufferGeometry geometry_;            // See the top.
  std::vector<uint16_t> field_positions_;     // Indexed by engine field number: the cursor's position, 0 none.
  data::TRecordBuffer lookup_calc_buffer_ = nullptr;  // The spare buffer while Lookup computes its fields.

  data::TBookmark copy_source_;               // CopyOnAppend: the record active when the insert began.
  bool auto_display_labels_ = false;
  bool copy_on_append_ = false;
  bool store_active_ = true;
  int32_t remote_read_size_ = 1;
  int32_t local_read_size_ = 1;

  // Cached updates.
  bool caching_updates_ = false;
  bool cached_updates_modified_ = false;
  TZODAVECursor* cached_handle_ = nullptr;     // The table's own cursor while caching.
  bool handle_at_begin_ = false;              // See SetHandleAtBegin.
  TZODAVEDataSetUpdateObject* update_object_ = nullptr;  // Borrowed.
};

}  // namespace orvelle::db
