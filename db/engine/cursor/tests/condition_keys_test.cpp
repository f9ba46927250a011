// Condition keys and the two range walks. Twin tables (locale 0 and 0x0407) hold the same rows over an INTEGER, a
// VARCHAR(20), a WORD and a BOOLEAN with NULLs, the types' extremes and texts with case variants, umlauts, CJK and
// emoji, indexed ascending, descending and compound on small pages (several levels). A comparison's keys must
// select exactly the records sqlite3 (Python's sqlite3 module, BINARY order = the byte order of locale 0) returns
// for the same condition; under 0x0407 exactly those the collation's record-by-record comparison passes. The count
// must equal the bits the scan sets, and both a brute-force walk over every record's key, over random ranges. A
// walk that meets another user's change (another process, or a second database manager of this process) starts
// over and gives the table's read lock back.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/definitions/field_key.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/cursor/tests/parts_table.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/keys/key_encoding.h"
#include "db/lib/text/locale_compare.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::Field;
using engine_testing::Index;
using Op = TZODAVEExprOperator;

enum : uint8_t { kByQty = 1, kByQtyDown, kByName, kByNameDown, kByW, kByB, kByNameQty, kIndexCount = kByNameQty };
enum : uint16_t { kQty = 1, kName, kW, kB };
constexpr uint32_t kGerman = 0x0407;
constexpr int32_t kRows = 900;

const char* const kNames[] = {"abc",   "abcd",      "abcz",   "abd",         "abC",         "ABC",   "ab\xC6\x80",
                              "ab",    "stra\xC3\x9F" "e", "strasse", "strand",   "\xC3\x84rger", "\xC3\xA4pfel",
                              "zebra", "apple",     "Apple",  "\xE6\x9D\xB1\xE4\xBA\xAC", "\xF0\x9F\x98\x80 smile",
                              "abc d", "Stra\xC3\x9F" "e"};

struct Row {
  std::optional<int32_t> qty;
  std::optional<std::string> name;
  std::optional<uint16_t> w;
  std::optional<uint16_t> b;
};

std::vector<Row> MakeRows() {
  std::mt19937 random(2911);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  const int32_t qty_specials[] = {INT32_MAX, INT32_MIN, 4, 5, 6};
  const uint16_t w_specials[] = {0, 1, 65535};
  std::vector<Row> rows;
  for (int32_t i = 0; i < kRows; ++i) {
    Row row;
    if (pick(10) != 0) row.qty = pick(6) == 0 ? qty_specials[pick(5)] : pick(101) - 50;
    if (pick(10) != 0) row.name = kNames[pick(static_cast<int>(std::size(kNames)))];
    if (pick(10) != 0) row.w = pick(4) == 0 ? w_specials[pick(3)] : static_cast<uint16_t>(pick(1000));
    if (pick(10) != 0) row.b = static_cast<uint16_t>(pick(2));
    rows.push_back(row);
  }
  return rows;
}

// sqlite3's record numbers per condition: rows on standard input ("number<TAB>qty<TAB>name<TAB>w<TAB>b", "\N" for
// NULL), one WHERE clause per argument, one line of sorted numbers per clause.
constexpr const char* kOracle = R"py(
import sqlite3, sys
db = sqlite3.connect(":memory:")
db.execute("CREATE TABLE t(n INTEGER, qty INTEGER, name TEXT, w INTEGER, b INTEGER)")
for line in sys.stdin.buffer.read().decode("utf-8").split("\n"):
    if not line:
        continue
    f = [None if v == "\\N" else v for v in line.split("\t")]
    db.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)",
               (int(f[0]), None if f[1] is None else int(f[1]), f[2],
                None if f[3] is None else int(f[3]), None if f[4] is None else int(f[4])))
for where in sys.argv[1:]:
    print(" ".join(str(r[0]) for r in db.execute("SELECT n FROM t WHERE " + where + " ORDER BY n")))
)py";

// A constant of a condition: NULL, an integer (INTEGER, WORD, BOOLEAN) or a text.
struct Constant {
  bool null = false;
  int64_t number = 0;
  std::string text{};
};
Constant Null() { return {.null = true}; }
Constant Int(int64_t v) { return {.number = v}; }
Constant Text(std::string v) { return {.text = std::move(v)}; }

class ConditionKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rows_ = MakeRows();
    plain_ = &OpenTable("plain", 0);
    german_ = &OpenTable("german", kGerman);
  }

  TZODAVECursor& OpenTable(const char* name, uint32_t locale) {
    {
      TZODAVECursor& creator = rig_.Cursor(name);
      creator.SetExclusive(true);
      std::vector<TZODAVEFieldDefinition> fields{Field(kQty, "Qty", kDataTypeInteger),
                                                 Field(kName, "Name", kDataTypeString, 20),
                                                 Field(kW, "W", kDataTypeWord), Field(kB, "B", kDataTypeBoolean)};
      TZODAVEIndexDefinitions indexes{};
      indexes[kByQty] = Index("ByQty", {kQty});
      indexes[kByQtyDown] = Index("ByQtyDown", {kQty});
      indexes[kByName] = Index("ByName", {kName});
      indexes[kByNameDown] = Index("ByNameDown", {kName});
      indexes[kByW] = Index("ByW", {kW});
      indexes[kByB] = Index("ByB", {kB});
      indexes[kByNameQty] = Index("ByNameQty", {kName, kQty});
      for (const uint8_t down : {kByQtyDown, kByNameDown}) {
        indexes[down].KeyDescending = true;
        indexes[down].KeyDescendingFields[0] = true;
      }
      creator.CreateTable(static_cast<int32_t>(locale), 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false,
                          fields, kIndexCount, indexes, false);
      creator.Destroy();
    }
    TZODAVECursor& cursor = rig_.Cursor(name);
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    engine_testing::RecordWriter writer(cursor);
    numbers_.clear();
    for (const Row& row : rows_) {
      std::vector<uint8_t> record = writer.NewRecord();
      Put(cursor, record, row);
      numbers_.push_back(writer.Write(record));
    }
    cursor.ForceRefresh();
    return cursor;
  }

  // Writes qty, name, w and b of the row into the record buffer (nulls stay null).
  static void Put(TZODAVECursor& cursor, std::vector<uint8_t>& record, const Row& row) {
    std::vector<uint8_t> value(64, 0);
    if (row.qty) {
      std::memcpy(value.data(), &*row.qty, 4);
      cursor.PutField(kQty, record.data(), value.data());
    }
    if (row.name) {
      std::fill(value.begin(), value.end(), uint8_t{0});
      std::memcpy(value.data(), row.name->data(), row.name->size());
      cursor.PutField(kName, record.data(), value.data());
    }
    if (row.w) {
      std::memcpy(value.data(), &*row.w, 2);
      cursor.PutField(kW, record.data(), value.data());
    }
    if (row.b) {
      std::memcpy(value.data(), &*row.b, 2);
      cursor.PutField(kB, record.data(), value.data());
    }
  }

  // The constant as a key of the active index's first field: null flag 1 and its key bytes, or zeros for NULL.
  static TZODAVEKeyBuffer ConstantKey(TZODAVECursor& cursor, uint16_t field, const Constant& c) {
    TZODAVEKeyBuffer key{};
    if (c.null) return key;
    const TZODAVEFieldDefinition& definition = cursor.GetPhysicalFieldDefinition(field);
    std::vector<uint8_t> value(static_cast<size_t>(std::max<int32_t>(definition.DataSize, 8)) + 8, 0);
    if (definition.DataType == kDataTypeString) {
      std::memcpy(value.data(), c.text.data(), c.text.size());
    } else if (definition.DataType == kDataTypeInteger) {
      const auto v = static_cast<int32_t>(c.number);
      std::memcpy(value.data(), &v, 4);
    } else {
      const auto v = static_cast<uint16_t>(c.number);
      std::memcpy(value.data(), &v, 2);
    }
    key[0] = 1;
    EncodeFieldKey(definition, value.data(), key.data(), cursor.LocaleID(), cursor.KeyCaseInsensitive());
    return key;
  }

  struct Selected {
    std::vector<int32_t> numbers;  // Record numbers whose bits the scan set, ascending.
    int32_t count = 0;             // CountIndexRangeKeys over the same keys.
    bool left_out = false;         // The keys left some out (exclusive text bounds under a locale).
  };

  // Builds the keys of (op, c1 [, c2]) on index `index` and runs both walks.
  static Selected Select(TZODAVECursor& cursor, uint8_t index, uint16_t field, Op op, const Constant& c1,
                         const Constant& c2, int32_t partial, bool keep_nulls) {
    cursor.InternalSetIndexPos(index);
    TZODAVEKeyBuffer lower = ConstantKey(cursor, field, c1);
    TZODAVEKeyBuffer upper = ConstantKey(cursor, field, c2);
    const TZODAVEFieldDefinition& definition = cursor.GetPhysicalFieldDefinition(field);
    TZODAVECursor::LeftOutKeys left_out;
    cursor.BuildConditionKeys(op, definition.DataType, keep_nulls, c1.null, lower.data(), upper.data(), partial,
                              GetFieldKeySize(definition), left_out);
    TZODAVESparseBitmap bitmap(/*minimal=*/false, /*owns_objects=*/false);
    bitmap.SetBitCount(cursor.TableManager()->PhysicalRecordsUsed());
    cursor.ScanIndexRangeIntoBitmap(lower.data(), upper.data(), bitmap, &left_out);
    Selected selected;
    for (int32_t n = 0; bitmap.NextBitSet(n);) selected.numbers.push_back(n);
    selected.count = cursor.CountIndexRangeKeys(lower.data(), upper.data(), &left_out);
    selected.left_out = left_out.any;
    return selected;
  }

  // The rows as sqlite3 reads them.
  std::string OracleInput() const {
    std::ostringstream input;
    const auto field = [&](const auto& v) {
      if (!v) return std::string("\\N");
      if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, std::string>) {
        return *v;
      } else {
        return std::to_string(*v);
      }
    };
    for (size_t i = 0; i < rows_.size(); ++i) {
      const Row& row = rows_[i];
      input << numbers_[i] << '\t' << field(row.qty) << '\t' << field(row.name) << '\t' << field(row.w) << '\t'
            << field(row.b) << '\n';
    }
    return input.str();
  }

  std::vector<std::vector<int32_t>> Oracle(const std::vector<std::string>& clauses) const {
    const test_support::PythonResult result =
        test_support::RunPython({.script = kOracle, .args = clauses, .input = OracleInput()});
    EXPECT_TRUE(test_support::PythonSucceeded(result)) << result.err;
    std::vector<std::vector<int32_t>> lists;
    std::istringstream out(result.out);
    std::string line;
    while (std::getline(out, line)) {
      std::vector<int32_t> numbers;
      std::istringstream in(line);
      for (int32_t n = 0; in >> n;) numbers.push_back(n);
      lists.push_back(numbers);
    }
    lists.resize(clauses.size());
    return lists;
  }

  CursorRig rig_;
  std::vector<Row> rows_;
  std::vector<int32_t> numbers_;  // Record number of each row (the same in both tables).
  TZODAVECursor* plain_ = nullptr;
  TZODAVECursor* german_ = nullptr;
};

