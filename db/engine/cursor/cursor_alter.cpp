// Alter table: the checks, the effective values, the choice of the way and the definition update.
//
// The table is opened exclusively in physical order for the whole operation and closed again whatever happens; the
// temporary database of maintenance work is held as long. The way is chosen in this order: a full restructure when
// a table-wide value (encryption, password, page or block size, locale, field count) or the stored form of any
// field changes; else an index rebuild when the index count, an index's definition or the full-text parameters
// change; else a definition update, which only stores the new definitions and header values.
#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/temp_database_scope.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tablemanager/table_manager.h"

namespace orvelle::db {
namespace {

bool IsEmptySet(const TZODAVECharSet& set) { return set == TZODAVECharSet{}; }

// Two stop-word lists are the same when they hold as many words and, in the list's own comparison (its locale,
// case ignored), equal words in order.
bool SameStopWords(const TZODAVELocaleStringList& a, const TZODAVELocaleStringList& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i) {
    if (a.CompareStrings(a[i], b[i]) != 0) return false;
  }
  return true;
}

// Closes the altered table when the operation ends, whatever happens.
class CloseOnExit {
 public:
  explicit CloseOnExit(TZODAVECursor& cursor) : cursor_(cursor) {}
  ~CloseOnExit() {
    try {
      cursor_.CloseCursor(/*free_if_temporary=*/true);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the operation's own outcome is the one to report.
    }
  }
  CloseOnExit(const CloseOnExit&) = delete;
  CloseOnExit& operator=(const CloseOnExit&) = delete;

 private:
  TZODAVECursor& cursor_;  // The altered table's cursor (borrowed).
};

}  // namespace

void TZODAVECursor::AlterTable(int32_t new_locale_id, uint16_t new_user_major_version,
                               uint16_t new_user_minor_version, bool new_encrypted, std::string_view new_password,
                               std::string_view new_description, int32_t new_index_page_size,
                               int32_t new_blob_block_size, int32_t new_last_auto_inc_id,
                               const rtl::StringList* new_text_index_stop_words,
                               const TZODAVECharSet& new_text_index_space_chars,
                               const TZODAVECharSet& new_text_index_include_chars,
                               std::span<TZODAVEFieldDefinition> field_definitions, uint8_t number_of_indexes,
                               TZODAVEIndexDefinitions& index_definitions, bool suppress_backups, bool send_progress,
                               bool send_data_lost) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  int32_t index_page_size = new_index_page_size;
  int32_t blob_block_size = new_blob_block_size;
  CheckNewTableDefinition(new_locale_id, new_encrypted, new_password, index_page_size, blob_block_size,
                          field_definitions, number_of_indexes, index_definitions);
  if (IsRemote()) {
    return AlterTableRemote({new_locale_id, new_user_major_version, new_user_minor_version, new_encrypted,
                             std::string(new_password), std::string(new_description), index_page_size,
                             blob_block_size, new_last_auto_inc_id},
                            new_text_index_stop_words, new_text_index_space_chars, new_text_index_include_chars,
                            field_definitions, number_of_indexes, index_definitions, suppress_backups, send_progress,
                            send_data_lost);
  }

  const CloseOnExit close_on_exit(*this);
  OpenCursor(/*no_remote_call=*/false, /*initialize_only=*/false);
  SetIndexPos(kPhysicalOrderPos);
  const TempDatabaseScope temp(*this);
  TZODAVEDatabaseManager& temp_database = temp.Database();

  TZODAVEAlterValues values;
  values.header.locale_id = new_locale_id;
  values.header.user_major_version = new_user_major_version;
  values.header.user_minor_version = new_user_minor_version;
  values.header.encrypted = new_encrypted;
  values.header.password = std::string(new_password);
  values.header.description = std::string(new_description);
  values.header.index_page_size = index_page_size;
  values.header.blob_block_size = blob_block_size;
  values.header.last_auto_inc_id = new_last_auto_inc_id == -1 ? LastAutoIncID() : new_last_auto_inc_id;
  values.suppress_backups = suppress_backups;
  values.send_progress = send_progress;
  values.send_data_lost = send_data_lost;
  values.field_definitions = field_definitions;
  values.number_of_indexes = number_of_indexes;
  values.index_definitions = &index_definitions;
  GetTextIndexParams();
  values.stop_words.SetLocaleID(static_cast<uint32_t>(new_locale_id));
  values.stop_words.AddStrings(new_text_index_stop_words != nullptr ? *new_text_index_stop_words : TextStopWords());
  values.space_chars = IsEmptySet(new_text_index_space_chars) ? TextSpaceChars() : new_text_index_space_chars;
  values.include_chars = IsEmptySet(new_text_index_include_chars) ? TextIncludeChars() : new_text_index_include_chars;
  values.text_params_changed = !SameStopWords(values.stop_words, TextStopWords()) ||
                               values.space_chars != TextSpaceChars() || values.include_chars != TextIncludeChars();

  TZODAVEDataLostQuestions questions;
  bool update_definitions = true;
  if (AlterNeedsFullRestructure(values)) {
    AlterFullRestructure(values, temp_database, questions);
    update_definitions = false;
  } else if (AlterNeedsIndexRebuild(values)) {
    update_definitions = AlterIndexRebuild(values, temp_database, questions);
  }
  if (update_definitions) AlterDefinitionUpdate(values);
  // The normal end: the close's own errors (its flush) pass on.
  CloseCursor(/*free_if_temporary=*/true);
}

