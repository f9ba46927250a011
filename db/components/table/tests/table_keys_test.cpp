// Key searches, ranges and the master-detail link of the table component against sqlite3 on the same rows:
// FindKey, FindNearest, GotoKey and GotoNearest with their scroll events; ranges applied, applied again, open at
// the start and cancelled; dropping the current index; a detail that follows its master, a new detail record, a
// circular link.
#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <string>
#include <vector>

#include "db/components/dataset/dataset_messages.h"
#include "db/components/table/table.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/sales_table.h"
#include "platform/data/data_link.h"
#include "platform/data/mem_dataset.h"

namespace orvelle::db {
namespace {

using data::Variant;
using testing::DatabaseErrorOf;
using testing::SalesTableFixture;

::testing::Environment* const table_keys_engine_environment = testing::RegisterEngineEnvironment();

// Expected Ids come from sqlite3 queries over the same rows_ the sales table was filled with,
// except after the index drop, where they are counted out as 1 to kRows. The queries run together
// ahead of the checks, and position i of the result belongs to condition i. The table under test
// is sales_, opened by SetUp with scroll handlers that feed two counters; a test zeroes a counter
// just before the movement it measures. Index, range and master link are all set on that one
// table, so the order of the calls within a test matters.
constexpr int32_t kRows = 1'500;
constexpr int32_t kStartId = 40;

// The sales table through the table component.
class TableKeysTest : public SalesTableFixture {
 protected:
  // The handlers are assigned after OpenTable, so opening the table is not counted as scrolling.
  void SetUp() override {
    SalesTableFixture::SetUp();
    OpenSales(kRows);
    sales_ = OpenTable("sales");
    sales_->BeforeScroll = [this](data::TDataSet&) { ++before_scroll_; };
    sales_->AfterScroll = [this](data::TDataSet&) { ++after_scroll_; };
  }
  // sales_ is destroyed before the base fixture tears down; as a member it would otherwise live on
  // until the fixture object itself goes.
  void TearDown() override {
    sales_.reset();
    SalesTableFixture::TearDown();
  }
  std::unique_ptr<TZODAVETable> OpenTable(std::string_view name) {
    auto table = std::make_unique<TZODAVETable>();
    table->SetDatabaseName("Shop");
    table->SetTableName(name);
    table->Open();
    return table;
  }
  // Stands on Id kStartId (in any order) with the scroll counters at 0.
  void StandOnStart() {
    // The counters are zeroed after Locate, so that its own move does not count towards the search
    // that follows.
    ASSERT_TRUE(sales_->Locate("Id", kStartId, {}));
    before_scroll_ = 0;
    after_scroll_ = 0;
  }
  int32_t SalesId() const { return sales_->FieldByName("Id").AsInteger(); }

