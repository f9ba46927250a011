// Verifying and repairing a table: the run's frame (checks, open, start and end lines, close), the header and
// full-text parameter checks, the walk over every record slot and the header counters.
//
// A run reads damaged files. No record is read through field definitions that the header check refuses (a verify
// then ends after the header findings, and so does a repair that could not put them right); the slot walk ends at
// the last slot the data file's length holds, whatever its header claims; every value taken from a record is
// bounded by its field (ReadFieldValue), BLOB chains are walked with the block bitmap (each block once), the
// header's counters are range-checked by the header checks before anything is sized by them, and record IDs
// advance with NextSequenceNumber (2,147,483,647 wraps to 1). Verifying changes nothing on disk: every write below
// is made only when repairing.
#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/percent_progress.h"
#include "db/engine/cursor/repair_run.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tables/data_file.h"
#include "db/engine/textindex/text_index_words.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/field_buffer.h"
#include "db/lib/keys/numeric_conversion.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_datetime.h"

namespace orvelle::db {

namespace {

// The date and time of the start and end lines: the runtime's date-time text with its FormatSettings.
std::string LogNow() { return rtl::DateTimeToStr(rtl::Now()); }

bool IsAutoIncrementField(const TZODAVEFieldDefinition& field) {
  return field.DataType == kDataTypeInteger && field.SubType == kSubTypeAutoInc;
}

}  // namespace

bool TZODAVECursor::RepairTable(bool verify_only, bool fix_blob_signatures, bool send_progress, bool send_log,
                                bool force_index_rebuild, bool recover_deleted_records) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  if (!verify_only) CheckNotReadOnly();
  if (IsRemote()) {
    return RepairTableRemote(verify_only, fix_blob_signatures, send_progress, send_log, force_index_rebuild);
  }

  RepairRun run;
  run.verify_only = verify_only;
  run.fix_blob_signatures = fix_blob_signatures;
  // Undeleting slots is a repair (the free chain is rebuilt and every index built again): verifying ignores it.
  run.recover_deleted_records = recover_deleted_records && !verify_only;
  run.force_index_rebuild = force_index_rebuild || run.recover_deleted_records;

  repairing_ = true;
  try {
    OpenCursor();
    const std::string subject = std::string(run.Text("Verification of table ", "Repair of table ")) + table_name_;
    DoLog(subject + " " + "started at " + LogNow());
    const std::string headers_step(run.Text("Verifying headers", "Repairing headers"));
    DoSteppedProgress(headers_step, 0);
    RepairHeaders(verify_only, run.data_valid, run.index_valid, run.blob_valid);
    run.result = run.data_valid && run.index_valid && run.blob_valid;
    BoundRecordWalk(run);
    RepairTextParams(run);
    DoSteppedProgress(headers_step, 100);
    if (run.records_readable) {
      RepairRecordSlots(run);
      VerifyIndexTrees(run);
      if (run.force_index_rebuild || !run.index_valid) RebuildIndexes(run);
      RepairCounters(run);
    }
    DoLog(subject + " " + "completed at " + LogNow());
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    try {
      CloseCursor(/*free_if_temporary=*/true);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the run's own failure is the one reported.
    }
    repairing_ = false;
    std::rethrow_exception(failure);
  }
  try {
    CloseCursor(/*free_if_temporary=*/true);
  } catch (...) {
    repairing_ = false;
    throw;
  }
  repairing_ = false;
  return run.result;
}

void TZODAVECursor::RepairHeaders(bool verify_only, bool& data_valid, bool& index_valid, bool& blob_valid) {
  table_manager_->RepairHeaders(this, verify_only, data_valid, index_valid, blob_valid);
}

void TZODAVECursor::BoundRecordWalk(RepairRun& run) {
  TZODAVEDataFile& data_file = table_manager_->DataFile();
  run.records_readable = data_file.RecordsReadable();
  if (!run.records_readable) return;
  // A repair may have put the record length right: the cursor's record buffers take the repaired one.
  if (table_manager_->RecordSize() != record_size_) {
    data_file.FreeBuffers();
    record_size_ = table_manager_->RecordSize();
    LoadFieldDefinitions();
    CreateRecordObjects();
  }
  run.slots = std::min(table_manager_->PhysicalRecordsUsed(), data_file.RecordSlotsInFile());
}

