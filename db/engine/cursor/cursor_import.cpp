// The table import from a delimited text file (the format: delimited_values.h).
//
// The file is read through a window of 65,536 bytes (import_chunks.h) and cut into tokens by the import tokenizer.
// A line ends with CR LF; the end of the file also ends the pending line. Each line that holds a value or a
// delimiter becomes one record: initialised (InitRecord), its columns' values stored, appended. After a line end
// the window moves on to the start of the next line when it holds no further CR LF and more of the file follows, so
// one line (with its CR LF) may be at most as long as the window.
//
// With ReadHeaders the first line names the columns from the first on: each name is a field of the table, whose
// definition (a copy the import keeps for the call) serves that column. A header may name kMaxTextColumns columns.
//
// Errors stop the import; the records appended before stay. The import's own conditions are 11309 with the line and
// column: no fields, more values than columns, a value that does not convert, a string that is not UTF-8, a zero
// byte, a line longer than the window, a quote not closed, CR without LF, LF without CR.
#include <algorithm>
#include <cassert>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/delimited_values.h"
#include "db/engine/cursor/import_chunks.h"
#include "db/engine/cursor/percent_progress.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/server_file_paths.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/os/path_routines.h"
#include "db/lib/text/import_parser.h"
#include "platform/rtl/unicode.h"

namespace orvelle::db {
namespace {

// One import: the file, its window, the tokenizer, the columns and the record being filled.
class DelimitedImport {
 public:
  DelimitedImport(TZODAVECursor& cursor, TZODAVEEngineFile& file,
                  std::span<const TZODAVEFieldDefinition* const> definitions,
                  uint16_t number_of_fields, const DelimitedTextFormats& formats, bool read_headers)
      : cursor_(cursor),
        file_(file),
        chunks_([this](void* buffer, int32_t count) { return file_.Read(buffer, count, /*ignore_less_bytes=*/true); }),
        parser_(&cursor),
        formats_(formats),
        columns_(kMaxTextColumns, nullptr),
        number_of_fields_(number_of_fields),
        header_pending_(read_headers),
        header_definitions_(read_headers ? kMaxTextColumns : 0),
        record_(static_cast<std::size_t>(cursor.RecordSize()), 0),
        progress_([&cursor](uint16_t percent) { cursor.DoProgress(percent); }, cursor.ProgressPercent()) {
    parser_.SetErrorCode(ZODAVE_IMPORTERROR);
    parser_.SetErrorDBName(cursor.ProperDatabaseName());
    parser_.SetErrorTableName(cursor.ProperTableName());
    parser_.SetErrorContext("import data");
    std::copy(definitions.begin(), definitions.begin() + number_of_fields, columns_.begin());
    [[maybe_unused]] const bool accepted = parser_.SetFieldDelimiter(formats.delimiter);
    assert(accepted);  // The caller checked the delimiter.
  }

  // Reads the whole file; the number of records appended.
  int32_t Run() {
    const int64_t file_size = file_.GetSize();
    file_.Seek(0, kSeekFromBeginning);
    chunks_.ReadFirst();
    parser_.SetExpression(chunks_.Text());
    if (number_of_fields_ == 0 && !header_pending_) parser_.InvalidError("No fields specified");
    cursor_.InitRecord(record_.data());
    for (;;) {
      const uint8_t token = parser_.NextToken();
      if (token == kTokenCarriageReturn) {
        if (parser_.NextToken() != kTokenLineFeed) parser_.ExpectedTokenError('\n');
        EndLine();
        parser_.IncLine();
        MoveOnAfterLineEnd(file_size);
      } else if (token == kTokenEnd) {
        if (parser_.TokenPtr() < chunks_.Held()) parser_.InvalidError("Invalid zero byte");
        if (!chunks_.IsLast()) parser_.InvalidExpressionError();  // The line does not fit into the window.
        EndLine();
        break;
      } else if (token == kTokenLineFeed) {
        parser_.ExpectedTokenError('\r');
      } else if (token == static_cast<uint8_t>(formats_.delimiter)) {
        line_has_content_ = true;
        ++column_;
      } else if (header_pending_) {
        HeaderValue();
      } else {
        DataValue();
      }
    }
    progress_.Step(chunks_.BytesRead(), file_size);
    progress_.Finish();
    return appended_;
  }

 private:
  // A line ended: a data line with content becomes a record; the header line must have named a column.
  void EndLine() {
    if (header_pending_) {
      if (number_of_fields_ == 0) parser_.InvalidError("No fields specified");
      header_pending_ = false;
    } else if (line_has_content_) {
      cursor_.AppendRecord(record_.data(), /*refresh_filter=*/false, /*set_record_hash=*/true,
                           /*skip_key_checks=*/false, /*skip_auto_inc=*/false, /*copy_record_no=*/false);
      ++appended_;
    }
    cursor_.InitRecord(record_.data());
    column_ = 0;
    line_has_content_ = false;
  }

