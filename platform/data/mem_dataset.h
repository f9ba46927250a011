// TMemDataSet: a complete dataset over records held in memory, for tests of everything that reads or writes
// datasets (the export engine, the application's modules) and for the framework's own conformance tests.
//
// Define FieldDefs (or persistent fields) and Open (CreateDataSet is the same). Records keep their insertion
// order; Insert places a record before the active one, Append after the last. With IndexFieldNames set, records
// are kept sorted by those fields instead (nulls first, texts by the locale's collation, stable for equal keys),
// and a posted record moves to its place. Filter (expression) and
// OnFilterRecord act while Filtered is on. Closing keeps the records (they are dropped when the dataset reopens
// with field definitions of another layout); EmptyDataSet removes them.
//
// Record storage: each record holds, per field definition in FieldNo order, one null byte (1 = value present) and
// DataSize bytes of native value (BLOB fields: the null byte only; the content sits in a side list).
//
// Record buffer layout (every window buffer):
//   [0, RecordSize)                  record data as stored
//   [RecordSize, +CalcFieldsSize)    calculated fields: per field a flag byte then DataSize bytes at its Offset
//   next 8 bytes                     record information: int32 record number (1-based, 0 none), uint8 bookmark
//                                    flag, 3 unused
//   next 4 bytes                     bookmark: uint32 record id
//
// Filter expressions: comparisons "Field op value" (op one of = <> < > <= >=; value a quoted text, a number, TRUE
// or FALSE), "Field IS NULL", "Field IS NOT NULL", combined with AND, OR, NOT and parentheses. A text value ending in
// "*" matches by prefix unless foNoPartialCompare; foCaseInsensitive compares texts without case.
//
// Locate and Lookup compare the key fields of each accepted record in order; a BLOB key field raises "BLOB-Feld
// '%s' ist in Locate oder Lookup nicht erlaubt". One value for several key fields searches the others as null.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/dataset.h"

namespace orvelle::data {

class MemFilter;

class TMemDataSet : public TDataSet {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TMemDataSet", &TDataSet::kClassInfo,
                                             &rtl::CreateInstance<TMemDataSet>};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  explicit TMemDataSet(std::string_view name = {}, rtl::Component* owner = nullptr);
  ~TMemDataSet() override;

