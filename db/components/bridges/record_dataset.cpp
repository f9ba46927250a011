// TZODAVERecordDataSet and TZODAVERecord: the framework's hooks answered over one engine record buffer (see the
// header for the buffer rule: every framework buffer is the engine's buffer itself).
#include "db/components/bridges/record_dataset.h"

#include <algorithm>

#include "db/components/dataset/blob_stream.h"
#include "db/engine/cursor/cursor.h"
#include "db/lib/crypto/md5.h"
#include "platform/data/field.h"
#include "platform/data/fields/blob_fields.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {

// ---- TZODAVERecordDataSet

TZODAVERecordDataSet::TZODAVERecordDataSet() : TZODAVEBaseDataSet() {}

// The call sits in this destructor's body because virtual calls still reach this class's
// InternalClose here and its members are alive. Once the base destructors run, neither holds any
// more.
TZODAVERecordDataSet::~TZODAVERecordDataSet() { DestroyDataSet(); }

// The new buffers are stored before an open dataset is refreshed: an edit still open ends (Post or Cancel, which
// write nothing) on the new buffer, never on one the engine may have let go of.
void TZODAVERecordDataSet::Bind(TZODAVECursor* cursor, int32_t record_number, uint8_t* record_buffer,
                                uint8_t* old_record_buffer, bool physical_fields) {
  // Field definitions, the position map and the index description are built in InternalOpen, so a
  // different cursor or a switch between physical and cursor fields needs a full close and open.
  // With the same cursor and the same choice of fields, new buffers alone take the cheaper refresh
  // below. The comparison must come before SetHandle and the assignments, which overwrite the
  // values it compares.
  const bool reopen = Active() && (cursor != Handle() || physical_fields != physical_fields_);
  if (reopen) Close();
  SetHandle(cursor);
  record_number_ = record_number;
  record_buffer_ = record_buffer;
  old_record_buffer_ = old_record_buffer;
  physical_fields_ = physical_fields;
  if (Active()) {
    // GetRecord answers gmCurrent with grOK at position 1 alone. Had navigation left the position
    // at 2, a re-read of the current record would get grEOF, so the position goes back to the
    // record before the refresh.
    position_ = 1;
    Refresh();
  } else {
    Open();
  }
}

// The field and BLOB methods and the record object's RecordID and RecordHash take their buffer
// from here, so the choice between old and new values is made in one place. The result is null
// until a buffer has been bound, which is why those callers test it.
data::TRecordBuffer TZODAVERecordDataSet::GetActiveRecBuf() const {
  if (State() == data::dsOldValue && old_record_buffer_ != nullptr) return old_record_buffer_;
  return record_buffer_;
}

void TZODAVERecordDataSet::ClearFieldDefs() { FieldDefs().Clear(); }

// ---- Buffers: the engine's own

data::TRecordBuffer TZODAVERecordDataSet::AllocRecordBuffer() { return record_buffer_; }

// Just the caller's pointer is cleared. The bytes behind it belong to the engine, and deleting
// them here would free memory the engine still uses.
void TZODAVERecordDataSet::FreeRecordBuffer(data::TRecordBuffer& buffer) { buffer = nullptr; }

int TZODAVERecordDataSet::GetRecordSize() const { return Handle() != nullptr ? Handle()->RecordSize() : 0; }

// Left empty on purpose of the buffer rule: the buffer passed in is the engine's record, so
// blanking it for a new record would wipe the values the handler is meant to see.
void TZODAVERecordDataSet::InternalInitRecord(data::TRecordBuffer /*buffer*/) {}

void TZODAVERecordDataSet::InitRecord(data::TRecordBuffer /*buffer*/) {}

void TZODAVERecordDataSet::ClearCalcFields(data::TRecordBuffer /*buffer*/) {}

// ---- Navigation over the one record

data::TGetResult TZODAVERecordDataSet::GetRecord(data::TRecordBuffer /*buffer*/, data::TGetMode mode,
                                                 bool /*do_check*/) {
  if (Handle() == nullptr) return data::grError;
  switch (mode) {
    case data::gmCurrent:
      if (position_ == 1) return data::grOK;
      return position_ > 1 ? data::grEOF : data::grBOF;
    // Moves change the position first and judge it afterwards. From 0 after opening, gmNext gives
    // 1 and grOK, a second gmNext gives 2 and grEOF; gmPrior then gives 1 and grOK, and another
    // gives 0 and grBOF.
    case data::gmNext:
      ++position_;
      return position_ <= 1 ? data::grOK : data::grEOF;
    case data::gmPrior:
      --position_;
      return position_ < 1 ? data::grBOF : data::grOK;
  }
  return data::grError;
}

void TZODAVERecordDataSet::InternalFirst() {}

void TZODAVERecordDataSet::InternalLast() {}

