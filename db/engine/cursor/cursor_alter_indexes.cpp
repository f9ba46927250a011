// The index rebuild of AlterTable: the way taken when the fields stay as they are and only index definitions or
// the full-text parameters change. The index file is backed up (and synced) first; the indexes that changed are
// emptied and defined anew, then filled from every record in one physical walk, with the data-lost questions for
// records that break a new unique index. A stopped rebuild puts the backup back.
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include "db/engine/cursor/active_index_scope.h"
#include "db/engine/cursor/alter_values.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/data_lost_questions.h"
#include "db/engine/cursor/percent_progress.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"

namespace orvelle::db {

namespace {

// The positions a rebuild fills: 0 .. IndexCount in order, then the full-text slot.
struct ChangedIndexes {
  std::vector<uint8_t> keyed;  // Changed positions 0 .. IndexCount, ascending.
  bool text = false;           // The full-text slot changed.
  bool Any() const { return text || !keyed.empty(); }
};

}  // namespace

bool TZODAVECursor::AlterIndexRebuild(TZODAVEAlterValues& values, TZODAVEDatabaseManager& temp_database,
                                      TZODAVEDataLostQuestions& questions) {
  TZODAVEIndexDefinitions& definitions = *values.index_definitions;
  const uint8_t wanted_count = values.number_of_indexes;
  const auto number_of_fields = static_cast<uint16_t>(values.field_definitions.size());
  InternalBackupIndex(temp_database);
  ChangedIndexes changed;
  try {
    InternalSetIndexPos(kPhysicalOrderPos);
    // Surplus positions go from the highest down; new positions are defined as they are.
    for (int32_t pos = IndexCount(); pos > wanted_count; --pos) {
      DeleteIndexByPos(static_cast<uint8_t>(pos), /*add_primary_if_needed=*/false, /*adjust_index_definitions=*/true);
    }
    const uint8_t kept_count = IndexCount();
    for (int32_t pos = wanted_count; pos > kept_count; --pos) {
      TZODAVEIndexDefinition& definition = definitions[static_cast<size_t>(pos)];
      SetIndexDefinition(static_cast<uint8_t>(pos), definition);
      definition.IndexChanged = true;
    }
    for (int32_t pos = 0; pos <= kept_count; ++pos) {
      const auto at = static_cast<uint8_t>(pos);
      TZODAVEIndexDefinition& definition = definitions[at];
      definition.IndexChanged =
          IndexDefinitionChanged(GetIndexDefinition(at), definition, number_of_fields, values.field_definitions);
      if (!definition.IndexChanged) continue;
      EmptyIndexForRebuild(at);
      SetIndexDefinition(at, definition);
    }
    TZODAVEIndexDefinition& text_definition = definitions[kTextIndexPos];
    text_definition.IndexChanged =
        values.text_params_changed || IndexDefinitionChanged(GetIndexDefinition(kTextIndexPos), text_definition,
                                                              number_of_fields, values.field_definitions);
    if (text_definition.IndexChanged) {
      EmptyIndexForRebuild(kTextIndexPos);
      SetIndexDefinition(kTextIndexPos, text_definition);
    }
    table_manager_->SetIndexCount(wanted_count);
    for (int32_t pos = 0; pos <= wanted_count; ++pos) {
      if (definitions[static_cast<size_t>(pos)].IndexChanged) changed.keyed.push_back(static_cast<uint8_t>(pos));
    }
    changed.text = text_definition.IndexChanged;
    if (changed.Any()) {
      if (changed.text) {
        SetTextIndexParams(&values.stop_words, values.space_chars, values.include_chars);
        // The record writes follow the new list of text-indexed fields.
        RemoveTextSteps();
        InstallTextSteps();
      }
      FillRebuiltIndexes(changed.keyed, changed.text, questions);
    }
    if (questions.continue_operation) {
      // The rebuilt indexes are on disk before the backup can go.
      if (changed.text) WriteTextIndexParams();
      FlushBuffers(/*force_flush=*/true, /*adjust_buffers=*/false, /*force_data_header=*/true,
                   /*force_index_header=*/true, /*force_blob_header=*/false);
      FlushOSBuffers();
      InternalSetIndexPos(kPhysicalOrderPos);
      // A table in memory keeps no backups, as after a full restructure.
      InternalRestoreIndex(temp_database, /*remove_only=*/true,
                           /*remove_backup=*/values.suppress_backups || database_manager_.InMemory());
      return true;
    }
  } catch (...) {
    // An error outside the per-record questions leaves no half-rebuilt index file: it returns to its backup (which
    // stays where it is when even that fails) and the cached changes are dropped before the error passes on.
    try {
      AbandonIndexRebuild(temp_database);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the first error is the one to report.
    }
    throw;
  }
  AbandonIndexRebuild(temp_database);
  return false;
}

void TZODAVECursor::EmptyIndexForRebuild(uint8_t pos) {
  // An automatic primary index keeps its pages through DeleteIndexByPos (it is rebuilt at once there); here it
  // gives way to a defined one, so its pages are freed first.
  if (pos == kPrimaryIndexPos && AutoPrimaryIndex()) {
    const ActiveIndexScope primary(*this, kPrimaryIndexPos);
    const int32_t root = GetRootPageNumber();
    if (root != 0) FreeIndexPages(root);
  }
  DeleteIndexByPos(pos, /*add_primary_if_needed=*/false, /*adjust_index_definitions=*/false);
}

void TZODAVECursor::FillRebuiltIndexes(const std::vector<uint8_t>& keyed, bool text,
                                       TZODAVEDataLostQuestions& questions) {
  std::vector<uint8_t> record(static_cast<size_t>(record_size_), 0);
  TZODAVEKeyBuffer key{};
  PercentProgress progress([&](uint16_t percent) { DoProgress(percent); }, ProgressPercent());
  // Records that break a new unique index, with that index: dropped once the walk ends without a stop. Until then
  // the walk writes only the index file, which a stop puts back from its backup; a record dropped during the walk
  // could already have reached the data file, and the restored index would list it again.
  std::vector<std::pair<int32_t, uint8_t>> violating;
  for (int32_t number = 1; number <= table_manager_->PhysicalRecordsUsed(); ++number) {
    if (ReadSlotForKeys(number, record.data())) {
      uint8_t failing = kNoIndexPos;
      try {
        // Every unique check comes before the first insertion: a record that breaks one enters no index.
        for (const uint8_t pos : keyed) {
          if (!IndexIsUnique(pos)) continue;
          InternalSetIndexPos(pos);
          key.fill(0);
          GetKeyValues(record.data(), key.data());
          if (KeyExists(key.data())) {
            failing = pos;
            RaiseKeyViolation();
          }
        }
        for (const uint8_t pos : keyed) {
          InternalSetIndexPos(pos);
          key.fill(0);
          GetKeyValues(record.data(), key.data());
          InsertKey(key.data(), number);
        }
        if (text) BuildRecordTextKeys(record.data());
      } catch (const EZODAVEEngineError& e) {
        if (e.ErrorCode() == ZODAVE_KEYVIOL) {
          AskDataLost(questions, TDataLossCause::dlKeyViolation, e.ErrorIndexName());
          // The record's keys go from exactly the indexes that hold them: the unchanged ones, whichever position.
          if (questions.continue_operation) violating.emplace_back(number, failing);
        } else {
          AskDataLost(questions, TDataLossCause::dlUnknown, {});
        }
      } catch (...) {
        AskDataLost(questions, TDataLossCause::dlUnknown, {});
      }
    }
    InternalSetIndexPos(kPhysicalOrderPos);
    progress.Step(number, table_manager_->PhysicalRecordsUsed());
    if (!questions.continue_operation) break;
  }
  progress.Finish();
  if (!questions.continue_operation) return;
  for (const auto& [number, failing] : violating) {
    if (ReadSlotForKeys(number, record.data())) RemoveViolatingRecord(record.data(), failing);
  }
  InternalSetIndexPos(kPhysicalOrderPos);
}

void TZODAVECursor::AbandonIndexRebuild(TZODAVEDatabaseManager& temp_database) {
  InternalSetIndexPos(kPhysicalOrderPos);
  // Parameters set for the rebuild must not reach the restored file at the close.
  text_params_dirty_ = false;
  text_params_read_ = false;
  // The cached changes go also when the backup cannot be copied back: nothing of the rebuild is written after this
  // (the backup then stays, for a repair to take).
  std::exception_ptr failure;
  try {
    InternalRestoreIndex(temp_database, /*remove_only=*/false, /*remove_backup=*/true);
  } catch (...) {
    failure = std::current_exception();
  }
  FreeBuffers(/*adjust_buffers=*/false, /*read_headers=*/true, /*read_indexes=*/true);
  if (failure) std::rethrow_exception(failure);
  RemoveTextSteps();
  InstallTextSteps();
  InternalSetIndexPos(kPhysicalOrderPos);
}

}  // namespace orvelle::db
