// The bound on the tables of one query: a three-row table joined to itself under 256 correlation names (a chain of
// WHERE equalities on id) returns its three rows, the walks over the 256-deep join tree within the stack; a 257th
// table, in the FROM list or as a JOIN table, raises 11949 at its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/lib/base/engine_error.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "db/sql/tests/support/session_rig.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::ErrorOf;
using sql_testing::SessionRig;

// SELECT over `tables` correlation names t1 .. tn of table t: a comma list chained by WHERE equalities, or JOIN
// clauses chained by their ON conditions.
std::string ChainSelect(int tables, bool join_clauses) {
  std::string sql = "SELECT t1.id, t" + std::to_string(tables) + ".id FROM t t1";
  std::string where;
  for (int i = 2; i <= tables; ++i) {
    const std::string name = "t" + std::to_string(i);
    const std::string equality = "t" + std::to_string(i - 1) + ".id = " + name + ".id";
    if (join_clauses) {
      sql += " JOIN t " + name + " ON " + equality;
    } else {
      sql += ", t " + name;
      where += (where.empty() ? " WHERE " : " AND ") + equality;
    }
  }
  return sql + where;
}

TEST(JoinBound, TwoHundredFiftySixTablesJoinTheirRows) {
  for (const bool join_clauses : {false, true}) {
    SCOPED_TRACE(join_clauses ? "JOIN clauses" : "WHERE equalities");
    SessionRig rig;
    rig.CreateTable("t", {{"id"}}, /*key_column=*/1);
    rig.AppendRows("t", {{1}, {2}, {3}});
    rig.statement->SetWantLiveResult(false);
    rig.statement->PrepareStatement(ChainSelect(kMaxSourceTables, join_clauses), 1, 1);
    TZODAVECursor* result = nullptr;
    std::string plan;
    ASSERT_TRUE(rig.statement->ExecuteStatement(result, {}, false, plan));
    ASSERT_NE(result, nullptr);
    std::vector<std::string> rows = sql_testing::CursorRows(*result);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"1|1", "2|2", "3|3"}));
  }
}

TEST(JoinBound, TheTableBeyondTheBoundRaisesAtItsName) {
  for (const bool join_clauses : {false, true}) {
    SCOPED_TRACE(join_clauses ? "JOIN clauses" : "WHERE equalities");
    SessionRig rig;
    rig.CreateTable("t", {{"id"}}, /*key_column=*/1);
    const std::string sql = ChainSelect(kMaxSourceTables + 1, join_clauses);
    const std::string last = (join_clauses ? " JOIN t t" : ", t t") + std::to_string(kMaxSourceTables + 1);
    const std::optional<EZODAVEEngineError> error =
        ErrorOf([&] { rig.statement->PrepareStatement(sql, 1, 1); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode(), 11949);
    EXPECT_NE(std::string(error->what()).find("Maximum number of tables (256) exceeded"), std::string::npos)
        << error->what();
    // At the name of the 257th table (columns count from 1).
    const std::size_t name_at = sql.find(last) + last.find("t t");
    EXPECT_EQ(error->ErrorLine(), 1);
    EXPECT_EQ(error->ErrorColumn(), static_cast<int32_t>(name_at) + 1);
  }
}

}  // namespace
}  // namespace orvelle::db
