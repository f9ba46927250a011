// A remote cursor's create and alter table: the definitions checked and normalised here, then one request that the
// server runs on the cursor's mirror.
//
//   code  request        parameters after the RemoteID                                           reply
//   470   CREATETABLE    TableName, Temporary 1, header values, full-text parameters,             -
//                        OverwriteExisting 1, definitions
//   480   ALTERTABLE     TableName, header values, full-text parameters, SuppressBackups 1,       -
//                        SendProgress 1, SendDataLost 1, definitions
//
// The header values and definitions travel as table_definition_block.h writes them, the full-text parameters as
// shared_blocks.h does (no stop-word list: count -1). Progress and data-lost questions of an alter arrive as the
// cursor's callbacks 2 and 6 while the request runs.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/cursor_remote.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/shared_blocks.h"
#include "db/engine/remote/table_definition_block.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

namespace {

TZODAVENewTableValues NewTableValuesOf(const TZODAVETableHeaderValues& values) {
  return {.locale_id = values.locale_id,
          .user_major_version = values.user_major_version,
          .user_minor_version = values.user_minor_version,
          .encrypted = values.encrypted,
          .password = values.password,
          .description = values.description,
          .index_page_size = values.index_page_size,
          .blob_block_size = values.blob_block_size,
          .last_auto_inc_id = values.last_auto_inc_id};
}

TZODAVETextIndexParams TextParamsOf(const rtl::StringList* stop_words, const TZODAVECharSet& space_chars,
                                    const TZODAVECharSet& include_chars) {
  TZODAVETextIndexParams params{
      .stop_words = std::nullopt, .space_chars = space_chars, .include_chars = include_chars};
  if (stop_words != nullptr) {
    std::vector<std::string> words;
    words.reserve(static_cast<size_t>(stop_words->Count()));
    for (int i = 0; i < stop_words->Count(); ++i) words.push_back((*stop_words)[i]);
    params.stop_words = std::move(words);
  }
  return params;
}

}  // namespace

void TZODAVECursor::CreateTableRemote(const TZODAVETableHeaderValues& values, const rtl::StringList* stop_words,
                                      const TZODAVECharSet& space_chars, const TZODAVECharSet& include_chars,
                                      bool overwrite_existing, std::span<TZODAVEFieldDefinition> field_definitions,
                                      uint8_t number_of_indexes, TZODAVEIndexDefinitions& index_definitions,
                                      bool leave_open) {
  try {
    {
      TZODAVECursorRequest request(*this, REQUEST_CREATETABLE);
      TZODAVEFrameWriter& params = request.Params();
      params.PackString(table_name_);
      params.PackValue<uint8_t>(temporary_ ? 1 : 0);
      PackNewTableValues(params, NewTableValuesOf(values));
      PackTextIndexParams(params, TextParamsOf(stop_words, space_chars, include_chars));
      params.PackValue<uint8_t>(overwrite_existing ? 1 : 0);
      PackTableDefinition(params, field_definitions, number_of_indexes, index_definitions);
      request.SendReceive();
    }
    if (leave_open) {
      // The server's cursor closed the new table again: the open's reply brings its structure.
      is_open_ = false;
      OpenCursor(/*no_remote_call=*/false, /*initialize_only=*/true);
    } else {
      CloseCursor(/*free_if_temporary=*/false);
    }
  } catch (...) {
    CloseCursor(/*free_if_temporary=*/false);
    throw;
  }
}

void TZODAVECursor::AlterTableRemote(const TZODAVETableHeaderValues& values, const rtl::StringList* stop_words,
                                     const TZODAVECharSet& space_chars, const TZODAVECharSet& include_chars,
                                     std::span<TZODAVEFieldDefinition> field_definitions, uint8_t number_of_indexes,
                                     TZODAVEIndexDefinitions& index_definitions, bool suppress_backups,
                                     bool send_progress, bool send_data_lost) {
  TZODAVECursorRequest request(*this, REQUEST_ALTERTABLE);
  TZODAVEFrameWriter& params = request.Params();
  params.PackString(table_name_);
  PackNewTableValues(params, NewTableValuesOf(values));
  PackTextIndexParams(params, TextParamsOf(stop_words, space_chars, include_chars));
  params.PackValue<uint8_t>(suppress_backups ? 1 : 0);
  params.PackValue<uint8_t>(send_progress ? 1 : 0);
  params.PackValue<uint8_t>(send_data_lost ? 1 : 0);
  PackTableDefinition(params, field_definitions, number_of_indexes, index_definitions);
  request.SendReceive();
}

}  // namespace orvelle::db
