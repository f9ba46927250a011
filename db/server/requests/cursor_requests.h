// The cursor and record requests of the main port: a remote client's table cursor on the server. Each request is
// one call of the session's TZODAVECursor; the handler is TZODAVEServerThread::CursorRequest (cursor_requests.cpp),
// whose file draws the parameters and replies.
//
// The client keeps its own copy of the position; positioned requests carry it (P: bookmark, WasBOF, WasEOF) and the
// server brings its cursor back to it (VerifyBookmarkPosition) before the operation. Most replies end with the
// cursor's state (S, PackCursorInfo), which the client mirrors.
//
// Refusals before anything runs: a cursor or database handle that names nothing of the session, a request on a
// cursor that is not open (open, close and free aside), the close or free of a query's result set (the statement
// owns it), a source cursor of another table (220), a record item that is not exactly RecordSize bytes: 11308. An
// item longer than its destination (a key or bookmark beyond 4,106 bytes, a record beyond RecordSize): 15002.
// Missing rights: 11288.
#pragma once

#include <cstdint>

namespace orvelle::db {

// Whether the code is one of the cursor and record requests served by CursorRequest.
bool IsCursorRequest(uint16_t request_code);

}  // namespace orvelle::db