// One condition of the table: index, operator, constants, partial length, NULLs kept, and the same in SQL.
struct Case {
  const char* name;
  uint8_t index;
  uint16_t field;
  Op op;
  Constant c1;
  Constant c2 = {};
  int32_t partial = 0;
  bool keep_nulls = false;
  const char* where;
};

std::vector<Case> LocaleZeroCases() {
  return {
      // Integers, both directions.
      {"int > 5", kByQty, kQty, Op::eoGT, Int(5), {}, 0, false, "qty > 5"},
      {"int > 5 descending", kByQtyDown, kQty, Op::eoGT, Int(5), {}, 0, false, "qty > 5"},
      {"int >= 5", kByQty, kQty, Op::eoGE, Int(5), {}, 0, false, "qty >= 5"},
      {"int >= 5 descending", kByQtyDown, kQty, Op::eoGE, Int(5), {}, 0, false, "qty >= 5"},
      {"int < 5", kByQty, kQty, Op::eoLT, Int(5), {}, 0, false, "qty < 5"},
      {"int < 5 descending", kByQtyDown, kQty, Op::eoLT, Int(5), {}, 0, false, "qty < 5"},
      {"int <= 5 descending", kByQtyDown, kQty, Op::eoLE, Int(5), {}, 0, false, "qty <= 5"},
      {"int = 5 descending", kByQtyDown, kQty, Op::eoEQ, Int(5), {}, 0, false, "qty = 5"},
      {"int between -3 and 9", kByQty, kQty, Op::eoBETWEEN, Int(-3), Int(9), 0, false, "qty BETWEEN -3 AND 9"},
      {"int between -3 and 9 descending", kByQtyDown, kQty, Op::eoBETWEEN, Int(-3), Int(9), 0, false,
       "qty BETWEEN -3 AND 9"},
      {"int < 5 keeping NULLs", kByQty, kQty, Op::eoLT, Int(5), {}, 0, true, "qty < 5 OR qty IS NULL"},
      {"int < 5 keeping NULLs descending", kByQtyDown, kQty, Op::eoLT, Int(5), {}, 0, true,
       "qty < 5 OR qty IS NULL"},
      {"int > 5 keeping NULLs descending", kByQtyDown, kQty, Op::eoGT, Int(5), {}, 0, true, "qty > 5"},
      // Beyond the extremes: nothing (NULLs only where they sort beyond and are kept).
      {"int > 2147483647", kByQty, kQty, Op::eoGT, Int(INT32_MAX), {}, 0, false, "0"},
      {"int > 2147483647 descending", kByQtyDown, kQty, Op::eoGT, Int(INT32_MAX), {}, 0, false, "0"},
      {"int < -2147483648", kByQty, kQty, Op::eoLT, Int(INT32_MIN), {}, 0, false, "0"},
      {"int < -2147483648 descending", kByQtyDown, kQty, Op::eoLT, Int(INT32_MIN), {}, 0, false, "0"},
      {"int < -2147483648 keeping NULLs", kByQty, kQty, Op::eoLT, Int(INT32_MIN), {}, 0, true, "qty IS NULL"},
      {"int < -2147483648 keeping NULLs descending", kByQtyDown, kQty, Op::eoLT, Int(INT32_MIN), {}, 0, true,
       "qty IS NULL"},
      {"int > 2147483647 keeping NULLs", kByQty, kQty, Op::eoGT, Int(INT32_MAX), {}, 0, true, "0"},
      {"int > 2147483647 keeping NULLs descending", kByQtyDown, kQty, Op::eoGT, Int(INT32_MAX), {}, 0, true, "0"},
      {"int >= 2147483647", kByQty, kQty, Op::eoGE, Int(INT32_MAX), {}, 0, false, "qty = 2147483647"},
      {"int <= -2147483648 descending", kByQtyDown, kQty, Op::eoLE, Int(INT32_MIN), {}, 0, false,
       "qty = -2147483648"},
      {"word < 0", kByW, kW, Op::eoLT, Int(0), {}, 0, false, "0"},
      {"word > 65535", kByW, kW, Op::eoGT, Int(65535), {}, 0, false, "0"},
      {"word <= 0", kByW, kW, Op::eoLE, Int(0), {}, 0, false, "w = 0"},
      {"word > 0", kByW, kW, Op::eoGT, Int(0), {}, 0, false, "w > 0"},
      {"boolean < FALSE", kByB, kB, Op::eoLT, Int(0), {}, 0, false, "0"},
      {"boolean > FALSE", kByB, kB, Op::eoGT, Int(0), {}, 0, false, "b > 0"},
      {"boolean > TRUE", kByB, kB, Op::eoGT, Int(1), {}, 0, false, "0"},
      // NULL constants.
      {"int = NULL", kByQty, kQty, Op::eoEQ, Null(), {}, 0, false, "qty IS NULL"},
      {"int = NULL descending", kByQtyDown, kQty, Op::eoEQ, Null(), {}, 0, false, "qty IS NULL"},
      {"int <> NULL", kByQty, kQty, Op::eoNE, Null(), {}, 0, false, "qty IS NOT NULL"},
      {"int <> NULL descending", kByQtyDown, kQty, Op::eoNE, Null(), {}, 0, false, "qty IS NOT NULL"},
      {"int >= NULL is = NULL", kByQty, kQty, Op::eoGE, Null(), {}, 0, false, "qty IS NULL"},
      {"int > NULL", kByQty, kQty, Op::eoGT, Null(), {}, 0, false, "0"},
      {"int < NULL descending", kByQtyDown, kQty, Op::eoLT, Null(), {}, 0, false, "0"},
      {"text > NULL", kByName, kName, Op::eoGT, Null(), {}, 0, false, "name IS NOT NULL"},
      {"text > NULL descending", kByNameDown, kName, Op::eoGT, Null(), {}, 0, false, "name IS NOT NULL"},
      {"text < NULL", kByName, kName, Op::eoLT, Null(), {}, 0, false, "0"},
      {"text < NULL descending", kByNameDown, kName, Op::eoLT, Null(), {}, 0, false, "0"},
      {"text <= NULL", kByName, kName, Op::eoLE, Null(), {}, 0, false, "name IS NULL"},
      {"text >= NULL descending", kByNameDown, kName, Op::eoGE, Null(), {}, 0, false, "1"},
      // Texts (a NULL text sorts below every value and counts as below).
      {"text > abc", kByName, kName, Op::eoGT, Text("abc"), {}, 0, false, "name > 'abc'"},
      {"text > abc descending", kByNameDown, kName, Op::eoGT, Text("abc"), {}, 0, false, "name > 'abc'"},
      {"text < abc", kByName, kName, Op::eoLT, Text("abc"), {}, 0, false, "name < 'abc' OR name IS NULL"},
      {"text < abc descending", kByNameDown, kName, Op::eoLT, Text("abc"), {}, 0, false,
       "name < 'abc' OR name IS NULL"},
      {"text >= abc descending", kByNameDown, kName, Op::eoGE, Text("abc"), {}, 0, false, "name >= 'abc'"},
      {"text <= abc", kByName, kName, Op::eoLE, Text("abc"), {}, 0, false, "name <= 'abc' OR name IS NULL"},
      {"text = abc", kByName, kName, Op::eoEQ, Text("abc"), {}, 0, false, "name = 'abc'"},
      {"text = emoji text descending", kByNameDown, kName, Op::eoEQ, Text("\xF0\x9F\x98\x80 smile"), {}, 0, false,
       "name = '\xF0\x9F\x98\x80 smile'"},
      {"text between abc and abz", kByName, kName, Op::eoBETWEEN, Text("abc"), Text("abz"), 0, false,
       "name BETWEEN 'abc' AND 'abz'"},
      {"text between abc and abz descending", kByNameDown, kName, Op::eoBETWEEN, Text("abc"), Text("abz"), 0, false,
       "name BETWEEN 'abc' AND 'abz'"},
      // Partial texts: abc matches abc, abcd, abcz and "abc d", not abd or abC.
      {"partial abc", kByName, kName, Op::eoEQ, Text("abc"), {}, 3, false,
       "substr(CAST(name AS BLOB), 1, 3) = CAST('abc' AS BLOB)"},
      {"partial abc descending", kByNameDown, kName, Op::eoEQ, Text("abc"), {}, 3, false,
       "substr(CAST(name AS BLOB), 1, 3) = CAST('abc' AS BLOB)"},
      {"partial abc with <>: its equality range", kByName, kName, Op::eoNE, Text("abcq"), {}, 3, false,
       "substr(CAST(name AS BLOB), 1, 3) = CAST('abc' AS BLOB)"},
      {"partial > abc", kByName, kName, Op::eoGT, Text("abc"), {}, 3, false,
       "substr(CAST(name AS BLOB), 1, 3) > CAST('abc' AS BLOB)"},
      {"partial > abc descending", kByNameDown, kName, Op::eoGT, Text("abc"), {}, 3, false,
       "substr(CAST(name AS BLOB), 1, 3) > CAST('abc' AS BLOB)"},
      {"partial < abd descending", kByNameDown, kName, Op::eoLT, Text("abd"), {}, 3, false,
       "substr(CAST(name AS BLOB), 1, 3) < CAST('abd' AS BLOB) OR name IS NULL"},
      {"partial length inside a character is cut back", kByName, kName, Op::eoEQ, Text("stra\xC3\x9F" "e"), {}, 5,
       false, "substr(CAST(name AS BLOB), 1, 4) = CAST('stra' AS BLOB)"},
      {"partial length on a character boundary", kByName, kName, Op::eoEQ, Text("stra\xC3\x9F" "e"), {}, 6, false,
       "substr(CAST(name AS BLOB), 1, 6) = CAST('stra\xC3\x9F' AS BLOB)"},
  };
}

