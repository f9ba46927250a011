// Closing a definition statement's target cursor, and clearing the handlers set on it, at the end of a scope.
#pragma once

#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

// Closes the borrowed cursor when the scope ends, also on error; a close that fails then is dropped, because the
// error that brought us here is the one to report.
class TargetCursorCloser {
 public:
  explicit TargetCursorCloser(TZODAVECursor& cursor) : cursor_(cursor) {}
  ~TargetCursorCloser() {
    try {
      cursor_.CloseCursor();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the first error wins.
    }
  }
  TargetCursorCloser(const TargetCursorCloser&) = delete;
  TargetCursorCloser& operator=(const TargetCursorCloser&) = delete;

 private:
  TZODAVECursor& cursor_;
};

// Clears the progress, stepped-progress, log and data-lost handlers of the borrowed cursor when the scope ends:
// they capture the query manager, which the cursor may outlive.
class TargetHandlerReset {
 public:
  explicit TargetHandlerReset(TZODAVECursor& cursor) : cursor_(cursor) {}
  ~TargetHandlerReset() {
    cursor_.OnProgress = nullptr;
    cursor_.OnSteppedProgress = nullptr;
    cursor_.OnLog = nullptr;
    cursor_.OnDataLost = nullptr;
  }
  TargetHandlerReset(const TargetHandlerReset&) = delete;
  TargetHandlerReset& operator=(const TargetHandlerReset&) = delete;

 private:
  TZODAVECursor& cursor_;
};

}  // namespace orvelle::db