void TZODAVECursor::RepairTextParams(RepairRun& run) {
  try {
    ReadTextIndexParams();
    text_params_read_ = true;
  } catch (const std::exception&) {
    DoLog(std::string("Invalid or corrupt text indexing parameters in index") + (run.Repair() ? ", error fixed" : ""));
    if (run.Repair()) {
      TZODAVELocaleStringList stop_words;
      stop_words.SetLocaleID(locale_id_);
      TZODAVECharSet space_chars;
      TZODAVECharSet include_chars;
      TZODAVETextIndexWords::GetDefaultTextIndexParams(stop_words, space_chars, include_chars);
      SetTextIndexParams(&stop_words, space_chars, include_chars);
    }
    run.index_valid = false;
  }
}

void TZODAVECursor::RepairRecordSlots(RepairRun& run) {
  InternalSetIndexPos(kPhysicalOrderPos);
  run.starting_last_record_id = LastRecordID();
  run.running_record_id = run.starting_last_record_id;
  run.largest_record_id = 0;
  run.largest_auto_inc = 0;
  run.live_count = 0;
  record_id_bitmap_->ClearBits();
  block_offset_bitmap_->ClearBits();
  const std::string step(run.Text("Verifying record, index, and BLOB data", "Repairing record, index, and BLOB data"));
  PercentProgress progress([&](uint16_t percent) { DoSteppedProgress(step, percent); }, ProgressPercent());
  // Slots past the file's end are never read: a header that claims more only shows in the count finding.
  const auto last_slot = [&] { return std::min(table_manager_->PhysicalRecordsUsed(), run.slots); };
  for (int32_t number = 1; number <= last_slot(); ++number) {
    int32_t record_id = 0;
    try {
      RepairRecordSlot(run, number, record_id);
    } catch (const std::exception& e) {
      DoLog(std::string("Unexpected error '") + e.what() + "'" +
            std::string(run.Text(" during verification for physical record # ", " during repair for physical record # ")) +
            RecordIdentity(number, record_id) + ", " +
            std::string(run.Text("continuing with verification", "continuing with repair")));
      run.result = false;
    }
    InternalSetIndexPos(kPhysicalOrderPos);
    progress.Step(number, last_slot());
  }
  progress.Finish();
}

