// The server end of the shared blocks (db/engine/remote/shared_blocks.h): the values a reply sends about a cursor of
// the session, taken from the server's own cursor, and written with the blocks' writers.
//
//   PackCursorInfo       the cursor's state: its position, counts, LastAutoIncID, LastUpdated, bookmark, BOF, EOF
//   PackTableInfo        the table's structure: flags, the three headers, the password (clients from 4.16), the
//                        physical field definitions and the index definitions 0 .. IndexCount and 31
//   PackResultSetInfo    the cursor's handle, table name and flags
//   PackResultSetFields  the logical fields with the trees of the computed ones
//   PackTextIndexParams  the table's full-text parameters
//
// Definitions are sent as copies of their members (the tree slot 0); a tree goes separately, renumbered on a copy
// for an old client. REQUIRES (all): the cursor is open and local. Raises what the cursor's accessors raise.
// Thread safety: the cursor's (one thread at a time).
#pragma once

#include <cstdint>

#include "db/engine/remote/shared_blocks.h"

namespace orvelle::db {

class TZODAVECursor;
class TZODAVEFrameWriter;

TZODAVECursorState CursorStateOf(TZODAVECursor& cursor);
void PackCursorInfo(TZODAVEFrameWriter& out, TZODAVECursor& cursor);

// may_write: the database's server rights hold the insert, update or delete right; without it the table is sent
// read-only, whatever its own flag.
TZODAVETableStructure TableStructureOf(TZODAVECursor& cursor, bool may_write);
void PackTableInfo(TZODAVEFrameWriter& out, TZODAVECursor& cursor, bool may_write, int64_t client_version);

// handle: the cursor's handle in the session's cursor table.
TZODAVEResultSetInfo ResultSetInfoOf(const TZODAVECursor& cursor, int32_t handle);
void PackResultSetInfo(TZODAVEFrameWriter& out, const TZODAVECursor& cursor, int32_t handle);
void PackResultSetFields(TZODAVEFrameWriter& out, TZODAVECursor& cursor, int64_t client_version);

TZODAVETextIndexParams TextIndexParamsOf(TZODAVECursor& cursor);
void PackTextIndexParams(TZODAVEFrameWriter& out, TZODAVECursor& cursor);

}  // namespace orvelle::db
