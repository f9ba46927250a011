// TZODAVERecordDataSet and TZODAVERecord: one record image of the engine shown as a dataset, for trigger and error
// events and the error event of cached updates.
//
// TZODAVERecordDataSet is a dataset of exactly one record, opened directly on a record buffer that the engine owns
// (the record an insert, update or delete is about to store or has stored, or a cached change). Its fields read and
// write that buffer in place, so a handler of a before-event changes what the engine stores.
//
// Buffers. Every record buffer the framework asks for is the engine's buffer itself (RecordSize bytes): the
// dataset never allocates or frees one, and the buffer carries nothing after the record (no record information,
// bookmark or calculated-field area). The framework therefore sees no bookmarks (flag 0) and no calculated fields.
// Because all buffers are the same bytes, Post stores nothing and Cancel restores nothing: a value written while
// editing stays in the engine's buffer either way.
//
// State to buffer: dsOldValue reads the old buffer (the values before the change); every other state the current
// buffer.
//
// Fields. With physical fields the field definitions are the table's physical fields 1 .. PhysicalFieldCount and
// values go through the cursor's GetPhysicalField/PutPhysicalField (the engine's triggers and error events); else
// the cursor's fields 1 .. FieldCount through GetField/PutField (cached updates). Hidden fields are left out;
// FieldNo is the engine's field number. Writes are taken only in dsEdit, dsInsert and dsSetKey; elsewhere they are
// ignored without an error. BLOBs are read through the cursor's BLOB calls with the same choice of fields.
//
// Navigation: one record at position 1; RecordCount is 1 and RecNo the engine's record number given at binding.
// First, Last, bookmarks, append, delete, post and set-to-record do nothing.
//
// Life cycle: the cursor and buffers are borrowed from the engine for one hook call; they must stay valid while
// the dataset is bound and open. Bind on a closed dataset opens it, on an open one refreshes it.
//
// The record object is zodavetb::TZODAVERecord: the engine's cached record buffer class (data_record.h) has the
// same name.
//
// Thread safety: one thread at a time (the engine operation's thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/dataset/base_dataset.h"
#include "db/components/dataset/dataset.h"
#include "db/engine/root/callback_object.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/variant.h"

namespace orvelle::db {

class TZODAVECursor;

class TZODAVERecordDataSet : public TZODAVEBaseDataSet {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVERecordDataSet", &TZODAVEBaseDataSet::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  TZODAVERecordDataSet();
  // Closes without events. Never raises.
  ~TZODAVERecordDataSet() override;

  // Stores the cursor (as the dataset's handle), the record number and the two buffers, then opens the dataset
  // when it is closed, otherwise refreshes it. REQUIRES: `record_buffer` (and `old_record_buffer`, when given)
  // hold the cursor's RecordSize bytes and stay valid while bound. Raises what opening raises (engine errors of
  // the cursor's definitions).
  void Bind(TZODAVECursor* cursor, int32_t record_number, uint8_t* record_buffer, uint8_t* old_record_buffer,
            bool physical_fields);

  bool PhysicalFields() const { return physical_fields_; }
  int32_t RecordNumber() const { return record_number_; }
  uint8_t* RecordBuffer() const { return record_buffer_; }
  uint8_t* OldRecordBuffer() const { return old_record_buffer_; }

  // The old buffer in dsOldValue (the current one when none was given), else the current buffer.
  data::TRecordBuffer GetActiveRecBuf() const override;
  int RecordCount() const override { return 1; }
  bool CanModify() const override { return true; }
  // The whole BLOB of field `field_no` of the active buffer; empty when it is null or unknown.
  std::string GetBlobFieldData(int field_no) override;
  // A TZODAVEBlobStream over the field (blob_stream.h).
  std::unique_ptr<rtl::Stream> CreateBlobStream(data::TField& field, data::TBlobStreamMode mode) override;
  // Whether the field is a key field of the cursor's current index (the primary index in physical order).
  bool GetIsIndexField(const data::TField& field) const override;

 protected:
  virtual void ClearFieldDefs();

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
  void InternalDelete() override;
  void InternalPost() override;
  void InternalAddRecord(data::TRecordBuffer buffer, bool append) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override;
  void InternalInitFieldDefs() override;
  void InternalHandleException(std::exception_ptr e) override;
  int GetRecNo() const override { return record_number_; }
  void CloseBlob(data::TField& field) override;

