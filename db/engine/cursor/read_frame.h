// TZODAVEReadFrame: frames one public read operation of a cursor between StartRead and ReadUnlockTable. End()
// unlocks on the normal path (its errors pass); a frame left by an error unlocks without raising, so the error
// that ended the operation is the one reported.
//
// Not thread-safe: used by the cursor's thread.
#pragma once

#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

class TZODAVEReadFrame final {
 public:
  // start false: the caller has already checked for changes (no StartRead), the unlock still runs.
  explicit TZODAVEReadFrame(TZODAVECursor& cursor, bool start = true) : cursor_(cursor) {
    if (start) cursor_.StartRead();
  }
  ~TZODAVEReadFrame() {
    if (ended_) return;
    try {
      cursor_.ReadUnlockTable();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the operation's own error is the one to report.
    }
  }
  TZODAVEReadFrame(const TZODAVEReadFrame&) = delete;
  TZODAVEReadFrame& operator=(const TZODAVEReadFrame&) = delete;

  void End() {
    ended_ = true;
    cursor_.ReadUnlockTable();
  }

 private:
  TZODAVECursor& cursor_;  // The framed cursor (borrowed).
  bool ended_ = false;
};

}  // namespace orvelle::db
