// The record locks of UPDATE and DELETE as another process meets them: a statement that changes every record of
// its walk takes the locks of consecutive records in one call of the operating-system layer, and still each
// changed record is locked for the other process exactly while it is now (to the end of the transaction), no
// record outside the statement's rows is left locked, and a record the other process holds in the middle of such
// a run stops the statement with 10258 as before, with every row as it was and nothing of the statement still
// locked afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/engine/tests/support/helper_process.h"
#include "db/lib/os/fault_os.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "db/sql/tests/support/fault_rig.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::ErrorOf;
using sql_testing::FaultRig;

constexpr int32_t kRows = 24;
const std::string kRefused = "E" + std::to_string(ZODAVE_RECLOCKFAILED);

// The other process: the engine's test helper with a cursor on table t of the rig's database, refused at once
// (LockRetries 0) where a record is locked.
class OtherProcess {
 public:
  explicit OtherProcess(const std::string& folder) {
    EXPECT_EQ(helper_.Send("cursor-open " + folder + " t"), "ok");
    EXPECT_EQ(helper_.Send("cursor-settings 0 10 0 0"), "ok");
  }
  bool ok() const { return helper_.ok(); }
  std::string Lock(int32_t record) { return helper_.Send("cursor-lockrecord " + std::to_string(record)); }
  std::string Unlock(int32_t record) { return helper_.Send("cursor-unlockrecord " + std::to_string(record)); }
  // The records of 1 .. kRows that this process cannot lock now (each one it can is given back at once).
  std::vector<int32_t> LockedRecords() {
    std::vector<int32_t> locked;
    for (int32_t record = 1; record <= kRows; ++record) {
      const std::string answer = Lock(record);
      if (answer == "ok") {
        EXPECT_EQ(Unlock(record), "ok");
      } else {
        EXPECT_EQ(answer, kRefused) << "record " << record;
        locked.push_back(record);
      }
    }
    return locked;
  }

 private:
  test_support::EngineHelperProcess helper_;
};

std::vector<int32_t> Span(int32_t first, int32_t last) {
  std::vector<int32_t> records;
  for (int32_t record = first; record <= last; ++record) records.push_back(record);
  return records;
}

// Table t (id, v) with ids 1 .. kRows appended in order, so that record n holds id n and v = n.
void MakeTable(FaultRig& rig) {
  rig.Run("CREATE TABLE t (id INTEGER NOT NULL, v INTEGER, PRIMARY KEY (id))");
  rig.Run("START TRANSACTION");
  for (int32_t id = 1; id <= kRows; ++id) {
    rig.Run("INSERT INTO t VALUES (" + std::to_string(id) + ", " + std::to_string(id) + ")");
  }
  rig.Run("COMMIT");
}

// "id:v" of every row in id order.
std::vector<std::string> Rows(FaultRig& rig) {
  return CursorRows(*rig.Run("SELECT id, v FROM t ORDER BY id").ResultCursor());
}

// Calls of this process that locked record bytes of t's data file, and the most records one of them took.
struct RecordLockCalls {
  int calls = 0;
  int64_t widest = 0;
};
RecordLockCalls CountRecordLockCalls(const FaultRig& rig) {
  const uint64_t top = rig.engine.LockLayout().RecordLockByte;
  RecordLockCalls counted;
  for (const TZODAVEOSCallRecord& call : rig.fault.CallLog()) {
    const auto offset = static_cast<uint64_t>(call.offset);
    if (call.kind != TZODAVEOSCall::kLock || !call.path.ends_with("t.dat") || offset >= top ||
        offset < top - kRows) {
      continue;
    }
    ++counted.calls;
    counted.widest = std::max(counted.widest, call.length);
  }
  return counted;
}

struct Statement {
  const char* name;
  const char* sql;  // Changes the rows of ids 10 .. 20.
  bool deletes;
};
const Statement kStatements[] = {
    {"update", "UPDATE t SET v = v + 100 WHERE id BETWEEN 10 AND 20", false},
    {"delete", "DELETE FROM t WHERE id BETWEEN 10 AND 20", true},
};

// In the caller's transaction the other process finds exactly the changed records locked, and each of them
// until the commit; the statement took them in far fewer calls than records (the run of eleven in one).
TEST(WalkRecordLocks, TheChangedRecordsStayLockedForAnotherProcessUntilTheCommit) {
  for (const Statement& s : kStatements) {
    SCOPED_TRACE(s.name);
    FaultRig rig;
    MakeTable(rig);
    OtherProcess other(rig.database->Directory());
    ASSERT_TRUE(other.ok());
    rig.Run("START TRANSACTION");
    rig.fault.ClearCallLog();
    rig.Run(s.sql);
    const RecordLockCalls counted = CountRecordLockCalls(rig);
    EXPECT_EQ(counted.calls, 1);
    EXPECT_EQ(counted.widest, 11);
    EXPECT_EQ(other.LockedRecords(), Span(10, 20));
    rig.Run("COMMIT");
    EXPECT_EQ(other.LockedRecords(), std::vector<int32_t>{});
    const std::vector<std::string> rows = Rows(rig);
    EXPECT_EQ(rows.size(), static_cast<size_t>(s.deletes ? kRows - 11 : kRows));
  }
}

// A record the other process holds in the middle, at the start or at the end of the run stops the statement with
// 10258 when the walk reaches it, as a lock taken record by record does: every row stays as it was, and the other
// process finds none of the statement's records locked afterwards. A held record outside the rows changes
// nothing. With and without the caller's transaction.
TEST(WalkRecordLocks, ARecordHeldByAnotherProcessInTheRunStopsTheStatementAsBefore) {
  struct Case {
    int32_t held;
    bool refused;
  };
  const Case cases[] = {{15, true}, {10, true}, {20, true}, {21, false}};
  for (const Statement& s : kStatements) {
    for (const bool callers_transaction : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(s.name) + (callers_transaction ? " in a transaction" : "") + ", record " +
                     std::to_string(c.held) + " held");
        FaultRig rig;
        rig.session->SetLockRetries(0);
        MakeTable(rig);
        const std::vector<std::string> before = Rows(rig);
        OtherProcess other(rig.database->Directory());
        ASSERT_TRUE(other.ok());
        ASSERT_EQ(other.Lock(c.held), "ok");
        if (callers_transaction) rig.Run("START TRANSACTION");
        TZODAVEStatementManager& statement = rig.NewStatement();
        statement.PrepareStatement(s.sql, 0, 0);
        const auto error = ErrorOf([&] {
          TZODAVECursor* result = nullptr;
          std::string plan;
          statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
        });
        EXPECT_EQ(error.has_value() ? error->ErrorCode() : 0, c.refused ? ZODAVE_RECLOCKFAILED : 0);
        if (callers_transaction && !c.refused) {
          std::vector<int32_t> expected = Span(10, 20);
          expected.push_back(c.held);
          EXPECT_EQ(other.LockedRecords(), expected);
        }
        if (rig.database->InTransaction()) rig.Run("ROLLBACK");
        EXPECT_EQ(other.LockedRecords(), std::vector<int32_t>{c.held});
        EXPECT_EQ(other.Unlock(c.held), "ok");
        if (c.refused || callers_transaction) {
          EXPECT_EQ(Rows(rig), before);
        } else {
          EXPECT_EQ(Rows(rig).size(), static_cast<size_t>(s.deletes ? kRows - 11 : kRows));
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvelle::db
