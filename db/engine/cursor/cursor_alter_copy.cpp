// Alter table's full restructure: every record copied into a new table (the work table, in the temporary database)
// that then takes the table's place.
//
// Each stored field that is not hidden goes to its successor, the first new field with its FieldNum: null stays
// null; a BLOB goes whole to a BLOB, a memo's first 512 bytes (cut at a character boundary) to a string; a value
// goes to a BLOB as its bytes (a string up to its terminator); anything else converts through ConvertFieldValue.
// A field without a successor, a value that does not convert and a record the new table refuses are reported
// through the data-lost questions; a false Continue ends the copy, deletes the work table and leaves the table as
// it was. Every copied record keeps its RecordID.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/percent_progress.h"
#include "db/engine/cursor/work_cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/database/swap_journal.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/text/value_conversion.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

// Bytes of a memo a string field takes over at most.
constexpr std::size_t kMemoToStringBytes = 512;
// The smallest field value buffer (a string of 512 bytes and its terminator).
constexpr std::size_t kMinValueBufferBytes = 513;

// A password the session did not hold, added for the operation and taken out again at its end.
class OperationPassword {
 public:
  OperationPassword(TZODAVESessionOwner& session, bool encrypted, std::string_view password) : session_(session) {
    if (!encrypted || password.empty() || session_.GetDataPassword(password) != nullptr) return;
    session_.AddPassword(password);
    added_ = std::string(password);
  }
  ~OperationPassword() {
    if (!added_.has_value() || session_.SessionManager() == nullptr) return;
    try {
      session_.SessionManager()->DeletePassword(*added_);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the operation's own outcome is the one to report.
    }
  }
  OperationPassword(const OperationPassword&) = delete;
  OperationPassword& operator=(const OperationPassword&) = delete;

 private:
  TZODAVESessionOwner& session_;       // The session of the altered table (borrowed).
  std::optional<std::string> added_;   // The password added here, if any.
};

const TZODAVEFieldDefinition* FindSuccessor(std::span<const TZODAVEFieldDefinition> fields, uint16_t field_num) {
  const auto found = std::find_if(fields.begin(), fields.end(),
                                  [&](const TZODAVEFieldDefinition& f) { return f.FieldNum == field_num; });
  return found == fields.end() ? nullptr : &*found;
}

TDataLossCause CauseOfAppendError(uint16_t error_code) {
  if (error_code == ZODAVE_KEYVIOL) return TDataLossCause::dlKeyViolation;
  if (error_code == ZODAVE_MINVALERR || error_code == ZODAVE_MAXVALERR || error_code == ZODAVE_REQDERR) {
    return TDataLossCause::dlValidityCheckFail;
  }
  return TDataLossCause::dlUnknown;
}

}  // namespace

