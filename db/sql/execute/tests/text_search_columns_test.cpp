// TEXTSEARCH and TEXTOCCURS over a column evaluated row by row: in the select list (canned and live results, where
// the live one computes the column as a field of the cursor) and in a WHERE that no full-text index answers. The
// column names a source table of the statement, and the functions reach that table's cursor through it; they once
// gave their "no services" answers (0 and FALSE) there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sql/tests/support/aggregate_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::ExecutionRig;
using sql_testing::RunAll;
using Rows = std::vector<std::string>;

// t without a full-text index, tx with one on body; the same three rows.
void MakeTables(ExecutionRig& rig) {
  RunAll(rig, {
                  "CREATE TABLE t (id INTEGER, body VARCHAR(60))",
                  "CREATE TABLE tx (id INTEGER, body VARCHAR(60), TEXT INDEX (body))",
              });
  for (const char* table : {"t", "tx"}) {
    for (const char* row : {"(1, 'data date data')", "(2, 'nothing here')", "(3, 'database')"}) {
      rig.Run(std::string("INSERT INTO ") + table + " VALUES " + row);
    }
  }
}

TEST(TextSearchColumns, TheFunctionsReadTheColumnsTableRowByRow) {
  struct Case {
    std::string sql;  // {t} stands for t or tx.
    Rows rows;
    bool live;
  };
  const std::vector<Case> cases = {
      {"SELECT id, TEXTOCCURS('dat*' IN body) FROM {t} ORDER BY id", {"1|3", "2|0", "3|1"}, false},
      {"SELECT id, TEXTOCCURS('data' IN body) FROM {t} ORDER BY id", {"1|2", "2|0", "3|0"}, false},
      {"SELECT id, TEXTSEARCH('here' IN body) FROM {t} ORDER BY id", {"1|0", "2|1", "3|0"}, false},
      {"SELECT id, TEXTOCCURS('dat*' IN body) FROM {t}", {"1|3", "2|0", "3|1"}, true},
      {"SELECT id FROM {t} WHERE TEXTSEARCH('date' IN body) OR id = 3 ORDER BY id", {"1", "3"}, false},
      {"SELECT id FROM {t} WHERE TEXTOCCURS('dat*' IN body) > 1", {"1"}, false},
  };
  ExecutionRig rig;
  MakeTables(rig);
  for (const Case& c : cases) {
    for (const char* table : {"t", "tx"}) {
      std::string sql = c.sql;
      sql.replace(sql.find("{t}"), 3, table);
      SCOPED_TRACE(sql);
      TZODAVEStatementManager& statement = rig.Run(sql, c.live);
      EXPECT_EQ(sql_testing::VisibleRows(*statement.ResultCursor()), c.rows);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
