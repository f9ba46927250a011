// TZODAVEDataSet: reading and writing field values in the buffer of the current state (GetActiveRecBuf), and
// reading whole BLOBs.
//
// Data fields live in the record part of the state's buffer and go through the cursor's GetField and PutField.
// Calculated and lookup fields live in the calculated-field area after the record, which only the framework's
// buffers (window, spare, calculation) have; states whose buffer is a key buffer, the old record or the cursor's
// own record have no such area.
#include "db/components/dataset/dataset.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "db/components/dataset/blob_stream.h"
#include "db/components/dataset/dataset_messages.h"
#include "db/engine/cursor/cursor.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/field_buffer.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/fields/blob_fields.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

bool IsCalculatedKind(const data::TField& field) { return field.FieldNo() <= 0; }

bool IsTextKind(const data::TField& field) {
  const data::TFieldType type = field.DataType();
  return type == data::ftString || type == data::ftFixedChar || type == data::ftWideString || type == data::ftGuid;
}

// The bytes the cursor reads or writes for a field: a BLOB field's reference, every other field's DataSize bytes.
std::size_t CursorValueSize(const TZODAVEFieldDefinition& definition) {
  constexpr std::size_t kBlobReferenceBytes = 4;
  return definition.DataType == kDataTypeBlob ? kBlobReferenceBytes
                                              : static_cast<std::size_t>(std::max<int32_t>(definition.DataSize, 0));
}

// Hands the cursor's value (value_size bytes) to a field buffer of `room` bytes that is smaller: a text cut at a
// character boundary and terminated, other kinds their first bytes.
void CopyIntoSmallerBuffer(const data::TField& field, const uint8_t* value, std::size_t value_size, void* buffer,
                           std::size_t room) {
  auto* out = static_cast<uint8_t*>(buffer);
  if (room == 0) return;
  if (IsTextKind(field)) {
    const std::string text = rtl::CutAtCharBoundary(FieldBufferText(value, value_size), room - 1);
    std::memcpy(out, text.data(), text.size());
    std::memset(out + text.size(), 0, room - text.size());
  } else {
    std::memcpy(out, value, room);
  }
}

// The states in which the calculated-field area of the state's buffer holds the calculated fields.
bool StateHasCalcFields(data::TDataSetState state) {
  return state == data::dsBrowse || state == data::dsEdit || state == data::dsInsert ||
         state == data::dsCalcFields || state == data::dsBlockRead;
}

// The value of the cursor's field `definition` in `record`, into buffer (when given); whether it is not blank. No
// record: no value.
bool ReadCursorField(const TZODAVECursor& cursor, const TZODAVEFieldDefinition& definition,
                     data::TRecordBuffer record, void* buffer) {
  if (record == nullptr) return false;
  bool is_blank = true;
  cursor.ReadFieldValue(definition, record, is_blank, static_cast<uint8_t*>(buffer));
  return !is_blank;
}

}  // namespace

bool TZODAVEDataSet::GetFieldData(int field_no, void* buffer) const {
  data::TRecordBuffer record = GetActiveRecBuf();
  if (record == nullptr) return false;
  const uint16_t position = FieldPosition(field_no);
  if (position == 0) return false;
  TZODAVECursor& cursor = *Handle();
  return ReadCursorField(cursor, cursor.GetFieldDefinition(position), record, buffer);
}

bool TZODAVEDataSet::GetFieldData(const data::TField& field, void* buffer) const {
  if (!IsCalculatedKind(field)) {
    // The cursor writes its value's full size: a field buffer that is smaller (it is the field's DataSize bytes)
    // takes the value through one of that size.
    const uint16_t position = FieldPosition(field.FieldNo());
    if (buffer == nullptr || position == 0) return GetFieldData(field.FieldNo(), buffer);
    TZODAVECursor& cursor = *Handle();
    const TZODAVEFieldDefinition& definition = cursor.GetFieldDefinition(position);
    const std::size_t value_size = CursorValueSize(definition);
    const auto room = static_cast<std::size_t>(std::max(field.DataSize(), 0));
    if (value_size <= room) return ReadCursorField(cursor, definition, GetActiveRecBuf(), buffer);
    std::vector<uint8_t> value(value_size, 0);
    const bool has_value = GetFieldData(field.FieldNo(), value.data());
    CopyIntoSmallerBuffer(field, value.data(), value_size, buffer, room);
    return has_value;
  }
  // Elsewhere the state's buffer has no calculated-field area: no value.
  if (!StateHasCalcFields(State())) return false;
  data::TRecordBuffer record = GetActiveRecBuf();
  if (record == nullptr) return false;
  const uint8_t* slot = record + geometry_.record_size + static_cast<std::size_t>(field.Offset());
  if (slot[0] == 0) return false;
  if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<std::size_t>(field.DataSize()));
  return true;
}

