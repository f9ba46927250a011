// The record path next to SQLite, one run of each phase, neither side syncing:
//   (a) 1,000,000 AppendRecord on an exclusive cursor, one forced flush at the end; SQLite inserts the same rows in
//       one transaction (synchronous OFF, the file held exclusively as our table is).
//   (b) 100,000 AppendRecord on a shared cursor (each append flushes); SQLite in autocommit (synchronous OFF).
//   (c) 1,000,000 Find of existing keys in random order on the text index and on the primary index, each copying
//       the record reached; SQLite steps prepared "SELECT * FROM t WHERE name = ?" / "... WHERE id = ?".
//   (d) a full scan with GetNextRecord in primary-index order; SQLite steps "SELECT * FROM t" (rowid order) and
//       reads every column of each row, as GetNextRecord hands over the whole record.
//   (e) ImportTable of a 1,000,000-line CSV file on an exclusive cursor with a forced flush; SQLite's shell
//       (sqlite3, started with posix_spawn and an argument list) runs ".import --csv" of the same file into the
//       same schema, timed from its start to its exit.
//
// The table: ID integer auto-increment (primary index), Name string of 24 (unique index), Qty integer (non-unique
// index), Price float. SQLite: t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL) with a unique index on
// name and an index on qty. Names are distinct random 24-byte ASCII texts, made before any clock starts; a row's
// values are put into the record buffer (PutField) and bound (sqlite3_bind_*) inside the timed loops.
//
// Counters: rows per second of each side per phase, and "<phase>_time_ratio" = our time over SQLite's. Goals: (a)
// at most 3, (c) and (d) at most 2.
//
// BM_CommitWorkload, the price of the commit journal: transactions restricted to two tables of one database (three
// rows appended to one, one to the other, then CommitTransaction), 2,000 without ForceFlush and 200 with it, each
// on a database with the journal and on one without it (the commits as they were before the journal), in rounds
// (ORVELLE_COMMIT_ROUNDS, 5). A round makes both databases of a pair in one engine, each in a folder of its own,
// and lets them commit in turns of 25 commits (5 with ForceFlush), journal first in even rounds and last in odd
// ones, then the other way round at each turn (ABBA), so that the load of the machine meanwhile falls on both
// alike and a machine growing busier or quieter favours neither side; each side counts the sum of its turns,
// elapsed and CPU time apart. Each side first commits one untimed turn in the round's order (the first commits of
// a database and of the process pay once for what later ones find ready: the journal's file, grown caches and
// allocations, the program's pages), and each round's ratios go to stderr. Counters: commits per second of each
// side (its median round), "f_commit_ratio" / "f_commit_force_ratio" = the journal's elapsed time over the time
// without it (medians of the rounds), "f_commit_cpu_ratio" / "f_commit_force_cpu_ratio" the same for the process's
// CPU time, each beside its goal, "..._worst" the highest ratio of one round, and "f_load" the system's load
// average over the last minute at the end. Goals: at most 1.2 without ForceFlush, at most 2 with it, in every round.
// ORVELLE_COMMIT_RUNS, a comma-separated list of side names (journal, no_journal, journal_force,
// no_journal_force), lets only those commit, for a profiler that counts one at a time (both databases of a round
// are made all the same); the ratios then need both of a pair.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "db/engine/bench/rows_table.h"
#include "db/engine/bench/scratch_dir.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/lib/base/little_endian.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/bench_clock.h"

extern char** environ;

