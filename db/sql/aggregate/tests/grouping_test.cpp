// GROUP BY: groups found through the result's "GroupBy" index (NULLs form one group), their aggregates, HAVING,
// RUNSUM over the result's order, TOP after grouping, DISTINCT beside GROUP BY, grouping over a join, a parameter
// of the WHERE at each execution, and the plan of a grouped query with HAVING as golden text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/sql/tests/support/aggregate_rig.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/text_pattern.h"

namespace orvelle::db {
namespace {

using sql_testing::ExecutionRig;
using sql_testing::RunAll;
using sql_testing::SelectRows;
using Rows = std::vector<std::string>;

// g: k the group (NULL twice), v the value (one NULL), s a name.
void MakeGroups(ExecutionRig& rig) {
  RunAll(rig, {"CREATE TABLE g (id INTEGER, k INTEGER, v INTEGER, s VARCHAR(5), PRIMARY KEY (id))",
               "INSERT INTO g VALUES (1, 1, 10, 'a')", "INSERT INTO g VALUES (2, NULL, 5, 'b')",
               "INSERT INTO g VALUES (3, 2, 1, NULL)", "INSERT INTO g VALUES (4, NULL, 7, 'c')",
               "INSERT INTO g VALUES (5, 1, 3, 'd')", "INSERT INTO g VALUES (6, 2, NULL, 'e')",
               "CREATE TABLE names (k INTEGER, name VARCHAR(10))", "INSERT INTO names VALUES (1, 'one')",
               "INSERT INTO names VALUES (2, 'two')", "INSERT INTO names VALUES (3, 'three')"});
}

TEST(Grouping, GroupsTheirAggregatesAndWhatFollowsThem) {
  ExecutionRig rig;
  MakeGroups(rig);
  struct Case {
    const char* sql;
    Rows rows;
  };
  const std::vector<Case> cases = {
      {"SELECT k, COUNT(*), SUM(v), COUNT(v), AVG(v), MIN(v), MAX(v) FROM g GROUP BY k",
       {"NULL|2|12|2|6|5|7", "1|2|13|2|6|3|10", "2|2|1|1|1|1|1"}},
      {"SELECT k, LIST(s), STDDEV(v) FROM g GROUP BY k", {"NULL|b,c|1.4142135623730951", "1|a,d|4.949747468305833",
                                                          "2|e|0"}},
      {"SELECT k, SUM(v) * 2 + COUNT(*) FROM g GROUP BY k", {"NULL|26", "1|28", "2|4"}},
      // HAVING deletes groups; its aggregate is the select list's.
      {"SELECT k, SUM(v) FROM g GROUP BY k HAVING SUM(v) > 10", {"NULL|12", "1|13"}},
      {"SELECT k, SUM(v) AS total FROM g GROUP BY k HAVING total < 13 AND k IS NOT NULL", {"2|1"}},
      {"SELECT k, COUNT(*), AVG(v) FROM g GROUP BY k HAVING AVG(v) = 6 AND COUNT(*) = 2", {"NULL|2|6", "1|2|6"}},
      // The last group deleted: every other group is finished exactly once.
      {"SELECT k, AVG(v) FROM g GROUP BY k HAVING AVG(v) > 5", {"NULL|6", "1|6"}},
      // TOP after grouping, in the grouping's order and in an ORDER BY over an aggregate.
      {"SELECT k, COUNT(*) FROM g GROUP BY k TOP 2", {"NULL|2", "1|2"}},
      {"SELECT k, SUM(v) FROM g GROUP BY k ORDER BY 2 DESC", {"1|13", "NULL|12", "2|1"}},
      {"SELECT k, SUM(v) FROM g GROUP BY k ORDER BY 2 DESC TOP 1", {"1|13"}},
      // RUNSUM runs over the result's primary order.
      {"SELECT k, RUNSUM(v) FROM g GROUP BY k", {"NULL|12", "1|25", "2|26"}},
      {"SELECT k, RUNSUM(v) FROM g GROUP BY k ORDER BY k DESC", {"2|1", "1|14", "NULL|26"}},
      // DISTINCT beside GROUP BY is dropped; a grouping without aggregates keeps one row per group.
      {"SELECT DISTINCT k, COUNT(*) FROM g GROUP BY k", {"NULL|2", "1|2", "2|2"}},
      {"SELECT k FROM g WHERE v > 2 GROUP BY k", {"NULL", "1"}},
      // Aggregates over a join, grouped by a column of the joined table.
      {"SELECT n.name, SUM(g.v), COUNT(*) FROM g INNER JOIN names n ON g.k = n.k GROUP BY n.name",
       {"one|13|2", "two|1|2"}},
      {"SELECT COUNT(*), SUM(g.v) FROM g, names n WHERE g.k = n.k", {"4|14"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(SelectRows(rig, c.sql), c.rows);
  }
}

TEST(Grouping, StringGroupsAreCaseSensitive) {
  ExecutionRig rig;
  RunAll(rig, {"CREATE TABLE w (s VARCHAR(5), n INTEGER)", "INSERT INTO w VALUES ('a', 1)",
               "INSERT INTO w VALUES ('A', 2)", "INSERT INTO w VALUES ('a', 3)", "INSERT INTO w VALUES (NULL, 4)"});
  EXPECT_EQ(SelectRows(rig, "SELECT s, SUM(n), MAX(n) FROM w GROUP BY s"), (Rows{"NULL|4|4", "A|2|2", "a|4|3"}));
}

// The groups held in memory are found by their key bytes where the result's "GroupBy" index compares keys as
// bytes, and through the index's own comparison where it does not (texts under a table locale): both give one group
// per value the index tells apart. Each statement runs as it stands (rows in the index's byte order) and with
// LOCALE CODE 1031 (the same groups, in the locale's order: compared sorted).
TEST(Grouping, GroupsAreFoundByKeyBytesOrByTheIndexComparison) {
  ExecutionRig rig;
  RunAll(rig, {"CREATE TABLE w2 (s VARCHAR(5), k INTEGER, n INTEGER)", "INSERT INTO w2 VALUES ('b', 1, 1)",
               "INSERT INTO w2 VALUES ('a', -2, 2)", "INSERT INTO w2 VALUES ('A', 1, 3)",
               "INSERT INTO w2 VALUES ('a', -2, 4)", "INSERT INTO w2 VALUES (NULL, NULL, 5)",
               "INSERT INTO w2 VALUES ('b', 1, 6)", "INSERT INTO w2 VALUES ('ab', 3, 7)",
               "INSERT INTO w2 VALUES ('a', 3, 8)", "INSERT INTO w2 VALUES ('A', 1, 9)"});
  struct KeysCase {
    const char* sql;
    Rows rows;
  };
  const std::vector<KeysCase> cases = {
      {"SELECT s, SUM(n), COUNT(*) FROM w2 GROUP BY s", {"NULL|5|1", "A|12|2", "a|14|3", "ab|7|1", "b|7|2"}},
      {"SELECT k, SUM(n) FROM w2 GROUP BY k", {"NULL|5", "-2|6", "1|19", "3|15"}},
      {"SELECT s, k, COUNT(*) FROM w2 GROUP BY s, k",
       {"NULL|NULL|1", "A|1|2", "a|-2|2", "a|3|1", "ab|3|1", "b|1|2"}},
      {"SELECT k, s, MAX(n) FROM w2 WHERE n > 1 GROUP BY k, s",
       {"NULL|NULL|5", "-2|a|4", "1|A|9", "1|b|6", "3|a|8", "3|ab|7"}},
  };
  for (const KeysCase& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(SelectRows(rig, c.sql), c.rows);
    Rows localized = SelectRows(rig, std::string(c.sql) + " LOCALE CODE 1031");
    Rows sorted = c.rows;
    std::sort(localized.begin(), localized.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(localized, sorted);
  }
}

// Columns of many widths and types read one after another into result and group rows: no column sees bytes of
// the one before it, a string of the greatest length (name) keeps its whole value, and the sums of SMALLINT and
// LARGEINT values convert negative values exactly.
TEST(Grouping, ColumnsOfManyWidthsFollowOneAnother) {
  ExecutionRig rig;
  const std::string a512(512, 'a');
  const std::string c300(300, 'c');
  RunAll(rig, {"CREATE TABLE w (k INTEGER, name VARCHAR(512), tag VARCHAR(8), n SMALLINT, d DECIMAL(10, 2), "
               "l LARGEINT, f FLOAT)",
               "INSERT INTO w VALUES (1, '" + a512 + "', 'pq', -7, 12.50, -9000000000, 0.5)",
               "INSERT INTO w VALUES (1, 'b', 'ab', -3, -1.25, 5, 1.5)",
               "INSERT INTO w VALUES (2, '" + c300 + "', 'zz', 4, 100.00, 7, -2.0)",
               "INSERT INTO w VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL)",
               "INSERT INTO w VALUES (2, 'd', 'mno', -1, 0.01, 1, 4.0)"});
  struct WidthsCase {
    std::string sql;
    Rows rows;
  };
  const std::vector<WidthsCase> cases = {
      {"SELECT tag, n, name, d, l, f, tag FROM w",
       {"pq|-7|" + a512 + "|12.5|-9000000000|0.5|pq", "ab|-3|b|-1.25|5|1.5|ab", "zz|4|" + c300 + "|100|7|-2|zz",
        "NULL|NULL|NULL|NULL|NULL|NULL|NULL", "mno|-1|d|0.01|1|4|mno"}},
      {"SELECT d, name, n FROM w WHERE k = 2", {"100|" + c300 + "|4", "NULL|NULL|NULL", "0.01|d|-1"}},
      {"SELECT k, MAX(tag), MIN(tag), SUM(n), AVG(n), MIN(d), MAX(d), SUM(l), MAX(f), COUNT(name), MIN(name), "
       "MAX(n) FROM w GROUP BY k",
       {"1|pq|ab|-10|-5|-1.25|12.5|-8999999995|1.5|2|" + a512 + "|-3",
        "2|zz|mno|3|1|0.01|100|8|4|2|" + c300 + "|4"}},
      {"SELECT COUNT(name), MIN(n), MAX(l), SUM(d), MIN(f) FROM w", {"4|-7|7|111.26|-2"}},
  };
  for (const WidthsCase& c : cases) {
    SCOPED_TRACE(c.sql.substr(0, 80));
    EXPECT_EQ(SelectRows(rig, c.sql), c.rows);
  }
}

// Groups finished in memory (every group held, no running sums, no HAVING) are the groups the pass over the result
// finishes when fewer groups are held than the input has (written back, found in the result again, finished
// there): the same rows in the same order with the same RecordIDs, in key-byte order and under a table locale. The
// held groups' execution reads no result record to finish them: as many records as a grouping without anything to
// finish (counted, not timed).
TEST(Grouping, GroupsFinishedInMemoryAreTheGroupsFinishedInTheResult) {
  ExecutionRig rig;
  MakeGroups(rig);
  struct FinishCase {
    std::string sql;
    bool in_memory;  // Finished in memory when every group is held.
  };
  const std::vector<FinishCase> cases = {
      {"SELECT k, COUNT(*), SUM(v), AVG(v), STDDEV(v) FROM g GROUP BY k", true},
      {"SELECT k, SUM(v) * 2 + COUNT(*), AVG(v) FROM g GROUP BY k ORDER BY 3 DESC, 1", true},
      {"SELECT s, AVG(v), COUNT(*) FROM g GROUP BY s", true},
      {"SELECT s, AVG(v), COUNT(*) FROM g GROUP BY s LOCALE CODE 1031", true},
      {"SELECT k, AVG(v) FROM g GROUP BY k TOP 2", true},
      {"SELECT k, AVG(v) FROM g GROUP BY k HAVING AVG(v) > 5", false},
      {"SELECT k, RUNSUM(v), AVG(v) FROM g GROUP BY k", false},
  };
  // The rows with their RecordIDs, and the records the execution read.
  const auto run = [&](const std::string& sql, int32_t held, int64_t& records_read) {
    TZODAVEStatementManager& statement = rig.NewStatement();
    statement.SetWantLiveResult(false);
    statement.PrepareStatement(sql, 0, 0);
    if (held > 0) statement.QueryManager()->SetMaxFoldedGroups(held);
    TZODAVECursor* result = nullptr;
    std::string plan;
    const int64_t before = TZODAVECursor::RecordsReadByThread();
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    records_read = TZODAVECursor::RecordsReadByThread() - before;
    Rows rows = sql_testing::VisibleRows(*result);
    std::vector<uint8_t> record(static_cast<std::size_t>(result->RecordSize()), 0);
    result->SetToBegin();
    for (std::string& row : rows) {
      if (result->GetNextRecord(record.data()) != 0) break;
      row += "#" + std::to_string(TZODAVECursor::GetRecordID(record.data()));
    }
    return rows;
  };
  int64_t unfinished_reads = 0;
  EXPECT_EQ(run("SELECT k, COUNT(*), SUM(v) FROM g GROUP BY k", 0, unfinished_reads).size(), 3U);
  for (const FinishCase& c : cases) {
    SCOPED_TRACE(c.sql);
    int64_t held_reads = 0;
    int64_t dropped_reads = 0;
    const Rows held_rows = run(c.sql, 0, held_reads);
    const Rows dropped_rows = run(c.sql, 1, dropped_reads);
    ASSERT_FALSE(held_rows.empty());
    EXPECT_EQ(held_rows, dropped_rows);
    if (c.in_memory) {
      EXPECT_LT(held_reads, dropped_reads);
    }
  }
  // The three groups of k finished in memory read what the grouping without averages reads.
  int64_t finished_reads = 0;
  run(cases[0].sql, 0, finished_reads);
  EXPECT_EQ(finished_reads, unfinished_reads);
}

TEST(Grouping, APreparedGroupingRunsAgainWithNewParameters) {
  ExecutionRig rig;
  MakeGroups(rig);
  TZODAVEStatementManager& statement = rig.NewStatement();
  statement.SetWantLiveResult(false);
  statement.PrepareStatement("SELECT k, COUNT(*), SUM(v) FROM g WHERE v >= ? GROUP BY k", 0, 0);
  const auto run = [&](int32_t minimum) {
    TZODAVEParamSet set;
    TZODAVEFieldDefinition definition;
    definition.FieldNum = 1;
    definition.FieldName = "Param_0";
    definition.DataType = kDataTypeInteger;
    definition.DataSize = sizeof(int32_t);
    set.definitions.push_back(definition);
    set.values.push_back(1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&minimum);
    set.values.insert(set.values.end(), bytes, bytes + sizeof(int32_t));
    TZODAVECursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, set, false, plan);
    return sql_testing::VisibleRows(*result);
  };
  EXPECT_EQ(run(5), (Rows{"NULL|2|12", "1|1|10"}));
  EXPECT_EQ(run(1), (Rows{"NULL|2|12", "1|2|13", "2|1|1"}));
}

TEST(Grouping, PlanOfAGroupedQueryWithHaving) {
  ExecutionRig rig;
  MakeGroups(rig);
  TZODAVEStatementManager& statement = rig.NewStatement();
  statement.SetWantLiveResult(false);
  statement.PrepareStatement("SELECT k, SUM(v), COUNT(*) FROM g WHERE id > 1 GROUP BY k HAVING SUM(v) > 10", 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  statement.ExecuteStatement(result, {}, /*gen_plan=*/true, plan);
  const std::string masked =
      test_support::ReplacePattern(plan, " rows affected in [0-9,.Ee+-]+ seconds", " rows affected in # seconds");
  const std::string path = test_support::TestDataPath("golden/grouped_having.plan");
  if (std::getenv("ORVELLE_REGENERATE_GOLDEN") != nullptr) test_support::WriteFileBytes(path, masked);
  EXPECT_EQ(masked, test_support::ReadFileBytes(path));
  EXPECT_EQ(sql_testing::VisibleRows(*result), (Rows{"NULL|12|2"}));
}

}  // namespace
}  // namespace orvelle::db