  // After a line end: when the window holds no further line end and more of the file follows, the window moves on
  // to the start of the next line.
  void MoveOnAfterLineEnd(int64_t file_size) {
    const std::size_t next_line = parser_.TokenPtr() + 1;
    if (chunks_.IsLast() || chunks_.HasLineEndAfter(next_line)) return;
    progress_.Step(chunks_.BytesRead(), file_size);
    chunks_.ReadNext(next_line);
    parser_.SetExpression(chunks_.Text(), parser_.CurLine());
  }

  // A name on the header line: the field's definition serves this column.
  void HeaderValue() {
    line_has_content_ = true;
    const TZODAVEFieldDefinition& field = cursor_.GetFieldDefinitionByName(parser_.TokenAsString());
    if (column_ >= columns_.size()) parser_.InvalidError("Invalid number of fields");
    header_definitions_[column_] = field;
    columns_[column_] = &header_definitions_[column_];
    number_of_fields_ = std::max<std::size_t>(number_of_fields_, column_ + 1);
  }

  // A value on a data line: converted by its column's definition and stored.
  void DataValue() {
    line_has_content_ = true;
    if (column_ >= number_of_fields_) parser_.InvalidError("Invalid number of fields");
    const TZODAVEFieldDefinition* definition = columns_[column_];
    if (definition == nullptr) return;
    if (definition->DataType == kDataTypeBlob) {
      cursor_.PutField(definition->FieldNum, record_.data(), nullptr);
      return;
    }
    const std::string whole = parser_.TokenAsString();
    if (definition->DataType == kDataTypeString && !rtl::IsValidUtf8(whole)) {
      parser_.InvalidError("Invalid UTF-8 text");
    }
    if (!TextToFieldValue(*definition, ImportValueText(whole), formats_, value_)) parser_.InvalidExpressionError();
    cursor_.PutField(definition->FieldNum, record_.data(), value_.data());
  }

  TZODAVECursor& cursor_;                                 // The cursor appended to (borrowed).
  TZODAVEEngineFile& file_;                               // The open file (borrowed).
  ImportChunks chunks_;                                   // The window over the file.
  TZODAVEImportParser parser_;                            // Tokens of the window.
  const DelimitedTextFormats& formats_;                   // The caller's choices (borrowed).
  std::vector<const TZODAVEFieldDefinition*> columns_;    // Definition per column (kMaxTextColumns); null skips it.
  std::size_t number_of_fields_;                          // Columns a data line may have.
  bool header_pending_;                                   // The next line end ends the header line.
  std::vector<TZODAVEFieldDefinition> header_definitions_;  // Copies of the fields the header named.
  std::vector<uint8_t> record_;                           // The record being filled.
  std::vector<uint8_t> value_;                            // A converted value.
  std::size_t column_ = 0;                                // Column of the next value.
  bool line_has_content_ = false;                         // The line had a value or a delimiter.
  int32_t appended_ = 0;                                  // Records appended.
  PercentProgress progress_;                              // Reports through the cursor's progress event.
};

}  // namespace

int32_t TZODAVECursor::ImportTable(std::string_view file_to_import, char delimiter, uint16_t number_of_fields,
                                   std::span<const TZODAVEFieldDefinition* const> field_definitions,
                                   std::string_view date_format, std::string_view time_format, char dec_separator,
                                   bool read_headers, bool send_progress) {
  TZODAVEImportParser probe(nullptr);
  if (!probe.SetFieldDelimiter(delimiter)) RaiseCursorError(ZODAVE_IMPORTERROR, {.message = "Invalid delimiter"});
  if (!IsDecimalSeparatorByte(dec_separator)) {
    RaiseCursorError(ZODAVE_IMPORTERROR, {.message = "Invalid decimal separator"});
  }
  if (number_of_fields > field_definitions.size() || number_of_fields > kMaxTextColumns) {
    RaiseCursorError(ZODAVE_IMPORTERROR, {.message = "Invalid number of fields"});
  }
  if (IsRemote()) {
    return TransferTableRemote(REQUEST_IMPORTTABLE, file_to_import, delimiter, number_of_fields, field_definitions,
                               date_format, time_format, dec_separator, read_headers, send_progress);
  }
  const DelimitedTextFormats formats{.delimiter = delimiter,
                                     .date_format = std::string(date_format),
                                     .time_format = std::string(time_format),
                                     .decimal_separator = dec_separator};
  // A server's user names a file on the server's machine: it must lie inside the host's file folders.
  const bool server = database_manager_.Session().IsServer();
  TZODAVEEngineFile file(database_manager_.Engine());
  file.SetFileName(NormalizePathDelimiters(SessionFilePath(database_manager_.Engine(), server, file_to_import)));
  file.SetNoFollow(server);
  file.SetExclusive(true);
  file.SetReadOnly(true);
  file.OpenFile();
  int32_t appended = 0;
  try {
    DelimitedImport import(*this, file, field_definitions, number_of_fields, formats, read_headers);
    appended = import.Run();
  } catch (...) {
    // The records appended before the error stay; the cursor sees them. A failing refresh does not hide the error.
    try {
      ForceRefresh();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the import's own error is the one to report.
    }
    throw;
  }
  file.CloseFile();
  ForceRefresh();
  return appended;
}

}  // namespace orvelle::db