bool TZODAVECursor::AlterNeedsFullRestructure(const TZODAVEAlterValues& values) {
  if (Encrypted() != values.header.encrypted || Password() != values.header.password ||
      IndexPageSize() != values.header.index_page_size || BlobBlockSize() != values.header.blob_block_size ||
      LocaleID() != static_cast<uint32_t>(values.header.locale_id) ||
      PhysicalFieldCount() != values.field_definitions.size()) {
    return true;
  }
  for (uint16_t pos = 1; pos <= PhysicalFieldCount(); ++pos) {
    if (FieldDefinitionChanged(GetPhysicalFieldDefinitionByPos(pos), values.field_definitions[pos - 1u])) return true;
  }
  return false;
}

bool TZODAVECursor::AlterNeedsIndexRebuild(const TZODAVEAlterValues& values) {
  if (IndexCount() != values.number_of_indexes || values.text_params_changed) return true;
  const auto number_of_fields = static_cast<uint16_t>(values.field_definitions.size());
  const TZODAVEIndexDefinitions& indexes = *values.index_definitions;
  for (int32_t pos = 0; pos <= IndexCount(); ++pos) {
    const auto at = static_cast<uint8_t>(pos);
    if (IndexDefinitionChanged(GetIndexDefinition(at), indexes[at], number_of_fields, values.field_definitions)) {
      return true;
    }
  }
  const auto text = static_cast<uint8_t>(kTextIndexPos);
  return IndexDefinitionChanged(GetIndexDefinition(text), indexes[text], number_of_fields, values.field_definitions);
}

void TZODAVECursor::AlterDefinitionUpdate(const TZODAVEAlterValues& values) {
  for (std::size_t i = 0; i < values.field_definitions.size(); ++i) {
    UpdatePhysicalFieldDefinitionByPos(static_cast<uint16_t>(i + 1), values.field_definitions[i]);
  }
  for (int32_t pos = 0; pos <= values.number_of_indexes; ++pos) {
    UpdateIndexDefinition(static_cast<uint8_t>(pos), (*values.index_definitions)[pos]);
  }
  table_manager_->UpdateDataHeader(values.header);
}

void TZODAVECursor::AskDataLost(TZODAVEDataLostQuestions& questions, TDataLossCause cause,
                                std::string_view context_info) {
  if (questions.stop_asking) return;
  DoDataLost(static_cast<uint8_t>(cause), context_info, questions.continue_operation, questions.stop_asking);
}

}  // namespace orvelle::db
