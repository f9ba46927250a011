// A join on an indexed key reads, per row of the table before it, only the records its filter finds: the filter's
// rebuild for the new outer value does not place the target's cursor on a record first (the row read that follows
// moves to the first record anyway). Counted as records read per execution (not as time), beside the rows, in the
// comma form (both FROM orders), as INNER JOIN and as LEFT and RIGHT OUTER JOIN.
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

constexpr int32_t kJoinWorkOuterRows = 200;
constexpr int32_t kInnerRows = 400;
constexpr int32_t kMatchedInner = 360;  // Inner rows with an outer row; outer rows above kMatchedInner / 2 have none.

// o (id primary, k) with id 1 .. kJoinWorkOuterRows; i (id primary, o_id indexed) with id 1 .. kInnerRows, o_id =
// (id + 1) / 2 up to kMatchedInner and 0 (no outer row) after.
void JoinWorkMakeTables(SessionRig& rig) {
  rig.CreateTable("o", {{"id"}, {"k"}}, /*key_column=*/1);
  rig.CreateTable("i", {{"id"}, {"o_id"}}, /*key_column=*/1, /*secondary=*/{2});
  std::vector<std::vector<RigValue>> outer;
  for (int32_t id = 1; id <= kJoinWorkOuterRows; ++id) outer.push_back({id, id % 7});
  rig.AppendRows("o", outer);
  std::vector<std::vector<RigValue>> inner;
  for (int32_t id = 1; id <= kInnerRows; ++id) inner.push_back({id, id <= kMatchedInner ? (id + 1) / 2 : 0});
  rig.AppendRows("i", inner);
}

// The rows "o.id|i.id" the join gives, sorted; with_unmatched adds "o.id|NULL" for the outer rows without a match.
std::vector<std::string> ExpectedRows(bool with_unmatched) {
  std::vector<std::string> rows;
  for (int32_t id = 1; id <= kMatchedInner; ++id) {
    rows.push_back(std::to_string((id + 1) / 2) + "|" + std::to_string(id));
  }
  if (with_unmatched) {
    for (int32_t id = kMatchedInner / 2 + 1; id <= kJoinWorkOuterRows; ++id) rows.push_back(std::to_string(id) + "|NULL");
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(JoinWork, AJoinOnAnIndexedKeyReadsOnlyTheRecordsItsFilterFinds) {
  struct Case {
    const char* sql;
    bool with_unmatched;
  };
  const std::vector<Case> cases = {
      {"SELECT o.id, i.id FROM o, i WHERE o.id = i.o_id", false},
      {"SELECT o.id, i.id FROM i, o WHERE i.o_id = o.id", false},
      {"SELECT o.id, i.id FROM o INNER JOIN i ON o.id = i.o_id", false},
      {"SELECT o.id, i.id FROM o LEFT OUTER JOIN i ON o.id = i.o_id", true},
      {"SELECT o.id, i.id FROM i RIGHT OUTER JOIN o ON o.id = i.o_id", true},
  };
  SessionRig rig;
  JoinWorkMakeTables(rig);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    rig.statement->SetWantLiveResult(false);
    rig.statement->PrepareStatement(c.sql, 1, 1);
    for (int execution = 0; execution < 2; ++execution) {
      TZODAVECursor* result = nullptr;
      std::string plan;
      const int64_t before = TZODAVECursor::RecordsReadByThread();
      ASSERT_TRUE(rig.statement->ExecuteStatement(result, {}, /*gen_plan=*/false, plan));
      const int64_t records = TZODAVECursor::RecordsReadByThread() - before;
      ASSERT_NE(result, nullptr);
      std::vector<std::string> rows = sql_testing::CursorRows(*result);
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, ExpectedRows(c.with_unmatched));
      // Each outer record once, and per outer row its matching inner records (the filter's sorted keys read each
      // once, the walk stands on each and reads it): 1,468 to 1,489 here. A placing read per outer row after each
      // rebuild of the filter would add one more per outer row with a match (180).
      EXPECT_GE(records, kJoinWorkOuterRows + kMatchedInner);
      EXPECT_LE(records, kJoinWorkOuterRows + kMatchedInner * 7 / 2 + 32) << plan;
    }
  }
}

}  // namespace
}  // namespace orvelle::db
