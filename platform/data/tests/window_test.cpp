// The record window seen by a grid: consecutive records around the active one after scrolling, inserting,
// deleting and posting; and block reads.
#include <gtest/gtest.h>

#include <vector>

#include "mem_fixture.h"
#include "platform/data/data_link.h"

namespace orvelle::data {
namespace {

using testing::FiveRows;
using testing::MakeTable;

// Reads the Id of every row of the link's window, as a grid paints them.
std::vector<int> GridRows(TDataLink& link, TDataSet& ds) {
  std::vector<int> ids;
  int active = link.ActiveRecord();
  for (int i = 0; i < link.RecordCount(); ++i) {
    link.SetActiveRecord(i);
    TField& id = ds.FieldByName("Id");
    ids.push_back(id.IsNull() ? 0 : id.AsInteger());
  }
  link.SetActiveRecord(active);
  return ids;
}

TEST(WindowTest, GridRowsStayConsecutive) {
  auto ds = MakeTable(FiveRows());
  TDataSource source(ds.get());
  TDataLink grid;
  grid.SetDataSource(&source);
  grid.SetBufferCount(3);

  struct Step {
    const char* name;
    void (*action)(TDataSet&);
    std::vector<int> rows;
    int active_id;
  };
  const Step steps[] = {
      {"open", [](TDataSet&) {}, {1, 2, 3}, 1},
      {"down 3", [](TDataSet& d) { d.MoveBy(3); }, {2, 3, 4}, 4},
      {"last", [](TDataSet& d) { d.Last(); }, {3, 4, 5}, 5},
      {"up 1", [](TDataSet& d) { d.Prior(); }, {3, 4, 5}, 4},
      {"insert", [](TDataSet& d) { d.Insert(); }, {3, 0, 4}, 0},
      {"post insert",
       [](TDataSet& d) {
         d.FieldByName("Id").SetAsInteger(9);
         d.Post();
       },
       {3, 9, 4}, 9},
      {"delete", [](TDataSet& d) { d.Delete(); }, {3, 4, 5}, 4},
      {"append", [](TDataSet& d) { d.Append(); }, {4, 5, 0}, 0},
      {"cancel append", [](TDataSet& d) { d.Cancel(); }, {3, 4, 5}, 5},
      {"first", [](TDataSet& d) { d.First(); }, {1, 2, 3}, 1},
      {"delete first", [](TDataSet& d) { d.Delete(); }, {2, 3, 4}, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.action(*ds);
    EXPECT_EQ(GridRows(grid, *ds), s.rows);
    TField& id = ds->FieldByName("Id");
    EXPECT_EQ(id.IsNull() ? 0 : id.AsInteger(), s.active_id);
  }
  grid.SetBufferCount(1);
  EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 2) << "shrinking the window keeps the active record";
}

TEST(WindowTest, BlockReadSilencesControlsWhileReading) {
  auto ds = MakeTable(FiveRows());
  TDataSource source(ds.get());
  int changes = 0;
  source.OnDataChange = [&](TDataSource&, TField*) { ++changes; };
  ds->SetBlockReadSize(10);
  EXPECT_EQ(ds->State(), dsBlockRead);
  std::vector<int> ids;
  for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(ds->FieldByName("Id").AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(changes, 0);
  ds->SetBlockReadSize(0);
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->BlockReadSize(), 0);
}

}  // namespace
}  // namespace orvelle::data