std::vector<int32_t> Sorted(std::vector<int32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(ConditionKeysTest, KeysSelectWhatSqliteSelectsOnLocaleZero) {
  const std::vector<Case> cases = LocaleZeroCases();
  std::vector<std::string> clauses;
  for (const Case& c : cases) clauses.emplace_back(c.where);
  const std::vector<std::vector<int32_t>> expected = Oracle(clauses);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Selected selected = Select(*plain_, c.index, c.field, c.op, c.c1, c.c2, c.partial, c.keep_nulls);
    EXPECT_EQ(selected.numbers, expected[i]);
    EXPECT_EQ(selected.count, static_cast<int32_t>(selected.numbers.size()));
    EXPECT_FALSE(selected.left_out);
  }
  // The data holds the edge values the table relies on.
  EXPECT_FALSE(expected[0].empty());
}

TEST_F(ConditionKeysTest, ExclusiveTextBoundsUnderALocaleEqualTheComparisonRecordByRecord) {
  // The collation orders abC and ABC beside abc and "ab" + U+0180 between abc and abd; a byte step reaches none.
  struct LocaleCase {
    const char* name;
    uint8_t index;
    Op op;
    const char* constant;
  };
  const LocaleCase cases[] = {
      {"text > abc", kByName, Op::eoGT, "abc"},       {"text > abc descending", kByNameDown, Op::eoGT, "abc"},
      {"text < abc", kByName, Op::eoLT, "abc"},       {"text < abc descending", kByNameDown, Op::eoLT, "abc"},
      {"text >= abc", kByName, Op::eoGE, "abc"},      {"text <= abc descending", kByNameDown, Op::eoLE, "abc"},
      {"text = abc", kByName, Op::eoEQ, "abc"},       {"text > stra\xC3\x9F" "e", kByName, Op::eoGT, "stra\xC3\x9F" "e"},
      {"text < \xC3\x84rger descending", kByNameDown, Op::eoLT, "\xC3\x84rger"},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Selected selected = Select(*german_, c.index, kName, c.op, Text(c.constant), {}, 0, false);
    std::vector<int32_t> expected;
    for (size_t i = 0; i < rows_.size(); ++i) {
      const std::optional<std::string>& name = rows_[i].name;
      // A NULL text compares as the empty one.
      const int sign = CompareLocaleStrings(kGerman, name ? *name : std::string(), c.constant, 0, false);
      const bool passes = c.op == Op::eoGT   ? sign > 0
                          : c.op == Op::eoLT ? sign < 0
                          : c.op == Op::eoGE ? sign >= 0
                          : c.op == Op::eoLE ? sign <= 0
                                             : sign == 0;
      if (passes) expected.push_back(numbers_[i]);
    }
    EXPECT_EQ(selected.numbers, Sorted(expected));
    EXPECT_EQ(selected.count, static_cast<int32_t>(selected.numbers.size()));
    EXPECT_EQ(selected.left_out, c.op == Op::eoGT || c.op == Op::eoLT);
  }
  // The neighbours the mended bounds must reach are in the data.
  const Selected above = Select(*german_, kByName, kName, Op::eoGT, Text("abc"), {}, 0, false);
  const Selected below = Select(*german_, kByName, kName, Op::eoLT, Text("abc"), {}, 0, false);
  for (const char* neighbour : {"abC", "ABC", "ab\xC6\x80"}) {
    SCOPED_TRACE(neighbour);
    const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.name == neighbour; });
    ASSERT_NE(row, rows_.end());
    const int32_t number = numbers_[static_cast<size_t>(row - rows_.begin())];
    const bool in_above = std::binary_search(above.numbers.begin(), above.numbers.end(), number);
    const bool in_below = std::binary_search(below.numbers.begin(), below.numbers.end(), number);
    EXPECT_NE(in_above, in_below);
  }
}

