// What the dataset tests share: a folder database opened through the database component, tables made through an
// exclusive cursor, a dataset that opens its own cursor on a table (what the table component does for programs),
// and the "Rows" table of N generated rows (NULLs and UTF-8 texts) with the same rows mirrored in sqlite3.
//
//   Rows: 1 ID integer, 2 Name string 40 (nullable, UTF-8), 3 Amount integer (nullable), 4 Price float
//   indexes: primary automatic (RecordID); 1 "ByName" (Name); 2 "ByAmount" (Amount); 3 "ById" (ID, unique)
//   row n (1-based) has ID n and RecordID n.
//
// RowsOracle hands the rows to Python's sqlite3 (table t with the same columns, BINARY texts: the engine's locale 0
// compares bytes too) and answers one line of IDs per query.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/session/database.h"
#include "db/components/dataset/dataset.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::testing {

// A field definition as CreateTable takes it.
inline TZODAVEFieldDefinition FieldDef(uint16_t number, std::string name, uint8_t type, uint16_t length = 0,
                                       uint8_t sub_type = kSubTypeNone) {
  TZODAVEFieldDefinition field;
  field.FieldNum = number;
  field.FieldName = std::move(name);
  field.DataType = type;
  field.SubType = sub_type;
  field.Length = length;
  return field;
}

// An index definition over `key_fields` (engine field numbers in key order).
inline TZODAVEIndexDefinition IndexDef(std::string name, const std::vector<uint16_t>& key_fields,
                                       bool unique = false) {
  TZODAVEIndexDefinition index;
  index.IndexName = std::move(name);
  index.KeyUnique = unique;
  for (std::size_t k = 0; k < key_fields.size(); ++k) index.KeyFields[k] = key_fields[k];
  return index;
}

// A table made in one go. Slot 0 of `indexes` is the primary index (empty: the automatic RecordID index), the
// others are the secondary indexes in order.
struct TableSpec {
  std::string name;
  std::vector<TZODAVEFieldDefinition> fields;
  std::vector<TZODAVEIndexDefinition> secondary{};
  std::optional<TZODAVEIndexDefinition> primary{};
  int32_t index_page_size = 4096;
};

// A dataset that opens its own cursor on a table of `database` (on index `index_name`, empty: the primary).
class TCursorDataSet : public TZODAVEDataSet {
 public:
  TCursorDataSet(TZODAVEDatabase& database, std::string table, std::string index_name = {})
      : database_(database), table_(std::move(table)), index_name_(std::move(index_name)) {}
  ~TCursorDataSet() override { DestroyDataSet(); }

  // The tests reach the dataset's own machinery.
  using TZODAVEDataSet::ActiveBuffer;
  using TZODAVEDataSet::CalcBuffer;
  using TZODAVEDataSet::PostKeyBuffer;
  using TZODAVEDataSet::SetKeyBuffer;
  using TZODAVEDataSet::SetTempState;
  using TZODAVEDataSet::RestoreState;
  using TZODAVEDataSet::TempBuffer;
  using TZODAVEDataSet::SetFilterBuffer;
  using TZODAVEDataSet::SwitchToIndex;

  void SetIndexName(std::string name) { index_name_ = std::move(name); }
  // The table the next open reads.
  void SetTableName(std::string table) { table_ = std::move(table); }

 protected:
  TZODAVECursor* CreateHandle() override {
    TZODAVECursor& cursor = TZODAVECursor::Create(*database_.Handle());
    try {
      cursor.SetTableName(table_);
      cursor.OpenCursor();
      if (!index_name_.empty()) cursor.SetIndexName(index_name_);
    } catch (...) {
      cursor.Destroy();
      throw;
    }
    return &cursor;
  }

 private:
  TZODAVEDatabase& database_;
  std::string table_;
  std::string index_name_;
};

// One generated row of the "Rows" table.
struct Row {
  int32_t id = 0;
  std::optional<std::string> name;
  std::optional<int32_t> amount;
  double price = 0;
};

// Deterministic rows: every 7th name and every 5th amount NULL; names mix ASCII, umlauts and other scripts.
inline std::vector<Row> MakeRows(int count) {
  static const char* const kStems[] = {"Müller", "Meier", "Zoë", "Ärger", "ßtraße", "東京", "Øre", "apple",
                                       "Apple", "Ümit", "Åse", "zebra"};
  std::vector<Row> rows;
  uint32_t state = 12345;
  for (int n = 1; n <= count; ++n) {
    state = state * 1103515245u + 12345u;
    Row row;
    row.id = n;
    if (n % 7 != 0) row.name = std::string(kStems[(state >> 8) % 12]) + "-" + std::to_string((state >> 4) % 500);
    if (n % 5 != 0) row.amount = static_cast<int32_t>((state >> 12) % 2000) - 1000;
    row.price = static_cast<double>((state >> 3) % 4000) / 4.0;
    rows.push_back(std::move(row));
  }
  return rows;
}

class TDataSetFixture : public TEngineFixture {
 protected:
  void SetUp() override {
    TEngineFixture::SetUp();
    database_ = std::make_unique<TZODAVEDatabase>();
    database_->SetDatabaseName("Daten");
    database_->SetDirectory(dir_.path());
    database_->Open();
  }
  void TearDown() override {
    datasets_.clear();
    database_.reset();
    TEngineFixture::TearDown();
  }

