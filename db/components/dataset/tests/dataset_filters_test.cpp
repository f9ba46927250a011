// Filters of the dataset against sqlite3's WHERE on the same rows (NULL-free columns): Filter, OnFilterRecord and
// both; how far the cursor answers them from indexes; RecordCount against FilterRecordCount; changing Filter while
// unfiltered and to an invalid text; the Find calls on an unfiltered dataset (without case); a failing OnFilterRecord.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "db/components/engine/engine_component.h"
#include "db/components/tests/support/sales_table.h"
#include "db/components/engine/unit_globals.h"
#include "db/lib/base/engine_error.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

using testing::SalesTableFixture;

::testing::Environment* const dataset_filters_engine_environment = testing::RegisterEngineEnvironment();

constexpr int32_t kFilterRows = 1'500;

class DatasetFiltersTest : public SalesTableFixture {
 protected:
  void SetUp() override {
    SalesTableFixture::SetUp();
    OpenSales(kFilterRows);
  }
  void TearDown() override {
    rtl::SetExceptionHandler(nullptr);
    SalesTableFixture::TearDown();
  }
  std::vector<int32_t> Oracle(const std::string& where) { return testing::SqliteIds(rows_, {where})[0]; }
};

struct ExpressionCase {
  const char* name;
  std::string filter;
  data::TFilterOptions options;
  std::string where;                            // The same condition for sqlite3.
  std::optional<TFilterOptimizeLevel> level;    // How far the cursor can use its indexes.
};

TEST_F(DatasetFiltersTest, ExpressionFiltersSelectTheRowsOfSqlite) {
  const ExpressionCase cases[] = {
      {"indexed integer", "Amount > 500", {}, "Amount > 500", foFull},
      {"indexed text", "Category = 'B'", {}, "Category = 'B'", foFull},
      {"unindexed text range", "Name >= 'M' AND Name < 'N'", {}, "Name >= 'M' AND Name < 'N'", foNone},
      {"indexed and unindexed", "Category = 'C' AND Name < 'Ab 9'", {}, "Category = 'C' AND Name < 'Ab 9'",
       foPartial},
      {"either of two indexes", "Amount < 100 OR Category = 'E'", {}, "Amount < 100 OR Category = 'E'", foFull},
      {"case-insensitive", "Category = 'b'", {data::foCaseInsensitive}, "Category = 'b' COLLATE NOCASE", {}},
      {"prefix", "Name = 'Ab*'", {}, "substr(Name, 1, 2) = 'Ab'", {}},
      {"no partial compare", "Name = 'Ab*'", {data::foNoPartialCompare}, "Name = 'Ab*'", {}},
  };
  for (const ExpressionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int32_t> expected = Oracle(c.where);
    table_->SetFilterOptionsValue(c.options);
    table_->SetFilter(c.filter);
    table_->SetFilteredValue(true);
    EXPECT_EQ(WalkIds(), expected);
    EXPECT_EQ(table_->FilterRecordCount(), static_cast<int>(expected.size()));
    GetEngine()->SetFilterRecordCounts(true);
    EXPECT_EQ(table_->RecordCount(), static_cast<int>(expected.size()));
    GetEngine()->SetFilterRecordCounts(false);
    EXPECT_EQ(table_->RecordCount(), kFilterRows);
    GetEngine()->SetFilterRecordCounts(true);
    if (c.level) {
      EXPECT_EQ(table_->FilterOptimizeLevel(), *c.level);
    }

    table_->SetFilteredValue(false);
    EXPECT_EQ(WalkIds().size(), static_cast<size_t>(kFilterRows));
    EXPECT_EQ(table_->FilterRecordCount(), kFilterRows);
  }
}

struct CallbackCase {
  const char* name;
  std::string filter;  // Empty: OnFilterRecord alone.
  std::string where;
};

TEST_F(DatasetFiltersTest, OnFilterRecordAloneAndWithAFilterText) {
  const CallbackCase cases[] = {
      {"callback alone", "", "Amount % 3 = 0"},
      {"callback and filter", "Category = 'B' OR Category = 'b'", "Amount % 3 = 0 AND lower(Category) = 'b'"},
  };
  for (const CallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    table_->SetFilter(c.filter);
    int calls = 0;
    table_->SetOnFilterRecord([&](data::TDataSet& dataset, bool& accept) {
      ++calls;
      EXPECT_EQ(dataset.State(), data::dsFilter);
      accept = dataset.FieldByName("Amount").AsInteger() % 3 == 0;
    });
    table_->SetFilteredValue(true);
    EXPECT_EQ(WalkIds(), Oracle(c.where));
    EXPECT_GT(calls, 0);
    EXPECT_EQ(table_->State(), data::dsBrowse);
    table_->SetFilteredValue(false);
    table_->SetOnFilterRecord(nullptr);
  }
}

