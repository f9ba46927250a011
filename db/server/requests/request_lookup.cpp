// The shared look-ups of the request families (request_lookup.h).
#include "db/server/requests/request_lookup.h"

#include <array>

#include "db/engine/cursor/cursor.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/expr/expr_errors.h"
#include "db/server/sessions/server_session.h"

namespace orvelle::db {

TZODAVECursor& CursorOf(TZODAVERequestContext& ctx, int32_t handle) {
  // The cast gives null both for an unknown handle and for an object that is not a TZODAVECursor,
  // so the one check below covers both.
  auto* cursor = dynamic_cast<TZODAVECursor*>(ctx.session.FindCursor(handle));
  if (cursor == nullptr) ctx.engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
  return *cursor;
}

// Looks the handle up first and tests the state second; both failures raise the same error, so the
// client cannot tell a closed cursor from an unknown handle.
TZODAVECursor& OpenCursorOf(TZODAVERequestContext& ctx, int32_t handle) {
  TZODAVECursor& cursor = CursorOf(ctx, handle);
  RequireOpen(ctx, cursor);
  return cursor;
}

void RequireOpen(TZODAVERequestContext& ctx, const TZODAVECursor& cursor) {
  if (!cursor.IsOpen()) ctx.engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
}

TZODAVEDatabaseManager& DatabaseOf(TZODAVERequestContext& ctx, int32_t handle) {
  TZODAVEDatabaseManager* database = ctx.session.FindDatabase(handle);
  if (database == nullptr) ctx.engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
  return *database;
}

// Consumes three items and moves the cursor in one step. A handler that must check something
// between reading and applying needs the two steps separately, as the index requests do.
void ApplyClientPosition(TZODAVERequestContext& ctx, TZODAVECursor& cursor) {
  std::array<uint8_t, kMaxKeySize> bookmark{};
  ctx.in.Unpack(bookmark.data(), bookmark.size());
  const bool was_bof = ctx.in.UnpackValue<uint8_t>() != 0;
  const bool was_eof = ctx.in.UnpackValue<uint8_t>() != 0;
  cursor.VerifyBookmarkPosition(bookmark.data(), was_bof, was_eof);
}

std::vector<uint8_t> ReadRecordItem(TZODAVERequestContext& ctx, TZODAVECursor& cursor) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  // With a RecordSize of 200, an item of 150 bytes makes Unpack return 150 and the request is
  // refused, so a partly filled record never reaches the caller.
  if (ctx.in.Unpack(record.data(), record.size()) != cursor.RecordSize())
    ctx.engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
  return record;
}

}  // namespace orvelle::db
