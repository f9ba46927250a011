// The table component's life cycle: construction, its names and open flags, the cursor it opens, reading its field
// and index definitions, and the choice of its index.
#include "db/components/table/table.h"

#include <utility>

#include "db/components/session/database.h"
#include "db/components/table/table_operation_cursor.h"
#include "db/components/engine/type_mappings.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/lib/os/path_routines.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

// Strips bytes up to and including the space from both ends, control characters too, and returns a
// view into the caller's text. The casts keep UTF-8 bytes above 127 from comparing as negative,
// and so being stripped, where char is signed.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}


}  // namespace

TZODAVETable::TZODAVETable(std::string_view name, rtl::Component* owner)
    : TZODAVEDBDataSet(name, owner),
      field_defs_(std::make_unique<TZODAVEFieldDefs>(this)),
      index_defs_(std::make_unique<TZODAVEIndexDefs>(this)),
      master_link_(std::make_unique<data::TMasterDataLink>(this)) {
  // A change of the definitions marks them as the component's own, unless the table fills or clears them itself.
  field_defs_->OnChange = [this](data::TFieldDefs&) {
    if (!adding_table_def_ && !clearing_table_def_) store_defs_ = true;
  };
  index_defs_->OnChange = [this](data::TIndexDefs&) {
    if (!adding_table_def_ && !clearing_table_def_) store_defs_ = true;
  };
  master_link_->OnMasterChange = [this](data::TMasterDataLink&) { MasterChanged(); };
  master_link_->OnMasterDisable = [this](data::TMasterDataLink&) { MasterDisabled(); };
}

// The teardown runs here because a base destructor would no longer reach this class's overrides,
// such as DestroyHandle, and the definitions and the master link would already be gone.
TZODAVETable::~TZODAVETable() { DestroyDataSet(); }

std::string TZODAVETable::EngineVersion() const { return std::string(TZODAVEDatabase::kEngineVersion); }

// ---- Names and open flags

void TZODAVETable::SetTableName(std::string_view value) {
  // While loading, the name is kept as written: no path split, no inactive check and no reset of
  // the definitions.
  if (IsLoading()) {
    table_name_ = std::string(value);
    return;
  }
  const std::string name = NormalizePathDelimiters(value);
  if (name == table_name_) return;
  CheckInactive();
  const std::size_t slash = name.rfind(kPathDelimiter);
  if (slash != std::string::npos) {
    // Splits at the last slash: "data/2024/orders" gives database "data/2024" and table "orders",
    // while "/orders" keeps "/" as its database.
    SetDatabaseName(slash == 0 ? std::string_view("/") : std::string_view(name).substr(0, slash));
    table_name_ = name.substr(slash + 1);
  } else {
    table_name_ = name;
  }
  field_defs_->SetUpdated(false);
  index_defs_->SetUpdated(false);
  DataEvent(data::dePropertyChange, 0);
}

void TZODAVETable::SetDatabaseName(std::string_view value) {
  const std::string before = DatabaseName();
  TZODAVEDBDataSet::SetDatabaseName(value);
  // Compares what the base class now reports rather than the argument, so an assignment that
  // changes nothing keeps the definitions already read.
  if (DatabaseName() == before) return;
  field_defs_->SetUpdated(false);
  index_defs_->SetUpdated(false);
}

void TZODAVETable::SetSessionName(std::string_view value) {
  const std::string before = SessionName();
  TZODAVEDBDataSet::SetSessionName(value);
  if (SessionName() == before) return;
  field_defs_->SetUpdated(false);
  index_defs_->SetUpdated(false);
}

void TZODAVETable::SetExclusive(bool value) {
  if (value == exclusive_) return;
  CheckInactive();
  exclusive_ = value;
}

void TZODAVETable::SetReadOnly(bool value) {
  if (value == read_only_) return;
  CheckInactive();
  read_only_ = value;
}

bool TZODAVETable::CanModify() const { return TZODAVEDBDataSet::CanModify() && !read_only_; }

// ---- Cursors

TZODAVECursor* TZODAVETable::OwnCursor() const { return Handle() != nullptr ? Handle() : opening_cursor_; }

// Raises without an open database. On a later failure the cursor is destroyed here, so a caller
// only has to free a cursor it actually received.
TZODAVECursor& TZODAVETable::CreateTemporaryCursor(bool open, bool exclusive) {
  TZODAVEDatabaseManager* database = DBHandle();
  if (database == nullptr) data::DatabaseError("Cannot perform this operation on a closed database");
  TZODAVECursor& cursor = TZODAVECursor::Create(*database);
  try {
    cursor.SetTableName(table_name_);
    cursor.SetExclusive(exclusive);
    cursor.SetReadOnly(read_only_);
    if (open) cursor.OpenCursor();
  } catch (...) {
    cursor.Destroy();
    throw;
  }
  return cursor;
}

