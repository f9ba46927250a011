// The plain columns of a canned result hold exactly the bytes of their source fields: every column kind (numbers,
// dates, texts, fixed-length texts with trailing blanks, upper-cased texts, Booleans, decimals, NULLs), read from
// one table, from both sides of a join and from an outer join's missing row, compared byte for byte with the
// fields a live result reads from the table itself, at the first and at later executions of the same statement.
// The aggregates that take a source value as it is (COUNT, MIN, MAX, SUM and AVG of the column's own type) fold the
// same values, NULLs and missing rows included. INSERT ... SELECT into a table of the same columns stores those
// bytes again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/sql/tests/support/execution_rig.h"
#include "platform/testing/hex.h"

namespace orvelle::db {
namespace {

using sql_testing::ExecutionRig;
using SourceColumnsRow = std::vector<std::string>;

// Every row of cursor, each field as its type, size and bytes ("NULL" for a null field).
std::vector<SourceColumnsRow> SourceColumnsRawRows(TZODAVECursor& cursor) {
  std::vector<SourceColumnsRow> rows;
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    SourceColumnsRow row;
    for (uint16_t position = 1; position <= cursor.FieldCount(); ++position) {
      const TZODAVEFieldDefinition& definition = cursor.GetFieldDefinition(position);
      std::vector<uint8_t> value(static_cast<std::size_t>(definition.DataSize) + 1, 0);
      bool is_blank = false;
      cursor.GetField(position, record.data(), is_blank, value.data());
      row.push_back(std::to_string(definition.DataType) + "/" + std::to_string(definition.DataSize) + ":" +
                    (is_blank ? "NULL" : test_support::Hex(value.data(), value.size() - 1)));
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<SourceColumnsRow> SourceColumnsRowsOf(ExecutionRig& rig, const std::string& sql, bool live) {
  TZODAVEStatementManager& statement = rig.Run(sql, live);
  EXPECT_EQ(statement.IsLiveResult(), live) << sql;
  std::vector<SourceColumnsRow> rows = SourceColumnsRawRows(*statement.ResultCursor());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void MakeSourceColumnsTables(ExecutionRig& rig) {
  for (const char* sql : {
           "CREATE TABLE src (a INTEGER, m SMALLINT, f FLOAT, s VARCHAR(10), c CHAR(5), u VARCHAR(6) CHARCASE UPPER, "
           "d DATE, l LARGEINT, w WORD, b BOOLEAN, p DECIMAL(10,2), PRIMARY KEY (a))",
           "INSERT INTO src VALUES (1, -3, 2.5, 'abc', 'xy', 'low', '2024-02-29', -9000000000, 7, TRUE, 12.5)",
           "INSERT INTO src VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
           "INSERT INTO src VALUES (3, 32767, -0.125, 'trail  ', ' c   ', 'Mixed', '1999-12-31', 0, 65535, FALSE, "
           "-0.01)",
           "INSERT INTO src VALUES (4, 0, 1234567.875, '123456789', 'abcde', 'abcde', '1900-01-01', 123456789012, 0, "
           "TRUE, 99999999.99)",
           "INSERT INTO src VALUES (5, -32768, 0, '', '', '', '9999-12-31', -1, 1, FALSE, 0)",
           "INSERT INTO src VALUES (6, 1, 1, '  lead', 'a b', 'x y', '2000-01-01', 1, 1, NULL, 1)",
           "CREATE TABLE other (a INTEGER, v VARCHAR(8), n INTEGER, PRIMARY KEY (a))",
           "INSERT INTO other VALUES (1, 'one', 10)",
           "INSERT INTO other VALUES (3, NULL, 30)",
           "INSERT INTO other VALUES (4, 'four  ', NULL)",
       }) {
    rig.Run(sql);
  }
}

TEST(SourceColumnsCopy, CannedColumnsHoldTheSourceBytes) {
  ExecutionRig rig;
  MakeSourceColumnsTables(rig);
  const std::vector<SourceColumnsRow> table = SourceColumnsRowsOf(rig, "SELECT * FROM src", /*live=*/true);
  ASSERT_EQ(table.size(), 6U);
  const std::vector<SourceColumnsRow> others = SourceColumnsRowsOf(rig, "SELECT * FROM other", /*live=*/true);
  ASSERT_EQ(others.size(), 3U);
  // The other table's fields v and n by the text of a.
  std::map<std::string, SourceColumnsRow> other_by_key;
  for (const SourceColumnsRow& row : others) other_by_key[row[0]] = {row[1], row[2]};
  // The other table's fields of a missing row: their types and sizes, NULL.
  SourceColumnsRow other_missing = other_by_key.begin()->second;
  for (std::string& field : other_missing) field = field.substr(0, field.find(':')) + ":NULL";
  // src's rows followed by other's fields: of the matching row, nothing (inner) or NULLs (outer).
  const auto joined = [&](bool outer) {
    std::vector<SourceColumnsRow> rows;
    for (SourceColumnsRow row : table) {
      const auto match = other_by_key.find(row[0]);
      if (match == other_by_key.end() && !outer) continue;
      const SourceColumnsRow& tail = match == other_by_key.end() ? other_missing : match->second;
      row.insert(row.end(), tail.begin(), tail.end());
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  struct SourceColumnsCase {
    const char* name;
    const char* sql;
    std::vector<SourceColumnsRow> expected;
  };
  const std::vector<SourceColumnsCase> cases = {
      {"one table", "SELECT * FROM src", table},
      {"one table in another order", "SELECT * FROM src ORDER BY s, a", table},
      {"a join", "SELECT src.*, o.v, o.n FROM src, other o WHERE src.a = o.a", joined(false)},
      {"an outer join", "SELECT src.*, o.v, o.n FROM src LEFT OUTER JOIN other o ON src.a = o.a", joined(true)},
  };
  for (const SourceColumnsCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SourceColumnsRowsOf(rig, c.sql, /*live=*/false), c.expected);
    // The same prepared statement run again writes its rows as the first execution did (the later walks copy the
    // columns as the first one planned them).
    TZODAVEStatementManager& statement = rig.Run(c.sql);
    for (int execution = 2; execution <= 3; ++execution) {
      SCOPED_TRACE("execution " + std::to_string(execution));
      TZODAVECursor* result = nullptr;
      std::string plan;
      ASSERT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
      ASSERT_EQ(result, statement.ResultCursor());
      std::vector<SourceColumnsRow> rows = SourceColumnsRawRows(*result);
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, c.expected);
    }
  }
}

TEST(SourceColumnsCopy, InsertSelectStoresTheSourceBytes) {
  ExecutionRig rig;
  MakeSourceColumnsTables(rig);
  const std::vector<SourceColumnsRow> table = SourceColumnsRowsOf(rig, "SELECT * FROM src", /*live=*/true);
  ASSERT_EQ(table.size(), 6U);
  struct SourceColumnsInsertCase {
    const char* name;
    std::string insert;  // Into the table named, a table of src's columns.
  };
  const std::vector<SourceColumnsInsertCase> cases = {
      {"every column", "INTO copied0 SELECT * FROM src"},
      {"columns named in another order",
       "INTO copied1 (p, b, w, l, d, u, c, s, f, m, a) SELECT p, b, w, l, d, u, c, s, f, m, a FROM src"},
      {"from a canned result in another order", "INTO copied2 SELECT * FROM src ORDER BY s DESC, a"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string target = "copied" + std::to_string(i);
    rig.Run("CREATE TABLE " + target +
            " (a INTEGER, m SMALLINT, f FLOAT, s VARCHAR(10), c CHAR(5), u VARCHAR(6) CHARCASE UPPER, d DATE, "
            "l LARGEINT, w WORD, b BOOLEAN, p DECIMAL(10,2), PRIMARY KEY (a))");
    EXPECT_EQ(rig.Run("INSERT " + cases[i].insert).RowsAffected(), 6);
    EXPECT_EQ(SourceColumnsRowsOf(rig, "SELECT * FROM " + target, /*live=*/true), table);
  }
}

TEST(SourceColumnsCopy, AggregatesFoldTheSourceValues) {
  ExecutionRig rig;
  MakeSourceColumnsTables(rig);
  struct SourceColumnsAggregateCase {
    const char* name;
    const char* sql;
    std::vector<std::string> expected;  // Sorted.
  };
  const std::vector<SourceColumnsAggregateCase> cases = {
      {"counts, texts, numbers and an average by group",
       "SELECT b, COUNT(*), COUNT(s), MIN(s), MAX(c), SUM(l), MIN(l), MAX(f), AVG(f) FROM src GROUP BY b",
       // The last field is the average's count of values, a hidden column of the result.
       {"0|2|1|trail| c   |-1|-1|0|-0.0625|2",
        "1|2|2|123456789|xy|114456789012|-9000000000|1234567.875|617285.1875|2", "NULL|2|1|  lead|a b|1|1|1|1|1"}},
      {"counts over an outer join's missing rows",
       "SELECT src.a, COUNT(*), COUNT(o.v), COUNT(o.n), MAX(o.v) FROM src LEFT OUTER JOIN other o ON src.a = o.a "
       "GROUP BY src.a",
       {"1|1|1|1|one", "2|1|0|0|NULL", "3|1|0|1|NULL", "4|1|1|0|four", "5|1|0|0|NULL", "6|1|0|0|NULL"}},
      {"one row over the whole table", "SELECT COUNT(*), COUNT(m), MIN(m), MAX(m), SUM(m), MAX(u) FROM src",
       {"6|5|-32768|32767|-3|X Y"}},
  };
  for (const SourceColumnsAggregateCase& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEStatementManager& statement = rig.Run(c.sql);
    // The first execution, then the same statement run twice more.
    for (int execution = 1; execution <= 3; ++execution) {
      SCOPED_TRACE("execution " + std::to_string(execution));
      if (execution > 1) {
        TZODAVECursor* result = nullptr;
        std::string plan;
        ASSERT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
      }
      std::vector<std::string> rows = sql_testing::CursorRows(*statement.ResultCursor());
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, c.expected);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