 private:
  // The engine field position behind a framework FieldNo (physical or logical as bound); 0 when none.
  uint16_t FieldPosition(int field_no) const;
  void MapFieldPositions();
  void ReadIndexDescription();
  void ClearIndexDescription();

  bool physical_fields_ = false;             // FPhysicalFields: the table's physical fields, not the cursor's.
  int32_t position_ = 0;                     // FPosition: 1 the record, 0 before it, 2 and above after it.
  TZODAVEIndexFieldMap index_field_map_{};   // FIndexFieldMap: the current index's field numbers in key order.
  bool case_ins_index_ = false;              // FCaseInsIndex.
  uint16_t key_size_ = 0;                    // FKeySize.
  int32_t index_field_count_ = 0;            // FIndexFieldCount.
  int32_t record_number_ = 0;                // FRecordNumber: reported as RecNo.
  uint8_t* record_buffer_ = nullptr;         // FRecordBuffer: the engine's buffer of new values (borrowed).
  uint8_t* old_record_buffer_ = nullptr;     // FOldRecordBuffer: the engine's buffer of old values (borrowed).
  std::vector<uint16_t> field_positions_;    // FieldNo -> engine field position (0: none).
};

namespace zodavetb {

// The record object handed to trigger, error and cached-update error events: a one-record dataset over the
// engine's record buffer (see above), created and freed with the object. The engine keeps one on each cursor that
// needs it (CallbackRecordObject, CacheCallbackRecordObject) and frees it when the cursor closes.
class TZODAVERecord : public TZODAVECallbackObject {
 public:
  TZODAVERecord();
  ~TZODAVERecord() override;
  TZODAVERecord(const TZODAVERecord&) = delete;
  TZODAVERecord& operator=(const TZODAVERecord&) = delete;

  // --- What handlers use; all forward to the wrapped dataset ---
  int FieldCount() const;
  data::TFields& Fields();
  // A field was written in the current edit.
  bool Modified() const;
  // The engine's record number given at binding.
  int32_t RecNo() const;
  // The RecordID of the current buffer; 0 while unbound.
  int32_t RecordID() const;
  // The MD5 record hash of the current buffer as 32 upper-case hexadecimal characters; empty while unbound.
  std::string RecordHash() const;
  // The cursor's RecordSize; 0 while unbound.
  int32_t RecordSize() const;
  // Raises the framework's EDatabaseError for an unknown name.
  data::TField& FieldByName(std::string_view field_name) const;
  // Null for an unknown name.
  data::TField* FindField(std::string_view field_name) const;
  rtl::Variant GetFieldValue(std::string_view field_name) const;
  // Ignored unless the record is being edited (see above).
  void SetFieldValue(std::string_view field_name, const rtl::Variant& value);
  // Replaces the list's contents with the field names in order.
  void GetFieldNames(rtl::StringList& list) const;
  // The BLOB of the field numbered `field_no` into `buffer`; returns its size in bytes.
  int32_t GetBlobFieldData(int field_no, std::string& buffer);
  std::unique_ptr<rtl::Stream> CreateBlobStream(data::TField& field, data::TBlobStreamMode mode);

  // --- What the engine's bridges and the cached-update handler use ---
  // TZODAVERecordDataSet::Bind with the same arguments.
  void BindRecord(TZODAVECursor* cursor, int32_t record_number, uint8_t* record_buffer, uint8_t* old_record_buffer,
                  bool physical_fields);
  // The framework's Edit on the wrapped dataset. REQUIRES: bound.
  void BeginRecordEdit();
  // The wrapped dataset is in dsEdit.
  bool IsRecordEditing() const;
  // In dsEdit: Post when modified, else Cancel (the engine's buffer keeps what was written either way).
  void EndRecordEdit();

  TZODAVERecordDataSet& RecordDataSet() const { return *record_dataset_; }

 private:
  std::unique_ptr<TZODAVERecordDataSet> record_dataset_;  // FRecordDataSet (owned).
};

}  // namespace zodavetb

}  // namespace orvelle::db
