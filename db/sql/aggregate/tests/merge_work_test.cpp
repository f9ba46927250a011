// A merge without ALL never writes a row it would remove: the statement's own rows and a merged query's rows that
// repeat one already kept (equal record hashes) are left out of their results as they are produced, and a UNION
// over rows whose hashes are all held in memory looks them up there instead of building the "Merge" index and
// searching it. The rows, their order and their RecordIDs are those of the merge that writes every row and removes
// the repeats afterwards, which the same statement shows when no hash may be held (MaxHeldDistinctRows 0) or
// only three. Work is counted as records read per execution (not as time).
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

using sql_testing::ExecutionRig;
using sql_testing::FieldText;
using Rows = std::vector<std::string>;

constexpr int32_t kMergeWorkRows = 1'000;
constexpr int32_t kMergeWorkDistinct = 10;

// t (k INTEGER primary key, g INTEGER, v INTEGER) with k = 0 .. kMergeWorkRows - 1, g = k mod kMergeWorkDistinct, v = g mod 4. The
// first kMergeWorkDistinct rows are inserted one by one, then the rows double through INSERT ... SELECT by multiples of
// kMergeWorkDistinct, which keep g and v.
void MergeWorkMakeTable(ExecutionRig& rig) {
  rig.Run("CREATE TABLE t (k INTEGER, g INTEGER, v INTEGER, PRIMARY KEY (k))");
  for (int32_t k = 0; k < kMergeWorkDistinct; ++k) {
    rig.Run("INSERT INTO t VALUES (" + std::to_string(k) + ", " + std::to_string(k) + ", " + std::to_string(k % 4) +
            ")");
  }
  for (int32_t have = kMergeWorkDistinct; have < kMergeWorkRows;) {
    const int32_t add = std::min(have, kMergeWorkRows - have);
    rig.Run("INSERT INTO t SELECT k + " + std::to_string(have) + ", g, v FROM t WHERE k < " + std::to_string(add));
    have += add;
  }
}

// The visible columns and the RecordID of every result row in the result's order: "RecordID:a|b".
Rows RowsWithRecordIDs(TZODAVEStatementManager& statement) {
  TZODAVECursor& cursor = *statement.ResultCursor();
  const int32_t visible = statement.QueryManager()->VisibleResultColumnCount();
  Rows rows;
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    std::string row = std::to_string(TZODAVECursor::GetRecordID(record.data())) + ":";
    for (int32_t position = 1; position <= visible; ++position) {
      if (position > 1) row += "|";
      row += FieldText(cursor, static_cast<uint16_t>(position), record.data());
    }
    rows.push_back(row);
  }
  return rows;
}

struct Outcome {
  Rows rows;
  int64_t records_read = 0;  // By the second of two executions.
};

// Prepares sql, holds at most `limit` row hashes (-1: the default), executes it twice (the second empties the
// results of the first and fills them again) and gives the rows and the records the second execution read.
Outcome Execute(ExecutionRig& rig, const std::string& sql, int32_t limit) {
  TZODAVEStatementManager& statement = rig.NewStatement();
  statement.SetWantLiveResult(false);
  statement.PrepareStatement(sql, 0, 0);
  if (limit >= 0) statement.QueryManager()->SetMaxHeldDistinctRows(limit);
  TZODAVECursor* result = nullptr;
  std::string plan;
  Outcome outcome;
  EXPECT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
  const int64_t before = TZODAVECursor::RecordsReadByThread();
  EXPECT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
  outcome.records_read = TZODAVECursor::RecordsReadByThread() - before;
  outcome.rows = RowsWithRecordIDs(statement);
  EXPECT_EQ(statement.RowsAffected(), static_cast<int32_t>(outcome.rows.size()));
  return outcome;
}

TEST(MergeWork, RepeatsAreLeftOutWithTheRowsOrderAndRecordIDsOfTheFullMerge) {
  struct Case {
    const char* sql;
    Rows rows;  // Without RecordIDs, in the result's order; empty: as the merge without held hashes gives them.
  };
  const std::vector<Case> cases = {
      // The statement's own rows repeat each other; the merged query's rows repeat them.
      {"SELECT g, v FROM t WHERE k < 500 UNION SELECT g, v FROM t WHERE k >= 500",
       {"0|0", "1|1", "2|2", "3|3", "4|0", "5|1", "6|2", "7|3", "8|0", "9|1"}},
      // The merged query adds rows after the statement's own, in the order it produced them.
      {"SELECT g, v FROM t WHERE k < 500 UNION SELECT v, g FROM t",
       {"0|0", "1|1", "2|2", "3|3", "4|0", "5|1", "6|2", "7|3", "8|0", "9|1", "0|4", "1|5", "2|6", "3|7", "0|8",
        "1|9"}},
      {"SELECT g, v FROM t WHERE k < 500 UNION SELECT v, g FROM t ORDER BY v DESC, g", {}},
      // A DISTINCT statement hands its held hashes to the merge.
      {"SELECT DISTINCT v, g FROM t UNION SELECT g, v FROM t WHERE k > 5", {}},
      // A join's rows take new RecordIDs from the result's counter, the rows left out too.
      {"SELECT a.g, b.v FROM t a, t b WHERE a.k = b.k AND a.k < 300 UNION SELECT v, g FROM t", {}},
      // Several merges without ALL: a UNION after an EXCEPT searches the index again.
      {"SELECT g FROM t WHERE k < 250 UNION SELECT v + 20 FROM t EXCEPT SELECT g FROM t WHERE g > 7 "
       "UNION SELECT g + 100 FROM t WHERE k < 20 INTERSECT SELECT g + 100 FROM t",
       {}},
      // With ALL anywhere every row goes in as before.
      {"SELECT g, v FROM t WHERE k < 500 UNION ALL SELECT v, g FROM t WHERE k < 4 UNION SELECT g, v FROM t", {}},
  };
  ExecutionRig rig;
  MergeWorkMakeTable(rig);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const Outcome full = Execute(rig, c.sql, /*limit=*/0);
    if (!c.rows.empty()) {
      Rows values;
      for (const std::string& row : full.rows) values.push_back(row.substr(row.find(':') + 1));
      EXPECT_EQ(values, c.rows);
    }
    for (const int32_t limit : {-1, 3}) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      EXPECT_EQ(Execute(rig, c.sql, limit).rows, full.rows);
    }
  }
}

TEST(MergeWork, AUnionReadsEachSourceRecordOnceAndNoResultRowBack) {
  ExecutionRig rig;
  MergeWorkMakeTable(rig);
  const std::string sql = "SELECT g, v FROM t WHERE k < 500 UNION SELECT g, v FROM t WHERE k >= 500";
  const Outcome held = Execute(rig, sql, /*limit=*/-1);
  const Outcome full = Execute(rig, sql, /*limit=*/0);
  ASSERT_EQ(held.rows, full.rows);
  // Each source record once, the merged query's ten rows, beside a few for placing the cursors.
  EXPECT_GE(held.records_read, kMergeWorkRows);
  EXPECT_LE(held.records_read, kMergeWorkRows + kMergeWorkDistinct + 32);
  // Without held hashes the merge's index build reads the 500 rows of the statement and the merge reads the 500
  // of the merged query.
  EXPECT_GE(full.records_read, kMergeWorkRows + kMergeWorkRows);
}

}  // namespace
}  // namespace orvelle::db
