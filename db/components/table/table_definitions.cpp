// The table's structure: CreateTable and AlterTable from FieldDefs and IndexDefs, and adding and dropping indexes.
// The record rules, the primary slot and the limits are table_definition_records.h's; this file picks the cursor,
// holds the database for the call and frees every temporary cursor on every path.
#include <algorithm>
#include <string>
#include <vector>

#include "db/components/table/table.h"
#include "db/components/table/table_cursor_events.h"
#include "db/components/table/table_operation_cursor.h"
#include "db/engine/cursor/cursor.h"
#include "db/lib/text/string_routines.h"
#include "platform/data/field.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

// Frees a structure cursor on every path out.
class StructureCursorScope {
 public:
  // Takes over a cursor that is already created and destroys it at the end of the block, so the
  // reference must not be used after that. Objects that touch the cursor in their own destructors
  // have to be declared after this one.
  explicit StructureCursorScope(TZODAVECursor& cursor) : cursor_(cursor) {}
  // The close is guarded because an exception leaving a destructor, above all while another one is
  // unwinding, would end the program.
  ~StructureCursorScope() {
    try {
      cursor_.CloseCursor();
    } catch (...) {
      // Closing only gives the table back; nothing of the operation depends on it.
    }
    // Outside the try block, so the cursor is freed even when closing it failed.
    cursor_.Destroy();
  }
  // A copy would close and destroy the same cursor twice.
  StructureCursorScope(const StructureCursorScope&) = delete;
  StructureCursorScope& operator=(const StructureCursorScope&) = delete;

 private:
  TZODAVECursor& cursor_;
};

}  // namespace

// Creates a separate cursor, named after this table and set to exclusive, without opening it. The
// caller owns the result and should put it in a StructureCursorScope at once. The database handle
// must exist by now, which is why callers take their DatabaseUse first.
TZODAVECursor& TZODAVETable::CreateStructureCursor(bool read_only_off) {
  TZODAVEDatabaseManager* database = DBHandle();
  if (database == nullptr) data::DatabaseError("Cannot perform this operation on a closed database");
  TZODAVECursor& cursor = TZODAVECursor::Create(*database);
  // Until the function returns no scope object owns the cursor, so a setter that throws has to
  // free it here.
  try {
    cursor.SetTableName(table_name_);
    // CreateTable asks for this; AlterTable leaves the cursor's read-only setting as it was
    // created.
    if (read_only_off) cursor.SetReadOnly(false);
    cursor.SetExclusive(true);
  } catch (...) {
    cursor.Destroy();
    throw;
  }
  return cursor;
}

// Copies the definitions in list order. BuildStructure depends on that order when it writes number
// i back to item i.
std::vector<TFieldDefValues> TZODAVETable::FieldDefValues() const {
  std::vector<TFieldDefValues> values;
  values.reserve(static_cast<std::size_t>(field_defs_->Count()));
  for (int i = 0; i < field_defs_->Count(); ++i) {
    const TZODAVEFieldDef& def = field_defs_->Items(i);
    values.push_back({.FieldNo = def.FieldNo(),
                      .Name = def.Name(),
                      .DataType = def.DataType(),
                      .Size = def.Size(),
                      .Required = def.Required(),
                      .DefaultValue = def.DefaultValue(),
                      .MinValue = def.MinValue(),
                      .MaxValue = def.MaxValue(),
                      .Description = def.Description(),
                      .CharCase = static_cast<uint8_t>(def.CharCase()),
                      .Compression = def.Compression()});
  }
  return values;
}

// The values own their strings, so they stay valid when BuildStructure clears index_defs_ and
// fills it again from them.
std::vector<TIndexDefValues> TZODAVETable::IndexDefValues() const {
  std::vector<TIndexDefValues> values;
  values.reserve(static_cast<std::size_t>(index_defs_->Count()));
  for (int i = 0; i < index_defs_->Count(); ++i) {
    const TZODAVEIndexDef& def = index_defs_->Items(i);
    values.push_back({.Name = def.Name(),
                      .Fields = def.Fields(),
                      .DescFields = def.DescFields(),
                      .Options = def.Options(),
                      .Compression = static_cast<uint8_t>(def.Compression()),
                      .NoKeyStatistics = def.NoKeyStatistics()});
  }
  return values;
}

