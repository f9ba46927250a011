// Ordinals and ranges checked against sqlite3 (Python's sqlite3 module): the same rows loaded into an in-memory
// table; ROW_NUMBER() over the index's order (fields ASC or DESC, then RecordID) names the record each ordinal
// must reach, and COUNT(*) and the ordered rows over the same bounds are what a range must hold and visit. Integer
// and text keys, NULLs included (sqlite3 sorts NULL first ascending and last descending, like the index).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::Field;
using engine_testing::Index;

constexpr int32_t kRangesRows = 160;
constexpr int32_t kNull = INT32_MIN;  // Stands for a null Qty in the tables below.
enum : uint8_t { kByQty = 1, kByNameDown = 2, kByNameQty = 3 };
const char* const kNames[] = {"apple", "fig", "kiwi", "lime", "pear", "plum", "quince", "apricot", "date"};

struct Row {
  int32_t qty;       // kNull for null.
  std::string name;  // Empty for null.
};

// Deterministic rows with duplicates and nulls in both fields.
std::vector<Row> MakeRows() {
  std::vector<Row> rows;
  uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  };
  for (int32_t i = 0; i < kRangesRows; ++i) {
    Row row;
    row.qty = next() % 10 == 0 ? kNull : static_cast<int32_t>(next() % 40) - 5;
    row.name = next() % 11 == 0 ? "" : kNames[next() % 9];
    rows.push_back(row);
  }
  return rows;
}

// The sqlite3 side: rows on standard input ("rid qty name", "N" for null), one query per argument; each query's
// RecordIDs printed on one line in order.
constexpr const char* kOracle = R"py(
import sqlite3, sys
db = sqlite3.connect(":memory:")
db.execute("CREATE TABLE t(rid INTEGER, qty INTEGER, name TEXT)")
for line in sys.stdin.read().splitlines():
    rid, qty, name = line.split(" ")
    db.execute("INSERT INTO t VALUES (?, ?, ?)",
               (int(rid), None if qty == "N" else int(qty), None if name == "N" else name))
for query in sys.argv[1:]:
    print(" ".join(str(r[0]) for r in db.execute(query)))
)py";

// One order: the index position and its ORDER BY.
struct Order {
  uint8_t index_pos;
  const char* order_by;
};
const Order kOrders[] = {{kByQty, "qty ASC, rid"},
                         {kByNameDown, "name DESC, rid"},
                         {kByNameQty, "name ASC, qty ASC, rid"}};

// One range: bounds as records (field counts as SetRange takes them) and the same bounds in SQL.
struct RangeCase {
  const char* name;
  uint8_t index_pos;
  Row begin;
  int32_t begin_fields;
  Row end;
  int32_t end_fields;
  const char* where;
  const char* order_by;
};
const RangeCase kRanges[] = {
    {"integer keys 5 .. 12", kByQty, {5, ""}, 0, {12, ""}, 0, "qty BETWEEN 5 AND 12", "qty, rid"},
    {"integer keys from null to 0", kByQty, {kNull, ""}, 0, {0, ""}, 0, "qty IS NULL OR qty <= 0", "qty, rid"},
    {"one integer key", kByQty, {7, ""}, 0, {7, ""}, 0, "qty = 7", "qty, rid"},
    {"integer begin above the end", kByQty, {12, ""}, 0, {5, ""}, 0, "0", "rid"},
    {"descending text keys pear .. fig", kByNameDown, {0, "pear"}, 0, {0, "fig"}, 0,
     "name BETWEEN 'fig' AND 'pear'", "name DESC, rid"},
    {"descending text keys down to null", kByNameDown, {0, "date"}, 0, {0, ""}, 0,
     "name IS NULL OR name <= 'date'", "name DESC, rid"},
    {"text prefix fig .. lime of a two-field key", kByNameQty, {0, "fig"}, 1, {0, "lime"}, 1,
     "name BETWEEN 'fig' AND 'lime'", "name, qty, rid"},
    {"text prefix kiwi of a two-field key", kByNameQty, {0, "kiwi"}, 1, {0, "kiwi"}, 1, "name = 'kiwi'",
     "name, qty, rid"},
    {"whole two-field keys", kByNameQty, {3, "apple"}, 2, {10, "plum"}, 2,
     "(name > 'apple' OR (name = 'apple' AND qty >= 3)) AND "
     "(name < 'plum' OR (name = 'plum' AND (qty IS NULL OR qty <= 10)))",
     "name, qty, rid"},
};

