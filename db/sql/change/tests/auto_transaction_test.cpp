// The automatic transaction of INSERT ... SELECT, UPDATE and DELETE, watched from outside: the commits counted at
// the database (CommitCount) fall on every multiple of the commit interval, a second process (the engine's test
// helper) reads exactly the committed rows while the statement runs and after an abort, a caller's transaction
// keeps the rows from it until the caller commits, and an injected write failure rolls back and raises without
// spoiling the session's later statements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/engine/tests/support/helper_process.h"
#include "db/lib/os/error_mapping.h"
#include "db/lib/os/fault_os.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "db/sql/tests/support/fault_rig.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::ErrorOf;
using sql_testing::ExecutionRig;
using sql_testing::FaultRig;
using Rows = std::vector<std::string>;

// Appends rows with the first field 1 .. count (the other fields NULL) to table, inside one transaction of the
// table's database. An exclusive fill is quicker, but leaves the table out of the lock file's list until it is
// opened shared.
void FillTable(TZODAVEDatabaseManager& database, const std::string& table, int32_t count, bool exclusive = false) {
  database.StartTransaction(/*no_remote_call=*/false, nullptr);
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  cursor.SetTableName(table);
  cursor.SetExclusive(exclusive);
  cursor.OpenCursor();
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  for (int32_t id = 1; id <= count; ++id) {
    cursor.InitRecord(record.data());
    uint8_t value[4];
    std::memcpy(value, &id, sizeof(id));
    cursor.PutField(1, record.data(), value);
    cursor.AppendRecord(record.data());
  }
  cursor.CloseCursor();
  cursor.Destroy();
  database.CommitTransaction(/*force_flush=*/true, /*release_locks=*/true, /*no_remote_call=*/false);
}

// The default commit interval of table: twice the data buffer in its physical records, at most the buffer count.
int32_t DefaultInterval(TZODAVEDatabaseManager& database, const std::string& table) {
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  cursor.SetTableName(table);
  cursor.OpenCursor();
  const TZODAVEEngineSettings& settings = database.Engine().Settings();
  const auto interval = static_cast<int32_t>(std::min<int64_t>(
      static_cast<int64_t>(settings.MaxDataBufferSize) * 2 / cursor.PhysicalRecordSize(), settings.MaxDataBufferCount));
  cursor.CloseCursor();
  cursor.Destroy();
  return interval;
}

// What a statement's progress handler saw at each report of its own rows (an INSERT ... SELECT's production of
// the SELECT, reported first up to 100, left out): the commits since the start and the rows affected.
struct Report {
  uint16_t percent;
  int64_t commits;
  int32_t rows_affected;
};

