// The cursor one operation of a table component runs on: the table's own cursor when the table has one (while it
// opens, the cursor being opened), otherwise a temporary cursor on the database's open database that the scope
// frees on every path out. Internal to the table's .cpp files.
#pragma once

#include "db/components/table/table.h"

namespace orvelle::db {

// Sets a flag for a scope and gives it back its previous value on every path.
class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
  ~ScopedFlag() { flag_ = was_; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;  // The flag (borrowed).
  bool was_;    // Its value before the scope.
};

class TZODAVETable::OperationCursor {
 public:
  // The table's own cursor, or a temporary one (opened when `open`, exclusive when `exclusive`). Raises what
  // creating or opening the temporary cursor raises (nothing is left behind then).
  OperationCursor(TZODAVETable& table, bool open, bool exclusive)
      : table_(table), cursor_(table.OwnCursor()) {
    if (cursor_ == nullptr) {
      cursor_ = &table.CreateTemporaryCursor(open, exclusive);
      temporary_ = true;
    }
  }
  ~OperationCursor() {
    if (temporary_) table_.FreeTemporaryCursor(cursor_);
  }
  OperationCursor(const OperationCursor&) = delete;
  OperationCursor& operator=(const OperationCursor&) = delete;

  TZODAVECursor& operator*() const { return *cursor_; }
  TZODAVECursor* operator->() const { return cursor_; }
  // True for a cursor made for this operation.
  bool Temporary() const { return temporary_; }

 private:
  TZODAVETable& table_;      // The table (borrowed).
  TZODAVECursor* cursor_;    // The cursor used (owned by its database manager).
  bool temporary_ = false;   // cursor_ was made here and is freed here.
};

}  // namespace orvelle::db