namespace orvelle::db {
namespace {

constexpr int32_t kRows = 1'000'000;
constexpr int32_t kSharedRows = 100'000;
constexpr int32_t kFinds = 1'000'000;

using bench::AppendRow;
using bench::AppendRows;
using bench::CheckSqlite;
using bench::kId;
using bench::kName;
using bench::kNameLength;
using bench::kPrice;
using bench::kQty;
using bench::OpenCursor;
using bench::OpenSqlite;
using bench::PrepareSqlite;
using bench::ScratchDir;
using bench::SqliteDatabase;
using bench::SqliteStatement;
using test_support::CpuOf;
using test_support::SecondsSince;
using test_support::Stopwatch;
using test_support::Timed;

// The rows both sides write, and the order of the finds.
struct Rows : bench::RowValues {
  std::vector<int32_t> lookups;  // Row indexes (0-based) in random order, kFinds of them.
};

Rows MakeRows() {
  Rows rows;
  std::mt19937_64 random(20261213);
  rows.names = bench::MakeNames(random, kRows);
  rows.qty.resize(kRows);
  rows.price.resize(kRows);
  for (int32_t i = 0; i < kRows; ++i) {
    rows.qty[static_cast<size_t>(i)] = static_cast<int32_t>(random() % 100'000);
    rows.price[static_cast<size_t>(i)] = static_cast<double>(random() % 100'000'000) / 100.0;
  }
  rows.lookups.resize(kFinds);
  for (int32_t& i : rows.lookups) i = static_cast<int32_t>(random() % kRows);
  return rows;
}

// The rows as a CSV file: "name,qty,price" lines ending in CR LF, no header.
void WriteCsv(const std::string& path, const Rows& rows) {
  std::ofstream out(path, std::ios::binary);
  char number[64];
  for (int32_t i = 0; i < kRows; ++i) {
    const size_t at = static_cast<size_t>(i);
    out << rows.names[at] << ',' << rows.qty[at] << ',';
    const auto end = std::to_chars(number, number + sizeof(number), rows.price[at]);
    out.write(number, end.ptr - number);
    out << "\r\n";
  }
  if (!out.flush()) throw std::runtime_error("cannot write the CSV file");
}

// --- The engine ---

struct Times {
  double append = 0;         // (a)
  double shared_append = 0;  // (b)
  double find_name = 0;      // (c) on the text index
  double find_id = 0;        // (c) on the primary index
  double scan = 0;           // (d)
  double import = 0;         // (e)
};

// The finds of (c) on the active index: keys of the looked-up rows built before the clock starts.
double EngineFinds(TZODAVECursor& cursor, const Rows& rows, bool by_name) {
  const size_t key_size = cursor.KeySize();
  std::vector<uint8_t> keys(key_size * kFinds);
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  uint8_t value[kNameLength + 8];
  TZODAVEKeyBuffer key{};
  for (int32_t n = 0; n < kFinds; ++n) {
    const int32_t row = rows.lookups[static_cast<size_t>(n)];
    std::fill(record.begin(), record.end(), uint8_t{0});
    std::memset(value, 0, sizeof(value));
    if (by_name) {
      std::memcpy(value, rows.names[static_cast<size_t>(row)].data(), kNameLength);
      cursor.PutField(kName, record.data(), value);
    } else {
      PutLittleEndian<int32_t>(value, row + 1);  // IDs 1 .. kRows in append order.
      cursor.PutField(kId, record.data(), value);
    }
    key.fill(0);
    cursor.GetKeyValues(record.data(), key.data());
    std::memcpy(keys.data() + static_cast<size_t>(n) * key_size, key.data(), key_size);
  }
  int64_t qty_sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int32_t n = 0; n < kFinds; ++n) {
    if (!cursor.Find(/*key_provided=*/true, keys.data() + static_cast<size_t>(n) * key_size, 0,
                     /*is_soft_seek=*/false, 0, record.data())) {
      throw std::runtime_error("the engine did not find a row");
    }
    qty_sum += GetLittleEndian<int32_t>(record.data() + cursor.GetFieldDefinition(kQty).Offset + 1);
  }
  const double seconds = SecondsSince(start);
  benchmark::DoNotOptimize(qty_sum);
  return seconds;
}

Times RunEngine(const std::string& folder, const Rows& rows, const std::string& csv) {
  TZODAVEEngineManager engine;
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  bench::GiveCachesRoom(engine);
  engine_testing::TFakeSessionOwner session(engine);
  TZODAVEDatabaseManager database(session, folder, "bench");
  Times times;
  bench::CreateRowsTable(database, "rows");
  {
    OpenCursor cursor(database, "rows", /*exclusive=*/true);
    auto start = std::chrono::steady_clock::now();
    AppendRows(*cursor, rows, kRows);
    cursor->FlushBuffers(/*force_flush=*/true, /*adjust_buffers=*/false, true, true, true);
    times.append = SecondsSince(start);
    if (cursor->TotalRecordCount() != kRows) throw std::runtime_error("the engine lost appended rows");

    cursor->SetIndexName("ByName");
    times.find_name = EngineFinds(*cursor, rows, /*by_name=*/true);
    cursor->SetIndexPos(0);
    times.find_id = EngineFinds(*cursor, rows, /*by_name=*/false);

    std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()));
    int32_t scanned = 0;
    start = std::chrono::steady_clock::now();
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) ++scanned;
    times.scan = SecondsSince(start);
    if (scanned != kRows) throw std::runtime_error("the engine's scan missed rows");
  }
  bench::CreateRowsTable(database, "shared");
  {
    OpenCursor cursor(database, "shared", /*exclusive=*/false);
    const auto start = std::chrono::steady_clock::now();
    AppendRows(*cursor, rows, kSharedRows);
    times.shared_append = SecondsSince(start);
  }
  bench::CreateRowsTable(database, "imported");
  {
    OpenCursor cursor(database, "imported", /*exclusive=*/true);
    const std::vector<const TZODAVEFieldDefinition*> columns{&cursor->GetFieldDefinition(kName),
                                                 &cursor->GetFieldDefinition(kQty),
                                                 &cursor->GetFieldDefinition(kPrice)};
    const auto start = std::chrono::steady_clock::now();
    const int32_t imported = cursor->ImportTable(csv, ',', static_cast<uint16_t>(columns.size()), columns,
                                                 "yyyy-mm-dd", "hh:nn:ss", '.', /*read_headers=*/false,
                                                 /*send_progress=*/false);
    cursor->FlushBuffers(/*force_flush=*/true, /*adjust_buffers=*/false, true, true, true);
    times.import = SecondsSince(start);
    if (imported != kRows) throw std::runtime_error("the engine imported " + std::to_string(imported) + " rows");
  }
  return times;
}

