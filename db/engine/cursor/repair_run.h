// TZODAVECursor::RepairRun: the mode and working state of one RepairTable run, shared by its steps
// (cursor_repair.cpp, cursor_repair_blobs.cpp, cursor_repair_indexes.cpp).
//
// The texts of a run come in pairs: the verifying one and the repairing one (Text picks by the mode). Findings are
// logged through the cursor's DoLog; any finding clears `result`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

struct TZODAVECursor::RepairRun {
  // The run's parameters. recover_deleted_records is false while verifying (verifying never writes).
  bool verify_only = true;
  bool fix_blob_signatures = false;
  bool force_index_rebuild = false;      // As given, or forced by recovering deleted records.
  bool recover_deleted_records = false;
  // The outcome so far and the validity flags of the headers (then of the checks).
  bool result = true;
  bool data_valid = true;
  bool index_valid = true;
  bool blob_valid = true;
  // Whether records may be read through the field definitions (after the header repair when repairing): without,
  // nothing reads a record, an index key or a BLOB reference, and the run ends after the header findings.
  bool records_readable = true;
  // The record slots the walk visits: those the header counts, never more than the data file's length holds.
  int32_t slots = 0;
  // Counters of the slot walk.
  int32_t starting_last_record_id = 0;   // LastRecordID when the walk began.
  int32_t running_record_id = 0;         // Verifying: the IDs a repair would hand out, from LastRecordID on.
  int32_t largest_record_id = 0;
  int32_t largest_auto_inc = 0;
  int32_t live_count = 0;                // Live records seen (less the records a rebuild dropped).

  // The verifying or the repairing form of a text.
  std::string_view Text(std::string_view verifying, std::string_view repairing) const {
    return verify_only ? verifying : repairing;
  }
  bool Repair() const { return !verify_only; }
};

// " (logical record ID of I)" and the record texts' common tail "physical record # N (logical record ID of I)".
inline std::string RecordIdentity(int32_t physical_record_number, int32_t record_id) {
  return std::to_string(physical_record_number) + " (logical record ID of " + std::to_string(record_id) + ")";
}

}  // namespace orvelle::db
