// The dataset's key buffers and ranges against sqlite3 on the same rows: a key edited in dsSetKey and cancelled
// (restored byte for byte), index fields at a RecordID position, ranges from values, from the master fields and
// open at either end, the same bounds applied twice, and switching the index order.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/components/dataset/dataset_messages.h"
#include "db/components/dataset/key_buffer.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/sales_table.h"
#include "platform/data/mem_dataset.h"

namespace orvelle::db {
namespace {

using data::Variant;
using testing::DatabaseErrorOf;
using testing::SalesTableFixture;
using testing::TSalesDataSet;

::testing::Environment* const dataset_keys_engine_environment = testing::RegisterEngineEnvironment();

constexpr int32_t kKeyRows = 1'500;

class DatasetKeysTest : public SalesTableFixture {
 protected:
  void SetUp() override {
    SalesTableFixture::SetUp();
    OpenSales(kKeyRows);
  }
  // A second dataset on the sales table, opened on `index_name`.
  std::unique_ptr<TSalesDataSet> OpenOn(std::string index_name) {
    auto dataset = std::make_unique<TSalesDataSet>(*database_, "sales", std::move(index_name));
    dataset->Open();
    return dataset;
  }
  static std::vector<uint8_t> KeyBufferBytes(const TZODAVEDataSet& dataset, TKeyIndex index) {
    const uint8_t* buffer = dataset.GetKeyBuffer(index);
    return {buffer, buffer + KeyBufferSize(dataset.RecordSize())};
  }
};

TEST_F(DatasetKeysTest, AKeyEditedAndCancelledIsRestoredByteForByte) {
  table_->SetKeyBuffer(kiLookup, /*clear=*/true);
  EXPECT_EQ(table_->State(), data::dsSetKey);
  table_->FieldByName("Id").SetAsInteger(77);
  EXPECT_NE(DatabaseErrorOf([&] { table_->FieldByName("Name").SetAsString("x"); }).find("is not in the current index"),
            std::string::npos);
  table_->SetKeyFieldCount(1);
  table_->Post();
  EXPECT_EQ(table_->State(), data::dsBrowse);
  const std::vector<uint8_t> committed = KeyBufferBytes(*table_, kiLookup);
  // The header: Modified, three zero bytes, FieldCount little-endian.
  EXPECT_EQ((std::vector<uint8_t>(committed.begin(), committed.begin() + 8)),
            (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0}));