data::TBookmarkFlag TZODAVERecordDataSet::GetBookmarkFlag(data::TRecordBuffer /*buffer*/) const {
  return data::bfCurrent;
}

void TZODAVERecordDataSet::SetBookmarkFlag(data::TRecordBuffer /*buffer*/, data::TBookmarkFlag /*flag*/) {}

void TZODAVERecordDataSet::GetBookmarkData(data::TRecordBuffer /*buffer*/, std::uint8_t* /*data*/) const {}

void TZODAVERecordDataSet::SetBookmarkData(data::TRecordBuffer /*buffer*/, const std::uint8_t* /*data*/) {}

void TZODAVERecordDataSet::InternalGotoBookmark(const std::uint8_t* /*bookmark*/) {}

void TZODAVERecordDataSet::InternalSetToRecord(data::TRecordBuffer /*buffer*/) {}

void TZODAVERecordDataSet::InternalDelete() {}

// The engine stores the buffer itself: nothing to post (required fields are the engine's to check).
void TZODAVERecordDataSet::InternalPost() {}

void TZODAVERecordDataSet::InternalAddRecord(data::TRecordBuffer /*buffer*/, bool /*append*/) {}

// ---- Open and close

void TZODAVERecordDataSet::InternalOpen() {
  // Without a cursor there is nothing to describe, so opening stops before any field or index
  // state is built, and IsCursorOpen answers false.
  if (Handle() == nullptr) return;
  MapFieldPositions();
  // Update rebuilds the definitions through InternalInitFieldDefs when they are not marked as
  // updated. Clearing the mark first keeps definitions of an earlier cursor from being reused.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  ReadIndexDescription();
  // Field objects are created from the fresh definitions, so this follows Update, and BindFields
  // comes last because it ties existing field objects to those definitions.
  if (Fields().Count() == 0) CreateFields();
  BindFields(true);
  // The position before the record, so that the first gmNext lands on it.
  position_ = 0;
}

void TZODAVERecordDataSet::InternalClose() {
  // The fields are unbound before they are destroyed. Clearing the position map at the end makes
  // FieldPosition return 0 for every number, so the value and BLOB methods find no field until the
  // next open.
  BindFields(false);
  DestroyFields();
  ClearIndexDescription();
  field_positions_.clear();
}

bool TZODAVERecordDataSet::IsCursorOpen() const { return Handle() != nullptr; }

void TZODAVERecordDataSet::InternalInitFieldDefs() {
  TZODAVECursor* cursor = Handle();
  if (cursor == nullptr) return;
  ClearFieldDefs();
  const uint16_t count = physical_fields_ ? cursor->PhysicalFieldCount() : cursor->FieldCount();
  for (uint16_t position = 1; position <= count; ++position) {
    const TZODAVEFieldDefinition& definition =
        physical_fields_ ? cursor->GetPhysicalFieldDefinition(position) : cursor->GetFieldDefinition(position);
    // A hidden field gets no definition, yet the loop still counts its position, and
    // MapFieldPositions records it too. The fields after it therefore keep their right engine
    // positions.
    if (definition.Hidden) continue;
    AddFieldDef(MapFieldDefinition(definition));
  }
}

void TZODAVERecordDataSet::InternalHandleException(std::exception_ptr e) { rtl::HandleException(std::move(e)); }

// Builds the table from field number to position, since the two can differ. If positions 1, 2 and
// 3 carry the numbers 1, 4 and 2, the table becomes 0, 1, 3, 0, 2: number 4 is found at position
// 2, and the unused number 3 holds 0. If a number occurred twice, the later position would win.
void TZODAVERecordDataSet::MapFieldPositions() {
  field_positions_.clear();
  TZODAVECursor* cursor = Handle();
  if (cursor == nullptr) return;
  const uint16_t count = physical_fields_ ? cursor->PhysicalFieldCount() : cursor->FieldCount();
  for (uint16_t position = 1; position <= count; ++position) {
    const uint16_t number = physical_fields_ ? cursor->GetPhysicalFieldDefinition(position).FieldNum
                                             : cursor->GetFieldDefinition(position).FieldNum;
    if (number >= field_positions_.size()) field_positions_.resize(std::size_t{number} + 1, 0);
    field_positions_[number] = position;
  }
}

uint16_t TZODAVERecordDataSet::FieldPosition(int field_no) const {
  // Zero is free to mean "no such field" because engine positions start at 1. Callers must test
  // for it before they pass the position to the cursor.
  if (field_no <= 0 || static_cast<std::size_t>(field_no) >= field_positions_.size()) return 0;
  return field_positions_[static_cast<std::size_t>(field_no)];
}

// ---- The current index