void TZODAVEDataSet::SetFieldData(data::TField& field, const void* buffer) {
  const data::TDataSetState state = State();
  switch (state) {
    case data::dsEdit:
    case data::dsInsert:
    case data::dsSetKey:
    case data::dsCalcFields:
    case data::dsFilter:
    case data::dsNewValue:
    case data::dsInternalCalc:
      break;
    default:
      data::DatabaseError(kNotEditingText, Name());
  }
  if (state == data::dsSetKey && (field.FieldNo() <= 0 || (index_field_count_ > 0 && !GetIsIndexField(field)))) {
    data::DatabaseErrorFmt(kNotIndexFieldText, {field.DisplayName()}, Name());
  }
  data::TRecordBuffer record = GetActiveRecBuf();
  if (IsCalculatedKind(field)) {
    // The cursor's candidate record in the callback filter is RecordSize bytes: nothing follows it.
    if (StateBufferIsCursorRecord()) data::DatabaseErrorFmt(kFieldReadOnlyText, {field.DisplayName()}, Name());
    if (record == nullptr) return;
    uint8_t* slot = record + geometry_.record_size + static_cast<std::size_t>(field.Offset());
    slot[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(slot + 1, buffer, static_cast<std::size_t>(field.DataSize()));
  } else {
    if (state == data::dsCalcFields) data::DatabaseError(kNotEditingText, Name());
    if (field.ReadOnly() && state != data::dsSetKey && state != data::dsFilter) {
      data::DatabaseErrorFmt(kFieldReadOnlyText, {field.DisplayName()}, Name());
    }
    field.Validate(buffer);
    if (field.FieldKind() != data::fkInternalCalc && record != nullptr) {
      const uint16_t position = FieldPosition(field.FieldNo());
      // The cursor reads its value's full size: a smaller field buffer is first copied into one of that size.
      const std::size_t value_size = CursorValueSize(Handle()->GetFieldDefinition(position));
      const auto room = static_cast<std::size_t>(std::max(field.DataSize(), 0));
      std::vector<uint8_t> value;
      const auto* given = static_cast<const uint8_t*>(buffer);
      if (given != nullptr && value_size > room) {
        value.assign(value_size, 0);
        std::memcpy(value.data(), given, room);
        given = value.data();
      }
      Handle()->PutField(position, record, given, /*write_to_expressions=*/false, /*blob_empty=*/false);
    }
  }
  if (state == data::dsCalcFields || state == data::dsFilter || state == data::dsNewValue) return;
  DataEvent(data::deFieldChange, reinterpret_cast<std::intptr_t>(&field));
  if (field.FieldKind() != data::fkData || !Handle()->HasExpressionFields()) return;
  for (const auto& other : Fields()) {
    if (other.get() == &field || other->FieldNo() <= 0) continue;
    if (other->FieldKind() != data::fkData && other->FieldKind() != data::fkInternalCalc) continue;
    const uint16_t position = FieldPosition(other->FieldNo());
    if (position != 0 && Handle()->GetFieldDefinition(position).ExpressionField) {
      DataEvent(data::deFieldChange, reinterpret_cast<std::intptr_t>(other.get()));
    }
  }
}

void TZODAVEDataSet::SetTempFieldData(data::TField& field, const void* buffer) {
  if (State() == data::dsOldValue) data::DatabaseErrorFmt(kFieldReadOnlyText, {field.DisplayName()}, Name());
  SetFieldData(field, buffer);
}

std::string TZODAVEDataSet::GetBlobFieldData(int field_no) {
  data::TRecordBuffer record = GetActiveRecBuf();
  const uint16_t position = FieldPosition(field_no);
  if (record == nullptr || position == 0) return {};
  TZODAVECursor& cursor = *Handle();
  std::string data;
  const int32_t size = cursor.OpenBlob(position, record, /*mode=*/1, /*use_physical_fields=*/false,
                                      /*system_blob=*/false, /*no_remote_call=*/false);
  try {
    if (size > 0) {
      data.resize(static_cast<std::size_t>(size));
      const int32_t read = cursor.GetBlob(position, record, 0, reinterpret_cast<uint8_t*>(data.data()), size,
                                          /*use_physical_fields=*/false);
      data.resize(static_cast<std::size_t>(std::max(read, 0)));
    }
  } catch (...) {
    cursor.FreeBlob(position, record, false, false);
    throw;
  }
  cursor.FreeBlob(position, record, false, false);
  return data;
}

std::unique_ptr<rtl::Stream> TZODAVEDataSet::CreateBlobStream(data::TField& field, data::TBlobStreamMode mode) {
  if (dynamic_cast<data::TBlobField*>(&field) == nullptr) rtl::RaiseInvalidCast();
  return std::make_unique<TZODAVEBlobStream>(field, mode);
}

void TZODAVEDataSet::CloseBlob(data::TField& field) {
  data::TRecordBuffer record = GetActiveRecBuf();
  const uint16_t position = FieldPosition(field.FieldNo());
  if (record == nullptr || position == 0 || Handle() == nullptr) return;
  Handle()->FreeBlob(position, record, /*use_physical_fields=*/false, /*system_blob=*/false);
}

}  // namespace orvelle::db