// Prepares and executes sql on statement with a progress handler that records every report and then calls
// on_report (which may ask for the abort). Returns what ExecuteStatement returned.
bool ExecuteWatched(TZODAVEStatementManager& statement, TZODAVEDatabaseManager& database, const std::string& sql,
                    std::vector<Report>& reports,
                    const std::function<void(const Report&, bool& abort)>& on_report = {}) {
  const int64_t commits_before = database.CommitCount();
  bool select_done = !sql.starts_with("INSERT");
  statement.OnAbortProgress = [&](uint16_t percent, bool& abort) {
    if (!select_done) {
      select_done = percent == 100;
      return;
    }
    reports.push_back({percent, database.CommitCount() - commits_before, statement.QueryManager()->RowsAffected()});
    if (on_report) on_report(reports.back(), abort);
  };
  // The handler refers to this call's locals: it goes with the call, whatever the statement raises.
  struct Unhook {
    TZODAVEStatementManager& statement;
    ~Unhook() { statement.OnAbortProgress = nullptr; }
  } unhook{statement};
  statement.PrepareStatement(sql, 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  return statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
}

// Commits come at every multiple of the commit interval (counted at the database while the statement runs) and
// once at the end; COMMIT INTERVAL 0 commits once, at the end; a caller's transaction is committed only by a
// given COMMIT INTERVAL, never at the end.
TEST(AutoTransaction, CommitsFollowTheInterval) {
  constexpr int32_t kRows = 300;
  struct Case {
    std::string sql;
    bool callers_transaction;
    int32_t interval;  // -1: the table's default.
    int64_t commits;   // By the statement; -1: every multiple and the end, from the interval.
  };
  const std::vector<Case> cases = {
      {"INSERT INTO dst SELECT id, 'v' FROM src COMMIT INTERVAL 40", false, 40, 8},      // 7 + the end
      {"INSERT INTO dst SELECT id, 'v' FROM src COMMIT INTERVAL 30", false, 30, 11},     // 10 + the end
      {"INSERT INTO dst SELECT id, 'v' FROM src COMMIT INTERVAL 0", false, 0, 1},
      {"INSERT INTO dst SELECT id, 'v' FROM src", false, -1, -1},
      {"UPDATE wide SET s = 'w' COMMIT INTERVAL 70", false, 70, 5},                   // 4 + the end
      {"DELETE FROM wide COMMIT INTERVAL 100", false, 100, 4},                         // 3 + the end
      {"INSERT INTO dst SELECT id, 'v' FROM src", true, 0, 0},
      {"INSERT INTO dst SELECT id, 'v' FROM src COMMIT INTERVAL 80", true, 80, 3},     // 3, no end
      {"UPDATE wide SET s = 'w' COMMIT INTERVAL 0", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql + (c.callers_transaction ? " in the caller's transaction" : ""));
    ExecutionRig rig;
    TZODAVEDatabaseManager& database = rig.Database();
    // dst's records are wide, so that its default interval is well below the rows.
    rig.Run("CREATE TABLE src (id INTEGER, PRIMARY KEY (id))");
    rig.Run("CREATE TABLE dst (id INTEGER, s VARCHAR(500), PRIMARY KEY (id))");
    rig.Run("CREATE TABLE wide (id INTEGER, s VARCHAR(500), PRIMARY KEY (id))");
    FillTable(database, "src", kRows);
    FillTable(database, "wide", kRows);
    const int32_t interval = c.interval >= 0 ? c.interval : DefaultInterval(database, "dst");
    if (c.interval < 0) {
      ASSERT_GT(interval, 1);
      ASSERT_LT(interval, kRows / 2);
    }
    const int64_t commits = c.commits >= 0 ? c.commits : kRows / interval + 1;
    if (c.callers_transaction) rig.Run("START TRANSACTION");
    const int64_t before = database.CommitCount();
    std::vector<Report> reports;
    EXPECT_TRUE(ExecuteWatched(rig.NewStatement(), database, c.sql, reports));
    EXPECT_EQ(database.CommitCount() - before, commits);
    ASSERT_GT(reports.size(), 10U);
    EXPECT_EQ(reports.back().percent, 100);
    // Each report: the commits so far are those of the multiples passed, and (own transaction) the rows affected
    // are exactly the rows committed.
    for (const Report& r : reports) {
      SCOPED_TRACE(r.percent);
      if (c.callers_transaction) {
        EXPECT_EQ(r.commits, interval == 0 ? 0 : r.rows_affected / interval);
      } else if (interval == 0) {
        EXPECT_EQ(r.commits, 0);
        EXPECT_EQ(r.rows_affected, 0);
      } else {
        EXPECT_EQ(r.rows_affected, r.commits * interval);
      }
    }
    if (interval > 0 && c.commits != 0) {
      EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [](const Report& r) { return r.commits > 1; }));
    }
    EXPECT_EQ(database.InTransaction(), c.callers_transaction);
    if (c.callers_transaction) {
      rig.Run("COMMIT");
      EXPECT_EQ(database.CommitCount() - before, commits + 1);
    }
  }
}

// A second process on the folder of the rig's database: the engine's test helper, reading a table from its start.
class Reader {
 public:
  explicit Reader(const std::string& folder) : folder_(folder) {}
  // "<rows> <least id> <greatest id>" of table as the other process reads it now.
  std::string Scan(const std::string& table) {
    EXPECT_EQ(helper_.Send("cursor-open " + folder_ + " " + table), "ok");
    std::string seen = helper_.Send("cursor-scan");
    EXPECT_EQ(helper_.Send("cursor-close"), "ok");
    return seen;
  }
  bool ok() const { return helper_.ok(); }

 private:
  std::string folder_;
  test_support::EngineHelperProcess helper_;
};

std::string FirstRows(int32_t count) {
  return count == 0 ? "0 0 0" : std::to_string(count) + " 1 " + std::to_string(count);
}