void TZODAVERecordDataSet::ReadIndexDescription() {
  // A snapshot taken when the dataset opens; GetIsIndexField works from this copy and does not ask
  // the cursor again.
  const TZODAVEIndexDescription description = CurrentIndexDescription(Handle());
  index_field_map_ = description.field_map;
  index_field_count_ = description.field_count;
  case_ins_index_ = description.case_insensitive;
  key_size_ = description.key_size;
}

void TZODAVERecordDataSet::ClearIndexDescription() {
  // With the count at 0, GetIsIndexField searches an empty range and answers false for any field.
  index_field_map_.fill(0);
  index_field_count_ = 0;
  case_ins_index_ = false;
  key_size_ = 0;
}

bool TZODAVERecordDataSet::GetIsIndexField(const data::TField& field) const {
  // Numbers of 0 or below name no engine field. They must be refused before the cast to 16 bits,
  // which would turn -1 into 65535.
  if (field.FieldNo() <= 0) return false;
  // Just the first index_field_count_ entries are key fields; the search stops there and ignores
  // the remainder of the fixed-size map.
  const auto end = index_field_map_.begin() + index_field_count_;
  return std::find(index_field_map_.begin(), end, static_cast<uint16_t>(field.FieldNo())) != end;
}

// ---- Field values in the engine's buffer

bool TZODAVERecordDataSet::GetFieldData(const data::TField& field, void* buffer) const {
  data::TRecordBuffer record = GetActiveRecBuf();
  const uint16_t position = FieldPosition(field.FieldNo());
  if (record == nullptr || position == 0 || Handle() == nullptr) return false;
  // Starts as blank, so the value counts as null unless the cursor call reports otherwise. The
  // method returns false for null as well as for a missing buffer, field or cursor.
  bool is_blank = true;
  if (physical_fields_) {
    Handle()->GetPhysicalField(position, record, is_blank, static_cast<uint8_t*>(buffer));
  } else {
    Handle()->GetField(position, record, is_blank, static_cast<uint8_t*>(buffer));
  }
  return !is_blank;
}

void TZODAVERecordDataSet::SetFieldData(data::TField& field, const void* buffer) {
  const data::TDataSetState state = State();
  // Returning here also skips the change event below, so an ignored write leaves no trace for
  // listeners.
  if (state != data::dsEdit && state != data::dsInsert && state != data::dsSetKey) return;
  data::TRecordBuffer record = GetActiveRecBuf();
  const uint16_t position = FieldPosition(field.FieldNo());
  if (record != nullptr && position != 0 && Handle() != nullptr) {
    const auto* value = static_cast<const uint8_t*>(buffer);
    if (physical_fields_) {
      Handle()->PutPhysicalField(position, record, value, /*blob_empty=*/false);
    } else {
      Handle()->PutField(position, record, value, /*write_to_expressions=*/false, /*blob_empty=*/false);
    }
  }
  // Sent after the value has been put into the buffer, so a listener that reads the field back
  // sees the new value. The field's address travels as the event's argument.
  DataEvent(data::deFieldChange, reinterpret_cast<std::intptr_t>(&field));
}

void TZODAVERecordDataSet::SetTempFieldData(data::TField& field, const void* buffer) {
  // SetFieldData takes no write in dsOldValue either, so the engine's old values stay as they were
  // bound.
  if (State() == data::dsOldValue) return;
  SetFieldData(field, buffer);
}

std::string TZODAVERecordDataSet::GetBlobFieldData(int field_no) {
  data::TRecordBuffer record = GetActiveRecBuf();
  const uint16_t position = FieldPosition(field_no);
  if (record == nullptr || position == 0 || Handle() == nullptr) return {};
  TZODAVECursor& cursor = *Handle();
  std::string data;
  // The open stands outside the try block: FreeBlob is owed only once OpenBlob has returned. From
  // then on both the normal path and the catch block must release the BLOB with the same position,
  // buffer and choice of fields.
  const int32_t size = cursor.OpenBlob(position, record, /*mode=*/1, physical_fields_, /*system_blob=*/false,
                                       /*no_remote_call=*/false);
  try {
    if (size > 0) {
      data.resize(static_cast<std::size_t>(size));
      const int32_t read =
          cursor.GetBlob(position, record, 0, reinterpret_cast<uint8_t*>(data.data()), size, physical_fields_);
      // The string is cut to what was really read: with a size of 100 and 60 bytes read, 60
      // remain. A negative count is treated as 0, since casting it to size_t would ask for a huge
      // string.
      data.resize(static_cast<std::size_t>(std::max(read, 0)));
    }
  } catch (...) {
    // Reached when the read raises, or when the string cannot be allocated; the BLOB is released
    // before the exception goes on to the caller.
    cursor.FreeBlob(position, record, physical_fields_, /*system_blob=*/false);
    throw;
  }
  cursor.FreeBlob(position, record, physical_fields_, /*system_blob=*/false);
  return data;
}

