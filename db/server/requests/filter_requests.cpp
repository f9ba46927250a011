// The filter requests: an expression filter from a packed tree, a callback filter answered by the client, and
// dropping, activating and deactivating a filter (table_requests.h).
#include <cstdint>
#include <vector>

#include "db/engine/filters/filter.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/version_gates.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/expr/expr_errors.h"
#include "db/lib/expr/expr_pack.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/text/sql_wording.h"
#include "db/server/requests/cursor_blocks.h"
#include "db/server/requests/request_lookup.h"
#include "db/server/requests/table_request_steps.h"
#include "db/server/sessions/server_session.h"

namespace orvelle::db {

namespace {

// Whether every column of the tree is a physical field of the cursor with the column's data type (the evaluator
// reads the column's value by the field's layout). The received tree's depth is bounded by its reader.
bool ColumnsMatchCursor(const TZODAVEExprToken* token, TZODAVECursor& cursor) {
  if (token == nullptr) return true;
  if (token->TokenType() == TZODAVEExprTokenType::etFIELD) {
    const uint16_t field_num = token->FieldNumber();
    if (field_num < 1 || field_num > cursor.PhysicalFieldCount()) return false;
    if (cursor.GetPhysicalFieldDefinition(field_num).DataType != token->DataType()) return false;
  }
  if (!ColumnsMatchCursor(token->LeftExpToken(), cursor) || !ColumnsMatchCursor(token->RightExpToken(), cursor)) {
    return false;
  }
  for (int32_t i = 0; i < token->ArgumentCount(); ++i) {
    if (!ColumnsMatchCursor(token->GetArgumentExpToken(i), cursor)) return false;
  }
  return true;
}

// UseExisting, the unused byte of clients before 4.11, CalculateCosts.
struct FilterFlags {
  bool use_existing = false;
  bool calculate_costs = false;
};
FilterFlags ReadFilterFlags(TZODAVERequestContext& ctx) {
  FilterFlags flags;
  flags.use_existing = ReadFlag(ctx);
  if (!GateOpen(TZODAVEVersionGate::kNoFilterSpareByte, ctx.client_version)) ctx.in.SkipUnpack();
  flags.calculate_costs = ReadFlag(ctx);
  return flags;
}

void AddExpressionFilterRequest(TZODAVERequestContext& ctx, TZODAVECursor& cursor) {
  const int32_t tree_size = ctx.in.UnpackValue<int32_t>();
  if (tree_size < 0 || int64_t{tree_size} + 4 > ctx.in.Remaining()) ctx.engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
  std::vector<uint8_t> packed(static_cast<size_t>(tree_size));
  if (ctx.in.Unpack(packed.data(), packed.size()) != tree_size) ctx.engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
  // FreeTokens: the server owns every tree it received, whatever the client says.
  ReadFlag(ctx);
  const FilterFlags flags = ReadFilterFlags(ctx);
  TZODAVEExprTreeHolder tree(ReceiveExpressionTree(packed.data(), tree_size, static_cast<int32_t>(ctx.client_version)));
  if (!ColumnsMatchCursor(tree.get(), cursor)) ctx.engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
  // AddFilter owns the tree from here on every path.
  const int32_t handle = cursor.AddFilter({}, tree.release(), /*free_tokens=*/true, TZODAVEFilterEvent{},
                                          flags.use_existing, flags.calculate_costs, /*case_insensitive=*/false,
                                          /*no_partial_match=*/false);
  const TZODAVEOptimizeLevel level =
      handle != 0 ? cursor.FindFilter(handle)->OptimizeLevel() : TZODAVEOptimizeLevel::olNone;
  ctx.out.PackValue<int32_t>(handle);
  ctx.out.PackValue<uint8_t>(static_cast<uint8_t>(level));
}

void AddCallbackFilterRequest(TZODAVERequestContext& ctx, TZODAVECursor& cursor) {
  const FilterFlags flags = ReadFilterFlags(ctx);
  const int32_t handle =
      cursor.AddFilter({}, nullptr, /*free_tokens=*/false, ctx.session.DatabaseEventHandlers().filter,
                       flags.use_existing, flags.calculate_costs, /*case_insensitive=*/false,
                       /*no_partial_match=*/false);
  ctx.out.PackValue<int32_t>(handle);
}

}  // namespace

void ServeFilterRequest(uint16_t request_code, TZODAVERequestContext& ctx) {
  TZODAVECursor& cursor = OpenCursorOf(ctx, ctx.in.UnpackValue<int32_t>());
  switch (request_code) {
    case REQUEST_ADDEXPRFILTER:
      return AddExpressionFilterRequest(ctx, cursor);
    case REQUEST_ADDCALLBACKFILTER:
      return AddCallbackFilterRequest(ctx, cursor);
    default:
      break;
  }
  const TZODAVEClientPosition position = ReadClientPosition(ctx);
  const int32_t filter_handle = ctx.in.UnpackValue<int32_t>();
  ApplyClientPosition(cursor, position);
  switch (request_code) {
    case REQUEST_DROPFILTER:
      cursor.DropFilter(filter_handle, /*no_remote_call=*/false);
      break;
    case REQUEST_ACTIVATEFILTER:
      cursor.ActivateFilter(filter_handle);
      if (GateOpen(TZODAVEVersionGate::kFilterExecutionTime, ctx.client_version)) {
        ctx.out.PackDouble(cursor.FilterExecutionTime());
      }
      break;
    default:
      cursor.DeactivateFilter(filter_handle);
      break;
  }
  PackCursorInfo(ctx.out, cursor);
}

}  // namespace orvelle::db