  struct Edit {
    const char* name;
    bool clear;
    bool change;
  };
  for (const Edit& edit : {Edit{"edit, change, cancel", false, true}, Edit{"cleared, cancel", true, false},
                           Edit{"cleared, change, cancel", true, true}}) {
    SCOPED_TRACE(edit.name);
    table_->SetKeyBuffer(kiLookup, edit.clear);
    EXPECT_EQ(table_->FieldByName("Id").IsNull(), edit.clear);
    if (!edit.clear) {
      EXPECT_EQ(table_->FieldByName("Id").AsInteger(), 77);
      EXPECT_EQ(table_->KeyFieldCount(), 1);
    }
    if (edit.change) table_->FieldByName("Id").SetAsInteger(78);
    table_->Cancel();
    EXPECT_EQ(table_->State(), data::dsBrowse);
    EXPECT_EQ(KeyBufferBytes(*table_, kiLookup), committed);
  }
  // KeyFieldCount exists only while a key is edited.
  EXPECT_EQ(DatabaseErrorOf([&] { table_->KeyFieldCount(); }), std::string(kNotEditingText));
  EXPECT_EQ(DatabaseErrorOf([&] { table_->SetKeyFieldCount(1); }), std::string(kNotEditingText));
}

// Every key buffer of an open dataset starts empty (zero bytes), also after keys were set before a close; a closed
// dataset has none.
TEST_F(DatasetKeysTest, EachOpenStartsWithEmptyKeyBuffers) {
  constexpr TKeyIndex kAll[] = {kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave};
  const std::vector<uint8_t> empty(KeyBufferSize(table_->RecordSize()), 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (TKeyIndex index : kAll) EXPECT_EQ(KeyBufferBytes(*table_, index), empty) << static_cast<int>(index);
    // A key set and kept, then a key under edit when the dataset closes.
    table_->SetKeyBuffer(kiLookup, /*clear=*/true);
    table_->FieldByName("Id").SetAsInteger(5 + round);
    table_->Post();
    EXPECT_NE(KeyBufferBytes(*table_, kiLookup), empty);
    if (round == 1) table_->SetKeyBuffer(kiRangeStart, /*clear=*/true);
    table_->Close();
    for (TKeyIndex index : kAll) EXPECT_EQ(table_->GetKeyBuffer(index), nullptr) << static_cast<int>(index);
    table_->Open();
  }
}

TEST_F(DatasetKeysTest, IndexFieldsAtRecordIDPositions) {
  {
    TZODAVECursor& cursor = TZODAVECursor::Create(*database_->Handle());
    cursor.SetTableName("plain");
    cursor.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields{testing::FieldDef(1, "Name", kDataTypeString, 10)};
    TZODAVEIndexDefinitions indexes{};  // The automatic primary index: its one key field is the RecordID.
    cursor.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
    cursor.Destroy();
  }
  TSalesDataSet plain(*database_, "plain");
  plain.Open();
  ASSERT_EQ(plain.IndexFieldCount(), 1);
  EXPECT_EQ(plain.IndexFieldMap()[0], kRecordIDFieldNumber);
  const std::vector<Variant> one{1};
  struct Case {
    const char* name;
    TZODAVEDataSet* dataset;
    std::function<void()> action;
    std::string message;
  };
  const Case cases[] = {
      {"RecordID position", &plain, [&] { plain.GetIndexField(0); }, "Cannot access index field 'RecordID'"},
      {"key values at a RecordID position", &plain, [&] { plain.SetKeyFields(kiLookup, one); },
       "Cannot access index field 'RecordID'"},
      {"past the index fields", &plain, [&] { plain.GetIndexField(1); }, std::string(kFieldIndexOutOfRangeText)},
      {"negative", table_.get(), [&] { table_->GetIndexField(-1); }, std::string(kFieldIndexOutOfRangeText)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DatabaseErrorOf(c.action), c.message);
    EXPECT_EQ(c.dataset->State(), data::dsBrowse);
  }
  EXPECT_EQ(table_->GetIndexField(0)->FieldName(), "Id");
  EXPECT_TRUE(table_->FieldByName("Id").IsIndexField());
  EXPECT_FALSE(table_->FieldByName("Amount").IsIndexField());
}

TEST_F(DatasetKeysTest, RangesSelectTheRowsOfSqlite) {
  const std::vector<std::vector<int32_t>> expected = testing::SqliteIds(
      rows_, {"Amount BETWEEN 100 AND 199 ORDER BY Amount, Id", "Amount <= 50 ORDER BY Amount, Id",
              "Category = 'E' ORDER BY Amount, Id", "Category BETWEEN 'B' AND 'C' ORDER BY Category, Id",
              "Amount >= 950 ORDER BY Amount, Id"});
  auto by_amount = OpenOn("ByAmount");
  by_amount->SetKeyFields(kiRangeStart, std::vector<Variant>{100});
  by_amount->SetKeyFields(kiRangeEnd, std::vector<Variant>{199});
  EXPECT_TRUE(by_amount->SetCursorRange());
  EXPECT_EQ(testing::WalkIds(*by_amount), expected[0]);
  EXPECT_EQ(by_amount->RecordCount(), static_cast<int>(expected[0].size()));
  // The same bounds again: the cursor is not asked.
  by_amount->SetKeyFields(kiRangeStart, std::vector<Variant>{100});
  by_amount->SetKeyFields(kiRangeEnd, std::vector<Variant>{199});
  EXPECT_FALSE(by_amount->SetCursorRange());
  EXPECT_TRUE(by_amount->ResetCursorRange());
  EXPECT_FALSE(by_amount->ResetCursorRange()) << "no range is in effect any more";
  EXPECT_EQ(testing::WalkIds(*by_amount).size(), static_cast<size_t>(kKeyRows));

  // Only the end bound was ever set: the range is open at the start.
  by_amount->SetKeyBuffer(kiRangeEnd, /*clear=*/true);
  by_amount->FieldByName("Amount").SetAsInteger(50);
  by_amount->Post();
  EXPECT_TRUE(by_amount->SetCursorRange());
  EXPECT_EQ(testing::WalkIds(*by_amount), expected[1]);
  by_amount->ResetCursorRange();

  // Only the start bound: the range is open at the end.
  by_amount->SetKeyBuffer(kiRangeStart, /*clear=*/true);
  by_amount->FieldByName("Amount").SetAsInteger(950);
  by_amount->Post();
  EXPECT_TRUE(by_amount->SetCursorRange());
  EXPECT_EQ(testing::WalkIds(*by_amount), expected[4]);
  by_amount->ResetCursorRange();

  // From the master fields: one key value, start and end; on two key fields only the first takes part.
  data::TMemDataSet master;
  master.FieldDefs().Add("Cat", data::ftString, 8);
  master.CreateDataSet();
  master.Append();
  master.FieldByName("Cat").SetAsString("E");
  master.Post();
  auto by_cat_amount = OpenOn("ByCatAmount");
  by_cat_amount->SetLinkRanges({&master.FieldByName("Cat")});
  EXPECT_EQ(KeyBufferBytes(*by_cat_amount, kiRangeStart), KeyBufferBytes(*by_cat_amount, kiRangeEnd));
  EXPECT_TRUE(by_cat_amount->SetCursorRange());
  EXPECT_EQ(testing::WalkIds(*by_cat_amount), expected[2]);

  // Texts compare byte for byte: "b" sorts after "C".
  auto by_category = OpenOn("ByCategory");
  by_category->SetKeyFields(kiRangeStart, std::vector<Variant>{"B"});
  by_category->SetKeyFields(kiRangeEnd, std::vector<Variant>{"C"});
  EXPECT_TRUE(by_category->SetCursorRange());
  EXPECT_EQ(testing::WalkIds(*by_category), expected[3]);
}

TEST_F(DatasetKeysTest, SwitchingTheIndexOrder) {
  const std::vector<std::vector<int32_t>> expected =
      testing::SqliteIds(rows_, {"1 ORDER BY Category, Id", "Category = 'C' ORDER BY Category, Id"});
  struct Step {
    const char* index;
    const char* first_key_field;
    const std::vector<int32_t>* order;  // The order of the Ids afterwards.
  };
  std::vector<int32_t> by_id(kKeyRows);
  for (int32_t i = 0; i < kKeyRows; ++i) by_id[static_cast<size_t>(i)] = i + 1;
  const Step steps[] = {
      {"ByCategory", "Category", &expected[0]}, {"", "Id", &by_id}, {"ByCategory", "Category", &expected[0]}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.index);
    // A range on the order left behind.
    const std::vector<Variant> bound{table_->GetIndexField(0)->FieldName() == "Id" ? Variant(5) : Variant("C")};
    table_->SetKeyFields(kiRangeStart, bound);
    table_->SetKeyFields(kiRangeEnd, bound);
    EXPECT_TRUE(table_->SetCursorRange());
    table_->SwitchToIndex(step.index);
    EXPECT_FALSE(table_->Handle()->RangeInEffect()) << "switching the index drops the range";
    EXPECT_EQ(table_->Geometry().bookmark_size, static_cast<size_t>(table_->Handle()->BookmarkSize()));
    EXPECT_EQ(table_->KeySize(), table_->Handle()->KeySize());
    EXPECT_EQ(table_->GetIndexField(0)->FieldName(), step.first_key_field);
    table_->Resync({});
    EXPECT_EQ(WalkIds(), *step.order);
  }
  // A range on the new order.
  table_->SetKeyFields(kiRangeStart, std::vector<Variant>{"C"});
  table_->SetKeyFields(kiRangeEnd, std::vector<Variant>{"C"});
  EXPECT_TRUE(table_->SetCursorRange());
  EXPECT_EQ(WalkIds(), expected[1]);
}

}  // namespace
}  // namespace orvelle::db
