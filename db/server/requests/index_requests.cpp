// The index requests: add a primary or secondary index, delete one or all (table_requests.h).
#include <string>

#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/table_definition_block.h"
#include "db/engine/remote/version_gates.h"
#include "db/server/requests/cursor_blocks.h"
#include "db/server/requests/request_lookup.h"
#include "db/server/requests/table_request_steps.h"

namespace orvelle::db {

namespace {

// Reads the rest of the request in wire order before it checks the right or touches the cursor.
// The caller has already read the position, but it is applied here only after the right check, so
// a refused client leaves the cursor where it was.
void AddIndexRequest(uint16_t request_code, TZODAVERequestContext& ctx, TZODAVECursor& cursor,
                     const TZODAVEClientPosition& position) {
  TZODAVEIndexDefinition definition = UnpackIndexDefinitionItem(ctx.in);
  const bool send_progress = ReadFlag(ctx);
  // The byte is read only when the client's version opens the gate; for other clients nothing is
  // taken from the request and the choice stays false.
  const bool send_data_lost = GateOpen(TZODAVEVersionGate::kIndexDataLost, ctx.client_version) ? ReadFlag(ctx) : false;
  CheckCursorRight(ctx, cursor, kRightCreate);
  ApplyClientPosition(cursor, position);
  // Declared ahead of the add so that it is in scope while the index is built. The client's two
  // choices go in through the Bind calls; the cursor call's own flags are false in both branches.
  TZODAVEOperationEvents events(cursor, CallbacksOf(ctx));
  events.BindProgress(send_progress);
  events.BindDataLost(send_data_lost);
  if (request_code == REQUEST_ADDPRIMARYINDEX) {
    cursor.AddPrimaryIndex(definition, /*suppress_key_violation=*/false, /*send_progress=*/false,
                           /*send_data_lost=*/false);
  } else {
    cursor.AddSecondaryIndex(definition, /*suppress_key_violation=*/false, /*send_progress=*/false,
                             /*send_data_lost=*/false);
  }
}

}  // namespace

void ServeIndexRequest(uint16_t request_code, TZODAVERequestContext& ctx) {
  TZODAVECursor& cursor = OpenCursorOf(ctx, ctx.in.UnpackValue<int32_t>());
  // Read ahead of the switch because the position precedes the items of each index request; every
  // branch applies it after its right check.
  const TZODAVEClientPosition position = ReadClientPosition(ctx);
  switch (request_code) {
    case REQUEST_ADDPRIMARYINDEX:
    case REQUEST_ADDSECONDARYINDEX:
      AddIndexRequest(request_code, ctx, cursor, position);
      break;
    case REQUEST_DELETEINDEX: {
      const std::string index_name = ReadTextItem(ctx);
      CheckCursorRight(ctx, cursor, kRightDrop);
      ApplyClientPosition(cursor, position);
      cursor.DeleteIndex(index_name);
      break;
    }
    // Any code without a case above deletes all indexes, so a new index request needs its own case
    // before it is routed here.
    default:
      CheckCursorRight(ctx, cursor, kRightDrop);
      ApplyClientPosition(cursor, position);
      cursor.DeleteAllIndexes();
      break;
  }
  PackCursorInfo(ctx.out, cursor);
}

}  // namespace orvelle::db