// Keys as record order sees them: every live record's key in the active index.
std::vector<std::pair<TZODAVEKeyBuffer, int32_t>> AllKeys(TZODAVECursor& cursor, const std::vector<int32_t>& numbers) {
  std::vector<std::pair<TZODAVEKeyBuffer, int32_t>> keys;
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  for (const int32_t number : numbers) {
    EXPECT_TRUE(cursor.ReadRecord(number, false, false, kReadDirectionNone, record.data()));
    TZODAVEKeyBuffer key{};
    cursor.GetKeyValues(record.data(), key.data());
    keys.emplace_back(key, number);
  }
  return keys;
}

TEST_F(ConditionKeysTest, EdgesOfTheWalks) {
  for (TZODAVECursor* cursor : {plain_, german_}) {
    for (uint8_t index = kByQty; index <= kIndexCount; ++index) {
      SCOPED_TRACE(std::to_string(cursor->LocaleID()) + " index " + std::to_string(index));
      cursor->InternalSetIndexPos(index);
      TZODAVESparseBitmap bitmap(/*minimal=*/false, /*owns_objects=*/false);
      bitmap.SetBitCount(cursor->TableManager()->PhysicalRecordsUsed());
      // A lower key above every key: nothing set, nothing counted.
      TZODAVEKeyBuffer top{};
      cursor->SetMaximumKey(top.data());
      cursor->ScanIndexRangeIntoBitmap(top.data(), top.data(), bitmap);
      EXPECT_EQ(bitmap.TotalBitsSet(), 0);
      EXPECT_EQ(cursor->CountIndexRangeKeys(top.data(), top.data()), 0);
      // A lower key above the upper key: the same.
      TZODAVEKeyBuffer bottom{};
      cursor->SetMinimumKey(bottom.data());
      cursor->ScanIndexRangeIntoBitmap(top.data(), bottom.data(), bitmap);
      EXPECT_EQ(bitmap.TotalBitsSet(), 0);
      EXPECT_EQ(cursor->CountIndexRangeKeys(top.data(), bottom.data()), 0);
      // The whole index: every record; bits set before stay set.
      EXPECT_EQ(cursor->CountIndexRangeKeys(bottom.data(), top.data()), kRows);
      // A range over one key counts 1 and sets that record's bit, beside a bit set before.
      const auto keys = AllKeys(*cursor, {numbers_[7], numbers_[500]});
      bitmap.SetBit(numbers_[500]);
      cursor->ScanIndexRangeIntoBitmap(keys[0].first.data(), keys[0].first.data(), bitmap);
      EXPECT_EQ(cursor->CountIndexRangeKeys(keys[0].first.data(), keys[0].first.data()), 1);
      EXPECT_TRUE(bitmap.BitSet(numbers_[7]));
      EXPECT_TRUE(bitmap.BitSet(numbers_[500]));
      EXPECT_EQ(bitmap.TotalBitsSet(), 2);
    }
  }
}