// Finds field definitions for a table that declares none: first from the explicitly created field
// objects, then from the framework's definition list. It appends and does not clear, so
// CreateTable calls it only when the list is empty.
void TZODAVETable::FillFieldDefsFromFields() {
  if (!DefaultFields()) {
    for (int i = 0; i < Fields().Count(); ++i) {
      const data::TField& field = Fields()[i];
      // Other kinds, such as calculated or lookup fields, have no column in the table.
      if (field.FieldKind() != data::fkData) continue;
      field_defs_->Add(field.FieldNo(), field.FieldName(), field.DataType(), field.Size(), field.Required());
    }
  }
  // Reached with an empty list when the fields are default ones or none of them is a data field;
  // then the framework's definitions are copied.
  if (field_defs_->Count() > 0) return;
  const data::TFieldDefs& framework = data::TDataSet::FieldDefs();
  for (int i = 0; i < framework.Count(); ++i) field_defs_->AddFieldDef().Assign(framework.Items(i));
}

// Works on copies of both lists: checks the limits, numbers the fields, writes numbers and index
// order back to the components, then builds the records. The field numbers must be in field_defs_
// before any index record is built, because key names are resolved through that list.
void TZODAVETable::BuildStructure(bool altering, std::string_view text_index_fields,
                                  std::vector<TZODAVEFieldDefinition>& field_records, TZODAVEIndexDefinitions& slots,
                                  uint8_t& number_of_indexes) {
  // The limits first: nothing is built for lists the engine's arrays cannot take.
  CheckFieldDefCount(field_defs_->Count(), table_name_);
  std::vector<TIndexDefValues> index_values = IndexDefValues();
  ArrangePrimaryIndexFirst(index_values, table_name_);

  std::vector<TFieldDefValues> field_values = FieldDefValues();
  // An alteration keeps the numbers already given, so existing fields keep their identity; a new
  // table is numbered from 1 in list order, whatever the definitions held.
  if (altering) {
    NumberFieldsForAlter(field_values);
  } else {
    NumberFieldsForCreate(field_values);
  }
  // number_of below reads FieldNo from field_defs_, not from the copies, so without this step keys
  // on newly added fields would resolve to their old numbers.
  for (int i = 0; i < field_defs_->Count(); ++i) field_defs_->Items(i).SetFieldNo(field_values[i].FieldNo);

  // The definitions in slot order, the primary one first.
  if (index_values != IndexDefValues()) {
    index_defs_->BeginUpdate();
    try {
      index_defs_->Clear();
      for (const TIndexDefValues& v : index_values) {
        index_defs_->Add(v.Name, v.Fields, v.Options, v.DescFields, static_cast<TIndexCompression>(v.Compression),
                         v.NoKeyStatistics);
      }
    } catch (...) {
      // Ends the update begun above on the failing path, so the list is not left in its updating
      // state.
      index_defs_->CancelUpdate();
      throw;
    }
    index_defs_->EndUpdate();
  }

  field_records.clear();
  field_records.reserve(field_values.size());
  for (const TFieldDefValues& v : field_values) field_records.push_back(BuildFieldDefinition(v));

  // An unknown key name raises from Find, which abandons the build before any structure cursor
  // exists.
  const TFieldNumberOf number_of = [this](std::string_view name) {
    return static_cast<uint16_t>(field_defs_->Find(name).FieldNo());
  };
  std::vector<TZODAVEIndexDefinition> index_records;
  index_records.reserve(index_values.size());
  for (const TIndexDefValues& v : index_values) {
    index_records.push_back(
        BuildIndexDefinition(v.Name, v.Fields, v.Options, v.DescFields, v.Compression, v.NoKeyStatistics, number_of));
  }
  // Built on each call, even with no text fields given; the record then has no key fields. Its key
  // names follow the same lookup as those of ordinary indexes.
  const TZODAVEIndexDefinition text_index =
      BuildIndexDefinition(kTextIndexName, text_index_fields, {}, "", icFull, /*no_key_statistics=*/true, number_of);
  // Looking at the front is enough because ArrangePrimaryIndexFirst has put a primary definition
  // there; the empty test comes first since front() needs an element.
  const bool has_primary = !index_values.empty() && index_values.front().Options.Contains(data::ixPrimary);
  number_of_indexes = FillIndexSlots(index_records, has_primary, text_index, slots);
}