bool TZODAVECursor::AlterFullRestructure(TZODAVEAlterValues& values, TZODAVEDatabaseManager& temp_database,
                                         TZODAVEDataLostQuestions& questions) {
  const std::string work_name = temp_database.GetTempTableName();
  // From before the work table exists: a process that dies in the copy or the replacement leaves no work file.
  const std::unique_ptr<TZODAVESwapJournal> journal = BeginTableSwap(temp_database, work_name);
  bool work_created = false;
  bool swapping = false;
  try {
    TZODAVEWorkCursor work(temp_database);
    work->SetTableName(work_name);
    work->SetErrorTableName(TableName());
    work->SetTemporary(false);
    work->SetExclusive(true);
    work->SetAlteringStructure(true);
    const OperationPassword password(database_manager_.Session(), values.header.encrypted, values.header.password);
    work->CreateTable(values.header.locale_id, values.header.user_major_version, values.header.user_minor_version, values.header.encrypted,
                      values.header.password, values.header.description, values.header.index_page_size, values.header.blob_block_size,
                      values.header.last_auto_inc_id, &values.stop_words, values.space_chars, values.include_chars,
                      /*overwrite_existing=*/true, values.field_definitions, values.number_of_indexes,
                      *values.index_definitions, /*leave_open=*/true);
    work_created = true;
    work->SetSuppressRecordIDs(true);
    work->SetSuppressTriggers(true);
    work->SetIndexPos(kPhysicalOrderPos);

    AlterCopyRecords(*work, values, questions);

    work->RenumberFieldDefinitions();
    if (work->LastAutoIncID() < values.header.last_auto_inc_id) work->SetLastAutoIncID(values.header.last_auto_inc_id);
    work->SetLastRecordID(LastRecordID());
    work->CloseCursor(/*free_if_temporary=*/true);
    CloseCursor(/*free_if_temporary=*/true);
    if (!questions.continue_operation) {
      work_created = false;
      temp_database.DeleteTable(work_name);
      return false;
    }
    swapping = true;
    // The old files stay as backups unless suppressed; an in-memory table keeps none.
    ReplaceTableFiles(temp_database, work_name, !values.suppress_backups && !database_manager_.InMemory(),
                      journal.get());
    return true;
  } catch (...) {
    // A copy that failed leaves no work table behind; once the replacement has begun its own rules hold.
    if (work_created && !swapping) {
      try {
        temp_database.DeleteTable(work_name);
      } catch (...) {  // NOLINT(bugprone-empty-catch): the copy's own error is the one to report.
      }
    }
    throw;
  }
}

void TZODAVECursor::AlterCopyRecords(TZODAVECursor& work, const TZODAVEAlterValues& values,
                                     TZODAVEDataLostQuestions& questions) {
  std::size_t value_bytes = kMinValueBufferBytes;
  for (uint16_t pos = 1; pos <= PhysicalFieldCount(); ++pos) {
    value_bytes = std::max(value_bytes, static_cast<std::size_t>(GetPhysicalFieldDefinitionByPos(pos).DataSize) + 1);
  }
  for (const TZODAVEFieldDefinition& field : values.field_definitions) {
    value_bytes = std::max(value_bytes, static_cast<std::size_t>(field.DataSize) + 1);
  }
  std::vector<uint8_t> old_record(static_cast<std::size_t>(record_size_), 0);
  std::vector<uint8_t> new_record(static_cast<std::size_t>(work.RecordSize()), 0);
  std::vector<uint8_t> value(value_bytes, 0);
  std::string blob;
  PercentProgress progress([this](uint16_t percent) { DoProgress(percent); }, ProgressPercent());

  for (int32_t number = 1; number <= PhysicalRecordsUsed() && questions.continue_operation; ++number) {
    if (!ReadRecord(number, /*read_ahead=*/true, /*keep_number=*/false, kReadDirectionForward, old_record.data())) {
      RaiseCursorError(ZODAVE_INDEXCORRUPT);
    }
    if (GetRecordStatus(old_record.data()) != kRecordDeleted) {
      PutRecordNo(old_record.data(), number);
      work.InitRecord(new_record.data());
      bool write_it = true;
      for (uint16_t pos = 1; pos <= PhysicalFieldCount() && write_it; ++pos) {
        const TZODAVEFieldDefinition& from = GetPhysicalFieldDefinitionByPos(pos);
        if (from.Hidden) continue;  // Hidden fields are not carried over, and nobody is asked about them.
        const TZODAVEFieldDefinition* to = FindSuccessor(values.field_definitions, from.FieldNum);
        if (to == nullptr) {
          AskDataLost(questions, TDataLossCause::dlFieldDeletion, from.FieldName);
        } else if (!AlterCopyField(work, pos, from, *to, old_record, new_record, value, blob)) {
          AskDataLost(questions, TDataLossCause::dlFieldConversion, from.FieldName);
        }
        write_it = questions.continue_operation;
      }
      if (write_it) {
        PutRecordID(new_record.data(), GetRecordID(old_record.data()));
        try {
          work.AppendRecord(new_record.data(), /*refresh_filter=*/false, /*set_record_hash=*/true,
                            /*skip_key_checks=*/false, /*skip_auto_inc=*/false, /*copy_record_no=*/false);
        } catch (const EZODAVEEngineError& e) {
          work.FreeAllBlobs(/*force_free=*/true, /*no_remote_call=*/true);
          const TDataLossCause cause = CauseOfAppendError(e.ErrorCode());
          AskDataLost(questions, cause,
                      cause == TDataLossCause::dlKeyViolation        ? std::string_view(e.ErrorIndexName())
                      : cause == TDataLossCause::dlValidityCheckFail ? std::string_view(e.ErrorFieldName())
                                                                     : std::string_view());
        } catch (const std::exception&) {
          work.FreeAllBlobs(/*force_free=*/true, /*no_remote_call=*/true);
          AskDataLost(questions, TDataLossCause::dlUnknown, {});
        }
      }
      work.FreeAllBlobs(/*force_free=*/true, /*no_remote_call=*/true);
      FreeAllBlobs(/*force_free=*/false, /*no_remote_call=*/true);
    }
    progress.Step(number, PhysicalRecordsUsed());
  }
  progress.Finish();
}

