// Data sources and links: the notifications a control receives, DisableControls, state changes, grid windows and
// master-detail links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mem_fixture.h"
#include "platform/data/data_link.h"
#include "platform/data/db_errors.h"

namespace orvelle::data {
namespace {

using testing::FiveRows;
using testing::MakeTable;

// Turns each notification into a text in order of arrival, so a test can compare the whole
// sequence and also notice calls that are missing, doubled or out of order.
class RecordingLink : public TDataLink {
 public:
  std::vector<std::string> calls;

 protected:
  void ActiveChanged() override { calls.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { calls.push_back("changed"); }
  void DataSetScrolled(int distance) override { calls.push_back("scrolled " + std::to_string(distance)); }
  void RecordChanged(TField* field) override {
    // A null field means that the whole record may have changed, not one particular field.
    calls.push_back(field != nullptr ? "field " + field->FieldName() : "record");
  }
  void EditingChanged() override { calls.push_back(Editing() ? "editing" : "not editing"); }
  void UpdateData() override { calls.push_back("update data"); }
  void LayoutChanged() override { calls.push_back("layout"); }
};

TEST(DataLinkTest, NotificationsFollowTheDataSet) {
  auto ds = MakeTable(FiveRows());
  TDataSource source(ds.get());
  RecordingLink link;
  link.SetDataSource(&source);
  EXPECT_TRUE(link.Active());

  struct Case {
    const char* name;
    void (*action)(TDataSet&);
    std::vector<std::string> calls;
  };
  // The cases run in order on one dataset and build on each other: "field" needs the edit started
  // before it, "post" ends that edit, and "open" needs the preceding close. Moving a case changes
  // what the later ones see.
  const Case cases[] = {
      {"next", [](TDataSet& d) { d.Next(); }, {"scrolled -1"}},  // a one-record window scrolls by one
      {"first", [](TDataSet& d) { d.First(); }, {"changed"}},
      {"edit", [](TDataSet& d) { d.Edit(); }, {"editing", "record"}},
      {"field", [](TDataSet& d) { d.FieldByName("Name").SetAsString("X"); }, {"field Name"}},
      {"post", [](TDataSet& d) { d.Post(); }, {"update data", "not editing", "changed"}},
      {"hidden field", [](TDataSet& d) { d.FieldByName("City").SetVisible(false); }, {"layout"}},
      {"close", [](TDataSet& d) { d.Close(); }, {"inactive"}},
      {"open", [](TDataSet& d) { d.Open(); }, {"active"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each action, so the notifications from attaching the link and from earlier
    // cases don't count.
    link.calls.clear();
    c.action(*ds);
    EXPECT_EQ(link.calls, c.calls);
  }
  EXPECT_EQ(link.DataSet(), ds.get());
}

TEST(DataLinkTest, DisableControlsSilencesLinksUntilEnabled) {
  auto ds = MakeTable(FiveRows());
  TDataSource source(ds.get());
  RecordingLink link;
  link.SetDataSource(&source);
  int data_changes = 0;
  source.OnDataChange = [&](TDataSource&, TField*) { ++data_changes; };

  // Disabling is counted: two calls here need two EnableControls() calls before the links hear
  // anything again.
  ds->DisableControls();
  ds->DisableControls();
  EXPECT_TRUE(ds->ControlsDisabled());
  link.calls.clear();
  // The empty loop moves through all records; with controls enabled, these moves would reach the
  // link.
  for (ds->First(); !ds->Eof(); ds->Next()) {
  }
  ds->Edit();
  ds->Cancel();
  EXPECT_TRUE(link.calls.empty());
  EXPECT_EQ(data_changes, 0);
  ds->EnableControls();
  EXPECT_TRUE(link.calls.empty()) << "still disabled after one of two EnableControls";
  ds->EnableControls();
  EXPECT_FALSE(ds->ControlsDisabled());
  // All the moves and the cancelled edit are reported as a single "changed", sent when the last
  // EnableControls() takes effect, and the source's own event fires once as well.
  EXPECT_EQ(link.calls, (std::vector<std::string>{"changed"}));
  EXPECT_EQ(data_changes, 1);
}

TEST(DataLinkTest, DisabledSourceShowsInactiveAndSourceStateFollows) {
  auto ds = MakeTable(FiveRows());
  TDataSource source(ds.get());
  RecordingLink link;
  link.SetDataSource(&source);
  std::vector<TDataSetState> states;
  source.OnStateChange = [&](TDataSource& s) { states.push_back(s.State()); };
  ds->Edit();
  ds->Cancel();
  source.SetEnabled(false);
  EXPECT_FALSE(link.Active());
  source.SetEnabled(true);
  // Edit() and Cancel() give dsEdit and dsBrowse. Disabling the source makes it report dsInactive
  // although the dataset is still open, and enabling it shows the dataset's real state, dsBrowse,
  // again.
  EXPECT_EQ(states, (std::vector<TDataSetState>{dsEdit, dsBrowse, dsInactive, dsBrowse}));
  // Destroying the dataset first detaches the source.
  ds.reset();
  EXPECT_EQ(source.DataSet(), nullptr);
  // The link is still attached to the source, but a source without a dataset makes it inactive.
  EXPECT_FALSE(link.Active());
}

TEST(DataLinkTest, GridWindowTracksTheActiveRecord) {
  auto ds = MakeTable(FiveRows());
  TDataSource source(ds.get());
  RecordingLink grid;
  grid.SetDataSource(&source);
  // The dataset sizes its window of buffers to what the link asks for, here three rows.
  grid.SetBufferCount(3);
  EXPECT_EQ(ds->BufferCount(), 3);
  EXPECT_EQ(grid.RecordCount(), 3);
  struct Step {
    int move;
    int active_in_grid;
  };
  // Each step gives a move and the row within the window. Ids 1, 2 and 3 fill rows 0 to 2; for 4
  // and 5 the window scrolls and the record stays on row 2. Going back, 4 is row 1 and 3 is row 0,
  // and for 2 the window scrolls up with the record still on row 0.
  const Step steps[] = {{0, 0}, {1, 1}, {1, 2}, {1, 2}, {1, 2}, {-1, 1}, {-1, 0}, {-1, 0}};
  int expected_id = 1;
  for (const Step& s : steps) {
    ds->MoveBy(s.move);
    // Works because the rows carry the ids 1 to 5 in order, so a move by one record changes the id
    // by one.
    expected_id += s.move;
    SCOPED_TRACE(expected_id);
    EXPECT_EQ(ds->FieldByName("Id").AsInteger(), expected_id);
    EXPECT_EQ(grid.ActiveRecord(), s.active_in_grid);
  }
}

TEST(DataLinkTest, MasterLinkReportsMasterChanges) {
  auto master = MakeTable(FiveRows());
  auto detail = MakeTable(FiveRows());
  TDataSource source(master.get());
  TMasterDataLink link(detail.get());
  link.SetDataSource(&source);
  link.SetFieldNames("Id;City");
  ASSERT_EQ(link.Fields().size(), 2u);
  std::vector<int> seen;
  int disabled = 0;
  // Field 0 is Id, the first name in the list, so `seen` holds the master's id at the time of each
  // notification.
  link.OnMasterChange = [&](TMasterDataLink& l) { seen.push_back(l.Fields()[0]->AsInteger()); };
  link.OnMasterDisable = [&](TMasterDataLink&) { ++disabled; };
  master->Next();
  master->Next();
  master->Edit();
  // Name is not one of the link fields, so this write must add no entry; the write to City must
  // add one.
  master->FieldByName("Name").SetAsString("not a link field");
  master->FieldByName("City").SetAsString("Kiel");
  master->Post();
  master->Close();
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 3, 3, 3})) << "scroll, scroll, edit, City changed, post";
  // Closing the master is reported through OnMasterDisable, not as one more master change.
  EXPECT_EQ(disabled, 1);
  // The relation runs one way: the master finds the detail through the source and its link, while
  // the detail has no details of its own.
  EXPECT_EQ(master->GetDetailDataSets(), (std::vector<TDataSet*>{detail.get()}));
  EXPECT_TRUE(detail->GetDetailDataSets().empty());
  EXPECT_TRUE(source.IsLinkedTo(master.get()));
  EXPECT_FALSE(source.IsLinkedTo(detail.get()));
}

}  // namespace
}  // namespace orvelle::data
