// A database-bound dataset over one existing table of its database: the smallest subclass that makes a cursor, for
// tests of what the database-bound dataset and the dataset core do without the table component.
#pragma once

#include <string>
#include <string_view>

#include "db/components/dataset/db_dataset.h"
#include "db/engine/cursor/cursor.h"

namespace orvelle::db::testing {

class TBoundDataSet : public TZODAVEDBDataSet {
 public:
  TBoundDataSet(std::string_view database_name, std::string_view table_name) : table_name_(table_name) {
    SetDatabaseName(database_name);
  }
  ~TBoundDataSet() override { DestroyDataSet(); }

 protected:
  // The cursor of the table on the held database, opened; freed again when the open fails.
  TZODAVECursor* CreateHandle() override {
    TZODAVECursor& cursor = TZODAVECursor::Create(*DBHandle());
    cursor.SetTableName(table_name_);
    try {
      cursor.OpenCursor();
    } catch (...) {
      cursor.Destroy();
      throw;
    }
    return &cursor;
  }

 private:
  std::string table_name_;  // The table the cursor opens.
};

}  // namespace orvelle::db::testing
