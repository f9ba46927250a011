// A DISTINCT select knows the rows it already kept by their record hashes held in memory: a repeated row costs no
// search of the result's "Distinct" index (a descent and a read of the row found). Held to fewer hashes than the
// result has rows, or to none, it searches the index for the others and returns the same rows. Counted as records
// read per execution (not as time).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/tests/support/execution_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::ExecutionRig;

constexpr int32_t kRows = 2'000;
constexpr int32_t kDistinct = 10;

// t (k INTEGER primary key, g INTEGER, v INTEGER, f FLOAT) with k = 0 .. kRows - 1, g = k mod kDistinct,
// v = g mod 4 and f = 0.0 or -0.0 (alternating by g), which DISTINCT takes for one value. The first kDistinct
// rows are inserted one by one, then the rows double through INSERT ... SELECT by multiples of kDistinct, which
// keep g, v and f.
void MakeTable(ExecutionRig& rig) {
  rig.Run("CREATE TABLE t (k INTEGER, g INTEGER, v INTEGER, f FLOAT, PRIMARY KEY (k))");
  for (int32_t k = 0; k < kDistinct; ++k) {
    rig.Run("INSERT INTO t VALUES (" + std::to_string(k) + ", " + std::to_string(k) + ", " + std::to_string(k % 4) +
            (k % 2 == 0 ? ", 0.0)" : ", -0.0)"));
  }
  for (int32_t have = kDistinct; have < kRows;) {
    const int32_t add = std::min(have, kRows - have);
    const std::string shift = std::to_string(have);
    rig.Run("INSERT INTO t SELECT k + " + shift + ", g, v, f FROM t WHERE k < " + std::to_string(add));
    have += add;
  }
}

TEST(DistinctWork, RepeatedRowsAreKnownWithoutASearchOfTheResult) {
  struct Case {
    const char* sql;
    std::vector<std::string> rows;  // In the order the walk kept them.
    std::vector<int32_t> sources;   // The source rows that show each of them.
  };
  const std::vector<Case> selects = {
      {"SELECT DISTINCT g, v FROM t",
       {"0|0", "1|1", "2|2", "3|3", "4|0", "5|1", "6|2", "7|3", "8|0", "9|1"},
       std::vector<int32_t>(kDistinct, kRows / kDistinct)},
      {"SELECT DISTINCT v, f FROM t", {"0|0", "1|0", "2|0", "3|0"}, {600, 600, 400, 400}},
  };
  struct Held {
    const char* name;
    int32_t limit;  // MaxHeldDistinctRows; -1: the default.
  };
  const Held helds[] = {{"every hash held", -1}, {"three hashes held", 3}, {"none held", 0}};
  ExecutionRig rig;
  MakeTable(rig);
  for (const Case& select : selects) {
    SCOPED_TRACE(select.sql);
    for (const Held& held : helds) {
      SCOPED_TRACE(held.name);
      TZODAVEStatementManager& statement = rig.NewStatement();
      statement.SetWantLiveResult(false);
      statement.PrepareStatement(select.sql, 0, 0);
      if (held.limit >= 0) statement.QueryManager()->SetMaxHeldDistinctRows(held.limit);
      TZODAVECursor* result = nullptr;
      std::string plan;
      // The second execution empties the result of the first and fills it again.
      ASSERT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
      const int64_t before = TZODAVECursor::RecordsReadByThread();
      ASSERT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
      const int64_t records = TZODAVECursor::RecordsReadByThread() - before;
      EXPECT_EQ(CursorRows(*statement.ResultCursor()), select.rows);
      EXPECT_GE(records, kRows);
      if (held.limit < 0) {
        // Each source record once, beside a few for placing the cursors.
        EXPECT_LE(records, kRows + 32);
      } else {
        // Every repeated row whose hash is not held reads the row its search finds.
        int64_t searched = 0;
        for (std::size_t n = static_cast<std::size_t>(held.limit); n < select.sources.size(); ++n) {
          searched += select.sources[n] - 1;
        }
        EXPECT_GE(records, kRows + searched);
      }
    }
  }
}

}  // namespace
}  // namespace orvelle::db