TEST_F(DatasetFiltersTest, AFailingOnFilterRecordIsReportedAndTheScanGoesOn) {
  std::vector<std::string> reported;
  rtl::SetExceptionHandler([&](std::exception_ptr e) { reported.push_back(rtl::ExceptionMessage(e)); });
  // Records 10 and 20 fail; 10 keeps the accept it had, 20 refused itself before failing.
  table_->SetOnFilterRecord([](data::TDataSet& dataset, bool& accept) {
    const int32_t id = dataset.FieldByName("Id").AsInteger();
    accept = id % 10 == 0;
    if (id == 20) accept = false;
    if (id == 10 || id == 20) throw rtl::Exception("handler failed on " + std::to_string(id));
  });
  table_->SetFilteredValue(true);
  const std::vector<int32_t> ids = WalkIds();
  EXPECT_EQ(ids, Oracle("Id % 10 = 0 AND Id <> 20"));
  ASSERT_FALSE(reported.empty());
  for (const std::string& message : reported) EXPECT_NE(message.find("handler failed on "), std::string::npos);
  EXPECT_TRUE(std::find(reported.begin(), reported.end(), "handler failed on 10") != reported.end());
  EXPECT_TRUE(std::find(reported.begin(), reported.end(), "handler failed on 20") != reported.end());
}

TEST_F(DatasetFiltersTest, ChangingTheFilterText) {
  // While unfiltered the text is only stored.
  table_->SetFilter("Amount > 900");
  EXPECT_EQ(table_->Filter(), "Amount > 900");
  EXPECT_EQ(WalkIds().size(), static_cast<size_t>(kFilterRows));
  table_->SetFilteredValue(true);
  const std::vector<int32_t> above_900 = Oracle("Amount > 900");
  EXPECT_EQ(WalkIds(), above_900);

  // A text the cursor refuses keeps the old text and the old filter.
  bool refused = false;
  try {
    table_->SetFilter("Amount >");
  } catch (const EZODAVEEngineError&) {
    refused = true;
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(table_->Filter(), "Amount > 900");
  EXPECT_EQ(WalkIds(), above_900);

  // A new text on a filtered dataset takes effect at once and moves to the first record.
  table_->Last();
  table_->SetFilter("Amount < 20");
  const std::vector<int32_t> below_20 = Oracle("Amount < 20");
  ASSERT_FALSE(below_20.empty());
  EXPECT_EQ(CurrentId(), below_20.front());
  EXPECT_EQ(WalkIds(), below_20);

  // Switching Filtered on again while it is on still moves to the first record.
  table_->Last();
  table_->SetFilteredValue(true);
  EXPECT_EQ(CurrentId(), below_20.front());

  // An empty text shows everything again while Filtered stays on.
  table_->SetFilter("");
  EXPECT_TRUE(table_->Filtered());
  EXPECT_EQ(WalkIds().size(), static_cast<size_t>(kFilterRows));
}

TEST_F(DatasetFiltersTest, FindCallsUseTheFilterForOneStepOnAnUnfilteredDataset) {
  table_->SetFilterOptionsValue({data::foCaseInsensitive});
  table_->SetFilter("Category = 'b'");
  const std::vector<int32_t> e = Oracle("Category = 'b' COLLATE NOCASE");
  ASSERT_GE(e.size(), 4u);
  struct Step {
    const char* name;
    bool (data::TDataSet::*find)();
    int32_t id;
  };
  const Step steps[] = {
      {"FindFirst", &data::TDataSet::FindFirst, e[0]},
      {"FindNext", &data::TDataSet::FindNext, e[1]},
      {"FindNext again", &data::TDataSet::FindNext, e[2]},
      {"FindPrior", &data::TDataSet::FindPrior, e[1]},
      {"FindLast", &data::TDataSet::FindLast, e.back()},
      {"FindPrior from the last", &data::TDataSet::FindPrior, e[e.size() - 2]},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_TRUE((table_.get()->*step.find)());
    EXPECT_TRUE(table_->Found());
    EXPECT_EQ(CurrentId(), step.id);
    EXPECT_FALSE(table_->Filtered());
  }
  // Filtering stayed off: the next record is the unfiltered neighbour.
  table_->FindFirst();
  table_->Next();
  EXPECT_EQ(CurrentId(), e[0] + 1);
  EXPECT_EQ(table_->FilterRecordCount(), kFilterRows);
  // From a record the filter hides, the next and the prior record it shows.
  EXPECT_TRUE(table_->FindNext());
  EXPECT_EQ(CurrentId(), e[1]);
  table_->Next();
  EXPECT_TRUE(table_->FindPrior());
  EXPECT_EQ(CurrentId(), e[1]);
  // Nothing after the last one.
  table_->FindLast();
  EXPECT_FALSE(table_->FindNext());
  EXPECT_FALSE(table_->Found());
}

}  // namespace
}  // namespace orvelle::db
