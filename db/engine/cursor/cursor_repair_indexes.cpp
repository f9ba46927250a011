// Verifying and repairing indexes: the index trees checked against the live records, and every index built again
// from the live records when they are invalid (or a rebuild was asked for). A rebuild checks a record's unique keys
// before it inserts any of its keys, so a record whose key a unique index already holds is dropped whole (its BLOB
// data and slot released, no key of it left anywhere).
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/percent_progress.h"
#include "db/engine/cursor/repair_run.h"
#include "db/engine/errors/error_codes.h"

namespace orvelle::db {

void TZODAVECursor::VerifyIndexTrees(RepairRun& run) {
  const std::string step(run.Text("Verifying index data", "Repairing index data"));
  PercentProgress progress([&](uint16_t percent) { DoSteppedProgress(step, percent); }, ProgressPercent());
  const int32_t last_pos = IndexCount();
  for (int32_t pos = 0; pos <= last_pos && run.index_valid; ++pos) {
    if (run.live_count > 0) {
      try {
        InternalSetIndexPos(static_cast<uint8_t>(pos));
        if (!VerifyIndexPage(GetRootPageNumber(), /*parent_key=*/nullptr, run.live_count)) run.index_valid = false;
      } catch (const std::exception&) {
        run.index_valid = false;
      }
    }
    if (last_pos != 0) progress.Step(pos, last_pos);
  }
  InternalSetIndexPos(kPhysicalOrderPos);
  progress.Finish();
}

void TZODAVECursor::RebuildIndexes(RepairRun& run) {
  // Invalid indexes are a finding; a rebuild that was only asked for is none (and a verify, which rebuilds
  // nothing, says nothing of it).
  if (!run.index_valid) run.result = false;
  if (run.verify_only) {
    if (!run.index_valid) DoLog("Indexes do not match record data and are invalid");
    return;
  }
  if (!run.force_index_rebuild) DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
  GetTextIndexParams();
  text_params_dirty_ = true;  // The emptied index file gets them again at the close.
  table_manager_->EmptyIndex();

  const std::string step = run.force_index_rebuild ? "Rebuilding indexes" : "Repairing indexes";
  PercentProgress progress([&](uint16_t percent) { DoSteppedProgress(step, percent); }, ProgressPercent());
  std::vector<uint8_t> record(static_cast<size_t>(record_size_), 0);
  uint8_t* buffer = record.data();
  TZODAVEKeyBuffer key{};
  const auto unexpected = [&](int32_t number, const std::exception& e) {
    DoLog(std::string("Unexpected error '") + e.what() + "'" + " during rebuild of index keys for physical record # " +
          RecordIdentity(number, GetRecordID(buffer)) + ", " + "continuing with repair");
    run.result = false;
  };
  for (int32_t number = 1; number <= table_manager_->PhysicalRecordsUsed(); ++number) {
    record.assign(record.size(), 0);
    bool violation = false;
    try {
      if (ReadSlotForKeys(number, buffer)) {
        const int32_t last_pos = IndexCount();
        for (int32_t pos = 0; pos <= last_pos; ++pos) {
          if (!IndexIsUnique(static_cast<uint8_t>(pos))) continue;
          InternalSetIndexPos(static_cast<uint8_t>(pos));
          key.fill(0);
          GetKeyValues(buffer, key.data());
          if (KeyExists(key.data())) RaiseKeyViolation();
        }
        for (int32_t pos = 0; pos <= last_pos; ++pos) {
          InternalSetIndexPos(static_cast<uint8_t>(pos));
          key.fill(0);
          GetKeyValues(buffer, key.data());
          InsertKey(key.data(), number);
        }
        BuildRecordTextKeys(buffer);
      }
    } catch (const EZODAVEEngineError& e) {
      if (e.ErrorCode() == ZODAVE_KEYVIOL) {
        violation = true;
      } else {
        unexpected(number, e);
      }
    } catch (const std::exception& e) {
      unexpected(number, e);
    }
    if (violation) {
      DoLog("Error rebuilding index keys for physical record # " + RecordIdentity(number, GetRecordID(buffer)) +
            ", " + "error fixed but physical record deleted");
      run.result = false;
      try {
        InternalSetIndexPos(kPhysicalOrderPos);
        // The drop counts in the live count only: the header's count is corrected, with its line, at the end.
        const int32_t header_count = TotalRecordCount();
        RemoveViolatingRecord(buffer, kNoIndexPos);
        SetTotalRecordCount(header_count);
        --run.live_count;
      } catch (const std::exception& e) {
        unexpected(number, e);
      }
    }
    progress.Step(number, table_manager_->PhysicalRecordsUsed());
  }
  InternalSetIndexPos(kPhysicalOrderPos);
  progress.Finish();
  if (!run.force_index_rebuild) DoLog("Invalid indexes fixed");
}

}  // namespace orvelle::db
