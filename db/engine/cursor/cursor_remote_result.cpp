// A remote result set's state after its statement ran again on the server.
#include "db/engine/cursor/cursor.h"
#include "db/engine/remote/shared_blocks.h"

namespace orvelle::db {

void TZODAVECursor::TakeResultState(TZODAVEFrameReader& reply) {
  blob_buffers_.clear();
  DropAllFilters();
  range_in_effect_ = false;
  filters_in_effect_ = false;
  local_reader_.reset();
  last_request_code_ = 0;
  ApplyCursorState(UnpackCursorState(reply, BookmarkSize()));
}

}  // namespace orvelle::db
