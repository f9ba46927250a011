// The log look-up of the database module next to SQLite, in one run: 10,000 look-ups through IsSellingInLog
// against a SellLog of 200,000 rows, and the same parameterised SELECT
//   "SELECT Id, SellId FROM SellLog WHERE ItemId=? AND TransactionId=?"
// through sqlite3 with the same index (ItemId, TransactionId) over the same rows. Both sides look up the same pairs
// in the same order; every pair is in the log, so each look-up reads one row.
//
// The module's rows are written as a run writes them (queued, then WritePendingLog: one transaction); SQLite's in
// one transaction with synchronous=OFF. Counters: look-ups per second of each side, "module_over_sqlite" (our time
// over SQLite's) beside its goal "goal_over_sqlite" (at most 2), "goal_met" (1 or 0), and the same quotient of the
// CPU times (user and system) of the look-ups, "module_over_sqlite_cpu".
//
// The argument "program_caches": 1 runs the module with the engine's table caches as the program sets them at
// start-up (SizeEngineCaches, engine_caches.h), 0 with the engine's defaults. SQLite keeps its pages in a cache of
// 2 GB in both (rows_table.h's OpenSqlite).
//
// Locking: the module's log tables are shared, as the program opens them, so each look-up takes the table's read
// lock and asks the file whether another program wrote since (a header read and the commit journal's check). The
// quotients above are against SQLite in its exclusive locking mode, which holds its lock from the first read to the
// close and asks nothing per statement. SQLite in its normal locking mode, as a database other programs may write
// uses it, takes its shared lock, checks for a hot journal and reads the change counter at every statement: the
// look-ups are run that way too, on a second connection to the same file, and "module_over_shared_sqlite" and
// "module_over_shared_sqlite_cpu" compare with them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "app/core/seams.h"
#include "app/database/dm_database.h"
#include "app/database/engine_caches.h"
#include "db/components/session/database.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/bench/rows_table.h"
#include "db/engine/bench/scratch_dir.h"
#include "platform/rtl/format_settings.h"
#include "platform/testing/bench_clock.h"

