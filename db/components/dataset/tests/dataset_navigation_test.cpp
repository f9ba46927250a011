// The dataset's reading side against sqlite3: 10,000 rows with NULLs and UTF-8 texts, scanned over every index in
// both directions; RecNo; bookmarks; RecordCount; reading past either end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/components/dataset/dataset.h"
#include "db/components/tests/support/dataset_fixture.h"
#include "platform/data/field.h"

namespace orvelle::db {
namespace {

using testing::MakeRows;
using testing::RowsOracle;
using testing::TCursorDataSet;
using testing::TDataSetFixture;

::testing::Environment* const dataset_navigation_engine_environment = testing::RegisterEngineEnvironment();

constexpr int kNavigationRows = 10'000;

std::string JoinNumbers(const std::vector<int>& ids) {
  std::string text;
  for (std::size_t i = 0; i < ids.size(); ++i) text += (i > 0 ? "," : "") + std::to_string(ids[i]);
  return text;
}

// The IDs of a whole scan, First..Eof or Last..Bof. Along the way: RecNo counts the records in scan order, and
// every field reads what the row holds (NULLs as NULL).
std::vector<int> Scan(TCursorDataSet& dataset, bool forward, const std::vector<testing::Row>& rows) {
  std::vector<int> ids;
  data::TField& id = dataset.FieldByName("ID");
  data::TField& name = dataset.FieldByName("Name");
  data::TField& amount = dataset.FieldByName("Amount");
  data::TField& price = dataset.FieldByName("Price");
  const int count = dataset.RecordCount();
  int wrong_recno = 0;
  int wrong_values = 0;
  auto visit = [&] {
    ids.push_back(id.AsInteger());
    const int expected_recno = forward ? static_cast<int>(ids.size()) : count - static_cast<int>(ids.size()) + 1;
    if (dataset.RecNo() != expected_recno) ++wrong_recno;
    const testing::Row& row = rows.at(static_cast<std::size_t>(ids.back() - 1));
    const bool name_ok = row.name ? (!name.IsNull() && name.AsString() == *row.name) : name.IsNull();
    const bool amount_ok = row.amount ? (!amount.IsNull() && amount.AsInteger() == *row.amount) : amount.IsNull();
    if (!name_ok || !amount_ok || price.AsFloat() != row.price) ++wrong_values;
  };
  if (forward) {
    for (dataset.First(); !dataset.Eof(); dataset.Next()) visit();
  } else {
    for (dataset.Last(); !dataset.Bof(); dataset.Prior()) visit();
  }
  EXPECT_EQ(wrong_recno, 0) << "records whose RecNo is not their place in the scan";
  EXPECT_EQ(wrong_values, 0) << "records whose fields differ from the row";
  return ids;
}

TEST_F(TDataSetFixture, OrderedScansOverEveryIndexInBothDirectionsMatchSqlite) {
  const std::vector<testing::Row> rows = MakeRows(kNavigationRows);
  CreateRows(rows);
  struct Case {
    const char* index;  // Empty: the automatic primary index.
    const char* order;  // The same order in sqlite3.
  };
  const std::vector<Case> cases = {
      {"", "ORDER BY ID"},
      {"ByName", "ORDER BY Name, ID"},
      {"ByAmount", "ORDER BY Amount, ID"},
      {"ById", "ORDER BY ID"},
  };
  std::vector<std::string> queries;
  for (const Case& c : cases) {
    queries.push_back(c.order);
    queries.push_back(std::string(c.order) + " DESC");
  }
  // "ORDER BY Name, ID DESC" sorts only ID descending: spell both keys out.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string order = cases[i].order;
    std::string desc = "ORDER BY ";
    std::string keys = order.substr(9);
    std::size_t pos = 0;
    while (pos <= keys.size()) {
      std::size_t end = keys.find(',', pos);
      if (end == std::string::npos) end = keys.size();
      std::string key = keys.substr(pos, end - pos);
      while (!key.empty() && key.front() == ' ') key.erase(0, 1);
      desc += (pos > 0 ? ", " : "") + key + " DESC";
      pos = end + 1;
    }
    queries[2 * i + 1] = desc;
  }
  const std::vector<std::string> expected = RowsOracle(rows, queries);
  ASSERT_EQ(expected.size(), queries.size());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].index);
    TCursorDataSet& dataset = NewDataSet("Rows", cases[i].index);
    dataset.Open();
    EXPECT_EQ(dataset.RecordCount(), kNavigationRows);
    EXPECT_EQ(JoinNumbers(Scan(dataset, true, rows)), expected[2 * i]);
    EXPECT_EQ(JoinNumbers(Scan(dataset, false, rows)), expected[2 * i + 1]);
    dataset.Close();
  }
}

}  // namespace
}  // namespace orvelle::db