std::unique_ptr<rtl::Stream> TZODAVERecordDataSet::CreateBlobStream(data::TField& field,
                                                                    data::TBlobStreamMode mode) {
  // The type is checked before the stream exists, so a field that is not a BLOB field raises an
  // invalid cast error here.
  if (dynamic_cast<data::TBlobField*>(&field) == nullptr) rtl::RaiseInvalidCast();
  return std::make_unique<TZODAVEBlobStream>(field, mode);
}

void TZODAVERecordDataSet::CloseBlob(data::TField& field) {
  data::TRecordBuffer record = GetActiveRecBuf();
  const uint16_t position = FieldPosition(field.FieldNo());
  if (record == nullptr || position == 0 || Handle() == nullptr) return;
  // Releases the BLOB in the active buffer, so in dsOldValue it is the old record's BLOB when an
  // old buffer was bound.
  Handle()->FreeBlob(position, record, physical_fields_, /*system_blob=*/false);
}

// ---- TZODAVERecord

namespace zodavetb {

// The dataset is created here, unbound, and is not replaced during the object's life, so the
// forwarding methods use the pointer without a null check.
TZODAVERecord::TZODAVERecord() : record_dataset_(std::make_unique<TZODAVERecordDataSet>()) {}

TZODAVERecord::~TZODAVERecord() = default;

int TZODAVERecord::FieldCount() const { return record_dataset_->FieldCount(); }

data::TFields& TZODAVERecord::Fields() { return record_dataset_->Fields(); }

bool TZODAVERecord::Modified() const { return record_dataset_->Modified(); }

int32_t TZODAVERecord::RecNo() const { return record_dataset_->RecNo(); }

int32_t TZODAVERecord::RecordID() const {
  const data::TRecordBuffer record = record_dataset_->GetActiveRecBuf();
  // The ID is read from the record bytes themselves, so this needs a buffer but no cursor.
  return record != nullptr ? TZODAVECursor::GetRecordID(record) : 0;
}

std::string TZODAVERecord::RecordHash() const {
  const data::TRecordBuffer record = record_dataset_->GetActiveRecBuf();
  if (record == nullptr) return {};
  return MD5DigestToHex(TZODAVECursor::GetRecordHash(record));
}

int32_t TZODAVERecord::RecordSize() const {
  const TZODAVECursor* cursor = record_dataset_->Handle();
  return cursor != nullptr ? cursor->RecordSize() : 0;
}

data::TField& TZODAVERecord::FieldByName(std::string_view field_name) const {
  return record_dataset_->FieldByName(field_name);
}

data::TField* TZODAVERecord::FindField(std::string_view field_name) const {
  return record_dataset_->FindField(field_name);
}

rtl::Variant TZODAVERecord::GetFieldValue(std::string_view field_name) const {
  return record_dataset_->FieldByName(field_name).Value();
}

void TZODAVERecord::SetFieldValue(std::string_view field_name, const rtl::Variant& value) {
  record_dataset_->FieldByName(field_name).SetValue(value);
}

void TZODAVERecord::GetFieldNames(rtl::StringList& list) const {
  list.Clear();
  for (const std::string& name : record_dataset_->GetFieldNames()) list.Add(name);
}

int32_t TZODAVERecord::GetBlobFieldData(int field_no, std::string& buffer) {
  // The earlier contents of the caller's string are replaced, not appended to. A null BLOB and an
  // empty one both give size 0 and cannot be told apart here.
  buffer = record_dataset_->GetBlobFieldData(field_no);
  return static_cast<int32_t>(buffer.size());
}

std::unique_ptr<rtl::Stream> TZODAVERecord::CreateBlobStream(data::TField& field, data::TBlobStreamMode mode) {
  return record_dataset_->CreateBlobStream(field, mode);
}

void TZODAVERecord::BindRecord(TZODAVECursor* cursor, int32_t record_number, uint8_t* record_buffer,
                               uint8_t* old_record_buffer, bool physical_fields) {
  record_dataset_->Bind(cursor, record_number, record_buffer, old_record_buffer, physical_fields);
}

// Must follow BindRecord and precede the handler's writes: outside an editing state SetFieldData
// drops them silently.
void TZODAVERecord::BeginRecordEdit() { record_dataset_->Edit(); }

bool TZODAVERecord::IsRecordEditing() const { return record_dataset_->State() == data::dsEdit; }

void TZODAVERecord::EndRecordEdit() {
  // Does nothing if no edit was begun or if the handler has already ended it with its own Post or
  // Cancel, so it can be called after any handler.
  if (record_dataset_->State() != data::dsEdit) return;
  if (record_dataset_->Modified()) {
    record_dataset_->Post();
  } else {
    record_dataset_->Cancel();
  }
}

}  // namespace zodavetb

}  // namespace orvelle::db
