// Create table, the checks of a table's field and index definitions, and the cursor's logical field mapping.
#include <memory>
#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/table_definition_check.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/textindex/text_index_words.h"
#include "db/lib/text/locale_strings.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

// Creates a table through a cursor and builds the cursor's logical field list. CreateTable checks
// the cursor's state and the definitions first, has the database manager make the table, then
// settles the text index parameters and either reopens the cursor or closes it. SetFieldMapping
// replaces the logical list, while SetDefaultFieldMapping completes the one already there. Both
// place computed fields behind the bytes counted in record_size_ and enlarge it, so record buffers
// must be sized after the mapping is done.
constexpr std::size_t kOriginWidth = 100;

// An empty set means "not given" to CreateTable, which then keeps the default characters.
bool IsEmptySet(const TZODAVECharSet& set) { return set == TZODAVECharSet{}; }

}  // namespace

// Both sizes are in and out: the caller gets them back rounded up to a multiple of eight, so 4097
// becomes 4104. They stay in 64 bits until checked, because rounding near the top of int32_t can
// leave its range (2,147,483,641 gives 2,147,483,648).
void TZODAVECursor::CheckNewTableDefinition(int32_t locale_id, bool encrypted, std::string_view password,
                                            int32_t& index_page_size, int32_t& blob_block_size,
                                            std::span<TZODAVEFieldDefinition> field_definitions,
                                            uint8_t number_of_indexes, TZODAVEIndexDefinitions& index_definitions) {
  const int64_t rounded_page_size = RoundUpToEight(index_page_size);
  const int64_t rounded_block_size = RoundUpToEight(blob_block_size);
  const TDefinitionCheckNames names{.database_name = ProperDatabaseName(),
                                    .table_name = ProperTableName(),
                                    .index_table_name = TableName()};
  CheckTableDefinition(database_manager_.Engine(), names, static_cast<uint32_t>(locale_id), encrypted, password,
                       rounded_page_size, rounded_block_size, field_definitions, number_of_indexes,
                       index_definitions, /*allow_expression_fields=*/false);
  // Reached only when the check did not throw, so a refused definition leaves the caller's sizes
  // as they were.
  index_page_size = static_cast<int32_t>(rounded_page_size);
  blob_block_size = static_cast<int32_t>(rounded_block_size);
}

void TZODAVECursor::CreateTable(int32_t new_locale_id, uint16_t new_user_major_version,
                                uint16_t new_user_minor_version, bool new_encrypted, std::string_view new_password,
                                std::string_view new_description, int32_t new_index_page_size,
                                int32_t new_blob_block_size, int32_t new_last_auto_inc_id,
                                const rtl::StringList* new_text_index_stop_words,
                                const TZODAVECharSet& new_text_index_space_chars,
                                const TZODAVECharSet& new_text_index_include_chars, bool overwrite_existing,
                                std::span<TZODAVEFieldDefinition> field_definitions, uint8_t number_of_indexes,
                                TZODAVEIndexDefinitions& index_definitions, bool leave_open) {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  // Copies, because the check rounds them in place; the header values below must take the rounded
  // sizes.
  int32_t index_page_size = new_index_page_size;
  int32_t blob_block_size = new_blob_block_size;
  CheckNewTableDefinition(new_locale_id, new_encrypted, new_password, index_page_size, blob_block_size,
                          field_definitions, number_of_indexes, index_definitions);
  // With overwrite_existing the look-up is skipped altogether. It follows the definition check, so
  // a bad definition is reported even when the name is taken.
  if (!overwrite_existing && database_manager_.TableExists(table_name_, /*open_only=*/false, temporary_)) {
    RaiseCursorError(ZODAVE_TABLEEXISTS);
  }
  TZODAVETableHeaderValues values;
  values.locale_id = new_locale_id;
  values.user_major_version = new_user_major_version;
  values.user_minor_version = new_user_minor_version;
  values.encrypted = new_encrypted;
  values.password = std::string(new_password);
  values.description = std::string(new_description);
  values.index_page_size = index_page_size;
  values.blob_block_size = blob_block_size;
  values.last_auto_inc_id = new_last_auto_inc_id;
  table_manager_ = &database_manager_.CreateTable(table_name_, values, field_definitions, number_of_indexes,
                                                  index_definitions, temporary_, /*use_temporary_flag=*/leave_open,
                                                  result_set_);
  is_open_ = true;
  // The remote call gets the caller's text index arguments as given; the defaults are merged only
  // on the local path below.
  if (IsRemote()) {
    return CreateTableRemote(values, new_text_index_stop_words, new_text_index_space_chars,
                             new_text_index_include_chars, overwrite_existing, field_definitions, number_of_indexes,
                             index_definitions, leave_open);
  }
  try {
    TZODAVELocaleStringList stop_words;
    stop_words.SetLocaleID(static_cast<uint32_t>(new_locale_id));
    TZODAVECharSet space_chars;
    TZODAVECharSet include_chars;
    TZODAVETextIndexWords::GetDefaultTextIndexParams(stop_words, space_chars, include_chars);
    // Null keeps the default stop words, whereas a list with no entries clears them and leaves
    // none.
    if (new_text_index_stop_words != nullptr) {
      stop_words.Clear();
      for (int i = 0; i < new_text_index_stop_words->Count(); ++i) stop_words.Add((*new_text_index_stop_words)[i]);
    }
    if (!IsEmptySet(new_text_index_space_chars)) space_chars = new_text_index_space_chars;
    if (!IsEmptySet(new_text_index_include_chars)) include_chars = new_text_index_include_chars;
    SetTextIndexParams(&stop_words, space_chars, include_chars);
    if (leave_open) {
      // The flag was set by hand after the table was made; it is cleared so that OpenCursor starts
      // from a closed cursor.
      is_open_ = false;
      OpenCursor(/*no_remote_call=*/false, /*initialize_only=*/true);
    } else {
      CloseCursor(/*free_if_temporary=*/false);
    }
  } catch (...) {
    CloseCursor(/*free_if_temporary=*/false);
    throw;
  }
}

