// A table of generated sales rows for the dataset tests, the same rows in sqlite3 (Python's module) as the oracle
// of searches, filters and ranges, and a dataset that opens its own cursor on it.
//
// The table is made and filled through an exclusive engine cursor of an open database (nothing of the dataset
// components takes part), so the components under test only read it:
//
//   field     type               values
//   Id        integer            1 .. N (unique primary index)
//   Name      string of 40       UTF-8 text from a few stems ("Ab 7", "Abd3", "Müller12", "mü5", ...), never null
//   Category  string of 8        "A", "B", "C", "b", "D", "E", never null
//   Amount    integer            0 .. 999, never null
//   Note      string of 20       null on every 7th row, else "n0" .. "n12"
//   Memo      BLOB               null
//
// Indexes: the primary index on Id; "ByCategory" on Category; "ByAmount" on Amount; "ByCatAmount" on Category and
// Amount. Texts compare byte for byte (locale 0), as sqlite3's BINARY collation does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/session/database.h"
#include "db/components/dataset/dataset.h"
#include "db/components/tests/support/dataset_fixture.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "platform/data/field.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::testing {

struct SalesRow {
  int32_t id = 0;
  std::string name;
  std::string category;
  int32_t amount = 0;
  std::optional<std::string> note;
};

inline constexpr uint16_t kSalesId = 1;
inline constexpr uint16_t kSalesName = 2;
inline constexpr uint16_t kSalesCategory = 3;
inline constexpr uint16_t kSalesAmount = 4;
inline constexpr uint16_t kSalesNote = 5;
inline constexpr uint16_t kSalesMemo = 6;

// Deterministic rows with Id 1 .. count.
inline std::vector<SalesRow> MakeSalesRows(int32_t count) {
  static constexpr const char* kStems[] = {"Ab ", "Abd", "ab", "Müller", "mü", "Zeh", "Öz", "Bär", "Xy", "Kai"};
  static constexpr const char* kCategories[] = {"A", "B", "C", "b", "D", "E"};
  std::vector<SalesRow> rows;
  for (int32_t i = 1; i <= count; ++i) {
    SalesRow row;
    row.id = i;
    row.name = std::string(kStems[i % 10]) + std::to_string(i % 37);
    row.category = kCategories[(i * 7) % 6];
    row.amount = static_cast<int32_t>((static_cast<int64_t>(i) * 7919) % 1000);
    if (i % 7 != 0) row.note = "n" + std::to_string(i % 13);
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace sales_detail {

inline void PutText(TZODAVECursor& cursor, uint16_t field, uint8_t* record, std::string_view text) {
  std::vector<uint8_t> value(cursor.GetFieldDefinition(field).DataSize, 0);
  std::memcpy(value.data(), text.data(), std::min(text.size(), value.size() - 1));
  cursor.PutField(field, record, value.data());
}

inline void PutInteger(TZODAVECursor& cursor, uint16_t field, uint8_t* record, int32_t number) {
  uint8_t value[4];
  PutLittleEndian<int32_t>(value, number);
  cursor.PutField(field, record, value);
}

}  // namespace sales_detail

// Creates `table` in `database` with the layout above and appends `rows` in order.
inline void CreateSalesTable(TZODAVEDatabaseManager& database, std::string_view table,
                             const std::vector<SalesRow>& rows) {
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  try {
    cursor.SetTableName(table);
    cursor.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields{
        FieldDef(kSalesId, "Id", kDataTypeInteger),       FieldDef(kSalesName, "Name", kDataTypeString, 40),
        FieldDef(kSalesCategory, "Category", kDataTypeString, 8), FieldDef(kSalesAmount, "Amount", kDataTypeInteger),
        FieldDef(kSalesNote, "Note", kDataTypeString, 20), FieldDef(kSalesMemo, "Memo", kDataTypeBlob)};
    TZODAVEIndexDefinitions indexes{};
    indexes[0] = IndexDef("", {kSalesId}, /*unique=*/true);
    indexes[1] = IndexDef("ByCategory", {kSalesCategory}, /*unique=*/false);
    indexes[2] = IndexDef("ByAmount", {kSalesAmount}, /*unique=*/false);
    indexes[3] = IndexDef("ByCatAmount", {kSalesCategory, kSalesAmount}, /*unique=*/false);
    cursor.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, /*overwrite_existing=*/false, fields,
                       /*number_of_indexes=*/3, indexes, /*leave_open=*/false);
    cursor.OpenCursor();
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
    for (const SalesRow& row : rows) {
      cursor.InitRecord(record.data());
      sales_detail::PutInteger(cursor, kSalesId, record.data(), row.id);
      sales_detail::PutText(cursor, kSalesName, record.data(), row.name);
      sales_detail::PutText(cursor, kSalesCategory, record.data(), row.category);
      sales_detail::PutInteger(cursor, kSalesAmount, record.data(), row.amount);
      if (row.note) sales_detail::PutText(cursor, kSalesNote, record.data(), *row.note);
      cursor.AppendRecord(record.data());
    }
    cursor.CloseCursor();
  } catch (...) {
    cursor.Destroy();
    throw;
  }
  cursor.Destroy();
}

// The Ids sqlite3 selects for each WHERE condition, in Id order unless the condition ends in its own ORDER BY: the
// rows go to a table "sales" with the same columns (Note NULL where the row has none).
inline std::vector<std::vector<int32_t>> SqliteIds(const std::vector<SalesRow>& rows,
                                                   const std::vector<std::string>& conditions) {
  static constexpr const char* kScript = R"py(
import json, sqlite3, sys
data = json.load(sys.stdin)
db = sqlite3.connect(":memory:")
db.execute("CREATE TABLE sales(Id INTEGER PRIMARY KEY, Name TEXT, Category TEXT, Amount INTEGER, Note TEXT)")
db.executemany("INSERT INTO sales VALUES (?, ?, ?, ?, ?)", data["rows"])
for condition in data["conditions"]:
    order = "" if " ORDER BY " in condition else " ORDER BY Id"
    print(",".join(str(r[0]) for r in db.execute("SELECT Id FROM sales WHERE " + condition + order)))
)py";
  const auto json_text = [](std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  std::string input = "{\"rows\": [";
  for (size_t i = 0; i < rows.size(); ++i) {
    const SalesRow& row = rows[i];
    input += (i > 0 ? ", [" : "[") + std::to_string(row.id) + ", " + json_text(row.name) + ", " +
             json_text(row.category) + ", " + std::to_string(row.amount) + ", " +
             (row.note ? json_text(*row.note) : std::string("null")) + "]";
  }
  input += "], \"conditions\": [";
  for (size_t i = 0; i < conditions.size(); ++i) input += (i > 0 ? ", " : "") + json_text(conditions[i]);
  input += "]}";
  const test_support::PythonResult result = test_support::RunPython({.script = kScript, .input = input});
  EXPECT_TRUE(test_support::PythonSucceeded(result));
  std::vector<std::vector<int32_t>> ids;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<int32_t> list;
    std::istringstream items(line);
    for (std::string item; std::getline(items, item, ',');) list.push_back(std::stoi(item));
    ids.push_back(std::move(list));
  }
  EXPECT_EQ(ids.size(), conditions.size());
  ids.resize(conditions.size());
  return ids;
}

