// A remote cursor's import and export of delimited text: the file is a path on the server's machine, read or
// written by the server (only inside its file folders), from the cursor's position.
//
//   code  request       parameters after the RemoteID                                        reply
//   560   IMPORTTABLE   client position, file name, Delimiter 1, field definitions (count 2,  cursor state
//   570   EXPORTTABLE   768 each), DateFormat, TimeFormat, DecSeparator 1, ReadHeaders or
//                       WriteHeaders 1, SendProgress 1
//
// The reply carries no count: both return 0. Progress arrives as callback 2 while the request runs.
#include <cstdint>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/cursor_remote.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/table_definition_block.h"

namespace orvelle::db {

int32_t TZODAVECursor::TransferTableRemote(uint16_t code, std::string_view file_name, char delimiter,
                                           uint16_t number_of_fields,
                                           std::span<const TZODAVEFieldDefinition* const> field_definitions,
                                           std::string_view date_format, std::string_view time_format,
                                           char dec_separator, bool headers, bool send_progress) {
  // The definitions travel whole: a column to be skipped has none to send.
  std::vector<TZODAVEFieldDefinition> columns;
  columns.reserve(number_of_fields);
  for (const TZODAVEFieldDefinition* column : field_definitions.first(number_of_fields)) {
    if (column == nullptr) {
      RaiseCursorError(code == REQUEST_IMPORTTABLE ? ZODAVE_IMPORTERROR : ZODAVE_EXPORTERROR,
                       {.message = "Invalid field definition"});
    }
    columns.push_back(*column);
  }
  TZODAVECursorRequest request(*this, code);
  request.PackPosition();
  TZODAVEFrameWriter& params = request.Params();
  params.PackString(file_name);
  params.PackValue<uint8_t>(static_cast<uint8_t>(delimiter));
  PackFieldDefinitionList(params, columns);
  params.PackString(date_format);
  params.PackString(time_format);
  params.PackValue<uint8_t>(static_cast<uint8_t>(dec_separator));
  params.PackValue<uint8_t>(headers ? 1 : 0);
  params.PackValue<uint8_t>(send_progress ? 1 : 0);
  request.SendReceive();
  request.UnpackCursorInfo();
  return 0;
}

}  // namespace orvelle::db
