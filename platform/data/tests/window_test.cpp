// The record window seen by a grid: consecutive records around the active one after scrolling, inserting,
// deleting and posting; and block reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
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

// A table of Id, Key and a memo per record: {id, key, memo} in the order given (sorted by Key when indexed).
struct KeyedRow {
  int id;
  int key;
  const char* memo;
};

std::unique_ptr<TMemDataSet> MakeMemoTable(const std::vector<KeyedRow>& rows, const char* index_fields) {
  auto ds = std::make_unique<TMemDataSet>("Memos");
  ds->FieldDefs().Add("Id", ftInteger);
  ds->FieldDefs().Add("Key", ftInteger);
  ds->FieldDefs().Add("Memo", ftMemo);
  ds->Open();
  ds->SetIndexFieldNames(index_fields);
  for (const KeyedRow& r : rows) {
    ds->Append();
    ds->FieldByName("Id").SetAsInteger(r.id);
    ds->FieldByName("Key").SetAsInteger(r.key);
    ds->FieldByName("Memo").SetAsString(r.memo);
    ds->Post();
  }
  ds->First();
  return ds;
}

void SetMemo(TDataSet& ds, const char* text) { ds.FieldByName("Memo").SetAsString(text); }

// Every row of the link's window as "id:memo", read through the link as a grid paints them.
std::vector<std::string> MemoRows(TDataLink& link, TDataSet& ds) {
  std::vector<std::string> rows;
  const int active = link.ActiveRecord();
  for (int i = 0; i < link.RecordCount(); ++i) {
    link.SetActiveRecord(i);
    TField& id = ds.FieldByName("Id");
    rows.push_back(std::to_string(id.IsNull() ? 0 : id.AsInteger()) + ":" + ds.FieldByName("Memo").AsString());
  }
  link.SetActiveRecord(active);
  return rows;
}

// Short operation sequences on a dataset followed by links of different buffer counts: what each link shows
// afterwards, and the order of the records once the dataset browses again.
TEST(WindowTest, OperationSequencesTableOfCases) {
  const std::vector<KeyedRow> three = {{1, 5, "one"}, {2, 5, "two"}, {3, 5, "three"}};
  struct Case {
    const char* name;
    std::vector<KeyedRow> rows;
    const char* index_fields;
    std::vector<int> buffer_counts;                // one link per entry
    void (*steps)(TDataSet&);
    std::vector<std::vector<std::string>> shown;   // per link, after the steps
    std::vector<int> order;                        // Ids from first to last, after the steps (and a Cancel)
  };
  const Case cases[] = {
      {"a cancelled append leaves every window covering all records", {{1, 1, "one"}, {2, 2, "two"}}, "", {3, 2},
       [](TDataSet& d) { d.Append(), d.Cancel(); },
       {{"1:one", "2:two"}, {"1:one", "2:two"}}, {1, 2}},
      {"an edited record's memo is its own; the other rows keep theirs", three, "", {3},
       [](TDataSet& d) { d.First(), d.Edit(); },
       {{"1:one", "2:two", "3:three"}}, {1, 2, 3}},
      {"a memo written in an edit shows in its row only", three, "", {3},
       [](TDataSet& d) { d.First(), d.Next(), d.Edit(), SetMemo(d, "zwei"); },
       {{"1:one", "2:zwei", "3:three"}}, {1, 2, 3}},
      {"an inserted record's memo does not cover the record it was inserted before", three, "", {3},
       [](TDataSet& d) { d.First(), d.Next(), d.Insert(), SetMemo(d, "new"); },
       {{"1:one", "0:new", "2:two"}}, {1, 2, 3}},
      {"posting an unchanged key keeps the record's place among equal keys", three, "Key", {1},
       [](TDataSet& d) { d.First(), d.Edit(), SetMemo(d, "eins"), d.Post(); },
       {{"1:eins"}}, {1, 2, 3}},
      {"posting a changed key moves the record behind its new equals", {{1, 4, "one"}, {2, 5, "two"}, {3, 5, "three"}},
       "Key", {1},
       [](TDataSet& d) { d.First(), d.Edit(), d.FieldByName("Key").SetAsInteger(5), d.Post(); },
       {{"1:one"}}, {2, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ds = MakeMemoTable(c.rows, c.index_fields);
    TDataSource source(ds.get());
    std::vector<std::unique_ptr<TDataLink>> links;
    for (int count : c.buffer_counts) {
      links.push_back(std::make_unique<TDataLink>());
      links.back()->SetDataSource(&source);
      links.back()->SetBufferCount(count);
    }
    c.steps(*ds);
    for (std::size_t i = 0; i < links.size(); ++i) {
      SCOPED_TRACE("link " + std::to_string(i));
      EXPECT_EQ(MemoRows(*links[i], *ds), c.shown[i]);
    }
    links.clear();
    ds->Cancel();
    EXPECT_EQ(testing::IdsForward(*ds), c.order);
  }
}

}  // namespace
}  // namespace orvelle::data