// The shared dataset over its own cursor, with the dataset's key, range and index machinery reachable for the tests.
class TSalesDataSet : public TCursorDataSet {
 public:
  using TCursorDataSet::TCursorDataSet;

  using TZODAVEDataSet::PostKeyBuffer;
  using TZODAVEDataSet::ResetCursorRange;
  using TZODAVEDataSet::SetCursorRange;
  using TZODAVEDataSet::SetKeyBuffer;
  using TZODAVEDataSet::SetKeyFields;
  using TZODAVEDataSet::SetLinkRanges;
  using TZODAVEDataSet::SwitchToIndex;
};

// The Ids of `dataset` from First to Eof.
inline std::vector<int32_t> WalkIds(data::TDataSet& dataset) {
  std::vector<int32_t> ids;
  for (dataset.First(); !dataset.Eof(); dataset.Next()) ids.push_back(dataset.FieldByName("Id").AsInteger());
  return ids;
}

// The database "Shop" in a private folder with the sales table of `count` rows, and a dataset open on it.
class SalesTableFixture : public TEngineFixture {
 protected:
  void OpenSales(int32_t count) {
    rows_ = MakeSalesRows(count);
    database_ = std::make_unique<TZODAVEDatabase>();
    database_->SetDatabaseName("Shop");
    database_->SetDirectory(dir_.path());
    database_->Open();
    CreateSalesTable(*database_->Handle(), "sales", rows_);
    table_ = std::make_unique<TSalesDataSet>(*database_, "sales");
    table_->Open();
  }
  void TearDown() override {
    table_.reset();
    database_.reset();
    TEngineFixture::TearDown();
  }

  std::vector<int32_t> WalkIds() { return testing::WalkIds(*table_); }
  int32_t CurrentId() const { return table_->FieldByName("Id").AsInteger(); }
  const SalesRow& Row(int32_t id) const { return rows_.at(static_cast<size_t>(id - 1)); }

  test_support::TempDir dir_{"orvelle-sales"};
  std::vector<SalesRow> rows_;
  std::unique_ptr<TZODAVEDatabase> database_;
  std::unique_ptr<TSalesDataSet> table_;
};

}  // namespace orvelle::db::testing