  // Opens the dataset on its field definitions (creates them from persistent fields when there are none).
  void CreateDataSet() { Open(); }
  // Removes every record. REQUIRES: active.
  void EmptyDataSet();
  // Records stored, ignoring filters.
  int PhysicalRecordCount() const { return static_cast<int>(records_.size()); }
  // Fields (separated by ";") that order the records; empty: insertion order. Setting it on an open dataset
  // re-sorts and moves to the first record; an unknown field raises "Das Feld '%s' wurde nicht gefunden".
  const std::string& IndexFieldNames() const { return index_field_names_; }
  void SetIndexFieldNames(std::string names);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }

  int RecordCount() const override;
  bool IsSequenced() const override { return true; }
  bool CanModify() const override { return !read_only_; }
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) const override;
  bool Locate(std::string_view key_fields, const Variant& key_values, TLocateOptions options) override;
  Variant Lookup(std::string_view key_fields, const Variant& key_values, std::string_view result_fields) override;
  std::unique_ptr<rtl::Stream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
  std::string GetBlobFieldData(int field_no) override;
  bool GetCurrentRecord(TRecordBuffer buffer) override;

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override;
  int GetRecordSize() const override { return record_size_; }
  void InternalInitRecord(TRecordBuffer buffer) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = static_cast<int>(records_.size()); }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) const override;
  void SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) override;
  void InternalGotoBookmark(const std::uint8_t* bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  bool GetFieldData(const TField& field, void* buffer) const override;
  void SetFieldData(TField& field, const void* buffer) override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalDelete() override;
  void InternalPost() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalCancel() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return cursor_open_; }
  void InternalInitFieldDefs() override;
  bool FindRecord(bool restart, bool go_forward) override;
  void SetFiltered(bool value) override;
  void SetFilterText(std::string text) override;
  void SetFilterOptions(TFilterOptions options) override;
  void SetOnFilterRecordValue(TFilterRecordEvent handler) override;
  int GetRecNo() const override;
  void SetRecNoValue(int value) override;

 private:
  struct Record;
  struct Slot {
    int offset = 0;       // Null byte offset in the record data.
    int size = 0;         // Native bytes after the null byte.
    bool blob = false;    // Content in Record::blobs.
    int blob_index = -1;  // Index into Record::blobs.
  };
  friend class MemBlobStream;
  // For its lifetime the fields read the given buffer (dsFilter); the state and the previous filter buffer are
  // restored after.
  class FilterRecordScope;

  // The buffer the fields of the current state read and write (null when the state has none).
  TRecordBuffer ActiveRecBuf() const;
  int RecInfoOffset() const { return record_size_ + CalcFieldsSize(); }
  std::uint32_t BufferId(TRecordBuffer buffer) const;
  int IndexOfId(std::uint32_t id) const;
  // Copies record `index` into `buffer` (data, record information, bookmark) and computes calculated fields.
  void FillBuffer(TRecordBuffer buffer, int index);
  // Copies the data and bookmark of record `index` into `buffer`, flagged current (no calculated fields).
  void LoadFilterRecord(TRecordBuffer buffer, int index);
  bool Accepts(int index);
  bool RecordMatches(int index);
  int RecNoOfIndex(int index);
  // Moves the cursor to the next/prior accepted record from `from`; -1 / size when none.
  int NextAccepted(int from, bool forward);
  // Evaluates `fields` against `values` on record `index` (loaded into the spare buffer in dsFilter).
  bool MatchKeys(int index, const std::vector<TField*>& fields, const Variant& values, TLocateOptions options);
  int LocateIndex(std::string_view key_fields, const Variant& key_values, TLocateOptions options);
  std::vector<std::string>* BlobsFor(TRecordBuffer buffer);
  void RebuildFilter();
  // The key values of record `index` for the index fields (read through the spare buffer in dsFilter).
  std::vector<Variant> KeyOf(int index);
  // Sorts all records by the index fields.
  void SortRecords();
  // Moves record `index` to its sorted place; returns the new index.
  int PlaceRecord(int index);
  // PlaceRecord for a record whose data changed; one whose key still equals `old_key` keeps its place.
  int PlaceChangedRecord(int index, const std::vector<Variant>& old_key);

  std::vector<std::unique_ptr<Record>> records_;  // Stored records in order.
  std::vector<Slot> slots_;                       // Per field definition (FieldNo - 1).
  int blob_count_ = 0;                            // BLOB fields per record.
  int record_size_ = 0;                           // Bytes of record data.
  int buffer_size_ = 0;                           // Bytes of a window buffer.
  int cursor_ = -1;                               // Cursor: record index, -1 before first, size after last.
  bool cursor_open_ = false;                      // Between InternalOpen and InternalClose.
  bool read_only_ = false;                        // Changes refused.
  std::uint32_t next_id_ = 1;                     // Id of the next new record.
  std::vector<std::uint8_t> old_buffer_;          // The record before the current change (dsOldValue).
  std::vector<std::string> edit_blobs_;           // BLOB contents of the record being edited or inserted.
  TRecordBuffer edit_buffer_ = nullptr;           // The buffer of that record (borrowed); its BLOBs are
                                                  // edit_blobs_, every other buffer's are its record's.
  TRecordBuffer filter_buffer_ = nullptr;         // Buffer read in dsFilter.
  bool find_filtering_ = false;                   // The filter applies for a Find call.
  std::unique_ptr<MemFilter> filter_;             // Parsed filter expression, null when none.
  std::string index_field_names_;                 // Sort fields, empty: insertion order.
};

}  // namespace orvelle::data
