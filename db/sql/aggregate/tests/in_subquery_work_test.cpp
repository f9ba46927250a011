// An IN (SELECT ...) sub-query's result is the same for every outer row: where an index of the result answers its
// equality filter and nothing else filters the result (a canned result, ordered by its column; a live one without
// WHERE), an outer row costs one search of that index instead of a rebuild of the filter's record set and a count.
// The answers are the dialect's: an outer NULL is IN a result holding NULL, a FLOAT outer value the INTEGER column
// cannot hold exactly is in none, NOT IN is the opposite; checked row by row against a model over 1,000 outer rows.
// Work is counted as record-set nodes touched per execution (not as time): it does not grow with the outer rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/cursor/index_definition_loads.h"
#include "db/lib/base/sparse_bitmap.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/tests/support/execution_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::ExecutionRig;
using Rows = std::vector<std::string>;

constexpr int32_t kOuterRows = 1'000;

// The sub-query's values: multiples of 3 below 100, and NULL.
bool InResult(int32_t value) { return value % 3 == 0 && value < 100; }

// o (id primary key, p INTEGER, x FLOAT): p = id mod 150, NULL where id is a multiple of 37; x = p, plus 0.5 for
// odd ids (the rows double through INSERT ... SELECT, the values come from UPDATEs). s (v INTEGER, no index: a
// canned sub-query) and si (the same rows, an index on v: a live one), each with a row w = 2 that holds NULL.
void InSubqueryWorkMakeTables(ExecutionRig& rig) {
  rig.Run("CREATE TABLE o (id INTEGER, p INTEGER, x FLOAT, PRIMARY KEY (id))");
  rig.Run("INSERT INTO o VALUES (0, 0, 0.0)");
  for (int32_t have = 1; have < kOuterRows;) {
    const int32_t add = std::min(have, kOuterRows - have);
    rig.Run("INSERT INTO o SELECT id + " + std::to_string(have) + ", 0, 0.0 FROM o WHERE id < " + std::to_string(add));
    have += add;
  }
  rig.Run("UPDATE o SET p = id MOD 150");
  rig.Run("UPDATE o SET x = p");
  rig.Run("UPDATE o SET x = p + 0.5 WHERE id MOD 2 = 1");
  rig.Run("UPDATE o SET p = NULL, x = NULL WHERE id MOD 37 = 0");
  for (const char* table : {"s", "si"}) {
    rig.Run(std::string("CREATE TABLE ") + table + " (v INTEGER, w INTEGER)");
    if (std::string(table) == "si") rig.Run("CREATE INDEX siv ON si (v)");
    for (int32_t v = 99; v >= 0; --v) {
      if (InResult(v)) rig.Run(std::string("INSERT INTO ") + table + " VALUES (" + std::to_string(v) + ", 1)");
    }
    rig.Run(std::string("INSERT INTO ") + table + " VALUES (NULL, 2)");
  }
}

// The ids whose outer value is (or, negated, is not) in the result; value(id) < 0 stands for NULL, which is in it.
template <typename Value>
Rows ModelIds(const Value& value, bool negated) {
  Rows ids;
  for (int32_t id = 0; id < kOuterRows; ++id) {
    const int32_t v = value(id);
    const bool in = v == -1 || (v >= 0 && InResult(v));
    if (in != negated) ids.push_back(std::to_string(id));
  }
  return ids;
}

// The outer columns as the model sees them: -1 for NULL, and for x -2 for a value with a fraction (in no INTEGER
// result).
int32_t OuterP(int32_t id) { return id % 37 == 0 ? -1 : id % 150; }
int32_t OuterX(int32_t id) { return id % 37 == 0 ? -1 : (id % 2 == 1 ? -2 : id % 150); }

// `sql` with its sub-query's table {s} named `table`.
std::string OnTable(const char* sql, const char* table) {
  std::string named = sql;
  named.replace(named.find("{s}"), 3, table);
  return named;
}

// A statement prepared on `sql` that asks for a canned result.
TZODAVEStatementManager& PrepareCanned(ExecutionRig& rig, const std::string& sql) {
  TZODAVEStatementManager& statement = rig.NewStatement();
  statement.SetWantLiveResult(false);
  statement.PrepareStatement(sql, 0, 0);
  return statement;
}

