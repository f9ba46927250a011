// TZODAVEDataSet: Locate and Lookup through the cursor's Locate.
//
// Both build a search record in the framework's spare buffer: in the temporary state dsFilter the key fields are
// assigned as ordinary fields (so each value takes the field's conversion and the cursor's record layout), then the
// cursor's Locate finds the first record whose listed fields equal the search record's and copies it into the same
// buffer. Locate then refills the window around it; Lookup only reads the wanted fields of the spare buffer (the
// dataset's own record and window stay as they were; the cursor is marked as moved).
//
// Values: a variant array gives element i to field i (an array shorter than the field list raises the runtime's
// variant index error before anything is searched); any other value goes to the first field, the others are
// searched as null. With loPartialKey the cursor keeps trailing blanks of the search texts and compares the last
// field, when it is a string, over the byte length of its text.
#include <exception>
#include <string>
#include <vector>

#include "db/components/dataset/dataset.h"
#include "db/components/dataset/dataset_messages.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_messages.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/fields/numeric_fields.h"
#include "platform/data/fields/string_fields.h"
#include "platform/data/variant_access.h"

namespace orvelle::db {
namespace {

constexpr uint16_t kNoCurrentRecordCode = 8709;

// Assigns one search value to a key field in dsFilter.
void AssignSearchValue(data::TField& field, const data::Variant& value) {
  if (data::var::IsNullOrEmpty(value)) {
    field.Clear();
  } else if (dynamic_cast<data::TLargeintField*>(&field) != nullptr) {
    field.SetAsLargeInt(data::var::ToInt64(value));
  } else if (dynamic_cast<data::TStringField*>(&field) != nullptr) {
    field.SetAsString(data::var::ToString(value));
  } else {
    field.SetValue(value);
  }
}

// Fills the search record (the fields read and write `buffer` in dsFilter) and runs the cursor's Locate, which
// copies the record found into the same buffer.
bool SearchWithRecord(TZODAVECursor& cursor, data::TRecordBuffer buffer, const std::vector<data::TField*>& fields,
                      const data::Variant& key_values, data::TLocateOptions options) {
  cursor.ClearRecord(buffer);
  const bool is_array = data::var::IsArray(key_values);
  for (size_t i = 0; i < fields.size(); ++i) {
    data::TField& field = *fields[i];
    if (field.IsBlob()) data::DatabaseErrorFmt(kBlobLocateText, {field.FieldName()});
    if (is_array) {
      AssignSearchValue(field, key_values.ArrayItem(static_cast<int>(i)));
    } else if (i == 0) {
      AssignSearchValue(field, key_values);
    }
  }

  uint16_t partial_length = 0;
  const data::TField& last = *fields.back();
  if (options.Contains(data::loPartialKey) && last.DataType() == data::ftString) {
    partial_length = static_cast<uint16_t>(last.AsString().size());
  }

  TZODAVEKeyFields numbers{};
  for (size_t i = 0; i < fields.size(); ++i) {
    const TZODAVEFieldDefinition* definition = cursor.GetPhysicalFieldDefinitionForFieldName(fields[i]->FieldName());
    if (definition == nullptr) data::DatabaseErrorFmt(data::msg::kFieldNotFound, {fields[i]->FieldName()});
    numbers[i] = definition->FieldNum;
  }
  return cursor.Locate(static_cast<uint16_t>(fields.size()), numbers, buffer,
                       /*is_case_insensitive=*/options.Contains(data::loCaseInsensitive), partial_length,
                       /*new_record_buffer=*/buffer);
}

}  // namespace

bool TZODAVEDataSet::LocateRecord(std::string_view key_fields, const data::Variant& key_values,
                                  data::TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  const std::vector<data::TField*> fields = GetFieldList(key_fields);
  if (fields.empty()) data::DatabaseError(kNoFieldsForLocateText);
  if (fields.size() > static_cast<size_t>(kMaxKeyFields)) data::DatabaseError(kTooManyLocateFieldsText);

  TZODAVECursor& cursor = *Handle();
  const data::TRecordBuffer buffer = TempBuffer();
  // dsFilter on the spare buffer and the cursor's field trimming as asked, undone on every path.
  const data::TDataSetState old_state = SetTempState(data::dsFilter);
  const data::TRecordBuffer old_buffer = filter_buffer_;
  const bool old_is_cursor_record = filter_buffer_is_cursor_record_;
  SetFilterBuffer(buffer, /*is_cursor_record=*/false);
  const auto restore = [&] {
    cursor.SetSuppressFieldTrimming(false);
    SetFilterBuffer(old_buffer, old_is_cursor_record);
    RestoreState(old_state);
  };
  bool found = false;
  try {
    cursor.SetSuppressFieldTrimming(options.Contains(data::loPartialKey));
    found = SearchWithRecord(cursor, buffer, fields, key_values, options);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return found;
}

bool TZODAVEDataSet::Locate(std::string_view key_fields, const data::Variant& key_values,
                            data::TLocateOptions options) {
  DoBeforeScroll();
  bool result = LocateRecord(key_fields, key_values, options);
  if (!result) return false;
  try {
    Resync({data::rmExact, data::rmCenter});
  } catch (const std::exception& e) {
    if (ConvertExceptionToCode(e) != kNoCurrentRecordCode) throw;
    result = false;
  }
  DoAfterScroll();
  return result;
}

data::Variant TZODAVEDataSet::Lookup(std::string_view key_fields, const data::Variant& key_values,
                                     std::string_view result_fields) {
  data::Variant result = data::Variant::Null();
  if (!LocateRecord(key_fields, key_values, {})) return result;
  const data::TRecordBuffer spare = TempBuffer();
  const data::TDataSetState old_state = SetTempState(data::dsCalcFields);
  SetLookupCalcBuffer(spare);
  try {
    GetCalcFields(spare);
    result = FieldValues(result_fields);
  } catch (...) {
    SetLookupCalcBuffer(nullptr);
    RestoreState(old_state);
    throw;
  }
  SetLookupCalcBuffer(nullptr);
  RestoreState(old_state);
  return result;
}

}  // namespace orvelle::db
