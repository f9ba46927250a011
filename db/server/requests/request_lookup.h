// The look-ups and reads that the request families share: a session's database and cursor by handle (11308 when
// the session has none), the client's position applied to a cursor, and a record item read into a buffer of the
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
TZODAVEDatabaseManager& DatabaseOf(TZODAVERequestContext& ctx, int32_t handle);
// Reads the client position (bookmark into a buffer of 4,106 bytes, WasBOF, WasEOF) and applies it with
// VerifyBookmarkPosition.
void ApplyClientPosition(TZODAVERequestContext& ctx, TZODAVECursor& cursor);
// A record item of exactly the cursor's RecordSize bytes (longer: 15002; shorter: 11308).
std::vector<uint8_t> ReadRecordItem(TZODAVERequestContext& ctx, TZODAVECursor& cursor);

}  // namespace orvelle::db
