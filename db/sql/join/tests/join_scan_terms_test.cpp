// Join comparisons that the WHERE placement leaves in the scan expression (the FROM order lets it join only some
// of them) are judged as soon as both their tables have a record: a chain of eight tables in a shuffled FROM order
// gives the rows of the chain, keeps its plan text, and reads a few thousand records instead of the product of the
// groups that the joins leave linked only by cartesian joins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "db/sql/tests/support/session_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::RigValue;
using sql_testing::SessionRig;

constexpr int32_t kTables = 8;
constexpr int32_t kRows = 10;

// Row k (1 .. kRows) of table t: a = k, b a permutation of 1 .. kRows that differs from table to table.
int32_t BValue(int32_t table, int32_t k) { return (k * 3 + table) % kRows + 1; }

// t1 .. t8 (a primary, b indexed) with their rows.
void MakeChainTables(SessionRig& rig) {
  for (int32_t t = 1; t <= kTables; ++t) {
    const std::string name = "t" + std::to_string(t);
    rig.CreateTable(name, {{"a"}, {"b"}}, /*key_column=*/1, /*secondary=*/{2});
    std::vector<std::vector<RigValue>> rows;
    for (int32_t k = 1; k <= kRows; ++k) rows.push_back({k, BValue(t, k)});
    rig.AppendRows(name, rows);
  }
}

// The rows "t1.a|t8.a" of the chain t1.a = t2.b, t2.a = t3.b, ...: each a of one table meets one b of the next.
std::vector<std::string> ChainRows() {
  std::vector<std::string> rows;
  for (int32_t first = 1; first <= kRows; ++first) {
    int32_t a = first;
    for (int32_t t = 2; t <= kTables; ++t) {
      for (int32_t k = 1; k <= kRows; ++k) {
        if (BValue(t, k) == a) {
          a = k;
          break;
        }
      }
    }
    rows.push_back(std::to_string(first) + "|" + std::to_string(a));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::string ChainSelect(const std::vector<int32_t>& from_order) {
  std::string sql = "SELECT t1.a, t8.a FROM ";
  for (std::size_t n = 0; n < from_order.size(); ++n) sql += (n == 0 ? "t" : ", t") + std::to_string(from_order[n]);
  sql += " WHERE ";
  for (int32_t t = 1; t < kTables; ++t) {
    sql += (t == 1 ? "t" : " AND t") + std::to_string(t) + ".a = t" + std::to_string(t + 1) + ".b";
  }
  return sql;
}

TEST(JoinScanTerms, AShuffledChainJudgesItsScanComparisonsAsSoonAsTheirTablesHaveARecord) {
  struct Case {
    const char* name;
    std::vector<int32_t> from_order;
    const char* scan;  // The plan's "Scan Expression Execution", or null when it has none.
  };
  const std::vector<Case> cases = {
      {"declared order", {1, 2, 3, 4, 5, 6, 7, 8}, nullptr},
      {"odd tables first", {1, 3, 5, 7, 2, 4, 6, 8}, "t7.b = t6.a"},
      {"shuffled", {4, 1, 7, 6, 2, 8, 5, 3}, "t4.b = t3.a AND t8.b = t7.a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRig rig;
    MakeChainTables(rig);
    rig.statement->SetWantLiveResult(false);
    rig.statement->PrepareStatement(ChainSelect(c.from_order), 1, 1);
    for (int execution = 0; execution < 2; ++execution) {
      TZODAVECursor* result = nullptr;
      std::string plan;
      const int64_t before = TZODAVECursor::RecordsReadByThread();
      ASSERT_TRUE(rig.statement->ExecuteStatement(result, {}, /*gen_plan=*/true, plan));
      const int64_t records = TZODAVECursor::RecordsReadByThread() - before;
      ASSERT_NE(result, nullptr);
      std::vector<std::string> rows = sql_testing::CursorRows(*result);
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, ChainRows());
      // The scan comparisons stay where the plan puts them.
      const std::size_t scan_section = plan.find("Scan Expression Execution");
      if (c.scan == nullptr) {
        EXPECT_EQ(scan_section, std::string::npos) << plan;
      } else {
        const std::string expected = std::string("The expression:\r\n\r\n") + c.scan + "\r\n\r\nis UN-OPTIMIZED";
        EXPECT_NE(plan.find(expected, scan_section), std::string::npos) << plan;
      }
      // Each table's records are read a bounded number of times per row of the tables before it: the product of
      // three or four groups of ten rows would read tens of thousands.
      EXPECT_LT(records, 5'000) << plan;
    }
  }
}

}  // namespace
}  // namespace orvelle::db
