// Alter table: the checks, the effective values, the choice of the way and the definition update.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

void TZODAVECursor::AlterTable(int32_t /*new_locale_id*/, uint16_t /*new_user_major_version*/,
                               uint16_t /*new_user_minor_version*/, bool /*new_encrypted*/,
                               std::string_view /*new_password*/, std::string_view /*new_description*/,
                               int32_t /*new_index_page_size*/, int32_t /*new_blob_block_size*/,
                               int32_t /*new_last_auto_inc_id*/, const rtl::StringList* /*new_text_index_stop_words*/,
                               const TZODAVECharSet& /*new_text_index_space_chars*/,
                               const TZODAVECharSet& /*new_text_index_include_chars*/,
                               std::span<TZODAVEFieldDefinition> /*field_definitions*/, uint8_t /*number_of_indexes*/,
                               TZODAVEIndexDefinitions& /*index_definitions*/, bool /*suppress_backups*/,
                               bool /*send_progress*/, bool /*send_data_lost*/) {
  RaiseNotBuilt("AlterTable");
}

void TZODAVECursor::AlterDefinitionUpdate(const TZODAVEAlterValues& /*values*/) {
  RaiseNotBuilt("AlterTable's definition update");
}

void TZODAVECursor::AskDataLost(TZODAVEDataLostQuestions& questions, TDataLossCause cause,
                                std::string_view context_info) {
  if (questions.stop_asking) return;
  DoDataLost(static_cast<uint8_t>(cause), context_info, questions.continue_operation, questions.stop_asking);
}

}  // namespace orvelle::db
