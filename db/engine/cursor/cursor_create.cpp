// Create table, the checks of a table's field and index definitions, and the cursor's logical field mapping.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

void TZODAVECursor::CreateTable(int32_t /*new_locale_id*/, uint16_t /*new_user_major_version*/,
                                uint16_t /*new_user_minor_version*/, bool /*new_encrypted*/,
                                std::string_view /*new_password*/, std::string_view /*new_description*/,
                                int32_t /*new_index_page_size*/, int32_t /*new_blob_block_size*/,
                                int32_t /*new_last_auto_inc_id*/, const rtl::StringList* /*new_text_index_stop_words*/,
                                const TZODAVECharSet& /*new_text_index_space_chars*/,
                                const TZODAVECharSet& /*new_text_index_include_chars*/, bool /*overwrite_existing*/,
                                std::span<TZODAVEFieldDefinition> /*field_definitions*/, uint8_t /*number_of_indexes*/,
                                TZODAVEIndexDefinitions& /*index_definitions*/, bool /*leave_open*/) {
  RaiseNotBuilt("CreateTable");
}

int32_t TZODAVECursor::GetMaxPageSize(std::span<TZODAVEFieldDefinition> /*field_definitions*/,
                                      uint8_t /*number_of_indexes*/, TZODAVEIndexDefinitions& /*index_definitions*/) {
  RaiseNotBuilt("GetMaxPageSize");
}

void TZODAVECursor::SetFieldMapping(std::span<TZODAVEFieldDefinition> /*new_field_definitions*/) {
  RaiseNotBuilt("SetFieldMapping");
}

void TZODAVECursor::SetDefaultFieldMapping() { RaiseNotBuilt("SetDefaultFieldMapping"); }

}  // namespace orvelle::db