TEST_F(ConditionKeysTest, CountEqualsTheBitsTheScanSetsOverRandomRanges) {
  std::mt19937 random(7);
  for (TZODAVECursor* cursor : {plain_, german_}) {
    for (uint8_t index = kByQty; index <= kIndexCount; ++index) {
      SCOPED_TRACE(std::to_string(cursor->LocaleID()) + " index " + std::to_string(index));
      cursor->InternalSetIndexPos(index);
      const auto keys = AllKeys(*cursor, numbers_);
      const int32_t key_size = cursor->KeySize();
      // A range end: a record's key, cut after a random byte and completed downwards or upwards, or an index end.
      const auto end_key = [&](bool upper) {
        TZODAVEKeyBuffer key{};
        const uint32_t kind = random() % 10;
        if (kind == 0) {
          cursor->SetMinimumKey(key.data());
        } else if (kind == 1) {
          cursor->SetMaximumKey(key.data());
        } else {
          key = keys[random() % keys.size()].first;
          if (kind > 3) {
            const auto from = static_cast<int32_t>(random() % static_cast<uint32_t>(key_size));
            if (upper) {
              cursor->FillMaximumKey(key.data(), from);
            } else {
              cursor->FillMinimumKey(key.data(), from);
            }
          }
        }
        return key;
      };
      const auto inside = [&](const TZODAVEKeyBuffer& key, const uint8_t* lower, const uint8_t* upper) {
        return cursor->CompareKeys(lower, key.data(), key_size) <= 0 &&
               cursor->CompareKeys(key.data(), upper, key_size) <= 0;
      };
      for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const TZODAVEKeyBuffer lower = end_key(false);
        const TZODAVEKeyBuffer upper = end_key(true);
        // Every third range leaves a random part of itself out.
        TZODAVECursor::LeftOutKeys left_out;
        if (round % 3 == 0) {
          left_out.any = true;
          left_out.lower = end_key(false);
          left_out.upper = end_key(true);
        }
        std::set<int32_t> expected;
        for (const auto& [key, number] : keys) {
          const bool out = left_out.any && inside(key, left_out.lower.data(), left_out.upper.data());
          if (inside(key, lower.data(), upper.data()) && !out) expected.insert(number);
        }
        TZODAVESparseBitmap bitmap(/*minimal=*/false, /*owns_objects=*/false);
        bitmap.SetBitCount(cursor->TableManager()->PhysicalRecordsUsed());
        cursor->ScanIndexRangeIntoBitmap(lower.data(), upper.data(), bitmap, &left_out);
        std::set<int32_t> scanned;
        for (int32_t n = 0; bitmap.NextBitSet(n);) scanned.insert(n);
        EXPECT_EQ(scanned, expected);
        EXPECT_EQ(cursor->CountIndexRangeKeys(lower.data(), upper.data(), &left_out),
                  static_cast<int32_t>(scanned.size()));
      }
    }
  }
}

