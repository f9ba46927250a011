// TZODAVEWorkCursor: a cursor a maintenance operation creates on a database for its own work (the work table of a
// restructure or an optimize, the target of a copy) and destroys, closing it, on every path out of the operation.
//
// The cursor belongs to its database (TZODAVECursor::Create); the holder only borrows it and takes it out at the end.
// Not thread-safe: used on the operation's thread.
#pragma once

#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

class TZODAVEWorkCursor final {
 public:
  // A closed cursor on database. REQUIRES: database outlives the holder.
  explicit TZODAVEWorkCursor(TZODAVEDatabaseManager& database) : cursor_(TZODAVECursor::Create(database)) {}
  // Destroy: the cursor is closed (errors of that close are dropped) and freed.
  ~TZODAVEWorkCursor() { cursor_.Destroy(); }
  TZODAVEWorkCursor(const TZODAVEWorkCursor&) = delete;
  TZODAVEWorkCursor& operator=(const TZODAVEWorkCursor&) = delete;

  TZODAVECursor& operator*() const { return cursor_; }
  TZODAVECursor* operator->() const { return &cursor_; }

 private:
  TZODAVECursor& cursor_;  // Owned by its database; Destroy takes it out and frees it.
};

}  // namespace orvelle::db