namespace orvelle::app {
namespace {

constexpr int32_t kLogRows = 200'000;
constexpr int32_t kLookUps = 10'000;
constexpr double kGoalOverSqlite = 2;

// The log row n: an eBay item number and a transaction number, and the record's GUID-like Id.
std::string ItemId(int32_t n) { return std::to_string(110'000'000'000LL + n / 4); }
std::string TransactionId(int32_t n) { return std::to_string(2'000'000'000LL + n); }
std::string RecordId(int32_t n) {
  char text[40];
  std::snprintf(text, sizeof(text), "{%08X-0000-4000-8000-000000000000}", static_cast<unsigned>(n));
  return text;
}
// The row of look-up k: spread over the whole log.
int32_t LookedUpRow(int32_t k) { return static_cast<int32_t>(static_cast<int64_t>(k) * 7919 % kLogRows); }

class NoDialogs : public Dialogs {
 public:
  DialogButton TaskDialog(DialogKind, const std::string&, const std::string&,
                          const std::vector<DialogButton>& buttons) override {
    return buttons.empty() ? DialogButton::Ok : buttons.front();
  }
  void ShowMessage(const std::string&) override {}
};

class NoCursor : public Cursor {
 public:
  void SetHourglass(bool) override {}
};

using test_support::Timed;

// The elapsed and the CPU seconds of `run`, the CPU seconds of the whole process, whichever thread does the work.
template <typename Run>
Timed Spent(const Run& run) {
  return test_support::Time(run, test_support::CpuOf::kProcess);
}

Timed LookUpThroughModule(const db::bench::ScratchDir& dir) {
  NoDialogs dialogs;
  NoCursor cursor;
  TDMDB module(dialogs, cursor, dir.Path());
  module.Database().SetDirectory(dir.Path());
  module.Database().Open();
  module.CheckAndCreateTables();
  for (int32_t n = 0; n < kLogRows; ++n) module.LogSelling(RecordId(n), ItemId(n), TransactionId(n));
  module.WritePendingLog(TransactionKind::Sell);
  return Spent([&] {
    for (int32_t k = 0; k < kLookUps; ++k) {
      const int32_t n = LookedUpRow(k);
      if (module.IsSellingInLog(ItemId(n), TransactionId(n)) != RecordId(n)) {
        throw std::runtime_error("the module's look-up missed a logged row");
      }
    }
  });
}

// The look-ups through a prepared SELECT on db; with warm_first they run once untimed before, so that the
// connection's cache holds the pages they read (as a connection that wrote the rows holds them).
Timed LookUpsThroughSqlite(sqlite3* db, bool warm_first) {
  const db::bench::SqliteStatement select =
      db::bench::PrepareSqlite(db, "SELECT Id, SellId FROM SellLog WHERE ItemId=? AND TransactionId=?");
  const auto look_up_all = [&] {
    for (int32_t k = 0; k < kLookUps; ++k) {
      const int32_t n = LookedUpRow(k);
      const std::string item = ItemId(n);
      const std::string transaction = TransactionId(n);
      sqlite3_bind_text(select.get(), 1, item.c_str(), static_cast<int>(item.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(select.get(), 2, transaction.c_str(), static_cast<int>(transaction.size()), SQLITE_TRANSIENT);
      std::string found;
      if (sqlite3_step(select.get()) == SQLITE_ROW) {
        found = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 1));
      }
      sqlite3_reset(select.get());
      if (found != RecordId(n)) throw std::runtime_error("SQLite's look-up missed a logged row");
    }
  };
  if (warm_first) look_up_all();
  return Spent(look_up_all);
}

// SQLite's look-ups in its exclusive locking mode (the first) and in its normal one (the second).
std::pair<Timed, Timed> LookUpThroughSqlite(const db::bench::ScratchDir& dir) {
  Timed exclusive;
  {
    const db::bench::SqliteDatabase db = db::bench::OpenSqlite(
        dir.File("log.sqlite"), /*exclusive=*/true,
        "CREATE TABLE SellLog (Id TEXT PRIMARY KEY, SellId TEXT, ItemId TEXT, TransactionId TEXT); "
        "CREATE INDEX ItemIdTransactionId ON SellLog (ItemId, TransactionId);");
    {
      const db::bench::SqliteStatement insert = db::bench::PrepareSqlite(
          db.get(), "INSERT INTO SellLog (Id, SellId, ItemId, TransactionId) VALUES (?, ?, ?, ?)");
      db::bench::CheckSqlite(sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr), db.get());
      for (int32_t n = 0; n < kLogRows; ++n) {
        const std::string id = "{" + std::to_string(n) + "}";
        const std::string values[] = {id, RecordId(n), ItemId(n), TransactionId(n)};
        for (int i = 0; i < 4; ++i) {
          sqlite3_bind_text(insert.get(), i + 1, values[i].c_str(), static_cast<int>(values[i].size()),
                            SQLITE_TRANSIENT);
        }
        db::bench::CheckSqlite(sqlite3_step(insert.get()), db.get());
        sqlite3_reset(insert.get());
      }
      db::bench::CheckSqlite(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), db.get());
    }
    exclusive = LookUpsThroughSqlite(db.get(), /*warm_first=*/false);
  }
  // The exclusive connection holds its lock until it closes: the shared one opens after that.
  const db::bench::SqliteDatabase shared = db::bench::OpenSqlite(dir.File("log.sqlite"), /*exclusive=*/false, "");
  return {exclusive, LookUpsThroughSqlite(shared.get(), /*warm_first=*/true)};
}

void BM_LogLookUpAgainstALargeLog(benchmark::State& state) {
  rtl::InitDefaultFormatSettings();
  db::InitializeDatabaseComponents();
  if (state.range(0) != 0) SizeEngineCaches();
  Timed module, sqlite, shared_sqlite;
  for (auto _ : state) {
    db::bench::ScratchDir dir;
    module = LookUpThroughModule(dir);
    std::tie(sqlite, shared_sqlite) = LookUpThroughSqlite(dir);
  }
  db::FinalizeDatabaseComponents();
  const double module_seconds = module.elapsed;
  const double sqlite_seconds = sqlite.elapsed;
  state.counters["module_over_sqlite_cpu"] = module.cpu / sqlite.cpu;
  state.counters["module_over_shared_sqlite"] = module_seconds / shared_sqlite.elapsed;
  state.counters["module_over_shared_sqlite_cpu"] = module.cpu / shared_sqlite.cpu;
  state.counters["module_lookups_s"] = kLookUps / module_seconds;
  state.counters["sqlite_lookups_s"] = kLookUps / sqlite_seconds;
  state.counters["shared_sqlite_lookups_s"] = kLookUps / shared_sqlite.elapsed;
  state.counters["module_over_sqlite"] = module_seconds / sqlite_seconds;
  state.counters["goal_over_sqlite"] = kGoalOverSqlite;
  state.counters["goal_met"] = module_seconds / sqlite_seconds <= kGoalOverSqlite ? 1 : 0;
}
BENCHMARK(BM_LogLookUpAgainstALargeLog)
    ->ArgName("program_caches")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace orvelle::app

BENCHMARK_MAIN();