// --- SQLite ---

// The same schema for the shell's import, which fills every column from the file: the rowid is the table's INTEGER
// PRIMARY KEY (given automatically, as ours is).
constexpr const char* kImportSchema =
    "CREATE TABLE t(name TEXT, qty INTEGER, price REAL); "
    "CREATE UNIQUE INDEX t_name ON t(name); CREATE INDEX t_qty ON t(qty);";

double SqliteFinds(sqlite3* db, const Rows& rows, bool by_name) {
  const SqliteStatement select =
      PrepareSqlite(db, by_name ? "SELECT * FROM t WHERE name = ?" : "SELECT * FROM t WHERE id = ?");
  int64_t qty_sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const int32_t row : rows.lookups) {
    if (by_name) {
      sqlite3_bind_text(select.get(), 1, rows.names[static_cast<size_t>(row)].data(), kNameLength, SQLITE_STATIC);
    } else {
      sqlite3_bind_int(select.get(), 1, row + 1);
    }
    if (sqlite3_step(select.get()) != SQLITE_ROW) throw std::runtime_error("SQLite did not find a row");
    qty_sum += sqlite3_column_int(select.get(), 2);
    sqlite3_reset(select.get());
  }
  const double seconds = SecondsSince(start);
  benchmark::DoNotOptimize(qty_sum);
  return seconds;
}

