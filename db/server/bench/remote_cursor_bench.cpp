// A remote cursor against the server program (dbserver, started as a process on 127.0.0.1) beside the same work on
// a local cursor, a raw TCP exchange of the same bytes (raw_exchange.h: as many round trips of the sizes the remote
// cursor sent and received, read from its trace) and sqlite3, all in the same run:
//   BM_PointLookup     Find by the primary key of a random ID, the record returned, on the table of
//                      ORVELLE_REMOTE_BENCH_ROWS rows (100,000); ORVELLE_REMOTE_BENCH_LOOKUPS look-ups (20,000).
//                      sqlite: SELECT * FROM t WHERE id = ? prepared once.
//                      Goals: remote within 3 times the raw exchange's time, within 20 times the local cursor's.
//   BM_BlockScan       every row read by ReadNextRecordBlock of 100 records. sqlite: SELECT * FROM t.
//                      Goal: remote within 4 times the local cursor's time.
//   BM_ReadAheadScan   every row read by GetNextRecord with RecordsToRead 100 (the remote cursor's read-ahead).
//   BM_Inserts         ORVELLE_REMOTE_BENCH_INSERTS rows (10,000) appended in one transaction to an empty table of
//                      the same layout, committed without forcing the disk; sqlite: one transaction, synchronous=OFF
//                      (neither side syncs).
// The table is rows_table.h's (ID auto-increment primary key, unique Name, Qty with an index, Price): made once by
// a local engine, its files copied into the server's database folder. Both engines have room for the whole table
// in their caches (the server through its settings file), as sqlite has. Counters: rows (or look-ups) per second of
// each side; remote_over_raw, remote_over_local and remote_over_sqlite (time ratios, above 1: the remote cursor is
// slower) beside goal_over_raw and goal_over_local where a goal is set, and goal_met. Each side's time is the best of
// ORVELLE_REMOTE_BENCH_ROUNDS rounds (3). The label gives the one-minute load average at the start of the benchmark.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/bench/rows_table.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/events/server_manager.h"
#include "db/engine/remote/remote_installer.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/remote_administration.h"
#include "db/engine/session/session_manager.h"
#include "db/engine/session/trace_record.h"
#include "db/server/bench/dbserver_process.h"
#include "db/server/bench/raw_exchange.h"
#include "platform/testing/bench_clock.h"

