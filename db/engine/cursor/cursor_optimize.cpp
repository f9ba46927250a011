// OptimizeTable: a table rewritten record by record, in the order of one of its indexes, into a work table in the
// temporary database, which then takes the table's place.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/percent_progress.h"
#include "db/engine/cursor/temp_database_scope.h"
#include "db/engine/cursor/work_cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/database/swap_journal.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/data_type_codes.h"

namespace orvelle::db {

namespace {

// The source table open for the operation, closed again on every path. The close clears the cursor's handlers;
// the ones the caller set on the closed cursor are put back, so that the end of the operation is reported and the
// cursor is left as the caller had it.
class OpenScope {
 public:
  explicit OpenScope(TZODAVECursor& cursor)
      : cursor_(cursor),
        on_progress_(cursor.OnProgress),
        on_stepped_progress_(cursor.OnSteppedProgress),
        on_log_(cursor.OnLog),
        on_data_lost_(cursor.OnDataLost) {
    cursor_.OpenCursor();
  }
  ~OpenScope() {
    try {
      Close();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the operation's own error is the one to report.
    }
  }
  OpenScope(const OpenScope&) = delete;
  OpenScope& operator=(const OpenScope&) = delete;
  void Close() {
    if (!cursor_.IsOpen()) return;
    cursor_.CloseCursor(/*free_if_temporary=*/true);
    cursor_.OnProgress = on_progress_;
    cursor_.OnSteppedProgress = on_stepped_progress_;
    cursor_.OnLog = on_log_;
    cursor_.OnDataLost = on_data_lost_;
  }

 private:
  TZODAVECursor& cursor_;  // The table's cursor (borrowed).
  TZODAVEProgressEvent on_progress_;
  TZODAVESteppedProgressEvent on_stepped_progress_;
  TZODAVELogEvent on_log_;
  TZODAVEDataLostEvent on_data_lost_;
};

// One record's fields copied from the source buffer into the work buffer, field i to field i: null stays null, a
// BLOB's whole value is read (system open) and written to a new value of the work cursor, which stays open until
// the record is appended.
void CopyRecordFields(TZODAVECursor& source, uint8_t* source_record, TZODAVECursor& work, uint8_t* work_record,
                      std::vector<uint8_t>& value) {
  for (uint16_t field = 1; field <= source.FieldCount(); ++field) {
    const TZODAVEFieldDefinition& definition = source.GetFieldDefinition(field);
    bool is_blank = false;
    if (definition.DataType == kDataTypeBlob) {
      source.GetField(field, source_record, is_blank, nullptr);
      if (is_blank) continue;
      const int32_t size = source.OpenBlob(field, source_record, kBlobOpenRead, /*use_physical_fields=*/false,
                                           /*system_blob=*/true);
      value.resize(static_cast<size_t>(size));
      try {
        source.GetBlob(field, source_record, 0, value.data(), size, false);
      } catch (...) {
        source.FreeBlob(field, source_record, false, /*system_blob=*/true);
        throw;
      }
      source.FreeBlob(field, source_record, false, /*system_blob=*/true);
      work.OpenBlob(field, work_record, kBlobOpenReadWrite, false, /*system_blob=*/false);
      work.PutBlob(field, work_record, 0, value.data(), size, false);
      continue;
    }
    value.assign(static_cast<size_t>(definition.DataSize) + 1, 0);
    source.GetField(field, source_record, is_blank, value.data());
    work.PutField(field, work_record, is_blank ? nullptr : value.data());
  }
}

}  // namespace

int32_t TZODAVECursor::OptimizeTable(std::string_view optimize_index_name, bool suppress_backups,
                                     bool send_progress) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  if (IsRemote()) return OptimizeTableRemote(optimize_index_name, suppress_backups, send_progress);
  OpenScope open(*this);
  SetIndexName(optimize_index_name);

  const TempDatabaseScope temp_database(*this);
  const TZODAVEWorkCursor work_cursor(temp_database.Database());
  TZODAVECursor& work = *work_cursor;
  work.SetTableName(temp_database.Database().GetTempTableName());
  work.SetErrorTableName(table_name_);
  work.SetTemporary(false);
  work.SetExclusive(true);
  const std::string work_name = work.TableName();
  // From before the work table exists: a process that dies in the copy or the replacement leaves no work file.
  const std::unique_ptr<TZODAVESwapJournal> journal = BeginTableSwap(temp_database.Database(), work_name);

  // Private copies of the definitions: CreateTable normalises what it is given.
  std::vector<TZODAVEFieldDefinition> fields;
  fields.reserve(field_count_);
  for (uint16_t pos = 1; pos <= field_count_; ++pos) fields.push_back(GetFieldDefinitionByPos(pos));
  TZODAVEIndexDefinitions indexes{};
  const uint8_t index_count = IndexCount();
  // The automatic RecordID index comes from an empty primary slot, as it came when the table was made.
  for (uint8_t pos = AutoPrimaryIndex() ? 1 : 0; pos <= index_count; ++pos) indexes[pos] = GetIndexDefinition(pos);
  indexes[kTextIndexPos] = GetIndexDefinition(kTextIndexPos);
  const TZODAVELocaleStringList& stop_words = TextStopWords();
  work.CreateTable(static_cast<int32_t>(LocaleID()), UserMajorVersion(), UserMinorVersion(), Encrypted(),
                   Password(), Description(), IndexPageSize(), BlobBlockSize(), LastAutoIncID(), &stop_words,
                   TextSpaceChars(), TextIncludeChars(), /*overwrite_existing=*/true, fields, index_count, indexes,
                   /*leave_open=*/true);
  work.SetSuppressRecordIDs(true);
  work.SetSuppressTriggers(true);
  work.SetSuppressFieldTrimming(true);  // The values are copied as stored.
  work.SetIndexPos(kPhysicalOrderPos);

  PercentProgress progress([this](uint16_t percent) { DoProgress(percent); }, ProgressPercent());
  // The header's count may be stale; the progress rule then never divides by it (a total of 0 sends only the 100).
  const int64_t total = TotalRecordCount();
  std::vector<uint8_t> source_record(static_cast<size_t>(record_size_), 0);
  std::vector<uint8_t> work_record(static_cast<size_t>(work.RecordSize()), 0);
  std::vector<uint8_t> value;
  int32_t written = 0;
  SetToBegin();
  while (GetNextRecord(source_record.data()) == 0) {
    work.InitRecord(work_record.data());
    try {
      CopyRecordFields(*this, source_record.data(), work, work_record.data(), value);
      PutRecordID(work_record.data(), GetRecordID(source_record.data()));
      work.AppendRecord(work_record.data(), /*refresh_filter=*/false, /*set_record_hash=*/true,
                        /*skip_key_checks=*/true, /*skip_auto_inc=*/true, /*copy_record_no=*/false);
    } catch (...) {
      work.FreeAllBlobs(/*force_free=*/true, /*no_remote_call=*/true);
      throw;
    }
    work.FreeAllBlobs(/*force_free=*/true, /*no_remote_call=*/true);
    ++written;
    progress.Step(written, total);
  }
  work.SetLastAutoIncID(LastAutoIncID());
  work.SetLastRecordID(LastRecordID());
  work.CloseCursor();  // Its errors pass: a work table not written whole never replaces the table.
  open.Close();
  ReplaceTableFiles(temp_database.Database(), work_name, /*keep_backup=*/!suppress_backups, journal.get());
  progress.Finish();
  return written;
}

}  // namespace orvelle::db
