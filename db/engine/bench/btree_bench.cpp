// One million distinct keys inserted into an index tree with InsertKey in a random order on an exclusive table
// (4,096-byte pages, the index cache large enough to hold the whole tree), ended by a forced flush; then one million
// FindKey of existing keys in another random order. In the same run the same keys in the same orders go into a file
// database of SQLite: a WITHOUT ROWID table t(k PRIMARY KEY, r INTEGER) filled in one transaction (page size 4,096,
// journal and synchronous off, a cache that holds everything, the file locked exclusively), looked up through one
// prepared "SELECT r FROM t WHERE k = ?". Neither side syncs.
//
// Three key kinds: random 32-bit integers; 24-byte ASCII texts on locale 0 (byte order); the same texts on locale
// 0x0407 (German collation, for information: SQLite compares them bytewise).
//
// The keys are built once before the clock starts (PutField and GetKeyValues for the engine, the values bound as
// they are for SQLite): both sides are timed on their tree work, not on making keys.
//
// Counters per kind: keys per second of each phase on each side and "insert_time_ratio" / "find_time_ratio", our
// time over SQLite's (the goal: at most 2). Each benchmark runs twice and keeps the faster run of each side.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/bench/scratch_dir.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "platform/testing/bench_clock.h"

namespace orvelle::db {
namespace {

constexpr int32_t kKeys = 1'000'000;
constexpr int32_t kTextLength = 24;
constexpr int32_t kPageSize = 4096;

enum class KeyKind : int { kInteger = 0, kTextLocale0 = 1, kTextGerman = 2 };

// The keys of one run as both sides take them: integers or texts, in insertion order, and a lookup order.
struct Keys {
  bool texts = false;
  std::vector<int32_t> integers;   // kKeys distinct values when !texts.
  std::vector<std::string> words;  // kKeys distinct texts of kTextLength ASCII bytes when texts.
  std::vector<int32_t> lookups;    // Indexes into the keys: every key once, in another random order.
};

Keys MakeKeys(bool texts) {
  Keys keys;
  keys.texts = texts;
  std::mt19937_64 random(20261213);
  if (texts) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::unordered_set<std::string> seen;
    seen.reserve(kKeys);
    while (static_cast<int32_t>(keys.words.size()) < kKeys) {
      std::string word(kTextLength, ' ');
      for (char& c : word) c = kAlphabet[random() % (sizeof(kAlphabet) - 1)];
      if (seen.insert(word).second) keys.words.push_back(std::move(word));
    }
  } else {
    std::unordered_set<int32_t> seen;
    seen.reserve(kKeys);
    while (static_cast<int32_t>(keys.integers.size()) < kKeys) {
      const auto value = static_cast<int32_t>(static_cast<uint32_t>(random()));
      if (seen.insert(value).second) keys.integers.push_back(value);
    }
  }
  keys.lookups.resize(kKeys);
  std::iota(keys.lookups.begin(), keys.lookups.end(), 0);
  std::shuffle(keys.lookups.begin(), keys.lookups.end(), std::mt19937(7));
  return keys;
}

using bench::ScratchDir;

using test_support::SecondsSince;

struct Times {
  double insert = 1e9;
  double find = 1e9;
};

// The sum of the record numbers 1 .. kKeys: what the lookups of every key add up to.
constexpr int64_t kRecordNumberSum = int64_t{kKeys} * (kKeys + 1) / 2;

// --- The engine ---

// A table "bench" with one key field K (an integer, or a text of kTextLength) and a unique primary index over it.
void CreateBenchTable(TZODAVEDatabaseManager& database, bool texts, int32_t locale) {
  TZODAVEFieldDefinition field;
  field.FieldNum = 1;
  field.FieldName = "K";
  field.DataType = texts ? kDataTypeString : kDataTypeInteger;
  field.Length = texts ? kTextLength : 0;
  std::vector<TZODAVEFieldDefinition> fields{field};
  TZODAVEIndexDefinitions indexes{};
  indexes[kPrimaryIndexPos].KeyUnique = true;
  indexes[kPrimaryIndexPos].KeyFields[0] = 1;
  TZODAVECursor& creator = TZODAVECursor::Create(database);
  creator.SetTableName("bench");
  creator.SetExclusive(true);
  creator.CreateTable(locale, 1, 0, false, "", "", kPageSize, 512, 0, nullptr, {}, {}, false, fields, 0, indexes,
                      false);
  creator.Destroy();
}

// Every key of `keys` in the primary index's form, KeySize bytes each, one after the other.
std::vector<uint8_t> EngineKeys(TZODAVECursor& cursor, const Keys& keys) {
  const size_t key_size = cursor.KeySize();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  std::vector<uint8_t> value(kTextLength + 8, 0);
  std::vector<uint8_t> key(kMaxKeySize, 0);
  std::vector<uint8_t> all(key_size * kKeys);
  for (int32_t i = 0; i < kKeys; ++i) {
    std::fill(value.begin(), value.end(), uint8_t{0});
    if (keys.texts) {
      std::memcpy(value.data(), keys.words[static_cast<size_t>(i)].data(), kTextLength);
    } else {
      PutLittleEndian<int32_t>(value.data(), keys.integers[static_cast<size_t>(i)]);
    }
    cursor.PutField(1, record.data(), value.data());
    std::fill(key.begin(), key.end(), uint8_t{0});
    cursor.GetKeyValues(record.data(), key.data());
    std::memcpy(all.data() + static_cast<size_t>(i) * key_size, key.data(), key_size);
  }
  return all;
}

Times RunEngine(const std::string& folder, const Keys& keys, int32_t locale) {
  TZODAVEEngineManager engine;
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  // Room for the whole tree: about 4,000 pages of integer keys, 13,000 of texts (more under a collation).
  engine.Settings().MaxIndexBufferCount = 1u << 20;
  engine.Settings().MaxIndexBufferSize = 2u << 30;
  engine_testing::TFakeSessionOwner session(engine);
  TZODAVEDatabaseManager database(session, folder, "bench");
  CreateBenchTable(database, keys.texts, locale);
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  cursor.SetTableName("bench");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  const std::vector<uint8_t> all = EngineKeys(cursor, keys);
  const size_t key_size = cursor.KeySize();

  Times times;
  auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < kKeys; ++i) cursor.InsertKey(all.data() + static_cast<size_t>(i) * key_size, i + 1);
  cursor.FlushBuffers(/*force_flush=*/true, /*adjust_buffers=*/false, true, true, true);
  times.insert = SecondsSince(start);