namespace orvelle::db {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kAdminPassword = "bench";
constexpr const char* kTable = "Items";
constexpr const char* kFresh = "Fresh";
constexpr int32_t kBlockRecords = 100;

int32_t Setting(const char* name, int32_t fallback) {
  const char* text = std::getenv(name);
  const int32_t value = text != nullptr ? std::atoi(text) : fallback;
  return std::max(value, 1);
}
int32_t Rows() { return Setting("ORVELLE_REMOTE_BENCH_ROWS", 100'000); }
int32_t Lookups() { return Setting("ORVELLE_REMOTE_BENCH_LOOKUPS", 20'000); }
int32_t Inserts() { return std::min(Setting("ORVELLE_REMOTE_BENCH_INSERTS", 10'000), Rows() / 4); }
int32_t Rounds() { return Setting("ORVELLE_REMOTE_BENCH_ROUNDS", 3); }

using test_support::SecondsSince;

std::string LoadLabel() {
  double load[1] = {0};
  getloadavg(load, 1);
  return "load " + std::to_string(load[0]).substr(0, 4);
}

// The server's caches as the local engine's (rows_table.h's GiveCachesRoom): room for the whole table, as sqlite's
// cache holds its whole file.
std::string ServerCacheSettings() {
  TZODAVEEngineManager engine;
  bench::GiveCachesRoom(engine);
  const TZODAVEEngineSettings& s = engine.Settings();
  return "MaxDataBufferSize=" + std::to_string(s.MaxDataBufferSize) +
         "\nMaxDataBufferCount=" + std::to_string(s.MaxDataBufferCount) +
         "\nMaxIndexBufferSize=" + std::to_string(s.MaxIndexBufferSize) +
         "\nMaxIndexBufferCount=" + std::to_string(s.MaxIndexBufferCount) + "\n";
}

// An engine session with one database open: local over a folder, or remote on the server's main port.
class BenchSession {
 public:
  // Local: the database `name` over `folder`.
  BenchSession(const std::string& name, const std::string& folder) {
    bench::GiveCachesRoom(engine_);
    engine_.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    session_ = &engine_.StartSession();
    database_ = &session_->OpenDatabase(name, folder, false);
  }
  // Remote: the server's database `name`, logged in as the administrator; admin_port: the administration port
  // instead (no database opened).
  BenchSession(uint16_t port, const std::string& name, bool admin_port) {
    engine_.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    InstallRemoteClient(engine_);
    session_ = &engine_.StartSession();
    session_->SetIsRemote(true);
    session_->SetIsEncrypted(admin_port);  // The administration port takes enciphered connections only.
    TZODAVERemoteConnection& connection = session_->RemoteConnection();
    connection.Address = "127.0.0.1";
    connection.Port = port;
    connection.UserName = "Admin";
    connection.Password = kAdminPassword;
    connection.Ping = false;
    connection.TimeOut = 300;
    session_->Connect();
    session_->Login();
    if (!admin_port) database_ = &session_->OpenDatabase(name, "", false);
  }
  ~BenchSession() {
    if (database_ != nullptr) session_->CloseDatabase(*database_);
    if (session_->IsRemote()) session_->Logout();
    engine_.CloseSession(*session_);
  }
  BenchSession(const BenchSession&) = delete;
  BenchSession& operator=(const BenchSession&) = delete;

  TZODAVESessionManager& session() { return *session_; }
  TZODAVEDatabaseManager& database() { return *database_; }

 private:
  TZODAVEEngineManager engine_;
  TZODAVESessionManager* session_ = nullptr;    // Owned by engine_.
  TZODAVEDatabaseManager* database_ = nullptr;  // Owned by session_.
};

// The request and reply sizes a remote session sends and receives, by request code, while counted.
class TrafficCount {
 public:
  explicit TrafficCount(TZODAVESessionManager& session) : session_(session) {
    session.RemoteConnection().Tracing = true;
    session.OnTrace = [this](const TZODAVETraceRecord& record) {
      if (record.EventType == 3) {
        Sizes& sizes = by_code[record.RemoteRequestID];
        ++sizes.requests;
        sizes.request_bytes += record.RemoteRequestSize;
        last_code_ = record.RemoteRequestID;
      } else if (record.EventType == 4) {
        by_code[last_code_].reply_bytes += record.RemoteReplySize;
      }
    };
  }
  ~TrafficCount() {
    session_.RemoteConnection().Tracing = false;
    session_.OnTrace = nullptr;
  }
  TrafficCount(const TrafficCount&) = delete;
  TrafficCount& operator=(const TrafficCount&) = delete;

  struct Sizes {
    int64_t requests = 0;
    int64_t request_bytes = 0;
    int64_t reply_bytes = 0;
  };
  std::map<uint16_t, Sizes> by_code;

 private:
  TZODAVESessionManager& session_;
  uint16_t last_code_ = 0;
};

// Everything the benchmarks share, made by the first of them: the folder with the local database, the server's
// folders and its process, both sessions and sqlite's database, all over the same rows.
struct World {
  World() : rows_count(Rows()) {
    char pattern[] = "/tmp/orvelle-remote-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
    root = pattern;
    const std::string local_folder = root + "/local";
    const std::string remote_folder = root + "/remote";
    const std::string server_folder = root + "/server";
    for (const std::string& folder : {local_folder, remote_folder, server_folder}) fs::create_directory(folder);
    std::mt19937_64 random(62);
    rows.names = bench::MakeNames(random, rows_count);
    for (int32_t i = 0; i < rows_count; ++i) {
      rows.qty.push_back(static_cast<int32_t>(random() % 1000));
      rows.price.push_back(static_cast<double>(random() % 100'000) / 100.0);
    }
    {
      BenchSession loader("Bench", local_folder);
      bench::CreateRowsTable(loader.database(), kTable);
      bench::CreateRowsTable(loader.database(), kFresh);
      bench::OpenCursor cursor(loader.database(), kTable, /*exclusive=*/true);
      bench::AppendRows(*cursor, rows, rows_count);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(local_folder)) {
      if (entry.path().extension() != ".lck")
        fs::copy_file(entry.path(), fs::path(remote_folder) / entry.path().filename());
    }
    server = std::make_unique<bench::DbserverProcess>(ORVELLE_DBSERVER, server_folder, kAdminPassword,
                                                      ServerCacheSettings());
    {
      BenchSession admin(server->admin_port(), "", /*admin_port=*/true);
      admin.session().RemoteAdministration().AddRemoteDatabase("Bench", {.ServerPath = remote_folder});
    }
    local = std::make_unique<BenchSession>("Bench", local_folder);
    remote = std::make_unique<BenchSession>(server->main_port(), "Bench", /*admin_port=*/false);
    sqlite = std::make_unique<bench::SqliteDatabase>(bench::OpenSqlite(root + "/sqlite.db", false));
    bench::CheckSqlite(sqlite3_exec(sqlite->get(),
                                    "CREATE TABLE fresh(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL);"
                                    " CREATE UNIQUE INDEX fresh_name ON fresh(name);"
                                    " CREATE INDEX fresh_qty ON fresh(qty); BEGIN",
                                    nullptr, nullptr, nullptr),
                       sqlite->get());
    bench::InsertSqliteRows(sqlite->get(), rows, rows_count);
    bench::CheckSqlite(sqlite3_exec(sqlite->get(), "COMMIT", nullptr, nullptr, nullptr), sqlite->get());
  }
  ~World() {
    sqlite.reset();
    remote.reset();
    local.reset();
    server.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  int32_t rows_count;
  std::string root;
  bench::RowValues rows;
  std::unique_ptr<bench::DbserverProcess> server;
  std::unique_ptr<BenchSession> local;
  std::unique_ptr<BenchSession> remote;
  std::unique_ptr<bench::SqliteDatabase> sqlite;
  int32_t inserted = 0;  // Rows appended to Fresh so far on each side (the names go on from there).
};

std::unique_ptr<World>& TheWorld() {
  static std::unique_ptr<World> world;
  return world;
}
World& Shared() {
  if (!TheWorld()) TheWorld() = std::make_unique<World>();
  return *TheWorld();
}

// The best time of each side over the rounds; each side runs once per round, in turn.
struct Sides {
  std::function<int64_t()> remote, local, sqlite;
  double remote_s = 1e9, local_s = 1e9, raw_s = 1e9, sqlite_s = 1e9;
};

// Runs the sides `rounds` times, the raw exchange of the remote side's traffic of the codes in `codes` (counted
// on the first round) after each; every side must report `work` units done. Sets the counters.
void Measure(benchmark::State& state, World& world, Sides& sides, const std::vector<uint16_t>& codes, int64_t work) {
  std::unique_ptr<bench::RawExchange> raw;
  int64_t exchanges = 0;
  for (auto _ : state) {
    for (int round = 0; round < Rounds(); ++round) {
      Clock::time_point start;
      if (round == 0) {
        TrafficCount traffic(world.remote->session());
        if (sides.remote() != work) state.SkipWithError("the remote cursor did other work");
        TrafficCount::Sizes sizes;
        for (const uint16_t code : codes) {
          const TrafficCount::Sizes& of = traffic.by_code[code];
          sizes.requests += of.requests;
          sizes.request_bytes += of.request_bytes;
          sizes.reply_bytes += of.reply_bytes;
        }
        exchanges = std::max<int64_t>(sizes.requests, 1);
        raw = std::make_unique<bench::RawExchange>(static_cast<size_t>(sizes.request_bytes / exchanges),
                                                   static_cast<size_t>(sizes.reply_bytes / exchanges));
      } else {
        start = Clock::now();
        if (sides.remote() != work) state.SkipWithError("the remote cursor did other work");
        sides.remote_s = std::min(sides.remote_s, SecondsSince(start));
      }
      start = Clock::now();
      for (int64_t i = 0; i < exchanges; ++i) {
        if (!raw->RoundTrip()) state.SkipWithError("raw exchange failed");
      }
      sides.raw_s = std::min(sides.raw_s, SecondsSince(start));
      start = Clock::now();
      if (sides.local() != work) state.SkipWithError("the local cursor did other work");
      sides.local_s = std::min(sides.local_s, SecondsSince(start));
      start = Clock::now();
      if (sides.sqlite() != work) state.SkipWithError("sqlite did other work");
      sides.sqlite_s = std::min(sides.sqlite_s, SecondsSince(start));
    }
    if (Rounds() == 1) {
      const Clock::time_point start = Clock::now();
      sides.remote();
      sides.remote_s = SecondsSince(start);
    }
  }
  const auto per_s = [&](double seconds) { return static_cast<double>(work) / seconds; };
  state.counters["remote_per_s"] = per_s(sides.remote_s);
  state.counters["local_per_s"] = per_s(sides.local_s);
  state.counters["raw_per_s"] = per_s(sides.raw_s);
  state.counters["sqlite_per_s"] = per_s(sides.sqlite_s);
  state.counters["exchanges"] = static_cast<double>(exchanges);
  state.counters["remote_over_raw"] = sides.remote_s / sides.raw_s;
  state.counters["remote_over_local"] = sides.remote_s / sides.local_s;
  state.counters["remote_over_sqlite"] = sides.remote_s / sides.sqlite_s;
}

void SetGoals(benchmark::State& state, double over_raw, double over_local) {
  bool met = true;
  if (over_raw > 0) {
    state.counters["goal_over_raw"] = over_raw;
    met = met && state.counters["remote_over_raw"] <= over_raw;
  }
  if (over_local > 0) {
    state.counters["goal_over_local"] = over_local;
    met = met && state.counters["remote_over_local"] <= over_local;
  }
  state.counters["goal_met"] = met ? 1 : 0;
}

// Look-ups of random IDs through Find on the cursor's primary index; the number found.
int64_t FindAll(TZODAVECursor& cursor, const std::vector<int32_t>& ids) {
  std::vector<uint8_t> key(static_cast<size_t>(cursor.RecordSize()), 0);
  std::vector<uint8_t> found(key.size(), 0);
  int64_t hits = 0;
  for (const int32_t id : ids) {
    uint8_t bytes[4];
    PutLittleEndian<int32_t>(bytes, id);
    cursor.PutField(bench::kId, key.data(), bytes);
    if (cursor.Find(/*key_provided=*/false, key.data(), 1, false, 0, found.data())) ++hits;
  }
  return hits;
}

void BM_PointLookup(benchmark::State& state) {
  World& world = Shared();
  state.SetLabel(LoadLabel());
  std::mt19937_64 random(7);
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < Lookups(); ++i) ids.push_back(static_cast<int32_t>(random() % world.rows_count) + 1);
  bench::OpenCursor remote(world.remote->database(), kTable, false);
  bench::OpenCursor local(world.local->database(), kTable, false);
  const bench::SqliteStatement select = bench::PrepareSqlite(world.sqlite->get(), "SELECT * FROM t WHERE id = ?");
  Sides sides;
  sides.remote = [&] { return FindAll(*remote, ids); };
  sides.local = [&] { return FindAll(*local, ids); };
  sides.sqlite = [&] {
    int64_t hits = 0;
    for (const int32_t id : ids) {
      sqlite3_bind_int(select.get(), 1, id);
      if (sqlite3_step(select.get()) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_text(select.get(), 1));
        benchmark::DoNotOptimize(sqlite3_column_double(select.get(), 3));
        ++hits;
      }
      sqlite3_reset(select.get());
    }
    return hits;
  };
  Measure(state, world, sides, {REQUEST_FIND}, static_cast<int64_t>(ids.size()));
  SetGoals(state, 3, 20);
}
BENCHMARK(BM_PointLookup)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every row by record blocks of kBlockRecords; the rows read.
int64_t BlockScan(TZODAVECursor& cursor) {
  std::vector<uint8_t> records(static_cast<size_t>(kBlockRecords) * static_cast<size_t>(cursor.RecordSize()));
  std::vector<uint8_t> bookmarks(static_cast<size_t>(kBlockRecords) * static_cast<size_t>(cursor.BookmarkSize()));
  cursor.SetToBegin();
  int64_t rows = 0;
  for (;;) {
    int32_t n = kBlockRecords;
    const uint16_t result = cursor.ReadNextRecordBlock(n, records, bookmarks);
    rows += n;
    if (result != 0 || n == 0) break;
  }
  return rows;
}

// Every row by GetNextRecord; the rows read.
int64_t NextScan(TZODAVECursor& cursor) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  cursor.SetToBegin();
  int64_t rows = 0;
  while (cursor.GetNextRecord(record.data()) == 0) ++rows;
  return rows;
}

int64_t SqliteScan(sqlite3* db) {
  const bench::SqliteStatement all = bench::PrepareSqlite(db, "SELECT * FROM t");
  int64_t rows = 0;
  while (sqlite3_step(all.get()) == SQLITE_ROW) {
    benchmark::DoNotOptimize(sqlite3_column_text(all.get(), 1));
    benchmark::DoNotOptimize(sqlite3_column_double(all.get(), 3));
    ++rows;
  }
  return rows;
}

void Scan(benchmark::State& state, bool blocks) {
  World& world = Shared();
  state.SetLabel(LoadLabel());
  bench::OpenCursor remote(world.remote->database(), kTable, false);
  bench::OpenCursor local(world.local->database(), kTable, false);
  remote->SetRecordsToRead(kBlockRecords);
  Sides sides;
  sides.remote = [&] { return blocks ? BlockScan(*remote) : NextScan(*remote); };
  sides.local = [&] { return blocks ? BlockScan(*local) : NextScan(*local); };
  sides.sqlite = [&] { return SqliteScan(world.sqlite->get()); };
  Measure(state, world, sides, {blocks ? REQUEST_READNEXTRECORDBLOCK : REQUEST_GETNEXTRECORD}, world.rows_count);
  if (blocks) SetGoals(state, 0, 4);
}

void BM_BlockScan(benchmark::State& state) { Scan(state, true); }
BENCHMARK(BM_BlockScan)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAheadScan(benchmark::State& state) { Scan(state, false); }
BENCHMARK(BM_ReadAheadScan)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Appends the next `count` rows of the shared values (from `from`) in one transaction, committed without forcing
// the disk; the rows appended.
int64_t InsertRows(TZODAVEDatabaseManager& database, TZODAVECursor& cursor, const bench::RowValues& rows, int32_t from,
                   int32_t count) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  database.StartTransaction(false, nullptr);
  for (int32_t i = 0; i < count; ++i) bench::AppendRow(cursor, rows, static_cast<size_t>(from + i), record);
  database.CommitTransaction(/*force_flush=*/false, /*release_locks=*/true, false);
  return count;
}

void BM_Inserts(benchmark::State& state) {
  World& world = Shared();
  state.SetLabel(LoadLabel());
  const int32_t count = Inserts();
  bench::OpenCursor remote(world.remote->database(), kFresh, false);
  bench::OpenCursor local(world.local->database(), kFresh, false);
  const bench::SqliteStatement insert =
      bench::PrepareSqlite(world.sqlite->get(), "INSERT INTO fresh(name, qty, price) VALUES (?, ?, ?)");
  // Each side takes the next names of the shared values on each of its runs (the name index is unique).
  int32_t remote_from = 0, local_from = 0, sqlite_from = 0;
  const auto next = [&](int32_t& from) {
    const int32_t at = from;
    from = (from + count) % (world.rows_count - count + 1);
    return at;
  };
  Sides sides;
  sides.remote = [&] { return InsertRows(world.remote->database(), *remote, world.rows, next(remote_from), count); };
  sides.local = [&] { return InsertRows(world.local->database(), *local, world.rows, next(local_from), count); };
  sides.sqlite = [&] {
    sqlite3* db = world.sqlite->get();
    const int32_t from = next(sqlite_from);
    bench::CheckSqlite(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    for (int32_t i = 0; i < count; ++i) {
      const size_t at = static_cast<size_t>(from + i);
      sqlite3_bind_text(insert.get(), 1, world.rows.names[at].data(), bench::kNameLength, SQLITE_STATIC);
      sqlite3_bind_int(insert.get(), 2, world.rows.qty[at]);
      sqlite3_bind_double(insert.get(), 3, world.rows.price[at]);
      bench::CheckSqlite(sqlite3_step(insert.get()), db);
      sqlite3_reset(insert.get());
    }
    bench::CheckSqlite(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    return static_cast<int64_t>(count);
  };
  Measure(state, world, sides, {REQUEST_APPENDRECORD}, count);
}
BENCHMARK(BM_Inserts)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvelle::db

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "remote cursor benchmark: %s\n", error.what());
    orvelle::db::TheWorld().reset();
    return 1;
  }
  orvelle::db::TheWorld().reset();
  benchmark::Shutdown();
  return 0;
}
