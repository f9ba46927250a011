// A join filter puts the outer row's value into the type of the column it restricts: a FLOAT 3.5 compared with an
// INTEGER column matches no 3, and a FLOAT beyond the INTEGER range matches no 2,147,483,647, in every join form
// (comma list and INNER JOIN in both directions, LEFT OUTER JOIN, the declared order kept or not), with and without
// an index on the INTEGER column. The ordering comparisons compare the true value too. Every expected row is
// sqlite3's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/sql/tests/support/aggregate_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::ExecutionRig;
using sql_testing::RunAll;
using sql_testing::SelectRows;
using Rows = std::vector<std::string>;

// f.x: 3.5, 3.0, 2.0 and 1e12; o.p (ox.p the same, indexed): 3, 2 and 2,147,483,647.
void MakeTables(ExecutionRig& rig) {
  RunAll(rig, {
                  "CREATE TABLE f (id INTEGER, x FLOAT)",
                  "INSERT INTO f VALUES (1, 3.5)",
                  "INSERT INTO f VALUES (2, 3.0)",
                  "INSERT INTO f VALUES (3, 2.0)",
                  "INSERT INTO f VALUES (4, 1000000000000.0)",
                  "CREATE TABLE o (id INTEGER, p INTEGER)",
                  "CREATE TABLE ox (id INTEGER, p INTEGER)",
                  "CREATE INDEX ox_p ON ox (p)",
              });
  for (const char* table : {"o", "ox"}) {
    for (const char* row : {"(10, 3)", "(11, 2)", "(12, 2147483647)"}) {
      rig.Run(std::string("INSERT INTO ") + table + " VALUES " + row);
    }
  }
}

Rows Sorted(Rows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(JoinExactness, AFloatMatchesAnIntegerColumnOnlyByItsTrueValue) {
  struct Case {
    std::string from_where;  // {o} stands for o or ox.
    Rows rows;               // f.id|o.id, sorted.
  };
  const Rows equal = {"2|10", "3|11"};
  const std::vector<Case> cases = {
      {"FROM f, {o} o WHERE f.x = o.p", equal},
      {"FROM f, {o} o WHERE o.p = f.x", equal},
      {"FROM {o} o, f WHERE f.x = o.p", equal},
      {"FROM f, {o} o WHERE f.x = o.p NOJOINOPTIMIZE", equal},
      {"FROM f INNER JOIN {o} o ON f.x = o.p", equal},
      {"FROM f INNER JOIN {o} o ON o.p = f.x NOJOINOPTIMIZE", equal},
      {"FROM {o} o INNER JOIN f ON f.x = o.p", equal},
      {"FROM f LEFT OUTER JOIN {o} o ON f.x = o.p", {"1|NULL", "2|10", "3|11", "4|NULL"}},
      {"FROM f, {o} o WHERE f.x > o.p NOJOINOPTIMIZE", {"1|10", "1|11", "2|11", "4|10", "4|11", "4|12"}},
      {"FROM f, {o} o WHERE f.x <= o.p NOJOINOPTIMIZE", {"1|12", "2|10", "2|12", "3|10", "3|11", "3|12"}},
      {"FROM f, {o} o WHERE f.x <> o.p NOJOINOPTIMIZE",
       {"1|10", "1|11", "1|12", "2|11", "2|12", "3|10", "3|12", "4|10", "4|11", "4|12"}},
  };
  ExecutionRig rig;
  MakeTables(rig);
  for (const Case& c : cases) {
    for (const char* table : {"o", "ox"}) {
      std::string sql = "SELECT f.id, o.id " + c.from_where;
      sql.replace(sql.find("{o}"), 3, table);
      SCOPED_TRACE(sql);
      EXPECT_EQ(Sorted(SelectRows(rig, sql)), Sorted(c.rows));
    }
  }
}

}  // namespace
}  // namespace orvelle::db
