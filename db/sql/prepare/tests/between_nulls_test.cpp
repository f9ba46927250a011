// [NOT] BETWEEN with NULL bounds gives the same rows wherever it is answered: by the index (the filter's key
// ranges), by reading each row (no index), and as a value of the select list. The rule is the evaluator's: BETWEEN
// is "n >= low AND n <= high" with two-valued NULL comparisons (NULL >= NULL holds, 5 >= NULL does not), NOT
// BETWEEN its negation; so NOT BETWEEN with exactly one NULL bound passes every row, the NULL row too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sql/tests/support/aggregate_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::ExecutionRig;
using sql_testing::RunAll;
using sql_testing::SelectRows;
using Rows = std::vector<std::string>;

// n: 1, 5, 9 and NULL (ids 1 to 4) in t (no index) and tx (an index on n).
void MakeTables(ExecutionRig& rig) {
  RunAll(rig, {"CREATE TABLE t (id INTEGER, n INTEGER)", "CREATE TABLE tx (id INTEGER, n INTEGER)",
               "CREATE INDEX tx_n ON tx (n)"});
  for (const char* table : {"t", "tx"}) {
    for (const char* row : {"(1, 1)", "(2, 5)", "(3, 9)", "(4, NULL)"}) {
      rig.Run(std::string("INSERT INTO ") + table + " VALUES " + row);
    }
  }
}

TEST(BetweenNulls, TheIndexTheRowsAndTheSelectListAgree) {
  struct Case {
    const char* condition;
    Rows ids;
  };
  const std::vector<Case> cases = {
      {"n BETWEEN NULL AND 5", {}},
      {"n NOT BETWEEN NULL AND 5", {"1", "2", "3", "4"}},
      {"n BETWEEN 5 AND NULL", {}},
      {"n NOT BETWEEN 5 AND NULL", {"1", "2", "3", "4"}},
      {"n BETWEEN NULL AND NULL", {"4"}},
      {"n NOT BETWEEN NULL AND NULL", {"1", "2", "3"}},
      {"n BETWEEN 1 AND 5", {"1", "2"}},
      {"n NOT BETWEEN 1 AND 5", {"3", "4"}},
      {"NOT (n BETWEEN NULL AND 5)", {"1", "2", "3", "4"}},
  };
  ExecutionRig rig;
  MakeTables(rig);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    for (const char* table : {"t", "tx"}) {
      SCOPED_TRACE(table);
      EXPECT_EQ(SelectRows(rig, std::string("SELECT id FROM ") + table + " WHERE " + c.condition + " ORDER BY id"),
                c.ids);
      Rows evaluated;
      for (const std::string& row :
           SelectRows(rig, std::string("SELECT id, ") + c.condition + " FROM " + table + " ORDER BY id")) {
        if (row.ends_with("|1")) evaluated.push_back(row.substr(0, row.find('|')));
      }
      EXPECT_EQ(evaluated, c.ids);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