// Runs the sqlite3 shell on `database` with `commands` as its further arguments and waits for it; the seconds from
// its start to its exit.
double RunShell(const std::string& database, const std::vector<std::string>& commands) {
  std::vector<std::string> args{"sqlite3", database};
  args.insert(args.end(), commands.begin(), commands.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "sqlite3", nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start the sqlite3 shell");
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  const double seconds = SecondsSince(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the sqlite3 shell failed");
  return seconds;
}

int64_t SqliteCount(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open a SQLite database");
  const SqliteDatabase owner(db, sqlite3_close);
  const SqliteStatement count = PrepareSqlite(db, "SELECT count(*) FROM t");
  CheckSqlite(sqlite3_step(count.get()), db);
  return sqlite3_column_int64(count.get(), 0);
}

Times RunSqlite(const ScratchDir& dir, const Rows& rows, const std::string& csv) {
  Times times;
  {
    const SqliteDatabase db = OpenSqlite(dir.File("rows.sqlite"), /*exclusive=*/true);
    auto start = std::chrono::steady_clock::now();
    CheckSqlite(sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr), db.get());
    bench::InsertSqliteRows(db.get(), rows, kRows);
    CheckSqlite(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), db.get());
    times.append = SecondsSince(start);

    times.find_name = SqliteFinds(db.get(), rows, /*by_name=*/true);
    times.find_id = SqliteFinds(db.get(), rows, /*by_name=*/false);

    const SqliteStatement all = PrepareSqlite(db.get(), "SELECT * FROM t");
    int32_t scanned = 0;
    int64_t id_sum = 0;
    start = std::chrono::steady_clock::now();
    while (sqlite3_step(all.get()) == SQLITE_ROW) {
      // Every column read, as GetNextRecord hands over the whole record.
      id_sum += sqlite3_column_int(all.get(), 0) + sqlite3_column_bytes(all.get(), 1) +
                sqlite3_column_int(all.get(), 2);
      benchmark::DoNotOptimize(sqlite3_column_text(all.get(), 1));
      benchmark::DoNotOptimize(sqlite3_column_double(all.get(), 3));
      ++scanned;
    }
    times.scan = SecondsSince(start);
    benchmark::DoNotOptimize(id_sum);
    if (scanned != kRows) throw std::runtime_error("SQLite's scan missed rows");
  }
  {
    const SqliteDatabase db = OpenSqlite(dir.File("shared.sqlite"), /*exclusive=*/false);
    const auto start = std::chrono::steady_clock::now();
    bench::InsertSqliteRows(db.get(), rows, kSharedRows);
    times.shared_append = SecondsSince(start);
  }
  const std::string imported = dir.File("imported.sqlite");
  { const SqliteDatabase db = OpenSqlite(imported, /*exclusive=*/false, kImportSchema); }
  times.import = RunShell(imported, {"-cmd", "PRAGMA synchronous=OFF;", ".import --csv " + csv + " t"});
  if (SqliteCount(imported) != kRows) throw std::runtime_error("the sqlite3 shell imported a wrong count");
  return times;
}

void Report(benchmark::State& state, const char* phase, int32_t rows, double ours, double theirs) {
  state.counters[std::string("engine_") + phase + "_rows_s"] = rows / ours;
  state.counters[std::string("sqlite_") + phase + "_rows_s"] = rows / theirs;
  state.counters[std::string(phase) + "_time_ratio"] = ours / theirs;
}

void BM_RecordPath(benchmark::State& state) {
  const Rows rows = MakeRows();
  Times engine;
  Times sqlite;
  for (auto _ : state) {
    ScratchDir dir;
    const std::string csv = dir.File("rows.csv");
    WriteCsv(csv, rows);
    engine = RunEngine(dir.Path(), rows, csv);
    sqlite = RunSqlite(dir, rows, csv);
  }
  Report(state, "a_append", kRows, engine.append, sqlite.append);
  Report(state, "b_shared_append", kSharedRows, engine.shared_append, sqlite.shared_append);
  Report(state, "c_find_name", kFinds, engine.find_name, sqlite.find_name);
  Report(state, "c_find_id", kFinds, engine.find_id, sqlite.find_id);
  Report(state, "d_scan", kRows, engine.scan, sqlite.scan);
  Report(state, "e_import", kRows, engine.import, sqlite.import);
}
BENCHMARK(BM_RecordPath)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int32_t kCommits = 2'000;
constexpr int32_t kForcedCommits = 200;
constexpr int32_t kOrdersPerCommit = 3;
// The commits of one side's turn within a round.
constexpr int32_t kCommitTurn = 25;
constexpr int32_t kForcedCommitTurn = 5;