std::vector<int32_t> ParseLine(const std::string& line) {
  std::vector<int32_t> values;
  std::istringstream in(line);
  int32_t value = 0;
  while (in >> value) values.push_back(value);
  return values;
}

class RangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      TZODAVECursor& creator = rig_.Cursor("stock");
      creator.SetExclusive(true);
      std::vector<TZODAVEFieldDefinition> fields{Field(1, "Qty", kDataTypeInteger),
                                                 Field(2, "Name", kDataTypeString, 12)};
      TZODAVEIndexDefinitions indexes{};
      indexes[kByQty] = Index("ByQty", {1});
      indexes[kByNameDown] = Index("ByNameDown", {2});
      indexes[kByNameDown].KeyDescending = true;
      indexes[kByNameDown].KeyDescendingFields[0] = true;
      indexes[kByNameQty] = Index("ByNameQty", {2, 1});
      // Small pages: several leaves and two levels, so bounds and ordinals cross pages.
      creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 3, indexes, false);
      creator.Destroy();
    }
    cursor_ = &rig_.Cursor("stock");
    cursor_->SetExclusive(true);
    cursor_->OpenCursor();
    engine_testing::RecordWriter writer(*cursor_);
    rows_ = MakeRows();
    std::ostringstream input;
    for (const Row& row : rows_) {
      std::vector<uint8_t> record = Record(row);
      const int32_t number = writer.Write(record);
      std::vector<uint8_t> written(static_cast<size_t>(cursor_->RecordSize()), 0);
      ASSERT_TRUE(cursor_->ReadRecord(number, false, false, kReadDirectionNone, written.data()));
      const int32_t rid = TZODAVECursor::GetRecordID(written.data());
      rid_of_number_.resize(static_cast<size_t>(number) + 1, 0);
      rid_of_number_[static_cast<size_t>(number)] = rid;
      input << rid << ' ' << (row.qty == kNull ? std::string("N") : std::to_string(row.qty)) << ' '
            << (row.name.empty() ? std::string("N") : row.name) << '\n';
    }
    cursor_->ForceRefresh();
    rows_input_ = input.str();
  }

  // A record buffer of the row (nulls stay null).
  std::vector<uint8_t> Record(const Row& row) {
    std::vector<uint8_t> record(static_cast<size_t>(cursor_->RecordSize()), 0);
    if (row.qty != kNull) cursor_->PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&row.qty));
    if (!row.name.empty()) {
      std::vector<uint8_t> text(32, 0);
      std::memcpy(text.data(), row.name.data(), row.name.size());
      cursor_->PutField(2, record.data(), text.data());
    }
    return record;
  }

  // sqlite3's RecordID lists, one per query.
  std::vector<std::vector<int32_t>> Oracle(const std::vector<std::string>& queries) {
    const test_support::PythonResult result =
        test_support::RunPython({.script = kOracle, .args = queries, .input = rows_input_});
    EXPECT_TRUE(test_support::PythonSucceeded(result));
    std::vector<std::vector<int32_t>> lists;
    std::istringstream out(result.out);
    std::string line;
    while (std::getline(out, line)) lists.push_back(ParseLine(line));
    lists.resize(queries.size());
    return lists;
  }

  // The RecordID of the cursor's position.
  int32_t CurrentRid() { return rid_of_number_.at(static_cast<size_t>(cursor_->PhysicalRecordNumber())); }

  // The RecordIDs GetNextRecord visits from the beginning, or GetPriorRecord from the end (then reversed back).
  std::vector<int32_t> Visit(bool forwards) {
    std::vector<int32_t> rids;
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor_->RecordSize()), 0);
    if (forwards) {
      cursor_->SetToBegin();
    } else {
      cursor_->SetToEnd();
    }
    while ((forwards ? cursor_->GetNextRecord(buffer.data()) : cursor_->GetPriorRecord(buffer.data())) == 0) {
      rids.push_back(TZODAVECursor::GetRecordID(buffer.data()));
      if (rids.size() > static_cast<size_t>(kRangesRows)) break;
    }
    if (!forwards) std::reverse(rids.begin(), rids.end());
    return rids;
  }

  CursorRig rig_;
  TZODAVECursor* cursor_ = nullptr;
  std::vector<Row> rows_;
  std::vector<int32_t> rid_of_number_;
  std::string rows_input_;
};