TEST_F(ConditionKeysTest, TheScanAddsWithinTheSetsSlotsAndKeepsTheBitsSetBefore) {
  // Slot counts: the table's (most ranges are ordered through a scratch bitmap), a million (every range is sorted)
  // and half the table's (record numbers past the set's end stay out).
  std::mt19937 random(11);
  const int32_t used = plain_->TableManager()->PhysicalRecordsUsed();
  for (const int32_t slots : {used, 1'000'000, used / 2}) {
    for (TZODAVECursor* cursor : {plain_, german_}) {
      for (const uint8_t index : {kByQty, kByNameDown, kByNameQty}) {
        SCOPED_TRACE(std::to_string(slots) + " " + std::to_string(cursor->LocaleID()) + " index " +
                     std::to_string(index));
        cursor->InternalSetIndexPos(index);
        const auto keys = AllKeys(*cursor, numbers_);
        const int32_t key_size = cursor->KeySize();
        const auto inside = [&](const TZODAVEKeyBuffer& key, const TZODAVEKeyBuffer& lower,
                                const TZODAVEKeyBuffer& upper) {
          return cursor->CompareKeys(lower.data(), key.data(), key_size) <= 0 &&
                 cursor->CompareKeys(key.data(), upper.data(), key_size) <= 0;
        };
        // Two keys of the table, the lower one first.
        const auto some_range = [&] {
          TZODAVEKeyBuffer a = keys[random() % keys.size()].first;
          TZODAVEKeyBuffer b = keys[random() % keys.size()].first;
          if (cursor->CompareKeys(a.data(), b.data(), key_size) > 0) std::swap(a, b);
          return std::pair{a, b};
        };
        for (int round = 0; round < 12; ++round) {
          SCOPED_TRACE(round);
          const auto [lower, upper] = some_range();
          TZODAVECursor::LeftOutKeys left_out;
          if (round % 2 == 1) {
            left_out.any = true;
            std::tie(left_out.lower, left_out.upper) = some_range();
          }
          TZODAVESparseBitmap bitmap(/*minimal=*/true, /*owns_objects=*/false);
          bitmap.SetBitCount(slots);
          const auto before = static_cast<int32_t>(1 + random() % static_cast<uint32_t>(slots));
          bitmap.SetBit(before);
          std::set<int32_t> expected{before};
          for (const auto& [key, number] : keys) {
            const bool out = left_out.any && inside(key, left_out.lower, left_out.upper);
            if (inside(key, lower, upper) && !out && number <= slots) expected.insert(number);
          }
          cursor->ScanIndexRangeIntoBitmap(lower.data(), upper.data(), bitmap, &left_out);
          std::set<int32_t> scanned;
          for (int32_t n = 0; bitmap.NextBitSet(n);) scanned.insert(n);
          EXPECT_EQ(scanned, expected);
          EXPECT_EQ(bitmap.TotalBitsSet(), static_cast<int32_t>(expected.size()));
        }
      }
    }
  }
}

