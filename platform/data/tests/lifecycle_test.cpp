// Opening, closing and destroying datasets: events, failures, loading, ownership and old values.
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

// The tests drive a dataset through opening, editing, closing and destruction and observe it
// through its state, its events and an attached TDataSource. Some build a bare TMemDataSet to
// control its field definitions or owner, the others start from the open table of MakeTable,
// positioned on the first record. Event handlers are attached after that setup, so its own opening
// and scrolling are not recorded.
TEST(LifecycleTest, ActiveSetWhileLoadingOpensOnLoaded) {
  TMemDataSet ds("T");
  ds.FieldDefs().Add("I", ftInteger);
  ds.BeginLoading();
  ds.SetActive(true);
  // While loading, the request to open is only remembered; EndLoading carries it out.
  EXPECT_FALSE(ds.Active());
  ds.EndLoading();
  EXPECT_TRUE(ds.Active());
}

TEST(LifecycleTest, OwnerFreesItsDataSetsAndSources) {
  rtl::Component owner;
  // The owner deletes both objects, so the test keeps plain pointers and must not use them after
  // DestroyComponents.
  auto* ds = new TMemDataSet("Owned", &owner);
  ds->FieldDefs().Add("I", ftInteger);
  ds->Open();
  auto* source = new TDataSource(ds, "Src", &owner);
  EXPECT_EQ(owner.ComponentCount(), 2);
  // Component names are compared without regard to case.
  EXPECT_EQ(owner.FindComponent("owned"), ds);
  EXPECT_EQ(source->State(), dsBrowse);
  EXPECT_TRUE(ds->Is<TDataSet>());
  EXPECT_EQ(ds->ClassName(), "TMemDataSet");
  owner.DestroyComponents();  // frees the source first (last first), then the open dataset
  EXPECT_EQ(owner.ComponentCount(), 0);
}

TEST(LifecycleTest, FailedOpenLeavesTheDataSetClosed) {
  TMemDataSet ds("T");
  ds.FieldDefs().Add("V", ftVariant);
  int after_open = 0;
  ds.AfterOpen = [&](TDataSet&) { ++after_open; };
  // The in-memory dataset does not support ftVariant fields, so Open throws before AfterOpen is
  // reached.
  EXPECT_THROW(ds.Open(), EDatabaseError);
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.State(), dsInactive);
  EXPECT_EQ(after_open, 0);
  // The same object is used again, which shows that the failed attempt left nothing behind that
  // blocks a later Open.
  ds.FieldDefs().Clear();
  ds.FieldDefs().Add("I", ftInteger);
  ds.Open();
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(after_open, 1);
}

TEST(LifecycleTest, OpenCloseEventsAndBeforeCloseCancelsNothingPending) {
  auto ds = MakeTable(FiveRows());
  std::vector<std::string> log;
  // The state is logged because BeforeClose must still see the pending edit; it is dropped only
  // afterwards.
  ds->BeforeClose = [&](TDataSet& d) { log.push_back(std::string("BeforeClose ") + (d.State() == dsEdit ? "edit" : "browse")); };
  ds->AfterClose = [&](TDataSet&) { log.push_back("AfterClose"); };
  ds->BeforeOpen = [&](TDataSet&) { log.push_back("BeforeOpen"); };
  ds->AfterOpen = [&](TDataSet&) { log.push_back("AfterOpen"); };
  ds->AfterScroll = [&](TDataSet&) { log.push_back("AfterScroll"); };
  ds->Edit();
  ds->FieldByName("Name").SetAsString("verworfen");
  ds->Close();
  ds->Open();
  // Opening positions on the first record, hence the AfterScroll at the end.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeClose edit", "AfterClose", "BeforeOpen", "AfterOpen", "AfterScroll"}));
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "Anna") << "closing drops an unposted edit";
}

TEST(LifecycleTest, OldAndNewValuesDuringAnEdit) {
  auto ds = MakeTable(FiveRows());
  ds->Edit();
  ds->FieldByName("Name").SetAsString("Anne");
  // OldValue gives the value from before Edit, while NewValue follows the unposted change.
  EXPECT_EQ(ds->FieldByName("Name").OldValue().AsString(), "Anna");
  EXPECT_EQ(ds->FieldByName("Name").NewValue().AsString(), "Anne");
  ds->Post();
  ds->Append();
  EXPECT_TRUE(ds->FieldByName("Name").OldValue().IsNull()) << "a new record has no old values";
  ds->Cancel();
}

TEST(LifecycleTest, DestroyingAnOpenDataSetWithLinksIsSafe) {
  auto ds = MakeTable(FiveRows());
  TDataSource source(ds.get());
  ds->Edit();
  // The dataset dies in the middle of an edit while the source lives on, so it has to clear the
  // source's pointer to it.
  ds.reset();
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_EQ(source.State(), dsInactive);
}

}  // namespace
}  // namespace orvelle::data