  std::unique_ptr<TZODAVETable> sales_;
  int before_scroll_ = 0;
  int after_scroll_ = 0;
};

enum class Search { kFindKey, kFindNearest };

// An empty index means the primary index. The key may hold fewer values than the index has fields,
// and where may carry an ORDER BY, since only the first Id of its result is compared.
struct KeyCase {
  const char* name;
  const char* index;
  std::vector<Variant> key;
  Search search;
  std::string where;  // Its first row (in the given order) is the record reached; none: a miss.
};

TEST_F(TableKeysTest, KeySearchesReachTheRowSqliteOrdersFirst) {
  // Taken from an existing row, so the cases built on it have at least one exact match whatever
  // amounts the rows hold.
  const int32_t amount = Row(321).amount;
  // Ids end at 1500, so kRows + 5 = 1505 lies past the last key: FindKey misses there, written as
  // the impossible Id = -1, while FindNearest is expected to stop on the last row, 1500. One value
  // on the two-field index ByCatAmount must reach the lowest Amount of that category, then the
  // lowest Id.
  const std::vector<KeyCase> cases = {
      {"primary key", "", {1234}, Search::kFindKey, "Id = 1234"},
      {"primary key miss", "", {kRows + 5}, Search::kFindKey, "Id = -1"},
      {"secondary key", "ByCategory", {"b"}, Search::kFindKey, "Category = 'b'"},
      {"secondary key miss", "ByCategory", {"F"}, Search::kFindKey, "Category = 'F'"},
      {"leading field of two", "ByCatAmount", {"C"}, Search::kFindKey, "Category = 'C' ORDER BY Amount, Id"},
      {"both fields", "ByCatAmount", {Row(321).category, amount}, Search::kFindKey,
       "Category = '" + Row(321).category + "' AND Amount = " + std::to_string(amount)},
      {"nearest at a key", "ByAmount", {amount}, Search::kFindNearest,
       "Amount >= " + std::to_string(amount) + " ORDER BY Amount, Id"},
      {"nearest between keys", "ByCategory", {"Ba"}, Search::kFindNearest, "Category >= 'Ba' ORDER BY Category, Id"},
      {"nearest past the end", "", {kRows + 5}, Search::kFindNearest, "Id = " + std::to_string(kRows)},
  };
  std::vector<std::string> conditions;
  for (const KeyCase& c : cases) conditions.push_back(c.where);
  const std::vector<std::vector<int32_t>> expected = testing::SqliteIds(rows_, conditions);

  for (size_t i = 0; i < cases.size(); ++i) {
    const KeyCase& c = cases[i];
    SCOPED_TRACE(c.name);
    // The index comes first because the key values are matched to its fields, and because
    // StandOnStart then clears whatever scrolling the switch caused.
    sales_->SetIndexName(c.index);
    StandOnStart();
    if (c.search == Search::kFindKey) {
      // The before-scroll event fires once even for a miss; the after-scroll event needs a hit. A
      // miss leaves the table on row 40, where StandOnStart put it.
      const bool found = sales_->FindKey(c.key);
      EXPECT_EQ(found, !expected[i].empty());
      EXPECT_EQ(before_scroll_, 1);
      EXPECT_EQ(after_scroll_, found ? 1 : 0) << "no after-scroll when nothing is found";
      EXPECT_EQ(SalesId(), found ? expected[i].front() : kStartId);
    } else {
      sales_->FindNearest(c.key);
      EXPECT_EQ(before_scroll_, 0) << "GotoNearest fires no before-scroll";
      EXPECT_EQ(after_scroll_, 1);
      // Stops the test before front() is called on an empty vector.
      ASSERT_FALSE(expected[i].empty());
      EXPECT_EQ(SalesId(), expected[i].front());
    }
    EXPECT_EQ(sales_->State(), data::dsBrowse);
  }
}

TEST_F(TableKeysTest, RangesSelectTheRowsOfSqlite) {
  // Id breaks ties in both queries, because rows with equal Amount are expected in Id order within
  // ByAmount.
  const std::vector<std::vector<int32_t>> expected = testing::SqliteIds(
      rows_, {"Amount BETWEEN 100 AND 199 ORDER BY Amount, Id", "Amount <= 50 ORDER BY Amount, Id"});
  sales_->SetIndexName("ByAmount");

  // Both bounds are inclusive, like BETWEEN: amounts 100 and 199 belong to the range.
  sales_->SetRange(std::vector<Variant>{100}, std::vector<Variant>{199});
  EXPECT_TRUE(sales_->Ranged());
  EXPECT_EQ(SalesId(), expected[0].front());
  EXPECT_EQ(testing::WalkIds(*sales_), expected[0]);
  EXPECT_EQ(sales_->RecordCount(), static_cast<int>(expected[0].size()));

  // The same range again: the cursor is not asked and the table does not move.
  sales_->First();
  // Three rows away from the start, so a range that was really applied again would show itself by
  // moving the table back to its first row.
  sales_->MoveBy(3);
  const int32_t standing = SalesId();
  before_scroll_ = 0;
  sales_->SetRange(std::vector<Variant>{100}, std::vector<Variant>{199});
  EXPECT_EQ(SalesId(), standing);
  EXPECT_EQ(before_scroll_, 0);

  // Open at the start: only the end bound was ever set.
  sales_->CancelRange();
  EXPECT_FALSE(sales_->Ranged());
  sales_->SetRangeEnd();
  // Between SetRangeEnd and ApplyRange this assignment sets the end bound and edits no record.
  // With no start bound the range is Amount <= 50, with 50 included.
  sales_->FieldByName("Amount").SetAsInteger(50);
  sales_->ApplyRange();
  EXPECT_EQ(testing::WalkIds(*sales_), expected[1]);

  sales_->CancelRange();
  EXPECT_FALSE(sales_->Ranged());
  EXPECT_EQ(testing::WalkIds(*sales_).size(), static_cast<size_t>(kRows));
}

TEST_F(TableKeysTest, DroppingTheCurrentIndexLeavesThePrimaryIndex) {
  // Dropping an index needs the table to itself.
  table_->Close();
  // Both tables on the sales data are closed first, and the exclusive setting is made while sales_
  // is closed.
  sales_->Close();
  sales_->SetExclusive(true);
  sales_->SetIndexName("ByAmount");
  sales_->Open();
  ASSERT_EQ(sales_->GetIndexField(0)->FieldName(), "Amount");
  // The lower-case name still matches ByAmount: index names are compared without regard to case.
  sales_->DeleteIndex("byamount");
  EXPECT_EQ(sales_->IndexName(), "");
  EXPECT_EQ(sales_->GetIndexField(0)->FieldName(), "Id");
  std::vector<int32_t> in_id_order(kRows);
  for (int32_t i = 0; i < kRows; ++i) in_id_order[static_cast<size_t>(i)] = i + 1;
  EXPECT_EQ(testing::WalkIds(*sales_), in_id_order);
}

TEST_F(TableKeysTest, TheDetailFollowsItsMaster) {
  data::TMemDataSet master;
  master.FieldDefs().Add("Cat", data::ftString, 8);
  master.CreateDataSet();
  for (const char* cat : {"A", "B", "F", "E"}) {
    master.Append();
    master.FieldByName("Cat").SetAsString(cat);
    master.Post();
  }
  // Appending left the master on its last record; going back to "A" lines up record i with
  // expected[i].
  master.First();
  data::TDataSource source(&master);
  const std::vector<std::vector<int32_t>> expected = testing::SqliteIds(
      rows_, {"Category = 'A'", "Category = 'B'", "Category = 'F'", "Category = 'E'"});

  // The master field Cat is paired with the first field of the current index, Category, by
  // position and not by name, so the index has to fit the link.
  sales_->SetIndexName("ByCategory");
  sales_->SetMasterFields("Cat");
  sales_->SetMasterSource(&source);
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(master.FieldByName("Cat").AsString());
    EXPECT_TRUE(sales_->Ranged());
    EXPECT_EQ(sales_->IsEmpty(), expected[i].empty());
    if (!expected[i].empty()) {
      EXPECT_EQ(SalesId(), expected[i].front()) << "the detail moves to its first row";
    }
    EXPECT_EQ(testing::WalkIds(*sales_), expected[i]);
    // Moving the master is all that happens here: the detail's new range follows from the link.
    master.Next();
  }