void TZODAVETable::FreeTemporaryCursor(TZODAVECursor* cursor) noexcept {
  if (cursor == nullptr || cursor == Handle() || cursor == opening_cursor_) return;
  try {
    cursor->CloseCursor();
  } catch (...) {
    // Closing a temporary cursor only gives its table back; its error has nowhere to go.
  }
  cursor->Destroy();
}

void TZODAVETable::CheckTableInactive() {
  if (!Active()) return;
  if (IsDesigning() || ComponentState().Contains(rtl::csUpdating)) {
    Close();
    return;
  }
  CheckInactive();
}

TZODAVECursor* TZODAVETable::CreateHandle() {
  if (table_name_.empty()) data::DatabaseError(kMissingTableNameText);
  CheckDesignTimeInMemoryTable();
  // Makes the index choice below resolve against the definitions of the table being opened, not
  // ones read earlier.
  index_defs_->SetUpdated(false);
  TZODAVECursor& cursor = CreateTemporaryCursor(/*open=*/true, exclusive_);
  try {
    read_only_ = cursor.ReadOnly();
    // Handle() is still null here; this lets OwnCursor() return the new cursor while the index
    // choice is resolved.
    opening_cursor_ = &cursor;
    const std::string index = ResolveIndexName(index_name_, fields_index_);
    if (!index.empty()) cursor.SetIndexName(index);
    opening_cursor_ = nullptr;
  } catch (...) {
    // Cleared first, because FreeTemporaryCursor ignores the cursor that opening_cursor_ points to
    // and would leave this one unfreed.
    opening_cursor_ = nullptr;
    FreeTemporaryCursor(&cursor);
    throw;
  }
  return &cursor;
}

void TZODAVETable::DestroyHandle() {
  const bool drop_design_table = DesignTimeInMemory();
  // The base class gives up the table's handle first, since the drop below asks for exclusive use.
  TZODAVEDBDataSet::DestroyHandle();
  if (!drop_design_table) return;
  try {
    if (DBHandle() != nullptr && DBHandle()->TableExists(table_name_, false, false)) {
      TZODAVECursor& cursor = CreateTemporaryCursor(/*open=*/false, /*exclusive=*/true);
      try {
        cursor.DeleteTable();
      } catch (...) {
        FreeTemporaryCursor(&cursor);
        throw;
      }
      FreeTemporaryCursor(&cursor);
    }
  } catch (...) {
    // A design-time in-memory table is dropped on a best-effort basis.
  }
}

void TZODAVETable::OpenCursor(bool info_query) {
  TZODAVEDBDataSet::OpenCursor(info_query);
  if (info_query) return;
  // The returned name is not needed. With an index choice set, the call brings the index
  // definitions up to date and raises when a field list has no matching index.
  ResolveIndexName(index_name_, fields_index_);
  ApplyMasterRange();
}

// ---- Design-time in-memory tables

bool TZODAVETable::DesignTimeInMemory() const { return IsDesigning() && IsInMemoryDatabaseName(DatabaseName()); }

void TZODAVETable::CheckDesignTimeInMemoryTable() {
  if (!DesignTimeInMemory()) return;
  if (field_defs_->Count() == 0) throw rtl::Exception(std::string(kDesignTimeInMemoryText));
  try {
    if (!Exists()) {
      // User version 1.0, index pages of 4096 and BLOB blocks of 512; the null list selects the
      // engine's default stop words.
      CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
    }
  } catch (...) {
    // The table may exist already or be created elsewhere; opening reports what is really wrong.
  }
}

// ---- Field definitions

void TZODAVETable::InternalInitFieldDefs() {
  if (table_name_.empty()) data::DatabaseError(kMissingTableNameText);
  // Declared before the cursor so that it is destroyed after it: the cursor is given back before
  // the database flag is cleared.
  DatabaseUse use(*this, kDBFlagFieldDefs);
  OperationCursor cursor(*this, /*open=*/true, /*exclusive=*/false);
  ReadFieldDefs(*cursor);
}

