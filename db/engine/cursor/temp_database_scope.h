// TempDatabaseScope: the temporary database of a maintenance operation (TZODAVECursor::OpenTempDatabase) held for a
// scope and given back (CloseTempDatabase) on every path; errors of giving it back are dropped, the operation's own
// outcome being the one to report.
//
// Not thread-safe: used on the operation's thread.
#pragma once

#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

class TempDatabaseScope final {
 public:
  explicit TempDatabaseScope(TZODAVECursor& cursor) : cursor_(cursor), database_(cursor.OpenTempDatabase()) {}
  ~TempDatabaseScope() {
    try {
      cursor_.CloseTempDatabase(database_);
    } catch (...) {  // NOLINT(bugprone-empty-catch): see the class comment.
    }
  }
  TempDatabaseScope(const TempDatabaseScope&) = delete;
  TempDatabaseScope& operator=(const TempDatabaseScope&) = delete;
  TZODAVEDatabaseManager& Database() const { return database_; }

 private:
  TZODAVECursor& cursor_;             // Whose temporary database it is (borrowed).
  TZODAVEDatabaseManager& database_;  // The temporary database.
};

}  // namespace orvelle::db
