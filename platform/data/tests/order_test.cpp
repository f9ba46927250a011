// Record order of the in-memory dataset by IndexFieldNames: sorting, placing posted records, stable equal keys.
#include <gtest/gtest.h>

#include "mem_fixture.h"
#include "platform/data/db_errors.h"

namespace orvelle::data {
namespace {

using testing::FiveRows;
using testing::IdsForward;
using testing::MakeTable;

// Setting IndexFieldNames sorts the records, and while it is set, posting moves the record to its
// place and the dataset follows it. Ids identify the rows, so an expected id list is the expected
// order. The cases share one dataset and run in sequence, since ties and the empty index depend on
// the order left by the case before.
TEST(OrderTest, IndexFieldNamesSortsAndKeepsTheOrder) {
  auto ds = MakeTable({{1, "Eva", "Köln", 3}, {2, "anna", "Bonn", 1}, {3, "Bernd", nullptr, 2},
                       {4, "Anna", "Aachen", 2}, {5, "Clara", "Bonn", 1}});
  struct Case {
    const char* fields;
    std::vector<int> ids;
  };
  // Amount is 1 for ids 2 and 5, 2 for 3 and 4, and 3 for id 1. With Name added, the tie between 3
  // and 4 turns round, as 'Anna' comes before 'Bernd'; 'anna' still precedes 'Clara' despite its
  // small letter.
  const Case cases[] = {
      {"Amount", {2, 5, 3, 4, 1}},       // equal keys keep their order
      {"City", {3, 4, 2, 5, 1}},         // null first
      {"City;Amount", {3, 4, 2, 5, 1}},
      {"Amount;Name", {2, 5, 4, 3, 1}},
      {"", {2, 5, 4, 3, 1}},             // no index: the order stays as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    ds->SetIndexFieldNames(c.fields);
    EXPECT_EQ(IdsForward(*ds), c.ids);
  }

  ds->SetIndexFieldNames("Id");
  ds->Append();
  ds->FieldByName("Id").SetAsInteger(0);
  ds->Post();
  EXPECT_EQ(ds->RecNo(), 1) << "an appended record moves to its sorted place";
  // Record 3 of 0, 1, 2, 3, 4, 5 is Id 2; changed to 10, it becomes the sixth.
  ds->SetRecNo(3);
  ds->Edit();
  ds->FieldByName("Id").SetAsInteger(10);
  ds->Post();
  EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 10);
  EXPECT_EQ(ds->RecNo(), 6);
  EXPECT_EQ(IdsForward(*ds), (std::vector<int>{0, 1, 3, 4, 5, 10}));
  EXPECT_THROW(ds->SetIndexFieldNames("Nope"), EDatabaseError);
  EXPECT_EQ(ds->IndexFieldNames(), "Id");
}

TEST(OrderTest, IndexSetBeforeOpenSortsAtOpen) {
  auto ds = MakeTable(FiveRows());
  ds->Close();
  ds->SetIndexFieldNames("Amount");
  ds->Open();
  // Opening stands on id 1, whose Amount goes from 10.5 to 100 and so moves it last.
  ds->Edit();
  ds->FieldByName("Amount").SetAsFloat(100);
  ds->Post();
  EXPECT_EQ(IdsForward(*ds), (std::vector<int>{2, 3, 4, 5, 1}));
}

}  // namespace
}  // namespace orvelle::data