struct CommitTimes {
  double elapsed = 0;  // Seconds.
  double cpu = 0;      // Seconds of the process's CPU time.
};

// One side of the commit workload: a database of its own folder, with or without the journal, its two tables made
// and a shared cursor open on each. Both sides of a round append the same rows in the same order.
class CommitSide {
 public:
  CommitSide(engine_testing::TFakeSessionOwner& session, const std::string& folder, bool journal)
      : database_(session, folder, "bench"),
        tables_made_(MakeTables(database_, journal)),
        orders_(database_, "orders", /*exclusive=*/false),
        ledger_(database_, "ledger", /*exclusive=*/false),
        record_(static_cast<size_t>(orders_->RecordSize())) {
    names_.Add("orders");
    names_.Add("ledger");
  }

  // Commits the side's next `count` transactions and, when `timed`, adds their times to Times().
  void Commit(const Rows& rows, int32_t count, bool force_flush, bool timed = true) {
    const Stopwatch watch(CpuOf::kProcess);
    for (int32_t c = 0; c < count; ++c) {
      database_.StartTransaction(false, &names_);
      for (int32_t i = 0; i < kOrdersPerCommit; ++i) AppendRow(*orders_, rows, next_++, record_);
      AppendRow(*ledger_, rows, next_++, record_);
      database_.CommitTransaction(force_flush, /*release_locks=*/true, false);
    }
    if (!timed) return;
    const Timed spent = watch.Stop();
    times_.elapsed += spent.elapsed;
    times_.cpu += spent.cpu;
  }
  const CommitTimes& Times() const { return times_; }

 private:
  static bool MakeTables(TZODAVEDatabaseManager& database, bool journal) {
    database.SetCommitJournal(journal);
    bench::CreateRowsTable(database, "orders");
    bench::CreateRowsTable(database, "ledger");
    return true;
  }

  TZODAVEDatabaseManager database_;
  const bool tables_made_;  // Before the cursors open them.
  const OpenCursor orders_;
  const OpenCursor ledger_;
  std::vector<uint8_t> record_;
  rtl::StringList names_;
  size_t next_ = 0;  // The next row of `rows` to append.
  CommitTimes times_;
};

// Whether ORVELLE_COMMIT_RUNS lets the run `name` run (every run when it is not set).
bool CommitRunChosen(const char* name) {
  const char* chosen = std::getenv("ORVELLE_COMMIT_RUNS");
  if (chosen == nullptr || *chosen == '\0') return true;
  const std::string list = std::string(",") + chosen + ",";
  return list.find(std::string(",") + name + ",") != std::string::npos;
}

// One round of a pair: `commits` transactions on each side, the journal's and the one without it, both databases
// open in one engine from the start and committing in turns of `turn` commits, so that whatever the machine does
// meanwhile falls on both alike. The turns go journal, none, none, journal, ... (or the other way round when
// `journal_first` is false), so that a machine growing busier or quieter within the round favours neither side.
// The names of the two runs decide whether each side commits at all (CommitRunChosen); a side left out is made
// all the same. Returns the times of the journal's side and of the other.
std::pair<CommitTimes, CommitTimes> CommitRound(const Rows& rows, const char* with_name, const char* without_name,
                                                bool force_flush, int32_t commits, int32_t turn,
                                                bool journal_first) {
  TZODAVEEngineManager engine;
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  engine_testing::TFakeSessionOwner session(engine);
  const ScratchDir with_dir;
  const ScratchDir without_dir;
  CommitSide with(session, with_dir.Path(), /*journal=*/true);
  CommitSide without(session, without_dir.Path(), /*journal=*/false);
  const bool run_with = CommitRunChosen(with_name);
  const bool run_without = CommitRunChosen(without_name);
  // One untimed turn of each side first: what the first commits of a database (and of the process) pay once, the
  // journal's file made, the tables' caches and the allocator's room grown, the program's pages first touched,
  // would otherwise fall on whichever side commits first.
  for (const bool journal : {journal_first, !journal_first}) {
    if (journal ? run_with : run_without) (journal ? with : without).Commit(rows, turn, force_flush, /*timed=*/false);
  }
  for (int32_t done = 0, k = 0; done < commits; done += turn, ++k) {
    const int32_t count = std::min(turn, commits - done);
    const bool with_first = (k % 2 == 0) == journal_first;
    for (const bool journal : {with_first, !with_first}) {
      if (journal ? run_with : run_without) (journal ? with : without).Commit(rows, count, force_flush);
    }
  }
  return {with.Times(), without.Times()};
}

