// TZODAVETableWriteMark: the scoped form of a table's write mark (table_manager.h) for one record write.
//
//   write lock, record lock taken
//   TZODAVETableWriteMark mark(table_manager);   // before the write's first change
//   ... checks, slot, keys, words, BLOB steps ...
//   mark.Done();                                 // before the flush
//   FlushBuffers(...)
//
// Leaving the scope without Done (an exception part-way) rolls the table's caches and headers back to the mark.
// Declared after the objects that release the locks, it is destroyed before them: the rollback happens while the
// write still holds its locks, and before the engine's error event decides about a repeat.
//
// When the table is already marked (a write inside an operation that marked it), the object does nothing: the
// outer mark decides. A null table (a remote cursor) does nothing either.
#pragma once

#include "db/engine/tablemanager/table_manager.h"

namespace orvelle::db {

class TZODAVETableWriteMark {
 public:
  explicit TZODAVETableWriteMark(TZODAVETableManager* table) {
    if (table != nullptr && !table->WriteMarkActive()) {
      table->BeginWriteMark();
      table_ = table;
    }
  }
  ~TZODAVETableWriteMark() {
    if (table_ != nullptr) table_->RollbackWriteMark();
  }
  TZODAVETableWriteMark(const TZODAVETableWriteMark&) = delete;
  TZODAVETableWriteMark& operator=(const TZODAVETableWriteMark&) = delete;

  // The write reached its flush: its changes stay.
  void Done() {
    if (table_ != nullptr) table_->EndWriteMark();
    table_ = nullptr;
  }

 private:
  TZODAVETableManager* table_ = nullptr;  // The marked table (borrowed); null once done or when not owning.
};

}  // namespace orvelle::db