// An INSERT ... SELECT of 100,000 rows aborted at 50 percent keeps what its intermediate commits (at the default
// interval) wrote: the rows affected say how many, and another process reads exactly those rows - already while
// the statement runs. (The other intervals' aborts are data_change's; this one is about the size and the other
// process.)
TEST(AutoTransaction, AnAbortedInsertKeepsTheCommittedPartForAnotherProcess) {
  constexpr int32_t kRows = 100000;
  ExecutionRig rig;
  TZODAVEDatabaseManager& database = rig.Database();
  rig.Run("CREATE TABLE src (id INTEGER, PRIMARY KEY (id))");
  rig.Run("CREATE TABLE dst (id INTEGER, PRIMARY KEY (id))");
  FillTable(database, "src", kRows, /*exclusive=*/true);
  const int32_t interval = DefaultInterval(database, "dst");
  ASSERT_GT(interval, 1);
  ASSERT_LT(interval, kRows / 8);
  Reader reader(database.Directory());
  ASSERT_TRUE(reader.ok());
  std::optional<std::pair<int32_t, std::string>> seen_while_running;
  std::vector<Report> reports;
  TZODAVEStatementManager& statement = rig.NewStatement();
  // The source is read exclusively (no other process reads it), which spares a read lock of the lock file for
  // every one of its rows.
  EXPECT_FALSE(ExecuteWatched(statement, database, "INSERT INTO dst SELECT id FROM src EXCLUSIVE", reports,
                              [&](const Report& r, bool& abort) {
                                if (r.percent >= 25 && !seen_while_running) {
                                  seen_while_running.emplace(r.rows_affected, reader.Scan("dst"));
                                }
                                abort = r.percent >= 50;
                              }));
  EXPECT_FALSE(database.InTransaction());
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().percent, 50);
  const int32_t kept = statement.RowsAffected();
  EXPECT_EQ(kept % interval, 0);
  EXPECT_GT(kept, kRows / 2 - interval);
  EXPECT_LE(kept, kRows / 2);
  EXPECT_EQ(kept, reports.back().commits * interval);
  ASSERT_TRUE(seen_while_running.has_value());
  EXPECT_GT(seen_while_running->first, kRows / 4 - interval);
  EXPECT_EQ(seen_while_running->second, FirstRows(seen_while_running->first));
  EXPECT_EQ(reader.Scan("dst"), FirstRows(kept));
  EXPECT_EQ(CursorRows(*rig.Run("SELECT id FROM dst").ResultCursor()).size(), static_cast<std::size_t>(kept));
}

// Inside the caller's transaction another process sees none of the statement's rows until the caller commits
// (a ROLLBACK takes them back); with COMMIT INTERVAL the statement commits the caller's transaction in steps,
// and what it committed stays.
TEST(AutoTransaction, TheCallersTransactionHidesTheRowsUntilItCommits) {
  constexpr int32_t kRows = 1000;
  struct Case {
    std::string clause;
    std::string end;           // How the caller ends the transaction.
    int32_t interval;          // 0: the statement commits nothing.
    int32_t after_statement;   // Rows the other process sees after the statement ...
    int32_t after_end;         // ... and after the caller's end.
  };
  const std::vector<Case> cases = {
      {"", "COMMIT", 0, 0, kRows},
      {"", "ROLLBACK", 0, 0, 0},
      {" COMMIT INTERVAL 100", "ROLLBACK", 100, kRows, kRows},
      {" COMMIT INTERVAL 300", "ROLLBACK", 300, 900, 900},
  };
  ExecutionRig rig;
  TZODAVEDatabaseManager& database = rig.Database();
  rig.Run("CREATE TABLE src (id INTEGER, PRIMARY KEY (id))");
  FillTable(database, "src", kRows);
  Reader reader(database.Directory());
  ASSERT_TRUE(reader.ok());
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.clause + " then " + c.end);
    const std::string table = "dst" + std::to_string(n);
    rig.Run("CREATE TABLE " + table + " (id INTEGER, PRIMARY KEY (id))");
    rig.Run("START TRANSACTION");
    std::vector<std::pair<int32_t, std::string>> seen_while_running;
    std::vector<Report> reports;
    TZODAVEStatementManager& statement = rig.NewStatement();
    EXPECT_TRUE(ExecuteWatched(statement, database, "INSERT INTO " + table + " SELECT id FROM src" + c.clause,
                               reports, [&](const Report& r, bool&) {
                                 if (r.percent >= 50 && seen_while_running.empty()) {
                                   seen_while_running.emplace_back(r.rows_affected, reader.Scan(table));
                                 }
                               }));
    EXPECT_EQ(statement.RowsAffected(), kRows);
    ASSERT_EQ(seen_while_running.size(), 1U);
    const int32_t running = seen_while_running[0].first;
    EXPECT_GE(running, kRows / 2 - 1);
    EXPECT_EQ(seen_while_running[0].second, FirstRows(c.interval == 0 ? 0 : running / c.interval * c.interval));
    EXPECT_EQ(reader.Scan(table), FirstRows(c.after_statement));
    EXPECT_TRUE(database.InTransaction());
    rig.Run(c.end);
    EXPECT_FALSE(database.InTransaction());
    EXPECT_EQ(reader.Scan(table), FirstRows(c.after_end));
    EXPECT_EQ(CursorRows(*rig.Run("SELECT id FROM " + table).ResultCursor()).size(),
              static_cast<std::size_t>(c.after_end));
  }
}