void TZODAVETable::ReadFieldDefs(TZODAVECursor& cursor) {
  // Keeps OnChange from setting store_defs_ while the table fills the definitions; it has to last
  // past EndUpdate, which may still notify.
  const ScopedFlag adding(adding_table_def_);
  ClearFieldDefs();
  field_defs_->BeginUpdate();
  try {
    field_defs_->Clear();
    for (uint16_t position = 1; position <= cursor.FieldCount(); ++position) {
      const TZODAVEFieldDefinition& definition = cursor.GetFieldDefinitionByPos(position);
      if (definition.Hidden) continue;
      const TMappedFieldDefinition mapped = MapFieldDefinition(definition);
      AddFieldDef(mapped);
      if (mapped.DataType == data::ftUnknown) continue;
      TZODAVEFieldAttributes attributes;
      attributes.DefaultValue = mapped.DefaultValue;
      attributes.MinValue = mapped.MinValue;
      attributes.MaxValue = mapped.MaxValue;
      attributes.Description = mapped.Description;
      attributes.CharCase = static_cast<TFieldCharCase>(mapped.CharCase);
      attributes.Compression = mapped.Compression;
      field_defs_->Add(mapped.FieldNo, mapped.Name, mapped.DataType, mapped.Size, mapped.Required, attributes);
    }
  } catch (...) {
    field_defs_->CancelUpdate();
    throw;
  }
  field_defs_->EndUpdate();
  field_defs_->SetUpdated(true);
}

// ---- Index definitions and the index choice

void TZODAVETable::UpdateIndexDefs() {
  if (index_defs_->Updated()) return;
  DatabaseUse use(*this, kDBFlagIndexDefs);
  // Comes before the index records are decoded, because those refer to fields by number and
  // name_of takes the names from these definitions.
  field_defs_->Update();
  OperationCursor cursor(*this, /*open=*/true, /*exclusive=*/false);
  const TFieldNameOf name_of = [this](uint16_t field_no) -> std::optional<std::string> {
    if (field_no == 0 || field_no > field_defs_->Count()) return std::nullopt;
    return field_defs_->Items(field_no - 1).Name();
  };
  // The loop includes last because slot 0 is read in addition to the counted ones: a count of 2
  // reads slots 0, 1 and 2.
  const int last = std::min<int>(cursor->IndexCount(), kMaxSecondaryIndexes);
  const ScopedFlag adding(adding_table_def_);
  index_defs_->BeginUpdate();
  try {
    index_defs_->Clear();
    for (int slot = 0; slot <= last; ++slot) {
      const TIndexDefValues values =
          DecodeIndexDefinition(cursor->GetIndexDefinition(static_cast<uint8_t>(slot)), slot, name_of);
      index_defs_->Add(values.Name, values.Fields, values.Options, values.DescFields,
                       static_cast<TIndexCompression>(values.Compression), values.NoKeyStatistics);
    }
  } catch (...) {
    // Updated is not set on this path, so the next call reads the table again.
    index_defs_->CancelUpdate();
    throw;
  }
  index_defs_->EndUpdate();
  index_defs_->SetUpdated(true);
}

void TZODAVETable::GetIndexNames(rtl::StringList& List) {
  // Runs before List is cleared, so a failed read leaves the caller's list as it was.
  index_defs_->Update();
  List.Clear();
  for (int i = 0; i < index_defs_->Count(); ++i) List.Add(index_defs_->Items(i).Name());
}

// Blank input means no index and returns before any read. A plain name comes back trimmed without
// a check that it exists; a field list becomes the name of the index found for it, so "Account"
// can yield the index on "Account;Id".
std::string TZODAVETable::ResolveIndexName(std::string_view value, bool fields_index) {
  const std::string_view trimmed = TrimBlanks(value);
  if (trimmed.empty()) return {};
  index_defs_->Update();
  if (!fields_index) return std::string(trimmed);
  return index_defs_->FindIndexForFields(trimmed).Name();
}

std::string TZODAVETable::IndexName() const { return fields_index_ ? std::string() : index_name_; }
std::string TZODAVETable::IndexFieldNames() const { return fields_index_ ? index_name_ : std::string(); }

void TZODAVETable::SetIndexName(std::string_view value) { SetIndexChoice(value, /*fields_index=*/false); }
// An empty list turns the field-list flag off, so clearing it gives the same state as clearing
// IndexName.
void TZODAVETable::SetIndexFieldNames(std::string_view value) { SetIndexChoice(value, !value.empty()); }

// A closed table only stores the choice, which CreateHandle resolves at the next open. An open
// table switches first and stores last, so an error in the lookup or the switch leaves the
// previous choice in place.
void TZODAVETable::SetIndexChoice(std::string_view value, bool fields_index) {
  if (Active()) CheckBrowseMode();
  if ((value != index_name_ || fields_index != fields_index_) && Active()) {
    SwitchToIndex(ResolveIndexName(value, fields_index));
    // The master range has to be applied after the switch, on the new index, and before Resync
    // brings the buffers in line with the cursor.
    ApplyMasterRange();
    Resync({});
  }
  index_name_ = std::string(value);
  fields_index_ = fields_index;
}

}  // namespace orvelle::db