// The median of `values`.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_CommitWorkload(benchmark::State& state) {
  const Rows rows = MakeRows();
  struct Pair {
    const char* with_name;
    const char* without_name;
    const char* prefix;  // Of the counters.
    bool force_flush;
    int32_t commits;
    int32_t turn;
    double goal;
    std::vector<CommitTimes> with{};     // Each round's.
    std::vector<CommitTimes> without{};  // Each round's.
  };
  const char* rounds_setting = std::getenv("ORVELLE_COMMIT_ROUNDS");
  const int32_t rounds = std::max(1, rounds_setting != nullptr ? std::atoi(rounds_setting) : 5);
  Pair pairs[] = {{.with_name = "journal", .without_name = "no_journal", .prefix = "f_commit", .force_flush = false,
                   .commits = kCommits, .turn = kCommitTurn, .goal = 1.2},
                  {.with_name = "journal_force", .without_name = "no_journal_force", .prefix = "f_commit_force",
                   .force_flush = true, .commits = kForcedCommits, .turn = kForcedCommitTurn, .goal = 2}};
  for (auto _ : state) {
    for (int32_t round = 0; round < rounds; ++round) {
      for (Pair& pair : pairs) {
        if (!CommitRunChosen(pair.with_name) && !CommitRunChosen(pair.without_name)) continue;
        const auto [with, without] = CommitRound(rows, pair.with_name, pair.without_name, pair.force_flush,
                                                 pair.commits, pair.turn, /*journal_first=*/round % 2 == 0);
        pair.with.push_back(with);
        pair.without.push_back(without);
        if (with.elapsed > 0 && without.elapsed > 0) {
          std::fprintf(stderr, "round %d %s: ratio %.3f, cpu %.3f\n", round, pair.prefix,
                       with.elapsed / without.elapsed, with.cpu / without.cpu);
        }
      }
    }
  }
  for (const Pair& pair : pairs) {
    if (pair.with.empty()) continue;
    const auto figures = [&](double CommitTimes::*time) {
      std::vector<double> with;
      std::vector<double> without;
      double worst = 0;
      for (size_t round = 0; round < pair.with.size(); ++round) {
        with.push_back(pair.with[round].*time);
        without.push_back(pair.without[round].*time);
        if (without.back() > 0) worst = std::max(worst, with.back() / without.back());
      }
      return std::tuple{Median(with), Median(without), worst};
    };
    const auto [with_s, without_s, worst] = figures(&CommitTimes::elapsed);
    const auto [with_cpu_s, without_cpu_s, worst_cpu] = figures(&CommitTimes::cpu);
    const std::string prefix = pair.prefix;
    if (with_s > 0) state.counters[std::string("f_commits_s_") + pair.with_name] = pair.commits / with_s;
    if (without_s > 0) state.counters[std::string("f_commits_s_") + pair.without_name] = pair.commits / without_s;
    if (with_s == 0 || without_s == 0) continue;  // One side left out: no ratios.
    state.counters[prefix + "_ratio"] = with_s / without_s;
    state.counters[prefix + "_cpu_ratio"] = with_cpu_s / without_cpu_s;
    state.counters[prefix + "_ratio_worst"] = worst;
    state.counters[prefix + "_cpu_ratio_worst"] = worst_cpu;
    state.counters[prefix + "_ratio_goal"] = pair.goal;
  }
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["f_load"] = load[0];
}
BENCHMARK(BM_CommitWorkload)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