// An injected write failure during INSERT ... SELECT rolls the automatic transaction back and raises, wherever it
// strikes: the lock file of the private folder that the SELECT's result opens first (every write failing while
// the lock manager retries, so that the folder opens read-only), the result table, the first or a later
// intermediate commit. Rows committed before stay; the failed handle stays prepared, and the session's later
// statements work (a private folder left read-only by the failure refused every later result with 11013).
TEST(AutoTransaction, AnInjectedFailureRollsBackAndRaises) {
  constexpr int32_t kFromTheStart = -1;
  struct Case {
    std::string where;
    bool private_folder_open;  // A SELECT ran before, so the private folder is open.
    bool every_write;          // Every write of the statement fails ...
    int32_t fail_after_rows;   // ... else the next write once the rows affected reach this.
    uint16_t code;
    int32_t kept;              // Rows of dst afterwards.
  };
  const std::vector<Case> cases = {
      {"the private folder's lock file", false, true, kFromTheStart, ZODAVE_OSEACCES, 0},
      {"the SELECT's result table", true, false, kFromTheStart, ZODAVE_WRITEERR, 0},
      {"the first intermediate commit", true, false, 0, ZODAVE_WRITEERR, 0},
      {"the second intermediate commit", true, false, 10, ZODAVE_WRITEERR, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    FaultRig rig;
    rig.Run("CREATE TABLE src (id INTEGER, PRIMARY KEY (id))");
    rig.Run("CREATE TABLE dst (id INTEGER, PRIMARY KEY (id))");
    FillTable(*rig.database, "src", 30);
    if (c.private_folder_open) {
      EXPECT_EQ(CursorRows(*rig.Run("SELECT id FROM src ORDER BY id DESC").ResultCursor()).size(), 30U);
    }
    if (c.every_write) {
      rig.fault.SetStopPoint(1, TZODAVEStopMode::kBeforeWrite);
    } else if (c.fail_after_rows == kFromTheStart) {
      rig.fault.FailWriteAt(1);
    }
    bool armed = c.fail_after_rows == kFromTheStart;
    std::vector<Report> reports;
    const auto error = ErrorOf([&] {
      ExecuteWatched(rig.NewStatement(), *rig.database, "INSERT INTO dst SELECT id FROM src COMMIT INTERVAL 10",
                     reports, [&](const Report& r, bool&) {
                       if (!armed && r.rows_affected >= c.fail_after_rows) {
                         rig.fault.FailWriteAt(1);
                         armed = true;
                       }
                     });
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode(), c.code) << error->ErrorMessage();
    EXPECT_TRUE(armed);
    EXPECT_FALSE(rig.database->InTransaction());
    rig.fault.FailWriteAt(0);
    rig.fault.SetStopPoint(0, TZODAVEStopMode::kBeforeWrite);
    // The failed handle is still prepared; later results of the session are made as ever.
    Rows kept;
    const auto later = ErrorOf([&] { kept = CursorRows(*rig.Run("SELECT id FROM dst ORDER BY id DESC").ResultCursor()); });
    ASSERT_FALSE(later.has_value()) << later->ErrorCode() << " " << later->ErrorMessage();
    EXPECT_EQ(kept.size(), static_cast<std::size_t>(c.kept));
    if (c.kept > 0) {
      EXPECT_EQ(kept.front(), std::to_string(c.kept));
    }
    EXPECT_EQ(rig.Run("INSERT INTO dst SELECT id FROM src WHERE id > " + std::to_string(c.kept)).RowsAffected(),
              30 - c.kept);
    EXPECT_EQ(CursorRows(*rig.Run("SELECT id FROM dst").ResultCursor()).size(), 30U);
  }
}

}  // namespace
}  // namespace orvelle::db
