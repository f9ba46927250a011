// The transfer requests: delimited text import and export with the server's files, and table streams loaded from
// and saved into the message (table_requests.h).
#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/table_definition_block.h"
#include "db/engine/remote/version_gates.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/expr/expr_errors.h"
#include "db/server/requests/cursor_blocks.h"
#include "db/server/requests/request_lookup.h"
#include "db/server/requests/table_request_steps.h"

namespace orvelle::db {

namespace {

// The longest file name a request may give (Linux's PATH_MAX).
constexpr size_t kMaxFileNameBytes = 4096;
// Room a stream reply needs besides the stream: the headers, the items' lengths and the cursor's state.
constexpr int64_t kStreamReplyOverhead = 1024 + kMaxKeySize;

std::string ReadFileName(TZODAVERequestContext& ctx) {
  std::string text(kMaxFileNameBytes, '\0');
  text.resize(static_cast<size_t>(ctx.in.Unpack(text.data(), text.size())));
  return text;
}

// The cursor's own definitions of the columns a request names: each received definition must be that of a logical
// field of the cursor (the same FieldNum, data type, size and offset; 11308 otherwise), so that the engine reads
// and writes records only by the cursor's own layout.
std::vector<const TZODAVEFieldDefinition*> OwnColumns(TZODAVERequestContext& ctx, TZODAVECursor& cursor,
                                                      const std::vector<TZODAVEFieldDefinition>& received) {
  std::vector<const TZODAVEFieldDefinition*> columns;
  columns.reserve(received.size());
  for (const TZODAVEFieldDefinition& column : received) {
    const TZODAVEFieldDefinition* own = nullptr;
    for (uint16_t pos = 1; pos <= cursor.FieldCount() && own == nullptr; ++pos) {
      const TZODAVEFieldDefinition& field = cursor.GetFieldDefinitionByPos(pos);
      if (field.FieldNum == column.FieldNum) own = &field;
    }
    if (own == nullptr || own->DataType != column.DataType || own->DataSize != column.DataSize ||
        own->Offset != column.Offset) {
      ctx.engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
    }
    columns.push_back(own);
  }
  return columns;
}

void DelimitedTextRequest(uint16_t request_code, TZODAVERequestContext& ctx, TZODAVECursor& cursor,
                          const TZODAVEClientPosition& position) {
  const std::string file_name = ReadFileName(ctx);
  const char delimiter = static_cast<char>(ctx.in.UnpackValue<uint8_t>());
  const std::vector<TZODAVEFieldDefinition> received = UnpackFieldDefinitionList(ctx.in, ctx.engine);
  const std::string date_format = ReadTextItem(ctx);
  const std::string time_format = ReadTextItem(ctx);
  const char dec_separator = static_cast<char>(ctx.in.UnpackValue<uint8_t>());
  const bool headers = ReadFlag(ctx);
  const bool send_progress = ReadFlag(ctx);
  const bool import = request_code == REQUEST_IMPORTTABLE;
  if (import) CheckCursorRight(ctx, cursor, kRightInsert);
  const std::vector<const TZODAVEFieldDefinition*> columns = OwnColumns(ctx, cursor, received);
  ApplyClientPosition(cursor, position);
  TZODAVEOperationEvents events(cursor, CallbacksOf(ctx));
  events.BindProgress(send_progress);
  const auto count = static_cast<uint16_t>(columns.size());
  if (import) {
    cursor.ImportTable(file_name, delimiter, count, columns, date_format, time_format, dec_separator, headers,
                       /*send_progress=*/false);
  } else {
    cursor.ExportTable(file_name, delimiter, count, columns, date_format, time_format, dec_separator, headers,
                       /*send_progress=*/false);
  }
}

void LoadFromStreamRequest(TZODAVERequestContext& ctx, TZODAVECursor& cursor, const TZODAVEClientPosition& position) {
  const int32_t size = ctx.in.UnpackValue<int32_t>();
  // The stream item must be exactly as long as announced, and the announcement must fit the request.
  if (size < 0 || int64_t{size} + 4 > ctx.in.Remaining()) ctx.engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
  std::vector<uint8_t> stream(static_cast<size_t>(size));
  if (ctx.in.Unpack(stream.data(), stream.size()) != size) ctx.engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
  const bool gated = GateOpen(TZODAVEVersionGate::kStreamMode, ctx.client_version);
  const uint8_t mode = gated ? ctx.in.UnpackValue<uint8_t>() : TZODAVECursor::kStreamValues;
  const bool send_progress = ReadFlag(ctx);
  const bool send_errors = gated && ReadFlag(ctx);
  CheckCursorRight(ctx, cursor, kRightInsert);
  ApplyClientPosition(cursor, position);
  TZODAVEOperationEvents events(cursor, CallbacksOf(ctx));
  events.BindProgress(send_progress);
  // Only the changes of a cache (mode 2) ask about failing records.
  events.BindCacheError(send_errors && mode == TZODAVECursor::kStreamChanges);
  cursor.LoadFromStream(stream.data(), size, mode, /*send_progress=*/false, /*send_errors=*/false);
}

void SaveToStreamRequest(TZODAVERequestContext& ctx, TZODAVECursor& cursor, const TZODAVEClientPosition& position) {
  const uint8_t mode = GateOpen(TZODAVEVersionGate::kStreamMode, ctx.client_version) ? ctx.in.UnpackValue<uint8_t>()
                                                                                     : TZODAVECursor::kStreamValues;
  const bool send_progress = ReadFlag(ctx);
  ApplyClientPosition(cursor, position);
  std::vector<uint8_t> stream;
  {
    TZODAVEOperationEvents events(cursor, CallbacksOf(ctx));
    events.BindProgress(send_progress);
    cursor.SaveToStream(stream, mode, /*send_progress=*/false);
  }
  // The stream travels in the reply: one that would pass the largest message is refused.
  if (static_cast<int64_t>(stream.size()) + kStreamReplyOverhead > ctx.max_message_size) {
    ctx.engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
  }
  ctx.out.PackValue<int32_t>(static_cast<int32_t>(stream.size()));
  ctx.out.Pack(stream.data(), static_cast<int32_t>(stream.size()));
}

}  // namespace

void ServeTransferRequest(uint16_t request_code, TZODAVERequestContext& ctx) {
  TZODAVECursor& cursor = OpenCursorOf(ctx, ctx.in.UnpackValue<int32_t>());
  const TZODAVEClientPosition position = ReadClientPosition(ctx);
  switch (request_code) {
    case REQUEST_IMPORTTABLE:
    case REQUEST_EXPORTTABLE:
      DelimitedTextRequest(request_code, ctx, cursor, position);
      break;
    case REQUEST_LOADFROMSTREAM:
      LoadFromStreamRequest(ctx, cursor, position);
      break;
    default:
      SaveToStreamRequest(ctx, cursor, position);
      break;
  }
  PackCursorInfo(ctx.out, cursor);
}

}  // namespace orvelle::db
