// The table export into a delimited text file (the format: delimited_values.h).
//
// The file is created (an existing one emptied only once it is held exclusively) and written in pieces of at most
// 65,535 bytes: a row's value goes to the file's buffer, which is written out first whenever the value and its
// terminator would bring it above that. Row 0 is the header row (the definitions' field names, bare) when asked;
// then one row per record of the cursor's order, from its first record on. In physical order the walk also meets
// deleted slots, which are left out. Every line ends with CR LF; no byte-order mark is written.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/delimited_values.h"
#include "db/engine/cursor/percent_progress.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/server_file_paths.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/os/path_routines.h"

namespace orvelle::db {
namespace {

// The export's buffered output file.
class ExportFile {
 public:
  // The most bytes held before they are written.
  static constexpr std::size_t kBufferLimit = 65535;

  // no_follow: a symbolic link as the name's last component is refused (a server's user named the file).
  ExportFile(TZODAVEEngineManager& engine, std::string_view file_name, bool no_follow) : file_(engine) {
    file_.SetFileName(NormalizePathDelimiters(file_name));
    file_.SetNoFollow(no_follow);
    file_.SetExclusive(true);
    file_.CreateFile();
    buffer_.reserve(kBufferLimit + 1);
  }
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  // Appends text and its terminator (the delimiter, or CR LF after a row's last value).
  void Put(std::string_view text, bool last_of_row, char delimiter) {
    const std::size_t terminator = last_of_row ? 2 : 1;
    if (buffer_.size() + text.size() + terminator > kBufferLimit) WriteOut();
    buffer_ += text;
    if (last_of_row) {
      buffer_ += "\r\n";
    } else {
      buffer_ += delimiter;
    }
  }
  // Writes what is buffered.
  void WriteOut() {
    if (!buffer_.empty()) file_.Write(buffer_.data(), static_cast<int32_t>(buffer_.size()));
    buffer_.clear();
  }

 private:
  TZODAVEEngineFile file_;  // Closed by its destructor on every path.
  std::string buffer_;      // Bytes not yet written (may outgrow the limit by one value longer than it).
};

}  // namespace

int32_t TZODAVECursor::ExportTable(std::string_view export_to_file, char delimiter, uint16_t number_of_fields,
                                   std::span<const TZODAVEFieldDefinition* const> field_definitions,
                                   std::string_view date_format, std::string_view time_format, char dec_separator,
                                   bool write_headers, bool send_progress) {
  if (number_of_fields == 0) {
    RaiseCursorError(ZODAVE_EXPORTERROR, {.message = "No fields specified for export data"});
  }
  if (number_of_fields > field_definitions.size()) {
    RaiseCursorError(ZODAVE_EXPORTERROR, {.message = "Invalid number of fields"});
  }
  if (!IsExportDelimiterByte(delimiter)) RaiseCursorError(ZODAVE_EXPORTERROR, {.message = "Invalid delimiter"});
  if (!IsDecimalSeparatorByte(dec_separator)) {
    RaiseCursorError(ZODAVE_EXPORTERROR, {.message = "Invalid decimal separator"});
  }
  if (IsRemote()) {
    return TransferTableRemote(REQUEST_EXPORTTABLE, export_to_file, delimiter, number_of_fields, field_definitions,
                               date_format, time_format, dec_separator, write_headers, send_progress);
  }
  const std::span<const TZODAVEFieldDefinition* const> columns = field_definitions.first(number_of_fields);
  const DelimitedTextFormats formats{.delimiter = delimiter,
                                     .date_format = std::string(date_format),
                                     .time_format = std::string(time_format),
                                     .decimal_separator = dec_separator};
  // A server's user names a file on the server's machine: it must lie inside the host's file folders.
  const bool server = database_manager_.Session().IsServer();
  ExportFile file(database_manager_.Engine(),
                  SessionFilePath(database_manager_.Engine(), server, export_to_file), server);
  PercentProgress progress([this](uint16_t percent) { DoProgress(percent); }, ProgressPercent());

  if (write_headers) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      file.Put(columns[c] == nullptr ? std::string_view{} : std::string_view(columns[c]->FieldName),
               c + 1 == columns.size(), delimiter);
    }
  }
  std::vector<uint8_t> record(static_cast<std::size_t>(record_size_), 0);
  std::vector<uint8_t> value;
  std::string text;
  int32_t rows = 0;
  SetToBegin();
  const int32_t record_count = RecordCount();
  while (GetNextRecord(record.data()) == 0) {
    // Physical order walks every slot; a deleted one is no row.
    if (GetRecordStatus(record.data()) == kRecordDeleted) continue;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      text.clear();
      const TZODAVEFieldDefinition* definition = columns[c];
      if (definition != nullptr && definition->DataType != kDataTypeBlob) {
        value.assign(static_cast<std::size_t>(std::max(definition->DataSize, 0)), 0);
        bool is_blank = true;
        GetField(definition->FieldNum, record.data(), is_blank, value.data());
        if (!is_blank && !FieldValueToText(*definition, value.data(), formats, text)) {
          RaiseCursorError(ZODAVE_EXPORTERROR,
                           {.field_name = definition->FieldName, .message = "Error exporting data value"});
        }
      }
      file.Put(text, c + 1 == columns.size(), delimiter);
    }
    ++rows;
    progress.Step(rows, record_count);
  }
  file.WriteOut();
  progress.Finish();
  return rows;
}

}  // namespace orvelle::db