bool TZODAVECursor::AlterCopyField(TZODAVECursor& work, uint16_t pos, const TZODAVEFieldDefinition& from,
                                   const TZODAVEFieldDefinition& to, std::vector<uint8_t>& old_record,
                                   std::vector<uint8_t>& new_record, std::vector<uint8_t>& value, std::string& blob) {
  std::fill(value.begin(), value.end(), 0);
  bool is_blank = false;
  GetPhysicalField(pos, old_record.data(), is_blank, value.data());
  if (is_blank) {
    work.PutField(to.FieldNum, new_record.data(), nullptr);
    return true;
  }
  const bool to_blob = to.DataType == kDataTypeBlob;
  if (from.DataType == kDataTypeBlob) {
    if (!to_blob && !(to.DataType == kDataTypeString && from.SubType == kSubTypeMemo)) return false;
    try {
      const int32_t size = OpenBlob(pos, old_record.data(), kBlobOpenRead, /*use_physical_fields=*/true,
                                    /*system_blob=*/true);
      blob.assign(static_cast<std::size_t>(size), '\0');
      const int32_t got = GetBlob(pos, old_record.data(), 0, reinterpret_cast<uint8_t*>(blob.data()), size, true);
      blob.resize(static_cast<std::size_t>(got));
    } catch (const EZODAVEEngineError&) {
      return false;
    }
    if (!to_blob) {
      const std::string text = rtl::CutAtCharBoundary(blob, kMemoToStringBytes);
      std::fill(value.begin(), value.end(), 0);
      std::memcpy(value.data(), text.data(), text.size());
      work.PutField(to.FieldNum, new_record.data(), value.data());
      return true;
    }
  } else if (to_blob) {
    const std::size_t length = from.DataType == kDataTypeString
                                   ? strnlen(reinterpret_cast<const char*>(value.data()), value.size())
                                   : static_cast<std::size_t>(from.DataSize);
    blob.assign(reinterpret_cast<const char*>(value.data()), length);
  } else {
    if (!ConvertFieldValue(from.DataType, static_cast<uint16_t>(from.DataSize), from.DataDecimals, to.DataType,
                           static_cast<uint16_t>(to.DataSize), to.DataDecimals, value.data())) {
      return false;
    }
    work.PutField(to.FieldNum, new_record.data(), value.data());
    return true;
  }
  work.OpenBlob(to.FieldNum, new_record.data(), kBlobOpenReadWrite, /*use_physical_fields=*/true,
                /*system_blob=*/true);
  work.PutBlob(to.FieldNum, new_record.data(), 0, reinterpret_cast<const uint8_t*>(blob.data()),
               static_cast<int32_t>(blob.size()), true);
  return true;
}

}  // namespace orvelle::db
