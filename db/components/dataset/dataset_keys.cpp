// TZODAVEDataSet: the current index's key description, the key buffers of dsSetKey, ranges and index switching.
//
// The six key buffers (key_buffer.h for their layout, TKeyIndex for their roles) live from their first use after the
// internal open to the internal close. In dsSetKey the fields read and write the record part of the buffer under edit (key_buffer_);
// kiSave holds the copy that cancelling restores byte for byte. The range the cursor applies is remembered in
// kiCurRangeStart / kiCurRangeEnd, so applying the same bounds again changes nothing. A bound never set leaves its
// end of the range open.
#include <algorithm>
#include <cstring>

#include "db/components/dataset/dataset.h"
#include "db/components/dataset/dataset_messages.h"
#include "db/components/dataset/key_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/fields/numeric_fields.h"

namespace orvelle::db {
namespace {

// Index positions with a definition of their own are 0 .. 31; physical order (255) reads the primary index's.
constexpr uint8_t kPrimaryPosition = 0;
constexpr uint8_t kLastDefinedPosition = 31;
constexpr uint8_t kPhysicalOrderPosition = 255;

}  // namespace

// ---- The current index's key description

TZODAVEIndexDescription CurrentIndexDescription(TZODAVECursor* cursor) {
  TZODAVEIndexDescription description;
  if (cursor == nullptr || cursor->ResultSet()) return description;
  uint8_t position = cursor->IndexPos();
  if (position == kPhysicalOrderPosition) position = kPrimaryPosition;
  if (position > kLastDefinedPosition) return description;
  const TZODAVEIndexDefinition& definition = cursor->GetIndexDefinition(position);
  description.field_count = std::min<int32_t>(definition.KeyFieldCount, kMaxKeyFields);
  std::copy(definition.KeyFields.begin(), definition.KeyFields.end(), description.field_map.begin());
  description.case_insensitive = definition.KeyCaseInsensitive;
  description.key_size = definition.KeySize;
  return description;
}

void TZODAVEDataSet::GetIndexInfo() {
  const TZODAVEIndexDescription description = CurrentIndexDescription(Handle());
  index_field_map_ = description.field_map;
  index_field_count_ = description.field_count;
  case_ins_index_ = description.case_insensitive;
  key_size_ = description.key_size;
}

data::TField* TZODAVEDataSet::GetIndexField(int index) const {
  if (index < 0 || index >= index_field_count_) data::DatabaseError(kFieldIndexOutOfRangeText);
  const uint16_t field_no = index_field_map_[static_cast<size_t>(index)];
  for (const auto& field : Fields()) {
    if (field->FieldNo() == field_no) return field.get();
  }
  std::string name;
  if (field_no == kRecordIDFieldNumber) {
    name = "RecordID";
  } else if (field_no == kRecordHashFieldNumber) {
    name = "RecordHash";
  } else if (field_no >= 1 && field_no <= FieldDefs().Count()) {
    name = FieldDefs().Items(field_no - 1).Name();
  }
  data::DatabaseErrorFmt(kIndexFieldAccessText, {name});
}

void TZODAVEDataSet::SetIndexField(int index, const data::Variant& value) { GetIndexField(index)->SetValue(value); }

int TZODAVEDataSet::KeyFieldCount() const {
  if (State() != data::dsSetKey || key_buffer_ == nullptr) data::DatabaseError(kNotEditingText);
  return KeyBufferFieldCount(key_buffer_);
}

void TZODAVEDataSet::SetKeyFieldCount(int value) {
  if (State() != data::dsSetKey || key_buffer_ == nullptr) data::DatabaseError(kNotEditingText);
  SetKeyBufferFieldCount(key_buffer_, value);
}

uint8_t* TZODAVEDataSet::GetKeyBuffer(TKeyIndex index) const {
  if (key_buffers_due_) MakeDueKeyBuffers();
  auto& buffer = key_buffers_[static_cast<std::size_t>(index)];
  return buffer.empty() ? nullptr : const_cast<uint8_t*>(buffer.data());
}

bool TZODAVEDataSet::GetIsIndexField(const data::TField& field) const {
  if (field.FieldNo() <= 0) return false;
  const auto end = index_field_map_.begin() + index_field_count_;
  return std::find(index_field_map_.begin(), end, static_cast<uint16_t>(field.FieldNo())) != end;
}

// ---- The key buffers

uint8_t* TZODAVEDataSet::InitKeyBuffer(uint8_t* key_buffer) {
  std::fill_n(key_buffer, KeyBufferSize(geometry_.record_size), uint8_t{0});
  if (Handle() != nullptr) Handle()->ClearRecord(KeyBufferRecord(key_buffer));
  return key_buffer;
}

void TZODAVEDataSet::AllocKeyBuffers() { key_buffers_due_ = true; }

void TZODAVEDataSet::MakeDueKeyBuffers() const {
  if (!key_buffers_due_) return;
  key_buffers_due_ = false;
  // InitKeyBuffer's work: zero bytes, then the cursor clears the record part.
  const auto init = [this](std::vector<uint8_t>& buffer) {
    buffer.assign(KeyBufferSize(geometry_.record_size), 0);
    if (Handle() != nullptr) Handle()->ClearRecord(KeyBufferRecord(buffer.data()));
  };
  try {
    for (int i = 0; i < kKeyBufferCount; ++i) {
      init(key_buffers_[i]);
      init(save_key_buffers_[i]);
    }
  } catch (...) {
    for (int i = 0; i < kKeyBufferCount; ++i) {
      key_buffers_[i].clear();
      save_key_buffers_[i].clear();
    }
    throw;
  }
}

void TZODAVEDataSet::FreeKeyBuffers() {
  // Emptied with their room kept: a dataset opened again (a query component runs its statement at every Open)
  // takes the same sizes without allocating them again.
  key_buffers_due_ = false;
  for (int i = 0; i < kKeyBufferCount; ++i) {
    key_buffers_[i].clear();
    save_key_buffers_[i].clear();
  }
  key_buffer_ = nullptr;
}

void TZODAVEDataSet::SaveKeyBuffers() {
  MakeDueKeyBuffers();
  for (int i = 0; i < kKeyBufferCount; ++i) {
    save_key_buffers_[i] = key_buffers_[i];
    std::fill(key_buffers_[i].begin(), key_buffers_[i].end(), uint8_t{0});
  }
}

void TZODAVEDataSet::RestoreKeyBuffers() {
  MakeDueKeyBuffers();
  for (int i = 0; i < kKeyBufferCount; ++i) key_buffers_[i] = save_key_buffers_[i];
  // The bounds the cursor applies are forgotten, so the next SetCursorRange hands the range over again.
  for (TKeyIndex index : {kiCurRangeStart, kiCurRangeEnd}) {
    auto& buffer = key_buffers_[static_cast<size_t>(index)];
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  }
}

void TZODAVEDataSet::SetKeyBuffer(TKeyIndex index, bool clear) {
  CheckBrowseMode();
  key_buffer_ = GetKeyBuffer(index);
  std::copy_n(key_buffer_, KeyBufferSize(geometry_.record_size), GetKeyBuffer(kiSave));
  if (clear) InitKeyBuffer(key_buffer_);
  SetState(data::dsSetKey);
  SetModifiedFlag(KeyBufferModified(key_buffer_));
  DataEvent(data::deDataSetChange, 0);
}

void TZODAVEDataSet::PostKeyBuffer(bool commit) {
  DataEvent(data::deCheckBrowseMode, 0);
  if (commit) {
    SetKeyBufferModified(key_buffer_, Modified());
  } else {
    std::copy_n(GetKeyBuffer(kiSave), KeyBufferSize(geometry_.record_size), key_buffer_);
  }
  SetState(data::dsBrowse);
  DataEvent(data::deDataSetChange, 0);
}

void TZODAVEDataSet::SetKeyFields(TKeyIndex index, std::span<const data::Variant> values) {
  if (index_field_count_ == 0) data::DatabaseError(kNoIndexFieldsText);
  const data::TDataSetState old_state = SetTempState(data::dsSetKey);
  uint8_t* const old_key_buffer = key_buffer_;
  try {
    key_buffer_ = InitKeyBuffer(GetKeyBuffer(index));
    for (size_t i = 0; i < values.size(); ++i) {
      data::TField& field = *GetIndexField(static_cast<int>(i));
      const data::Variant& value = values[i];
      if (value.VarType() == rtl::varInt64 && dynamic_cast<data::TLargeintField*>(&field) != nullptr) {
        field.SetAsLargeInt(value.AsInt64());
      } else {
        field.SetValue(value);
      }
    }
    SetKeyBufferFieldCount(key_buffer_, static_cast<int32_t>(values.size()));
    SetKeyBufferModified(key_buffer_, Modified());
  } catch (...) {
    key_buffer_ = old_key_buffer;
    RestoreState(old_state);
    throw;
  }
  key_buffer_ = old_key_buffer;
  RestoreState(old_state);
}

void TZODAVEDataSet::SetLinkRanges(const std::vector<data::TField*>& master_fields) {
  const data::TDataSetState old_state = SetTempState(data::dsSetKey);
  uint8_t* const old_key_buffer = key_buffer_;
  try {
    key_buffer_ = InitKeyBuffer(GetKeyBuffer(kiRangeStart));
    SetKeyBufferModified(key_buffer_, true);
    for (size_t i = 0; i < master_fields.size(); ++i) GetIndexField(static_cast<int>(i))->Assign(*master_fields[i]);
    SetKeyBufferFieldCount(key_buffer_, static_cast<int32_t>(master_fields.size()));
  } catch (...) {
    key_buffer_ = old_key_buffer;
    RestoreState(old_state);
    throw;
  }
  key_buffer_ = old_key_buffer;
  RestoreState(old_state);
  // The range is one key value: the end is the start.
  std::copy_n(GetKeyBuffer(kiRangeStart), KeyBufferSize(geometry_.record_size), GetKeyBuffer(kiRangeEnd));
}

// ---- Ranges and the index order

bool TZODAVEDataSet::SetCursorRange() {
  TZODAVECursor* cursor = Handle();
  if (cursor == nullptr) return false;
  const size_t size = KeyBufferSize(geometry_.record_size);
  const uint8_t* start = GetKeyBuffer(kiRangeStart);
  const uint8_t* end = GetKeyBuffer(kiRangeEnd);
  uint8_t* applied_start = GetKeyBuffer(kiCurRangeStart);
  uint8_t* applied_end = GetKeyBuffer(kiCurRangeEnd);
  // Byte for byte, headers included (the header has no padding: key_buffer.h).
  if (std::memcmp(start, applied_start, size) == 0 && std::memcmp(end, applied_end, size) == 0) return false;
  TZODAVEKeyBuffer start_key{};
  TZODAVEKeyBuffer end_key{};
  const uint8_t* begin_buffer = nullptr;
  const uint8_t* end_buffer = nullptr;
  if (KeyBufferModified(start)) {
    cursor->GetKeyValues(KeyBufferRecord(start), start_key.data());
    begin_buffer = start_key.data();
  }
  if (KeyBufferModified(end)) {
    cursor->GetKeyValues(KeyBufferRecord(end), end_key.data());
  } else {
    // No end bound: the highest key of the index. The cursor reads a missing bound as all zero bytes, which is the
    // lowest key, so a range given only its start would hold no record at all.
    cursor->SetMaximumKey(end_key.data());
  }
  end_buffer = end_key.data();
  cursor->SetRange(/*keys_provided=*/true, begin_buffer, KeyBufferFieldCount(start), end_buffer,
                   KeyBufferFieldCount(end));
  std::copy_n(start, size, applied_start);
  std::copy_n(end, size, applied_end);
  return true;
}

bool TZODAVEDataSet::ResetCursorRange() {
  TZODAVECursor* cursor = Handle();
  if (cursor == nullptr || !cursor->RangeInEffect()) return false;
  cursor->ResetRange();
  for (TKeyIndex index : {kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd}) InitKeyBuffer(GetKeyBuffer(index));
  return true;
}

void TZODAVEDataSet::SwitchToIndex(std::string_view index_name) {
  ResetCursorRange();
  UpdateCursorPos();
  Handle()->SetIndexName(index_name);
  key_size_ = 0;
  case_ins_index_ = false;
  index_field_count_ = 0;
  // Every framework buffer (the spare one included) is made again at the new bookmark size; the old-record buffer
  // and the key buffers keep their size: only their record part is used, and it does not change.
  SetBufListSize(0);
  ComputeGeometry();
  try {
    SetBufListSize(BufferCount() + 1);
  } catch (...) {
    SetState(data::dsInactive);
    CloseCursor();
    throw;
  }
  GetIndexInfo();
}

}  // namespace orvelle::db
