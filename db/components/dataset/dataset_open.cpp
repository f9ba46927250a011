// TZODAVEDataSet: construction, opening and closing the cursor, field definitions, settings, and the hooks that
// cached updates (cached_updates.cpp) and the transfers (dataset_transfers.cpp) build on.
//
// Opening runs: OpenCursor (CreateHandle) -> the framework's open -> InternalOpen (geometry, field definitions,
// index description, fields, old-record and key buffers, read sizes, CursorOpened, filters, first record).
// Closing runs: BeforeClose (Cancel of a pending change) -> CloseCursor (cached updates left, the framework's
// close with InternalClose, DestroyHandle).
#include "db/components/dataset/dataset.h"

#include <utility>

#include "db/components/dataset/dataset_messages.h"
#include "db/components/engine/type_mappings.h"
#include "db/engine/cursor/cursor.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {

TZODAVEDataSet::TZODAVEDataSet(std::string_view name, rtl::Component* owner) : TZODAVEBaseDataSet(name, owner) {}

TZODAVEDataSet::~TZODAVEDataSet() {
  SetUpdateObject(nullptr);
  DestroyDataSet();
}

TZODAVECursor* TZODAVEDataSet::CreateHandle() { return nullptr; }

void TZODAVEDataSet::DestroyHandle() {
  TZODAVECursor* cursor = Handle();
  if (cursor == nullptr) return;
  // A query's result set belongs to the query's statement, which closes and frees it.
  if (cursor->ResultSet()) return;
  try {
    cursor->CloseCursor(/*free_if_temporary=*/true);
  } catch (...) {
    cursor->Destroy();
    throw;
  }
  cursor->Destroy();
}

void TZODAVEDataSet::OpenCursor(bool info_query) {
  handle_at_begin_ = false;
  SetHandle(CreateHandle());
  if (Handle() == nullptr) data::DatabaseError(kCreateHandleErrorText, Name());
  data::TDataSet::OpenCursor(info_query);
}

void TZODAVEDataSet::CloseCursor() {
  LeaveCachedUpdates();
  try {
    data::TDataSet::CloseCursor();
  } catch (...) {
    try {
      DestroyHandle();
    } catch (...) {
    }
    SetHandle(nullptr);
    throw;
  }
  try {
    DestroyHandle();
  } catch (...) {
    SetHandle(nullptr);
    throw;
  }
  SetHandle(nullptr);
}

bool TZODAVEDataSet::IsCursorOpen() const { return Handle() != nullptr; }

void TZODAVEDataSet::InternalOpen() {
  TZODAVECursor& cursor = *Handle();
  const bool at_begin = std::exchange(handle_at_begin_, false);
  geometry_ = TRecordBufferGeometry::Of(static_cast<std::size_t>(cursor.RecordSize()), 0,
                                        static_cast<std::size_t>(cursor.BookmarkSize()));
  SetBookmarkSize(cursor.BookmarkSize());
  can_modify_ = !cursor.ReadOnly();
  MapFieldPositions();
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  GetIndexInfo();
  if (Fields().Count() == 0) CreateFields();
  BindFields(true);
  ApplyDisplayLabels();
  ApplyFieldOrigins();
  ComputeGeometry();
  old_record_buffer_ = NewRecordBuffer();
  AllocKeyBuffers();
  cursor.SetRecordsToRead(remote_read_size_);
  cursor.SetReadAheadRecords(local_read_size_);
  CursorOpened();
  if (Filtered()) {
    ActivateFilters();
    cursor.SetToBegin();
  } else if (!at_begin) {
    cursor.SetToBegin();
  }
}

void TZODAVEDataSet::InternalClose() {
  expr_filter_ = 0;
  func_filter_ = 0;
  FreeKeyBuffers();
  KeepRecordBuffer(std::move(old_record_buffer_));
  BindFields(false);
  DestroyFields();
  field_positions_.clear();
  index_field_count_ = 0;
  key_size_ = 0;
  can_modify_ = false;
  case_ins_index_ = false;
}

// Without a cursor there is nothing to read: the definitions stay as they are (a closed table keeps the ones its
// program set up for CreateTable).
void TZODAVEDataSet::InternalInitFieldDefs() {
  TZODAVECursor* cursor = Handle();
  if (cursor == nullptr) return;
  // A dataset opened again over the same columns (a prepared query run again) finds the definitions it made last
  // time, untouched: they stay, and the collection reports the one change a rebuild reports inside its update
  // (InitFieldDefs); outside one a rebuild reports each step, so it is done.
  if (FieldDefs().Updating() && FieldDefsMadeFrom(*cursor)) {
    FieldDefs().Changed();
    return;
  }
  ClearFieldDefs();
  for (uint16_t number = 1; number <= cursor->FieldCount(); ++number) {
    const TZODAVEFieldDefinition& definition = cursor->GetFieldDefinition(number);
    if (definition.Hidden) continue;
    AddFieldDef(MapFieldDefinition(definition));
  }
}