// The result's ids in numeric order.
Rows SortedIds(TZODAVEStatementManager& statement) {
  Rows ids = CursorRows(*statement.ResultCursor());
  std::sort(ids.begin(), ids.end(),
            [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
  return ids;
}

TEST(InSubQueryWork, EachOuterRowIsOneIndexSearchWithTheFiltersAnswers) {
  struct Case {
    const char* sql;
    Rows ids;
  };
  const std::vector<Case> cases = {
      {"SELECT id FROM o WHERE p IN (SELECT v FROM {s})", ModelIds(OuterP, false)},
      {"SELECT id FROM o WHERE p NOT IN (SELECT v FROM {s})", ModelIds(OuterP, true)},
      {"SELECT id FROM o WHERE x IN (SELECT v FROM {s})", ModelIds(OuterX, false)},
      {"SELECT id FROM o WHERE x NOT IN (SELECT v FROM {s})", ModelIds(OuterX, true)},
  };
  ExecutionRig rig(/*in_memory=*/true);
  InSubqueryWorkMakeTables(rig);
  for (const char* table : {"s", "si"}) {
    for (const Case& c : cases) {
      const std::string sql = OnTable(c.sql, table);
      SCOPED_TRACE(sql);
      TZODAVEStatementManager& statement = PrepareCanned(rig, sql);
      TZODAVECursor* result = nullptr;
      std::string plan;
      ASSERT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
      const int64_t before = TZODAVESparseBitmapNode::NodesTouched();
      ASSERT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
      const int64_t touched = TZODAVESparseBitmapNode::NodesTouched() - before;
      const auto& sub_query = ListItem<TZODAVEQueryManager>(statement.QueryManager()->SubQueries(), 0);
      EXPECT_EQ(sub_query.IsLiveResult(), std::string(table) == "si");
      EXPECT_EQ(SortedIds(statement), c.ids);
      // The sub-query's filter is built once, whatever the outer rows (its rebuild per outer row touched about
      // ten nodes a row).
      EXPECT_LE(touched, 100);
    }
  }
}

// The result stays as it is through a SELECT's execution (the canned s, the live si): an outer column's value met
// again takes the answer its search gave, with the answers of the search. On the live si each search switches the
// table's cursor to the index and back (two index definition loads), so the loads of an execution count the
// searches: about one per distinct outer value (151 for p and for x) instead of one per outer row. An outer
// expression that is no column is searched for every row. (The canned result's cursor stands on the index already,
// and its searches load nothing.)
TEST(InSubQueryWork, AnOuterValueMetAgainIsAnsweredWithoutASearch) {
  const auto p_plus_2 = [](int32_t id) { return id % 37 == 0 ? -1 : id % 150 + 2; };
  struct MemoCase {
    const char* sql;
    Rows ids;
    bool searched_per_row;
  };
  const std::vector<MemoCase> cases = {
      {"SELECT id FROM o WHERE p IN (SELECT v FROM {s})", ModelIds(OuterP, false), false},
      {"SELECT id FROM o WHERE p NOT IN (SELECT v FROM {s})", ModelIds(OuterP, true), false},
      {"SELECT id FROM o WHERE x IN (SELECT v FROM {s})", ModelIds(OuterX, false), false},
      {"SELECT id FROM o WHERE x NOT IN (SELECT v FROM {s})", ModelIds(OuterX, true), false},
      {"SELECT id FROM o WHERE p + 2 IN (SELECT v FROM {s})", ModelIds(p_plus_2, false), true},
  };
  ExecutionRig rig(/*in_memory=*/true);
  InSubqueryWorkMakeTables(rig);
  for (const char* table : {"s", "si"}) {
    for (const MemoCase& c : cases) {
      const std::string sql = OnTable(c.sql, table);
      SCOPED_TRACE(sql);
      TZODAVEStatementManager& statement = PrepareCanned(rig, sql);
      TZODAVECursor* result = nullptr;
      std::string plan;
      // Three executions: the answers of one are forgotten when the next builds its filter.
      for (int execution = 0; execution < 3; ++execution) {
        const int64_t before = IndexDefinitionLoadsByThread();
        ASSERT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
        const int64_t loads = IndexDefinitionLoadsByThread() - before;
        const auto& sub_query = ListItem<TZODAVEQueryManager>(statement.QueryManager()->SubQueries(), 0);
        EXPECT_EQ(sub_query.IsLiveResult(), std::string(table) == "si");
        EXPECT_EQ(SortedIds(statement), c.ids);
        if (std::string(table) == "si") {
          if (c.searched_per_row) {
            EXPECT_GE(loads, 2 * kOuterRows);
          } else {
            EXPECT_LT(loads, kOuterRows);
          }
        }
      }
    }
  }
}

// Where another filter limits the result (a live sub-query with a WHERE of its own), the filter is rebuilt per
// outer row as before, with the same answers.
TEST(InSubQueryWork, AResultWithAnotherFilterIsFilteredAgainPerRow) {
  ExecutionRig rig(/*in_memory=*/true);
  InSubqueryWorkMakeTables(rig);
  TZODAVEStatementManager& statement =
      PrepareCanned(rig, "SELECT id FROM o WHERE p IN (SELECT v FROM si WHERE w = 1)");
  TZODAVECursor* result = nullptr;
  std::string plan;
  ASSERT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
  const int64_t before = TZODAVESparseBitmapNode::NodesTouched();
  ASSERT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
  EXPECT_GE(TZODAVESparseBitmapNode::NodesTouched() - before, kOuterRows);
  const auto p = [](int32_t id) { return id % 37 == 0 ? -3 : id % 150; };  // NULL is not among w = 1's values.
  EXPECT_EQ(SortedIds(statement), ModelIds(p, false));
}

}  // namespace
}  // namespace orvelle::db