TEST_F(RangesTest, OrdinalsMatchRowNumbers) {
  std::vector<std::string> queries;
  for (const Order& order : kOrders) {
    queries.push_back(std::string("SELECT rid FROM (SELECT rid, ROW_NUMBER() OVER (ORDER BY ") + order.order_by +
                      ") AS n FROM t) ORDER BY n");
  }
  const std::vector<std::vector<int32_t>> expected = Oracle(queries);
  for (size_t o = 0; o < std::size(kOrders); ++o) {
    SCOPED_TRACE(kOrders[o].order_by);
    cursor_->SetIndexPos(kOrders[o].index_pos);
    const std::vector<int32_t>& want = expected[o];
    ASSERT_EQ(static_cast<int32_t>(want.size()), kRangesRows);
    EXPECT_EQ(cursor_->RecordCount(), kRangesRows);
    for (int32_t n = 1; n <= kRangesRows; n += 7) {
      SCOPED_TRACE(n);
      EXPECT_TRUE(cursor_->SetToRecordNumber(n));
      EXPECT_EQ(cursor_->RecordNumber(), n);
      EXPECT_EQ(CurrentRid(), want[static_cast<size_t>(n - 1)]);
    }
    EXPECT_TRUE(cursor_->SetToRecordNumber(kRangesRows));
    EXPECT_EQ(CurrentRid(), want.back());
    // 0 gives BOF, above the count EOF.
    cursor_->SetToSequenceNumber(0);
    EXPECT_TRUE(cursor_->IsBOF());
    cursor_->SetToSequenceNumber(kRangesRows + 1);
    EXPECT_TRUE(cursor_->IsEOF());
    EXPECT_EQ(Visit(true), want);
    EXPECT_EQ(Visit(false), want);
    EXPECT_EQ(cursor_->BorrowedPages(), 0);
  }
}

TEST_F(RangesTest, RangesHoldAndVisitWhatSqliteCounts) {
  std::vector<std::string> queries;
  for (const RangeCase& c : kRanges) {
    queries.push_back(std::string("SELECT rid FROM t WHERE ") + c.where + " ORDER BY " + c.order_by);
  }
  const std::vector<std::vector<int32_t>> expected = Oracle(queries);
  for (size_t i = 0; i < std::size(kRanges); ++i) {
    const RangeCase& c = kRanges[i];
    SCOPED_TRACE(c.name);
    const std::vector<int32_t>& want = expected[i];
    cursor_->SetIndexPos(c.index_pos);
    const std::vector<uint8_t> begin = Record(c.begin);
    const std::vector<uint8_t> end = Record(c.end);
    cursor_->SetRange(/*keys_provided=*/false, begin.data(), c.begin_fields, end.data(), c.end_fields);
    EXPECT_TRUE(cursor_->RangeInEffect());
    EXPECT_EQ(cursor_->RecordCount(), static_cast<int32_t>(want.size()));
    EXPECT_EQ(Visit(true), want);
    EXPECT_EQ(Visit(false), want);
    if (!want.empty()) {
      // The range's first record is number 1 whatever its place in the whole index.
      cursor_->SetToBegin();
      ASSERT_EQ(cursor_->GetNextRecord(nullptr), 0);
      EXPECT_EQ(cursor_->RecordNumber(), 1);
      EXPECT_EQ(CurrentRid(), want.front());
      const int32_t middle = static_cast<int32_t>(want.size() + 1) / 2;
      EXPECT_TRUE(cursor_->SetToRecordNumber(middle));
      EXPECT_EQ(CurrentRid(), want[static_cast<size_t>(middle - 1)]);
    } else {
      cursor_->SetToBegin();
      EXPECT_EQ(cursor_->GetNextRecord(nullptr), ZODAVE_EOF);
    }
    // Removing the range restores the whole table.
    cursor_->ResetRange();
    EXPECT_FALSE(cursor_->RangeInEffect());
    EXPECT_EQ(cursor_->RecordCount(), kRangesRows);
    EXPECT_EQ(cursor_->BorrowedPages(), 0);
  }
}

}  // namespace
}  // namespace orvelle::db