bool TZODAVEDataSet::FieldDefsMadeFrom(TZODAVECursor& cursor) const {
  const data::TFieldDefs& defs = FieldDefs();
  if (defs.Count() == 0) return false;
  int index = 0;
  for (uint16_t number = 1; number <= cursor.FieldCount(); ++number) {
    const TZODAVEFieldDefinition& definition = cursor.GetFieldDefinition(number);
    if (definition.Hidden) continue;
    // As AddFieldDef adds them: columns of no framework type are left out, an auto-increment one is not required.
    const TMappedFieldType type = MapFieldType(definition);
    if (type.DataType == data::TFieldType::ftUnknown) continue;
    const bool required = definition.Required && type.DataType != data::TFieldType::ftAutoInc;
    if (index >= defs.Count() ||
        !defs[index].HoldsOnly(definition.FieldNum, definition.FieldName, type.DataType, type.Size, required)) {
      return false;
    }
    ++index;
  }
  return index == defs.Count();
}

void TZODAVEDataSet::MapFieldPositions() {
  field_positions_.clear();
  TZODAVECursor* cursor = Handle();
  if (cursor == nullptr) return;
  for (uint16_t position = 1; position <= cursor->FieldCount(); ++position) {
    const uint16_t number = cursor->GetFieldDefinition(position).FieldNum;
    if (number >= field_positions_.size()) field_positions_.resize(std::size_t{number} + 1, 0);
    field_positions_[number] = position;
  }
}

uint16_t TZODAVEDataSet::FieldPosition(int field_no) const {
  if (field_no <= 0 || static_cast<std::size_t>(field_no) >= field_positions_.size()) return 0;
  return field_positions_[static_cast<std::size_t>(field_no)];
}

void TZODAVEDataSet::ClearFieldDefs() { FieldDefs().Clear(); }

void TZODAVEDataSet::CursorOpened() {}

namespace {
bool TakesEngineDefinition(const data::TField& field) {
  return field.FieldNo() > 0 && (field.FieldKind() == data::fkData || field.FieldKind() == data::fkInternalCalc ||
                                 field.FieldKind() == data::fkAggregate);
}
}  // namespace

void TZODAVEDataSet::ApplyDisplayLabels() {
  if (Handle() == nullptr || !auto_display_labels_) return;
  for (const auto& field : Fields()) {
    const uint16_t position = TakesEngineDefinition(*field) ? FieldPosition(field->FieldNo()) : 0;
    if (position == 0) continue;
    const std::string& description = Handle()->GetFieldDefinition(position).Description;
    if (!description.empty()) field->SetDisplayLabel(description);
  }
}

void TZODAVEDataSet::ApplyFieldOrigins() {
  if (Handle() == nullptr) return;
  for (const auto& field : Fields()) {
    const uint16_t position = TakesEngineDefinition(*field) ? FieldPosition(field->FieldNo()) : 0;
    if (position == 0) continue;
    field->SetOrigin(Handle()->GetFieldDefinition(position).FieldOrigin);
  }
}

void TZODAVEDataSet::DoBeforeClose() {
  data::TDataSet::DoBeforeClose();
  if (State() == data::dsEdit || State() == data::dsInsert || State() == data::dsSetKey) Cancel();
}

void TZODAVEDataSet::InternalHandleException(std::exception_ptr e) { rtl::HandleException(std::move(e)); }

void TZODAVEDataSet::SetAutoDisplayLabels(bool value) {
  if (value == auto_display_labels_) return;
  auto_display_labels_ = value;
  ApplyDisplayLabels();
}

void TZODAVEDataSet::SetRemoteReadSize(int32_t value) {
  if (value < 1 || value == remote_read_size_) return;
  remote_read_size_ = value;
  if (Active() && Handle() != nullptr) Handle()->SetRecordsToRead(value);
}

void TZODAVEDataSet::SetLocalReadSize(int32_t value) {
  if (value < 1 || value == local_read_size_) return;
  local_read_size_ = value;
  if (Active() && Handle() != nullptr) Handle()->SetReadAheadRecords(value);
}

void TZODAVEDataSet::SetBlockReadSize(int value) {
  data::TDataSet::SetBlockReadSize(value);
  SetRemoteReadSize(value);
}

void TZODAVEDataSet::LeaveCachedUpdates() {
  if (!caching_updates_) return;
  SetHandle(cached_handle_);
  cached_handle_ = nullptr;
  caching_updates_ = false;
  cached_updates_modified_ = false;
}

void TZODAVEDataSet::ImportTable(std::string_view, char, bool, const rtl::StringList*, std::string_view,
                                 std::string_view, char) {
  rtl::AbstractError();
}
void TZODAVEDataSet::ExportTable(std::string_view, char, bool, const rtl::StringList*, std::string_view,
                                 std::string_view, char) {
  rtl::AbstractError();
}
void TZODAVEDataSet::LoadFromStream(rtl::Stream&) { rtl::AbstractError(); }
void TZODAVEDataSet::SaveToStream(rtl::Stream&) { rtl::AbstractError(); }

}  // namespace orvelle::db