  // A new detail record takes the master's value before OnNewRecord fires.
  master.First();
  master.Next();
  std::string category_seen;
  sales_->OnNewRecord = [&](data::TDataSet& dataset) { category_seen = dataset.FieldByName("Category").AsString(); };
  sales_->Append();
  EXPECT_EQ(category_seen, "B");
  // Drops the unposted record, so the row counts below still hold.
  sales_->Cancel();

  std::vector<data::TField*> master_fields;
  std::vector<data::TField*> detail_fields;
  sales_->GetDetailLinkFields(master_fields, detail_fields);
  ASSERT_EQ(master_fields.size(), 1u);
  ASSERT_EQ(detail_fields.size(), 1u);
  EXPECT_EQ(master_fields[0]->FieldName(), "Cat");
  EXPECT_EQ(detail_fields[0]->FieldName(), "Category");

  // A source that leads back to the table is refused and changes nothing.
  data::TDataSource own(sales_.get());
  EXPECT_EQ(DatabaseErrorOf([&] { sales_->SetMasterSource(&own); }), std::string(kCircularDataLinkText));
  {
    auto second = OpenTable("sales");
    second->SetIndexName("ByCategory");
    second->SetMasterFields("Category");
    // second now follows sales_, so making sales_ follow second would close a loop of two links;
    // the check has to look beyond the direct source.
    second->SetMasterSource(&own);
    data::TDataSource through_second(second.get());
    EXPECT_EQ(DatabaseErrorOf([&] { sales_->SetMasterSource(&through_second); }),
              std::string(kCircularDataLinkText));
  }
  EXPECT_EQ(sales_->MasterSource(), &source);

  // Without a master the range goes.
  sales_->SetMasterSource(nullptr);
  EXPECT_FALSE(sales_->Ranged());
  EXPECT_EQ(testing::WalkIds(*sales_).size(), static_cast<size_t>(kRows));
}

}  // namespace
}  // namespace orvelle::db
