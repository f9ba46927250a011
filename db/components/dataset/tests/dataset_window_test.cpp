// A dataset followed by a data-aware grid keeps several records in its buffers (the grid link's BufferCount), and
// its cursor stands on the last record read ahead rather than on the active one. Editing the active record must
// read, lock and change that record and no other.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "db/components/tests/support/dataset_fixture.h"
#include "platform/data/data_link.h"
#include "platform/data/field.h"

namespace orvelle::db {
namespace {

using testing::MakeRows;
using testing::Row;
using testing::TCursorDataSet;
using testing::TDataSetFixture;

::testing::Environment* const dataset_window_engine_environment = testing::RegisterEngineEnvironment();

TEST_F(TDataSetFixture, EditInAWindowOfBuffersChangesTheActiveRecord) {
  const std::vector<Row> rows = MakeRows(12);
  CreateRows(rows);
  std::map<int, std::string> expected;
  for (const Row& row : rows) expected[row.id] = row.amount ? std::to_string(*row.amount) : "null";

  TCursorDataSet& dataset = NewDataSet("Rows", "ById");
  data::TDataSource source(&dataset);
  data::TDataLink grid;
  grid.SetBufferCount(5);
  grid.SetDataSource(&source);
  dataset.Open();
  ASSERT_EQ(grid.RecordCount(), 5);

  // Moves within the window and beyond it; each time the active record is edited.
  struct Case {
    const char* what;
    int move;
  };
  const Case cases[] = {
      {"the first record", 0}, {"two down, inside the window", 2}, {"one back", -1},
      {"past the window", 6},  {"back into the window", -3},       {"the last one", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dataset.MoveBy(c.move);
    const int id = dataset.FieldByName("ID").AsInteger();
    dataset.Edit();
    dataset.FieldByName("Amount").SetAsInteger(id * 1000);
    dataset.Post();
    expected[id] = std::to_string(id * 1000);
    EXPECT_EQ(dataset.FieldByName("ID").AsInteger(), id);
  }

  std::map<int, std::string> stored;
  for (dataset.First(); !dataset.Eof(); dataset.Next()) {
    const data::TField& amount = dataset.FieldByName("Amount");
    stored[dataset.FieldByName("ID").AsInteger()] = amount.IsNull() ? "null" : amount.AsString();
  }
  EXPECT_EQ(stored, expected);
  grid.SetDataSource(nullptr);
}

}  // namespace
}  // namespace orvelle::db
