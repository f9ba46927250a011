// Filters: the Filter expression and OnFilterRecord while Filtered, their effect on counts and positions, and the
// Find calls that apply the filter for one step with Filtered off.
#include <gtest/gtest.h>

#include "mem_fixture.h"
#include "platform/data/db_errors.h"

namespace orvelle::data {
namespace {

using testing::FiveRows;
using testing::IdsForward;
using testing::MakeTable;

// The tests build five-row tables with MakeTable and compare the ids left visible, mostly through
// IdsForward, which starts at First and leaves the dataset at Eof. Filter text goes through
// SetFilter and takes effect on navigation once SetFilteredValue turns filtering on, while an
// OnFilterRecord handler decides record by record in code. Later checks in a test build on the
// position and data left by the earlier ones, so their order matters.
TEST(FiltersTest, ExpressionTable) {
  auto ds = MakeTable(FiveRows());
  struct Case {
    const char* filter;
    TFilterOptions options;
    std::vector<int> ids;
  };
  // Rows 1 and 3 differ only in the case of 'Berlin' and 'berlin', which is what foCaseInsensitive
  // changes. A trailing * matches by prefix, but with foNoPartialCompare it is an ordinary
  // character and 'B*' finds nothing. Row 2 has an Amount of exactly 20.0, so > 20 starts at id 3
  // and >= 20 at id 2.
  const Case cases[] = {
      {"City = 'Berlin'", {}, {1}},
      {"City = 'Berlin'", {foCaseInsensitive}, {1, 3}},
      {"City = 'B*'", {}, {1}},
      {"City = 'b*'", {foCaseInsensitive}, {1, 3}},
      {"City = 'B*'", {foNoPartialCompare}, {}},
      {"Amount > 20", {}, {3, 4, 5}},
      {"Amount >= 20 and Amount < 50", {}, {2, 3, 4}},
      {"Id = 1 or Id = 5", {}, {1, 5}},
      {"not (Id = 1 or Id = 5)", {}, {2, 3, 4}},
      {"City is null", {}, {4}},
      {"City is not null and Id <> 2", {}, {1, 3, 5}},
      {"Name <> 'Eva'", {}, {1, 2, 3, 4}},
      {"[Name] = \"Anna\"", {}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    ds->SetFilterOptionsValue(c.options);
    ds->SetFilter(c.filter);
    ds->SetFilteredValue(true);
    EXPECT_EQ(IdsForward(*ds), c.ids);
    EXPECT_EQ(ds->RecordCount(), static_cast<int>(c.ids.size()));
    // An empty result has no last record, so the position is compared only when ids are expected.
    if (!c.ids.empty()) {
      ds->Last();
      EXPECT_EQ(ds->RecNo(), static_cast<int>(c.ids.size()));
    }
    // One dataset serves all cases; turning the filter off here lets the next case set its options
    // and text before they take effect.
    ds->SetFilteredValue(false);
    EXPECT_EQ(ds->RecordCount(), 5);
  }
}

TEST(FiltersTest, InvalidExpressionIsRefusedAndTheOldFilterStays) {
  auto ds = MakeTable(FiveRows());
  ds->SetFilter("Id > 3");
  ds->SetFilteredValue(true);
  // In order: a missing operand, an open string, an open parenthesis, an unknown field and an
  // unknown operator.
  const char* bad[] = {"Id >", "Id = 'x", "(Id = 1", "Nope = 1", "Id ! 3"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ds->SetFilter(text), EDatabaseError);
    EXPECT_EQ(ds->Filter(), "Id > 3");
    EXPECT_EQ(IdsForward(*ds), (std::vector<int>{4, 5}));
  }
}

TEST(FiltersTest, OnFilterRecordAndChangesWhileFiltered) {
  auto ds = MakeTable(FiveRows());
  ds->SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("Id").AsInteger() % 2 == 1; });
  EXPECT_EQ(IdsForward(*ds), (std::vector<int>{1, 2, 3, 4, 5})) << "no effect while Filtered is off";
  ds->SetFilteredValue(true);
  EXPECT_EQ(IdsForward(*ds), (std::vector<int>{1, 3, 5}));

  // A record edited out of the filter leaves the view after posting.
  ds->First();
  ds->Edit();
  // The handler accepts odd ids only, and 10 is even.
  ds->FieldByName("Id").SetAsInteger(10);
  ds->Post();
  EXPECT_EQ(IdsForward(*ds), (std::vector<int>{3, 5}));

  // A handler that raises counts the record as accepted and the scan goes on.
  int reported = 0;
  rtl::SetExceptionHandler([&](std::exception_ptr) { ++reported; });
  // This handler never writes accept, yet all records show up, so the flag arrives as true.
  ds->SetOnFilterRecord([](TDataSet& d, bool&) {
    if (d.FieldByName("Id").AsInteger() == 3) throw EDatabaseError("Filterfehler");
  });
  EXPECT_EQ(IdsForward(*ds), (std::vector<int>{10, 2, 3, 4, 5}));
  // The number of handler runs depends on how the scan fetches records, so only a lower bound is
  // checked.
  EXPECT_GT(reported, 0);
  // The installed handler refers to the local counter and must be gone before the test returns.
  rtl::SetExceptionHandler(nullptr);
}

TEST(FiltersTest, FindCallsUseTheFilterWhileFilteredIsOff) {
  auto ds = MakeTable(FiveRows());
  ds->SetFilter("Amount >= 30");
  EXPECT_TRUE(ds->FindFirst());
  EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 3);
  EXPECT_TRUE(ds->FindNext());
  EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 4);
  EXPECT_TRUE(ds->FindLast());
  EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 5);
  // Id 5 is the last match, so the search fails, clears Found and stays on that record.
  EXPECT_FALSE(ds->FindNext());
  EXPECT_FALSE(ds->Found());
  EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 5);
  EXPECT_TRUE(ds->FindPrior());
  EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 4);
  EXPECT_FALSE(ds->Filtered());
  EXPECT_EQ(ds->RecordCount(), 5);
  // Two plain steps lead from id 4 over 3 to 2, whose Amount of 20.0 fails the filter.
  ds->Prior();
  ds->Prior();
  EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 2) << "ordinary navigation sees every record";
}

}  // namespace
}  // namespace orvelle::data