  // The keys stand for records 1 .. kKeys: the table's count makes them the cursor's records.
  cursor.SetTotalRecordCount(kKeys);
  cursor.ClearRange();
  int64_t sum = 0;
  start = std::chrono::steady_clock::now();
  for (const int32_t i : keys.lookups) {
    if (!cursor.FindKey(all.data() + static_cast<size_t>(i) * key_size, /*nearest=*/false, /*keep_bof_eof=*/false)) {
      throw std::runtime_error("engine did not find a key");
    }
    sum += cursor.CurrentPage()->GetRecordNumber(cursor.CurKeyCounter());
  }
  times.find = SecondsSince(start);
  benchmark::DoNotOptimize(sum);
  if (sum != kRecordNumberSum) throw std::runtime_error("engine found wrong records");
  cursor.CloseCursor();
  cursor.Destroy();
  return times;
}

// --- SQLite ---

void Check(int result, sqlite3* db) {
  if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
}

// The key i of `keys` bound as parameter 1 of `statement`.
void BindKey(sqlite3_stmt* statement, const Keys& keys, int32_t i) {
  if (keys.texts) {
    sqlite3_bind_text(statement, 1, keys.words[static_cast<size_t>(i)].data(), kTextLength, SQLITE_STATIC);
  } else {
    sqlite3_bind_int(statement, 1, keys.integers[static_cast<size_t>(i)]);
  }
}

Times RunSqlite(const std::string& path, const Keys& keys) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open sqlite database");
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(db, sqlite3_close);
  // A negative cache size is in KiB: 2 GiB holds every page of either key kind. The connection holds the file
  // exclusively, as our exclusive table does: no statement takes a file lock or checks the file for changes.
  Check(sqlite3_exec(db,
                     "PRAGMA page_size=4096; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
                     "PRAGMA cache_size=-2000000; PRAGMA locking_mode=EXCLUSIVE; "
                     "CREATE TABLE t(k PRIMARY KEY, r INTEGER) WITHOUT ROWID",
                     nullptr, nullptr, nullptr),
        db);
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO t(k, r) VALUES (?, ?)", -1, &insert, nullptr), db);
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> insert_owner(insert, sqlite3_finalize);
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT r FROM t WHERE k = ?", -1, &select, nullptr), db);
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> select_owner(select, sqlite3_finalize);

  Times times;
  auto start = std::chrono::steady_clock::now();
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  for (int32_t i = 0; i < kKeys; ++i) {
    BindKey(insert, keys, i);
    sqlite3_bind_int(insert, 2, i + 1);
    Check(sqlite3_step(insert), db);
    sqlite3_reset(insert);
  }
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  times.insert = SecondsSince(start);

  int64_t sum = 0;
  start = std::chrono::steady_clock::now();
  for (const int32_t i : keys.lookups) {
    BindKey(select, keys, i);
    if (sqlite3_step(select) != SQLITE_ROW) throw std::runtime_error("sqlite did not find a key");
    sum += sqlite3_column_int(select, 0);
    sqlite3_reset(select);
  }
  times.find = SecondsSince(start);
  benchmark::DoNotOptimize(sum);
  if (sum != kRecordNumberSum) throw std::runtime_error("sqlite found wrong rows");
  return times;
}

// Counters: keys per second of each phase and side, and our time over SQLite's per phase.
void BM_IndexInsertAndFind(benchmark::State& state) {
  const auto kind = static_cast<KeyKind>(state.range(0));
  const Keys keys = MakeKeys(kind != KeyKind::kInteger);
  const int32_t locale = kind == KeyKind::kTextGerman ? 0x0407 : 0;
  Times engine;
  Times sqlite;
  for (auto _ : state) {
    ScratchDir dir;
    const Times ours = RunEngine(dir.Path(), keys, locale);
    const Times theirs = RunSqlite(dir.File("bench.sqlite"), keys);
    engine = {std::min(engine.insert, ours.insert), std::min(engine.find, ours.find)};
    sqlite = {std::min(sqlite.insert, theirs.insert), std::min(sqlite.find, theirs.find)};
  }
  state.counters["engine_insert_keys_s"] = kKeys / engine.insert;
  state.counters["sqlite_insert_keys_s"] = kKeys / sqlite.insert;
  state.counters["insert_time_ratio"] = engine.insert / sqlite.insert;
  state.counters["engine_find_keys_s"] = kKeys / engine.find;
  state.counters["sqlite_find_keys_s"] = kKeys / sqlite.find;
  state.counters["find_time_ratio"] = engine.find / sqlite.find;
}
BENCHMARK(BM_IndexInsertAndFind)
    ->ArgName("kind")
    ->Arg(static_cast<int>(KeyKind::kInteger))
    ->Arg(static_cast<int>(KeyKind::kTextLocale0))
    ->Arg(static_cast<int>(KeyKind::kTextGerman))
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