  TZODAVEDatabase& Database() { return *database_; }
  TZODAVEDatabaseManager& Manager() { return *database_->Handle(); }
  const std::string& Folder() const { return dir_.path(); }

  // Makes the table through an exclusive cursor and closes it again.
  void CreateTable(const TableSpec& spec) {
    TZODAVECursor& creator = TZODAVECursor::Create(Manager());
    creator.SetTableName(spec.name);
    creator.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields = spec.fields;
    TZODAVEIndexDefinitions indexes{};
    if (spec.primary) indexes[0] = *spec.primary;
    for (std::size_t i = 0; i < spec.secondary.size(); ++i) indexes[i + 1] = spec.secondary[i];
    try {
      creator.CreateTable(0, 1, 0, false, "", "", spec.index_page_size, 512, 0, nullptr, {}, {}, false, fields,
                          static_cast<uint8_t>(spec.secondary.size()), indexes, /*leave_open=*/false);
    } catch (...) {
      creator.Destroy();
      throw;
    }
    creator.Destroy();
  }

  // A dataset on `table` owned by the fixture (freed before the database).
  TCursorDataSet& NewDataSet(std::string table, std::string index_name = {}) {
    datasets_.push_back(std::make_unique<TCursorDataSet>(*database_, std::move(table), std::move(index_name)));
    return *datasets_.back();
  }

  // The "Rows" table (see the top) filled with `rows` through a cursor of its own.
  void CreateRows(const std::vector<Row>& rows, std::string_view table = "Rows") {
    CreateTable({.name = std::string(table),
                 .fields = {FieldDef(1, "ID", kDataTypeInteger), FieldDef(2, "Name", kDataTypeString, 40),
                            FieldDef(3, "Amount", kDataTypeInteger), FieldDef(4, "Price", kDataTypeFloat)},
                 .secondary = {IndexDef("ByName", {2}), IndexDef("ByAmount", {3}), IndexDef("ById", {1}, true)}});
    TZODAVECursor& writer = TZODAVECursor::Create(Manager());
    try {
      writer.SetTableName(table);
      writer.SetExclusive(true);
      writer.OpenCursor();
      std::vector<uint8_t> record(static_cast<std::size_t>(writer.RecordSize()));
      for (const Row& row : rows) {
        writer.InitRecord(record.data());
        PutInt(writer, 1, record.data(), row.id);
        if (row.name) {
          std::vector<uint8_t> text(static_cast<std::size_t>(writer.GetFieldDefinition(2).DataSize), 0);
          std::memcpy(text.data(), row.name->data(), std::min(row.name->size(), text.size() - 1));
          writer.PutField(2, record.data(), text.data());
        }
        if (row.amount) PutInt(writer, 3, record.data(), *row.amount);
        uint8_t price[8];
        PutLittleEndianDouble(price, row.price);
        writer.PutField(4, record.data(), price);
        writer.AppendRecord(record.data());
      }
    } catch (...) {
      writer.Destroy();
      throw;
    }
    writer.Destroy();
  }

 private:
  static void PutInt(TZODAVECursor& cursor, uint16_t position, uint8_t* record, int32_t value) {
    uint8_t bytes[4];
    PutLittleEndian<int32_t>(bytes, value);
    cursor.PutField(position, record, bytes);
  }

  test_support::TempDir dir_{"orvelle-dataset"};
  std::unique_ptr<TZODAVEDatabase> database_;
  std::vector<std::unique_ptr<TCursorDataSet>> datasets_;  // Freed before the database.
};

// The rows in sqlite3 (table t: ID, Name, Amount, Price); one line of comma-separated IDs per query, each query
// being what follows "SELECT ID FROM t " (conditions and ORDER BY).
inline std::vector<std::string> RowsOracle(const std::vector<Row>& rows, const std::vector<std::string>& queries) {
  static constexpr const char* kScript = R"py(
import sqlite3, sys
rows, queries = sys.stdin.read().split("---\n")
db = sqlite3.connect(":memory:")
db.execute("CREATE TABLE t(ID INTEGER PRIMARY KEY, Name TEXT, Amount INTEGER, Price REAL)")
for line in rows.splitlines():
    v = line.split("\t")
    db.execute("INSERT INTO t VALUES (?, ?, ?, ?)",
               [int(v[0]), None if v[1] == "\\N" else v[1], None if v[2] == "\\N" else int(v[2]), float(v[3])])
for q in queries.splitlines():
    print(",".join(str(r[0]) for r in db.execute("SELECT ID FROM t " + q)))
)py";
  std::string input;
  for (const Row& row : rows) {
    input += std::to_string(row.id) + "\t" + (row.name ? *row.name : "\\N") + "\t" +
             (row.amount ? std::to_string(*row.amount) : "\\N") + "\t" + std::to_string(row.price) + "\n";
  }
  input += "---\n";
  for (const std::string& q : queries) input += q + "\n";
  const test_support::PythonResult result = test_support::RunPython({.script = kScript, .input = input});
  EXPECT_TRUE(test_support::PythonSucceeded(result));
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(result.out.substr(start, end - start));
  }
  return lines;
}

}  // namespace orvelle::db::testing