TEST_F(ConditionKeysTest, StepsAndCharacters) {
  // Under 0x0407 the next (prior) character skips every character the collation holds equal to the current one.
  german_->InternalSetIndexPos(kByName);
  const TZODAVELocaleCharMap& map = german_->CharMap();
  const auto same = [](uint8_t a, uint8_t b) {
    const char ca = static_cast<char>(a);
    const char cb = static_cast<char>(b);
    return CompareCharsForLocale(kGerman, std::string_view(&ca, 1), std::string_view(&cb, 1)) == 0;
  };
  for (int32_t p = 32; p < 127; ++p) {
    const uint8_t c = map[static_cast<size_t>(p)];
    SCOPED_TRACE(static_cast<int>(c));
    const int32_t next = german_->GetKeyCharPosition(german_->NextKeyChar(c));
    EXPECT_FALSE(same(map[static_cast<size_t>(next)], c));
    for (int32_t between = p + 1; between < next; ++between) EXPECT_TRUE(same(map[static_cast<size_t>(between)], c));
    const int32_t prior = german_->GetKeyCharPosition(german_->PriorKeyChar(c));
    for (int32_t between = prior + 1; between < p; ++between) EXPECT_TRUE(same(map[static_cast<size_t>(between)], c));
  }
  EXPECT_TRUE(german_->IsLowestKeyChar(map[0]));
  EXPECT_TRUE(german_->IsHighestKeyChar(map[255]));

  // Single steps on locale 0: the key bytes after the step, and whether the step stayed inside the field.
  struct StepCase {
    const char* name;
    uint8_t index;
    uint16_t field;
    bool increment;
    Constant constant;
    int32_t partial;
    Constant expected;  // The key of this value; ignored when the step left the field.
    bool within;
  };
  const StepCase steps[] = {
      {"int 5 up", kByQty, kQty, true, Int(5), 0, Int(6), true},
      {"int 5 down", kByQty, kQty, false, Int(5), 0, Int(4), true},
      {"int 5 up descending", kByQtyDown, kQty, true, Int(5), 0, Int(4), true},
      {"int -1 up carries", kByQty, kQty, true, Int(-1), 0, Int(0), true},
      {"int 255 up carries", kByQty, kQty, true, Int(255), 0, Int(256), true},
      {"int highest up", kByQty, kQty, true, Int(INT32_MAX), 0, {}, false},
      {"int lowest down", kByQty, kQty, false, Int(INT32_MIN), 0, {}, false},
      {"int lowest up descending", kByQtyDown, kQty, true, Int(INT32_MIN), 0, {}, false},
      {"word 0 down", kByW, kW, false, Int(0), 0, {}, false},
      {"boolean false down", kByB, kB, false, Int(0), 0, {}, false},
      {"partial abc up", kByName, kName, true, Text("abc"), 3, Text("abd"), true},
      {"partial abc down descending", kByNameDown, kName, false, Text("abc"), 3, Text("abd"), true},
  };
  for (const StepCase& s : steps) {
    SCOPED_TRACE(s.name);
    plain_->InternalSetIndexPos(s.index);
    const TZODAVEFieldDefinition& definition = plain_->GetPhysicalFieldDefinition(s.field);
    TZODAVEKeyBuffer key = ConstantKey(*plain_, s.field, s.constant);
    const TZODAVEKeyBuffer reference = key;
    const int32_t compare_length = s.partial > 0 ? s.partial + 1 : GetFieldKeySize(definition);
    const bool within = s.increment ? plain_->IncrementKey(key.data(), reference.data(), compare_length,
                                                           definition.DataType)
                                    : plain_->DecrementKey(key.data(), reference.data(), compare_length,
                                                           definition.DataType);
    EXPECT_EQ(within, s.within);
    if (!s.within) continue;
    // Compared over the part the step looks at: the prefix, or the whole field with its null flag.
    const int32_t span = s.partial > 0 ? compare_length : compare_length + 1;
    const TZODAVEKeyBuffer expected = ConstantKey(*plain_, s.field, s.expected);
    EXPECT_EQ(plain_->CompareKeys(key.data(), expected.data(), span), 0);
    EXPECT_EQ(plain_->CompareKeys(key.data(), reference.data(), span), s.increment ? 1 : -1);
  }

  // What each key byte belongs to: a compound key (text, integer) and the RecordID after it.
  plain_->InternalSetIndexPos(kByNameQty);
  const int32_t text_end = GetFieldKeySize(plain_->GetPhysicalFieldDefinition(kName)) + 1;
  EXPECT_EQ(plain_->GetKeyByteType(0), kDataTypeString);
  EXPECT_EQ(plain_->GetKeyByteType(text_end - 1), kDataTypeString);
  EXPECT_EQ(plain_->GetKeyByteType(text_end), kDataTypeInteger);
  EXPECT_EQ(plain_->GetKeyByteType(text_end + 5), kDataTypeInteger);
  EXPECT_FALSE(plain_->GetKeyByteDescending(0));
  plain_->InternalSetIndexPos(kByNameDown);
  EXPECT_TRUE(plain_->GetKeyByteDescending(1));
  EXPECT_FALSE(plain_->GetKeyByteDescending(text_end));  // The RecordID is always ascending.
}


// ----- A walk that meets another user's change -----

TEST(RangeWalksOutside, AWalkThatMeetsAChangeStartsOverAndGivesTheReadLockBack) {
  // "parts" (parts_table.h): IDs 10 .. 120, two keys a leaf.
  engine_testing::WithEachPeer<engine_testing::PartsUsers>("a second database manager",
                                                           [](engine_testing::PartsUsers& u) {
    TZODAVECursor& cursor = u.rig.Cursor("parts");
    cursor.OpenCursor();  // Shared: header stamps, the read lock taken at the first page the cache misses.
    TZODAVEKeyBuffer lowest{};
    TZODAVEKeyBuffer highest{};
    cursor.SetMinimumKey(lowest.data());
    cursor.SetMaximumKey(highest.data());
    // The keys up to ID 15: the walk reads the root and the first leaf only.
    TZODAVEKeyBuffer up_to_15{};
    up_to_15[0] = 1;
    EncodeIntegerKey(15, up_to_15.data() + 1);
    cursor.FillMaximumKey(up_to_15.data(), 5);
    TZODAVESparseBitmap first(/*minimal=*/false, /*owns_objects=*/false);
    first.SetBitCount(100);
    cursor.ScanIndexRangeIntoBitmap(lowest.data(), up_to_15.data(), first);
    EXPECT_EQ(first.TotalBitsSet(), 1);

    // The other user can write (the walk gave the read lock back); its record lands on a leaf not read yet.
    EXPECT_EQ(u.other.Do("cursor-write 55"), "13");
    // The whole range: the cached pages are stale, the first miss is refused, the walk starts over.
    TZODAVESparseBitmap all(/*minimal=*/false, /*owns_objects=*/false);
    all.SetBitCount(100);
    cursor.ScanIndexRangeIntoBitmap(lowest.data(), highest.data(), all);
    EXPECT_EQ(all.TotalBitsSet(), 13);
    EXPECT_TRUE(all.BitSet(13));
    EXPECT_EQ(u.other.Do("cursor-write 65"), "14");

    cursor.StartRead();
    EXPECT_EQ(cursor.CountIndexRangeKeys(lowest.data(), highest.data()), 14);
    cursor.ReadUnlockTable();
    EXPECT_EQ(cursor.BorrowedPages(), 0);
  });
}

}  // namespace
}  // namespace orvelle::db