// The db:: qualifier is needed: without it the name would find this member again, and the call
// would recurse.
int32_t TZODAVECursor::GetMaxPageSize(std::span<TZODAVEFieldDefinition> field_definitions,
                                      uint8_t number_of_indexes, TZODAVEIndexDefinitions& index_definitions) {
  return db::GetMaxPageSize(field_definitions, number_of_indexes, index_definitions);
}

void TZODAVECursor::SetFieldMapping(std::span<TZODAVEFieldDefinition> new_field_definitions) {
  const TDefinitionCheckNames names{.database_name = ProperDatabaseName(),
                                    .table_name = ProperTableName(),
                                    .index_table_name = TableName()};
  // Runs before the old list is freed, so a definition that fails the check leaves the present
  // mapping in place.
  CheckFieldDefinitions(database_manager_.Engine(), names, /*assign_offsets=*/false, new_field_definitions,
                        /*allow_expression_fields=*/true);
  FreeFieldDefinitions();
  field_count_ = static_cast<uint16_t>(new_field_definitions.size());
  has_expression_fields_ = false;
  for (const TZODAVEFieldDefinition& definition : new_field_definitions) {
    auto copy = std::make_unique<TZODAVEFieldDefinition>(definition);
    if (copy->ExpressionField) {
      has_expression_fields_ = true;
      // A computed field's slot starts at the current end of the record. With record_size_ 100 and
      // DataSize 4, Offset is 100 and the size becomes 105; the extra byte is the null indicator
      // ahead of the value. Other fields keep the Offset they came with.
      copy->Offset = static_cast<uint16_t>(record_size_);
      record_size_ += copy->DataSize + 1;
    }
    field_definitions_.push_back(std::move(copy));
  }
}

void TZODAVECursor::SetDefaultFieldMapping() {
  const bool server = database_manager_.Session().IsServer();
  const std::string database_origin = server ? database_manager_.Name() : database_manager_.Directory();
  has_expression_fields_ = false;
  for (const auto& definition : field_definitions_) {
    if (definition->ExpressionField) {
      has_expression_fields_ = true;
      definition->Offset = static_cast<uint16_t>(record_size_);
      record_size_ += definition->DataSize + 1;
    }
    definition->FieldOrigin = rtl::CutAtCharBoundary(table_name_ + "." + definition->FieldName, kOriginWidth);
    // Each field is its own origin here, so GetPhysicalFieldDefinitionForFieldName looks up the
    // same number; an origin of 0 makes it return null.
    definition->OriginFieldNum = definition->FieldNum;
    definition->FieldDatabaseOrigin = rtl::CutAtCharBoundary(database_origin, kOriginWidth);
  }
}

}  // namespace orvelle::db