// Builds the structure from the definitions and hands it to a temporary cursor; the table
// component itself stays inactive.
void TZODAVETable::CreateTable(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                               bool NewEncrypted, std::string_view NewPassword, std::string_view NewDescription,
                               int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncValue,
                               std::string_view NewTextIndexFields, const rtl::StringList* NewTextIndexStopWords,
                               std::string_view NewTextIndexSpaceChars, std::string_view NewTextIndexIncludeChars) {
  CheckTableInactive();
  if (field_defs_->Count() == 0) FillFieldDefsFromFields();
  // Declared before the cursor's scope and so released after it: the database stays in use until
  // the cursor is closed and destroyed.
  DatabaseUse use(*this, kDBFlagTableInfo);
  std::vector<TZODAVEFieldDefinition> field_records;
  TZODAVEIndexDefinitions slots{};
  uint8_t number_of_indexes = 0;
  {
    // The flag covers the build only; the inner block resets it before the engine is called, and
    // also when the build throws.
    const ScopedFlag adding(adding_table_def_);
    BuildStructure(/*altering=*/false, NewTextIndexFields, field_records, slots, number_of_indexes);
  }
  TZODAVECursor& cursor = CreateStructureCursor(/*read_only_off=*/true);
  const StructureCursorScope scope(cursor);
  // Nothing existing is to be overwritten and the cursor is not to stay open, so the caller opens
  // the table as a separate step.
  cursor.CreateTable(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, NewPassword,
                     NewDescription, NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncValue, NewTextIndexStopWords,
                     StringToCharSet(NewTextIndexSpaceChars), StringToCharSet(NewTextIndexIncludeChars),
                     /*overwrite_existing=*/false, field_records, number_of_indexes, slots, /*leave_open=*/false);
}

// Follows the same path as CreateTable, with three differences: missing field definitions are not
// filled in from the fields, given field numbers are kept, and progress and data loss are
// forwarded to the table's events.
void TZODAVETable::AlterTable(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                              bool NewEncrypted, std::string_view NewPassword, std::string_view NewDescription,
                              int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncValue,
                              std::string_view NewTextIndexFields, const rtl::StringList* NewTextIndexStopWords,
                              std::string_view NewTextIndexSpaceChars, std::string_view NewTextIndexIncludeChars,
                              bool SuppressBackups) {
  CheckTableInactive();
  DatabaseUse use(*this, kDBFlagTableInfo);
  std::vector<TZODAVEFieldDefinition> field_records;
  TZODAVEIndexDefinitions slots{};
  uint8_t number_of_indexes = 0;
  {
    const ScopedFlag adding(adding_table_def_);
    BuildStructure(/*altering=*/true, NewTextIndexFields, field_records, slots, number_of_indexes);
  }
  TZODAVECursor& cursor = CreateStructureCursor(/*read_only_off=*/false);
  const StructureCursorScope scope(cursor);
  // Declared after the scope so that it is destroyed first: the handlers are cleared while the
  // cursor still exists. In the other order its destructor would write to a destroyed cursor.
  CursorEvents events(cursor);
  const bool send_progress = events.Progress(OnAlterProgress, [this](uint16_t percent) { DoAlterProgress(percent); });
  const bool send_data_lost = events.DataLost(
      OnDataLost, [this](uint8_t cause, std::string_view context, bool& continue_operation, bool& stop_asking) {
        DoDataLost(cause, context, continue_operation, stop_asking);
      });
  cursor.AlterTable(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, NewPassword, NewDescription,
                    NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncValue, NewTextIndexStopWords,
                    StringToCharSet(NewTextIndexSpaceChars), StringToCharSet(NewTextIndexIncludeChars), field_records,
                    number_of_indexes, slots, SuppressBackups, send_progress, send_data_lost);
  // Reached only when the engine call returned; after an exception both lists keep their marks.
  field_defs_->SetUpdated(false);
  index_defs_->SetUpdated(false);
}