void TZODAVECursor::RepairRecordSlot(RepairRun& run, int32_t record_number, int32_t& record_id) {
  std::vector<uint8_t> record(static_cast<size_t>(record_size_), 0);
  uint8_t* buffer = record.data();
  cur_record_number_ = record_number;
  if (!ReadRecord(record_number, /*read_ahead=*/true, /*keep_number=*/false, kReadDirectionForward, buffer)) {
    RaiseCursorError(ZODAVE_FILECORRUPT);
  }
  bool dirty = false;
  record_id = GetRecordID(buffer);
  const std::string identity_of_slot = std::to_string(record_number);

  // The record ID: above 0 and not seen before.
  if (record_id <= 0 || record_id_bitmap_->BitSet(record_id)) {
    const std::string line = "Record ID " + std::to_string(record_id) + " for physical record # " +
                             identity_of_slot + " is invalid";
    DoLog(run.Repair() ? line + ", error fixed" : line);
    if (run.Repair()) {
      record_id = NextRecordID();
      dirty = true;
    } else {
      run.running_record_id = NextSequenceNumber(run.running_record_id);
      record_id = run.running_record_id;
    }
    PutRecordID(buffer, record_id);
    run.result = false;
  }
  record_id_bitmap_->SetBit(record_id);
  run.largest_record_id = std::max(run.largest_record_id, record_id);

  bool deleted = GetRecordStatus(buffer) == kRecordDeleted;
  if (deleted && run.recover_deleted_records) {
    PutRecordStatus(buffer, kRecordActive);
    PutRecordNo(buffer, record_number);
    deleted = false;
    dirty = true;
  }
  PutRecordNo(buffer, record_number);  // The key and word checks name the slot by it.

  if (!deleted) {
    const TMD5Digest hash = CalcRecordHash(buffer);
    if (!SameMD5Digest(hash, GetRecordHash(buffer))) {
      const std::string line = "Checksum for physical record # " + RecordIdentity(record_number, record_id) +
                               " is invalid and " + "the data is most likely corrupted";
      DoLog(run.Repair() ? line + ", error fixed" : line);
      if (run.Repair()) {
        PutRecordHash(buffer, hash);
        dirty = true;
      }
      run.result = false;
    }
    ++run.live_count;
    if (!run.force_index_rebuild && run.index_valid) {
      TZODAVEKeyBuffer key{};
      for (int32_t pos = 0; pos <= IndexCount() && run.index_valid; ++pos) {
        try {
          InternalSetIndexPos(static_cast<uint8_t>(pos));
          key.fill(0);
          GetKeyValues(buffer, key.data());
          if (!VerifyKeyPath(key.data(), record_number)) run.index_valid = false;
        } catch (const std::exception&) {
          run.index_valid = false;
        }
      }
      InternalSetIndexPos(kPhysicalOrderPos);
    }
    if (has_auto_inc_fields_) {
      for (uint16_t pos = 1; pos <= PhysicalFieldCount(); ++pos) {
        const TZODAVEFieldDefinition& field = GetPhysicalFieldDefinitionByPos(pos);
        if (!IsAutoIncrementField(field)) continue;
        std::array<uint8_t, sizeof(int32_t)> value{};
        bool is_blank = true;
        ReadFieldValue(field, buffer, is_blank, value.data());
        const int32_t stored = LoadFieldValue<int32_t>(value.data());
        if (!is_blank && stored != 0) run.largest_auto_inc = std::max(run.largest_auto_inc, stored);
      }
    }
  }
  if (BlobFieldCount() > 0 && RepairRecordBlobs(run, buffer, record_number, record_id)) dirty = true;
  if (!deleted && !run.force_index_rebuild && run.index_valid) {
    try {
      if (!VerifyRecordTextKeys(buffer)) run.index_valid = false;
    } catch (const std::exception&) {
      run.index_valid = false;
    }
  }

  if (run.verify_only || (!dirty && !(deleted))) return;
  // Repairing: the slot takes the changed record, and a deleted one goes back on the free chain (the header checks
  // emptied it).
  TZODAVERecord* slot = nullptr;
  if (!GetRecord(record_number, false, false, kReadDirectionNone, slot) &&
      !GetRecord(record_number, false, false, kReadDirectionNone, slot)) {
    RaiseCursorError(ZODAVE_FILECORRUPT);
  }
  if (dirty) slot->CopyBuffer(buffer);
  if (deleted) ReleaseRecord(slot);
  PutRecord(slot);
}

void TZODAVECursor::RepairCounters(RepairRun& run) {
  if (run.Repair()) {
    if (LastRecordID() < run.largest_record_id || run.starting_last_record_id == INT32_MAX) {
      DoLog("Invalid next available record ID of " + std::to_string(LastRecordID()) + ", error fixed");
      SetLastRecordID(run.largest_record_id);
      run.result = false;
    }
  } else if (run.running_record_id < run.largest_record_id || run.running_record_id == INT32_MAX) {
    DoLog("Invalid next available record ID of " + std::to_string(run.running_record_id));
    run.result = false;
  }
  if (LastAutoIncID() < run.largest_auto_inc || LastAutoIncID() == INT32_MAX) {
    const std::string line = "Invalid next available auto-increment value of " + std::to_string(LastAutoIncID());
    DoLog(run.Repair() ? line + ", error fixed" : line);
    if (run.Repair()) SetLastAutoIncID(run.largest_auto_inc);
    run.result = false;
  }
  if (TotalRecordCount() != run.live_count) {
    if (run.recover_deleted_records) {
      DoLog("Record count adjusted to reflect undeleted records");
    } else {
      const std::string line = "Invalid total record count of " + std::to_string(TotalRecordCount());
      DoLog(run.Repair() ? line + ", error fixed" : line);
    }
    if (run.Repair()) SetTotalRecordCount(run.live_count);
    run.result = false;
  }
}

}  // namespace orvelle::db
