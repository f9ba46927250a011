// The look-ups and reads that the request families share: a session's database and cursor by handle (11308 when
// the session has none, or the cursor is closed where the request needs it open), the client's position applied to a cursor, and a record item read into a buffer of the
// cursor's RecordSize.
//
// Thread safety: as the request context.
#pragma once

#include <cstdint>
#include <vector>

#include "db/server/requests/request_context.h"

namespace orvelle::db {

class TZODAVECursor;
class TZODAVEDatabaseManager;

// The session's cursor (database) with this handle; 11308 when there is none.
TZODAVECursor& CursorOf(TZODAVERequestContext& ctx, int32_t handle);
// The session's cursor with this handle, which must be open (the operations on its table, records, BLOBs, indexes
// and filters need the open table); 11308 when there is none or it is closed, as for the cursor requests.
TZODAVECursor& OpenCursorOf(TZODAVERequestContext& ctx, int32_t handle);
// 11308 unless the cursor is open.
void RequireOpen(TZODAVERequestContext& ctx, const TZODAVECursor& cursor);
TZODAVEDatabaseManager& DatabaseOf(TZODAVERequestContext& ctx, int32_t handle);
// Reads the client position (bookmark into a buffer of 4,106 bytes, WasBOF, WasEOF) and applies it with
// VerifyBookmarkPosition.
void ApplyClientPosition(TZODAVERequestContext& ctx, TZODAVECursor& cursor);
// A record item of exactly the cursor's RecordSize bytes (longer: 15002; shorter: 11308).
std::vector<uint8_t> ReadRecordItem(TZODAVERequestContext& ctx, TZODAVECursor& cursor);

}  // namespace orvelle::db