// Adds one index through either the table's own cursor or a temporary one. The field names are
// resolved before the open table is touched, so an unknown name fails with its position and index
// unchanged.
void TZODAVETable::AddIndex(std::string_view Name, std::string_view Fields, data::TIndexOptions Options,
                            std::string_view DescFields, TIndexCompression Compression, bool NoKeyStatistics) {
  DatabaseUse use(*this, kDBFlagIndexDefs);
  // The key names are looked up in this list next, so it has to be brought up to date first.
  field_defs_->Update();
  // A descending index that names no descending fields means all of them: Fields "A;B" is passed
  // on as the descending list too, and both key positions are marked.
  const std::string_view desc_fields = (Options.Contains(data::ixDescending) && DescFields.empty()) ? Fields : DescFields;
  const TFieldNumberOf number_of = [this](std::string_view name) {
    return static_cast<uint16_t>(field_defs_->Find(name).FieldNo());
  };
  TZODAVEIndexDefinition record = BuildIndexDefinition(Name, Fields, Options, desc_fields,
                                                       static_cast<uint8_t>(Compression), NoKeyStatistics, number_of);
  // An open table has to be in browse mode, with its cursor position marked as changed, before its
  // structure is worked on.
  if (Handle() != nullptr) {
    CheckBrowseMode();
    CursorPosChanged();
  }
  OperationCursor cursor(*this, /*open=*/true, /*exclusive=*/true);
  // Copied before the change, because the active index of this same cursor may be different
  // afterwards.
  const std::string previous_index = cursor->IndexName();
  {
    // The block ends before the index is restored, so the handlers, which capture this table, are
    // gone by then and before the operation cursor is released.
    CursorEvents events(*cursor);
    const bool send_progress =
        events.Progress(OnIndexProgress, [this](uint16_t percent) { DoIndexProgress(percent); });
    const bool send_data_lost = events.DataLost(
        OnDataLost, [this](uint8_t cause, std::string_view context, bool& continue_operation, bool& stop_asking) {
          DoDataLost(cause, context, continue_operation, stop_asking);
        });
    // The record carries no primary mark, so the choice of call is what tells the engine which
    // kind of index it gets.
    if (Options.Contains(data::ixPrimary)) {
      cursor->AddPrimaryIndex(record, /*suppress_key_violation=*/false, send_progress, send_data_lost);
    } else {
      cursor->AddSecondaryIndex(record, /*suppress_key_violation=*/false, send_progress, send_data_lost);
    }
  }
  index_defs_->SetUpdated(false);
  // A temporary cursor leaves the table's own cursor alone, so there is no index, range or record
  // buffer to restore.
  if (!cursor.Temporary()) RestoreIndexAfterChange(previous_index, /*dropped_current=*/false);
}

// Drops an index by name and then puts the open table back on its former index, unless that was
// the one dropped.
void TZODAVETable::DeleteIndex(std::string_view Name) {
  DatabaseUse use(*this, kDBFlagIndexDefs);
  if (Handle() != nullptr) {
    CheckBrowseMode();
    CursorPosChanged();
  }
  OperationCursor cursor(*this, /*open=*/true, /*exclusive=*/true);
  const std::string previous_index = cursor->IndexName();
  cursor->DeleteIndex(Name);
  // Set before the early return, because the definitions are out of date whichever cursor did the
  // work.
  index_defs_->SetUpdated(false);
  if (cursor.Temporary()) return;
  // Compared without case or outer blanks, so " byname " counts as the active "ByName". The name
  // was read before the deletion; afterwards the cursor could report another index.
  RestoreIndexAfterChange(previous_index, rtl::SameText(rtl::Trim(Name), rtl::Trim(previous_index)));
}

// Differs from DeleteIndex in keeping no previous name: whatever index was active is treated as
// dropped, and the table starts over with an empty index name.
void TZODAVETable::DeleteAllIndexes() {
  DatabaseUse use(*this, kDBFlagIndexDefs);
  if (Handle() != nullptr) {
    CheckBrowseMode();
    CursorPosChanged();
  }
  OperationCursor cursor(*this, /*open=*/true, /*exclusive=*/true);
  cursor->DeleteAllIndexes();
  index_defs_->SetUpdated(false);
  if (!cursor.Temporary()) RestoreIndexAfterChange({}, /*dropped_current=*/true);
}

// Brings the open table back in step after an index change on its own cursor. Callers skip it for
// a temporary cursor.
void TZODAVETable::RestoreIndexAfterChange(std::string_view previous_index, bool dropped_current) {
  if (dropped_current) {
    // Cleared before the switch, so the table no longer refers to an index that is gone, whether
    // it was chosen by name or by fields.
    index_name_.clear();
    fields_index_ = false;
  }
  SwitchToIndex(dropped_current ? std::string_view() : previous_index);
  // A range applies to the active index, so it follows the switch; Resync comes last so that the
  // records are fetched again in the final order and range.
  ApplyMasterRange();
  Resync({});
}

}  // namespace orvelle::db
