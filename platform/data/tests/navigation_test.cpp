// Navigation of the dataset window: both ends, MoveBy, RecNo, RecordCount, with window sizes 1 and 3.
#include <gtest/gtest.h>

#include "mem_fixture.h"
#include "platform/data/data_link.h"
#include "platform/data/db_errors.h"

namespace orvelle::data {
namespace {

using testing::FiveRows;
using testing::IdsForward;
using testing::MakeTable;

// A link that asks for a window of several records, as a grid does.
class GridLink : public TDataLink {};

// The parameter is the buffer count requested by a link, so the same walk runs with different
// window sizes and must give the same results. A TDataSource connects the link to the dataset, and
// the test then compares position, Bof, Eof and the current Id after each move. The plain tests
// cover the empty, the unchanged and the closed dataset without a link.
class NavigationTest : public ::testing::TestWithParam<int> {};

TEST_P(NavigationTest, WalksBothEndsWithAnyWindowSize) {
  auto ds = MakeTable(FiveRows());
  TDataSource source(ds.get());
  GridLink link;
  link.SetDataSource(&source);
  link.SetBufferCount(GetParam());

  EXPECT_EQ(IdsForward(*ds), (std::vector<int>{1, 2, 3, 4, 5}));
  // Eof is set by the step that fails beyond the last record, and the current record remains the
  // last one.
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 5);

  std::vector<int> back;
  // Bof works the same way at the other end: id 1 is collected before the failing Prior sets the
  // flag and ends the loop.
  for (ds->Last(); !ds->Bof(); ds->Prior()) back.push_back(ds->FieldByName("Id").AsInteger());
  EXPECT_EQ(back, (std::vector<int>{5, 4, 3, 2, 1}));
  EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 1);

  ds->First();
  EXPECT_TRUE(ds->Bof());
  EXPECT_FALSE(ds->Eof());
  EXPECT_EQ(ds->RecNo(), 1);

  struct Case {
    int distance;
    int moved;
    int id;
    bool bof;
    bool eof;
  };
  // The moves build on each other, starting at record 1. 2 leads to 3, -1 to 2, and 10 gets only 3
  // steps to record 5 and sets Eof. 0 changes nothing, not even the flag; -10 goes back 4 and sets
  // Bof, which the last move clears.
  const Case cases[] = {
      {2, 2, 3, false, false}, {-1, -1, 2, false, false}, {10, 3, 5, false, true},
      {0, 0, 5, false, true},  {-10, -4, 1, true, false}, {1, 1, 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    EXPECT_EQ(ds->MoveBy(c.distance), c.moved);
    EXPECT_EQ(ds->FieldByName("Id").AsInteger(), c.id);
    // The ids run from 1 to 5 in record order, so Id and RecNo agree.
    EXPECT_EQ(ds->RecNo(), c.id);
    EXPECT_EQ(ds->Bof(), c.bof);
    EXPECT_EQ(ds->Eof(), c.eof);
  }
  EXPECT_EQ(ds->RecordCount(), 5);
  EXPECT_LE(link.RecordCount(), GetParam());
}

// A window of one record, one smaller than the table and one larger than its five rows.
INSTANTIATE_TEST_SUITE_P(WindowSizes, NavigationTest, ::testing::Values(1, 3, 10));

TEST(NavigationTest, EmptyDataSetIsBofAndEof) {
  auto ds = MakeTable({});
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->RecordCount(), 0);
  // Moving in an empty dataset is not an error.
  ds->Next();
  EXPECT_TRUE(ds->Eof());
  ds->Last();
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->FieldByName("Id").IsNull());
}

TEST(NavigationTest, SetRecNoMovesAndFiresScrollEventsOnlyOnChange) {
  auto ds = MakeTable(FiveRows());
  int scrolls = 0;
  ds->AfterScroll = [&](TDataSet&) { ++scrolls; };
  ds->SetRecNo(4);
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "Dieter");
  EXPECT_EQ(scrolls, 1);
  // The dataset is already on record 4, so no event follows.
  ds->SetRecNo(4);
  EXPECT_EQ(scrolls, 1);
}

TEST(NavigationTest, ClosedDataSetRefusesNavigation) {
  auto ds = MakeTable(FiveRows());
  ds->Close();
  EXPECT_FALSE(ds->Active());
  try {
    ds->First();
    FAIL() << "First on a closed dataset";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Tbl: Operation bei geschlossener Datenmenge nicht ausführbar");
  }
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 5) << "records survive closing";
}

}  // namespace
}  // namespace orvelle::data
