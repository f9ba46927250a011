// BLOB values next to SQLite, one run of each phase, neither side syncing (SQLite: synchronous OFF, the file held
// exclusively as our exclusive cursor holds its table):
//   (a) 10,000 values of 1 KiB, (b) 1,000 of 64 KiB, (c) 100 of 1 MiB, each written and then read:
//       ours:   a table of an ID (auto-increment, primary index) and a memo that stores its bytes as they are, BLOB
//               blocks of 4,096 bytes (for 1 KiB values also of 512 bytes: a_1k_b512); per value InitRecord, OpenBlob, PutBlob, AppendRecord and FreeBlob, one
//               forced flush at the end; read: GetNextRecord in primary-index order, OpenBlob, GetBlob of the whole
//               value into a buffer, FreeBlob.
//       SQLite: m(id INTEGER PRIMARY KEY, data BLOB), 4,096-byte pages; the inserts in one transaction, bound with
//               sqlite3_bind_blob; read: "SELECT data FROM m" in rowid order, each value copied into a buffer.
// The values are random bytes made before any clock starts.
//
// Counters: MB/s (10^6 bytes) of each side per phase and direction, and "<phase>_<direction>_time_ratio" = our time
// over SQLite's. ORVELLE_BLOB_BENCH_PHASE=<a_1k|a_1k_b512|b_64k|c_1m> runs one phase only (e.g. under a profiler).
//
// Full-text search next to SQLite's FTS5 (Debian's SQLite includes it; without it this part is skipped with a
// message): 10,000 short documents (8 to 24 words of a 5,000-word vocabulary, each word 3 to 9 letters and a
// digit, so no stop word) appended and indexed, then 1,000 searches of one or two words through the index.
//   ours:   ID (auto-increment, primary index) and Body (a string of 255 bytes) in the full-text index; appends on
//           an exclusive cursor with one forced flush at the end; a search is AddFilter of
//           "TEXTSEARCH('<words>' IN Body) = TRUE", ActivateFilter (the index-based build), RecordCount, DropFilter.
//   SQLite: a table fts5(body, tokenize='ascii'), the inserts in one transaction; a search is
//           "SELECT count(*) FROM f WHERE f MATCH ?" with the words joined by AND.
// Both sides must count the same documents for every search. Counters: documents indexed per second, searches per
// second, and their time ratios (ours over SQLite's).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/bench/rows_table.h"
#include "db/engine/bench/scratch_dir.h"
#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/lib/base/data_type_codes.h"
#include "platform/testing/bench_clock.h"

namespace orvelle::db {
namespace {

using bench::CheckSqlite;
using bench::OpenCursor;
using bench::PrepareSqlite;
using bench::ScratchDir;
using bench::SqliteDatabase;
using bench::SqliteStatement;

constexpr uint16_t kMemo = 2;

using test_support::SecondsSince;

// One phase: `count` values of `size` bytes in BLOB blocks of block_size bytes.
struct Phase {
  const char* name;
  int32_t count;
  int32_t size;
  int32_t block_size;
};

constexpr Phase kPhases[] = {{"a_1k", 10'000, 1024, 4096},
                             {"a_1k_b512", 10'000, 1024, 512},
                             {"b_64k", 1'000, 64 * 1024, 4096},
                             {"c_1m", 100, 1024 * 1024, 4096}};

struct Times {
  double write = 0;
  double read = 0;
};

// The phase's values, concatenated.
std::vector<uint8_t> MakeValues(const Phase& phase, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<uint8_t> bytes(static_cast<size_t>(phase.count) * static_cast<size_t>(phase.size));
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const uint64_t word = random();
    std::memcpy(bytes.data() + i, &word, 8);
  }
  return bytes;
}

// --- Ours ---

void CreateMemoTable(TZODAVEDatabaseManager& database, const char* name, int32_t block_size) {
  std::vector<TZODAVEFieldDefinition> fields{bench::Field(bench::kId, "ID", kDataTypeInteger, 0, kSubTypeAutoInc),
                                             bench::Field(kMemo, "Memo", kDataTypeBlob, 0, kSubTypeMemo)};
  TZODAVEIndexDefinitions indexes{};
  indexes[0].KeyUnique = true;
  indexes[0].KeyFields[0] = bench::kId;
  TZODAVECursor& creator = TZODAVECursor::Create(database);
  creator.SetTableName(name);
  creator.SetExclusive(true);
  creator.CreateTable(0, 1, 0, false, "", "", 4096, block_size, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
  creator.Destroy();
}

Times RunEngine(TZODAVEDatabaseManager& database, const Phase& phase, const std::vector<uint8_t>& values) {
  CreateMemoTable(database, phase.name, phase.block_size);
  OpenCursor cursor(database, phase.name, /*exclusive=*/true);
  std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()));
  Times times;
  auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < phase.count; ++i) {
    cursor->InitRecord(record.data());
    cursor->OpenBlob(kMemo, record.data(), kBlobOpenReadWrite, false, false);
    cursor->PutBlob(kMemo, record.data(), 0, values.data() + static_cast<size_t>(i) * phase.size, phase.size, false);
    cursor->AppendRecord(record.data(), /*refresh_filter=*/true, /*set_record_hash=*/true,
                         /*skip_key_checks=*/false, /*skip_auto_inc=*/false, /*copy_record_no=*/false);
    cursor->FreeBlob(kMemo, record.data(), false, false);
  }
  cursor->FlushBuffers(/*force_flush=*/true, /*adjust_buffers=*/false, true, true, true);
  times.write = SecondsSince(start);

  std::vector<uint8_t> value(static_cast<size_t>(phase.size));
  int32_t read = 0;
  start = std::chrono::steady_clock::now();
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0) {
    const int32_t size = cursor->OpenBlob(kMemo, record.data(), kBlobOpenRead, false, false);
    if (size != phase.size ||
        cursor->GetBlob(kMemo, record.data(), 0, value.data(), size, false) != size) {
      throw std::runtime_error("the engine read a value of another size");
    }
    cursor->FreeBlob(kMemo, record.data(), false, false);
    benchmark::DoNotOptimize(value.data());
    ++read;
  }
  times.read = SecondsSince(start);
  if (read != phase.count) throw std::runtime_error("the engine's scan missed values");
  if (std::memcmp(value.data(), values.data() + values.size() - value.size(), value.size()) != 0) {
    throw std::runtime_error("the engine's last value differs");
  }
  return times;
}

// --- SQLite ---

Times RunSqlite(const ScratchDir& dir, const Phase& phase, const std::vector<uint8_t>& values) {
  const SqliteDatabase db = bench::OpenSqlite(dir.File((std::string(phase.name) + ".sqlite").c_str()),
                                              /*exclusive=*/true, "CREATE TABLE m(id INTEGER PRIMARY KEY, data BLOB);");
  Times times;
  auto start = std::chrono::steady_clock::now();
  CheckSqlite(sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr), db.get());
  {
    const SqliteStatement insert = PrepareSqlite(db.get(), "INSERT INTO m(data) VALUES (?)");
    for (int32_t i = 0; i < phase.count; ++i) {
      sqlite3_bind_blob(insert.get(), 1, values.data() + static_cast<size_t>(i) * phase.size, phase.size,
                        SQLITE_STATIC);
      CheckSqlite(sqlite3_step(insert.get()), db.get());
      sqlite3_reset(insert.get());
    }
  }
  CheckSqlite(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), db.get());
  times.write = SecondsSince(start);

  std::vector<uint8_t> value(static_cast<size_t>(phase.size));
  int32_t read = 0;
  const SqliteStatement all = PrepareSqlite(db.get(), "SELECT data FROM m");
  start = std::chrono::steady_clock::now();
  while (sqlite3_step(all.get()) == SQLITE_ROW) {
    const void* data = sqlite3_column_blob(all.get(), 0);
    if (sqlite3_column_bytes(all.get(), 0) != phase.size) throw std::runtime_error("SQLite read another size");
    std::memcpy(value.data(), data, value.size());
    benchmark::DoNotOptimize(value.data());
    ++read;
  }
  times.read = SecondsSince(start);
  if (read != phase.count) throw std::runtime_error("SQLite's scan missed values");
  return times;
}

void Report(benchmark::State& state, const Phase& phase, const char* direction, double ours, double theirs) {
  const double megabytes = static_cast<double>(phase.count) * phase.size / 1e6;
  const std::string name = std::string(phase.name) + "_" + direction;
  state.counters["engine_" + name + "_MB_s"] = megabytes / ours;
  state.counters["sqlite_" + name + "_MB_s"] = megabytes / theirs;
  state.counters[name + "_time_ratio"] = ours / theirs;
}

void BM_BlobValues(benchmark::State& state) {
  std::vector<Times> engine(std::size(kPhases));
  std::vector<Times> sqlite(std::size(kPhases));
  for (auto _ : state) {
    ScratchDir dir;
    TZODAVEEngineManager manager;
    manager.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    bench::GiveCachesRoom(manager);
    manager.Settings().MaxBlobBufferCount = 1u << 20;
    manager.Settings().MaxBlobBufferSize = 1u << 30;
    engine_testing::TFakeSessionOwner session(manager);
    TZODAVEDatabaseManager database(session, dir.Path(), "bench");
    const char* only = std::getenv("ORVELLE_BLOB_BENCH_PHASE");
    for (size_t p = 0; p < std::size(kPhases); ++p) {
      if (only != nullptr && std::strcmp(only, kPhases[p].name) != 0) continue;
      const std::vector<uint8_t> values = MakeValues(kPhases[p], 20261213 + p);
      engine[p] = RunEngine(database, kPhases[p], values);
      sqlite[p] = RunSqlite(dir, kPhases[p], values);
    }
  }
  for (size_t p = 0; p < std::size(kPhases); ++p) {
    if (engine[p].write == 0) continue;
    Report(state, kPhases[p], "write", engine[p].write, sqlite[p].write);
    Report(state, kPhases[p], "read", engine[p].read, sqlite[p].read);
  }
}
BENCHMARK(BM_BlobValues)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Full-text search ---

constexpr int32_t kDocuments = 10'000;
constexpr int32_t kSearches = 1'000;
constexpr int32_t kVocabulary = 5'000;
constexpr uint16_t kBody = 2;
constexpr uint16_t kBodyLength = 255;

struct TextWork {
  std::vector<std::string> documents;  // Each at most kBodyLength - 1 bytes.
  std::vector<std::string> searches;   // Ours: words separated by a blank.
  std::vector<std::string> matches;    // FTS5: the same words joined by AND.
};

TextWork MakeTextWork() {
  std::mt19937_64 random(20261213);
  std::vector<std::string> vocabulary;
  for (int32_t i = 0; i < kVocabulary; ++i) {
    std::string word(3 + random() % 7, ' ');
    for (char& c : word) c = static_cast<char>('a' + random() % 26);
    vocabulary.push_back(word + static_cast<char>('0' + random() % 10));
  }
  TextWork work;
  for (int32_t d = 0; d < kDocuments; ++d) {
    std::string document;
    const int words = 8 + static_cast<int>(random() % 17);
    for (int w = 0; w < words; ++w) {
      // A skewed choice, so that some words are common and searches of two words find documents.
      const uint64_t r = random() % kVocabulary;
      const std::string& word = vocabulary[r * r / kVocabulary];
      if (document.size() + word.size() + 1 >= kBodyLength) break;
      document += (document.empty() ? "" : " ") + word;
    }
    work.documents.push_back(std::move(document));
  }
  for (int32_t q = 0; q < kSearches; ++q) {
    std::string search;
    std::string match;
    const int words = 1 + static_cast<int>(random() % 2);
    for (int w = 0; w < words; ++w) {
      const uint64_t r = random() % kVocabulary;
      const std::string& word = vocabulary[r * r / kVocabulary];
      search += (w > 0 ? " " : "") + word;
      match += (w > 0 ? " AND \"" : "\"") + word + "\"";
    }
    work.searches.push_back(std::move(search));
    work.matches.push_back(std::move(match));
  }
  return work;
}

struct TextTimes {
  double index = 0;
  double search = 0;
  std::vector<int32_t> counts;  // Documents found per search.
};

TextTimes RunEngineText(TZODAVEDatabaseManager& database, const TextWork& work) {
  std::vector<TZODAVEFieldDefinition> fields{bench::Field(bench::kId, "ID", kDataTypeInteger, 0, kSubTypeAutoInc),
                                             bench::Field(kBody, "Body", kDataTypeString, kBodyLength)};
  TZODAVEIndexDefinitions indexes{};
  indexes[0].KeyUnique = true;
  indexes[0].KeyFields[0] = bench::kId;
  indexes[kTextIndexPos].KeyFields[0] = kBody;
  {
    TZODAVECursor& creator = TZODAVECursor::Create(database);
    creator.SetTableName("documents");
    creator.SetExclusive(true);
    creator.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
    creator.Destroy();
  }
  OpenCursor cursor(database, "documents", /*exclusive=*/true);
  std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()));
  std::vector<uint8_t> value(kBodyLength + 1);
  TextTimes times;
  auto start = std::chrono::steady_clock::now();
  for (const std::string& document : work.documents) {
    cursor->InitRecord(record.data());
    std::fill(value.begin(), value.end(), uint8_t{0});
    std::memcpy(value.data(), document.data(), document.size());
    cursor->PutField(kBody, record.data(), value.data());
    cursor->AppendRecord(record.data(), /*refresh_filter=*/true, /*set_record_hash=*/true, /*skip_key_checks=*/false,
                         /*skip_auto_inc=*/false, /*copy_record_no=*/false);
  }
  cursor->FlushBuffers(/*force_flush=*/true, /*adjust_buffers=*/false, true, true, true);
  times.index = SecondsSince(start);

  start = std::chrono::steady_clock::now();
  for (const std::string& search : work.searches) {
    const int32_t handle = cursor->AddFilter("TEXTSEARCH('" + search + "' IN Body) = TRUE", nullptr, false, {},
                                             false, false, false, false);
    cursor->ActivateFilter(handle);
    times.counts.push_back(cursor->RecordCount());
    cursor->DropFilter(handle);
  }
  times.search = SecondsSince(start);
  return times;
}

// SQLite's side; false when its library has no FTS5.
bool RunSqliteText(const ScratchDir& dir, const TextWork& work, TextTimes& times) {
  const SqliteDatabase db = bench::OpenSqlite(dir.File("documents.sqlite"), /*exclusive=*/true, "");
  if (sqlite3_exec(db.get(), "CREATE VIRTUAL TABLE f USING fts5(body, tokenize='ascii')", nullptr, nullptr,
                   nullptr) != SQLITE_OK) {
    std::printf("full-text part skipped: this SQLite has no FTS5 (%s)\n", sqlite3_errmsg(db.get()));
    return false;
  }
  auto start = std::chrono::steady_clock::now();
  CheckSqlite(sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr), db.get());
  {
    const SqliteStatement insert = PrepareSqlite(db.get(), "INSERT INTO f(body) VALUES (?)");
    for (const std::string& document : work.documents) {
      sqlite3_bind_text(insert.get(), 1, document.data(), static_cast<int>(document.size()), SQLITE_STATIC);
      CheckSqlite(sqlite3_step(insert.get()), db.get());
      sqlite3_reset(insert.get());
    }
  }
  CheckSqlite(sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr), db.get());
  times.index = SecondsSince(start);

  const SqliteStatement count = PrepareSqlite(db.get(), "SELECT count(*) FROM f WHERE f MATCH ?");
  start = std::chrono::steady_clock::now();
  for (const std::string& match : work.matches) {
    sqlite3_bind_text(count.get(), 1, match.data(), static_cast<int>(match.size()), SQLITE_STATIC);
    CheckSqlite(sqlite3_step(count.get()), db.get());
    times.counts.push_back(sqlite3_column_int(count.get(), 0));
    sqlite3_reset(count.get());
  }
  times.search = SecondsSince(start);
  return true;
}

void BM_TextIndex(benchmark::State& state) {
  const TextWork work = MakeTextWork();
  TextTimes engine;
  TextTimes sqlite;
  bool compared = false;
  for (auto _ : state) {
    ScratchDir dir;
    TZODAVEEngineManager manager;
    manager.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    bench::GiveCachesRoom(manager);
    engine_testing::TFakeSessionOwner session(manager);
    TZODAVEDatabaseManager database(session, dir.Path(), "bench");
    compared = RunSqliteText(dir, work, sqlite);
    if (compared) engine = RunEngineText(database, work);
  }
  if (!compared) {
    state.SkipWithError("SQLite has no FTS5");
    return;
  }
  int32_t found = 0;
  for (int32_t q = 0; q < kSearches; ++q) {
    if (engine.counts[static_cast<size_t>(q)] != sqlite.counts[static_cast<size_t>(q)]) {
      throw std::runtime_error("search \"" + work.searches[static_cast<size_t>(q)] + "\": the engine found " +
                               std::to_string(engine.counts[static_cast<size_t>(q)]) + " documents, SQLite " +
                               std::to_string(sqlite.counts[static_cast<size_t>(q)]));
    }
    found += engine.counts[static_cast<size_t>(q)];
  }
  state.counters["engine_index_docs_s"] = kDocuments / engine.index;
  state.counters["sqlite_index_docs_s"] = kDocuments / sqlite.index;
  state.counters["index_time_ratio"] = engine.index / sqlite.index;
  state.counters["engine_searches_s"] = kSearches / engine.search;
  state.counters["sqlite_searches_s"] = kSearches / sqlite.search;
  state.counters["search_time_ratio"] = engine.search / sqlite.search;
  state.counters["documents_found"] = found;
}
BENCHMARK(BM_TextIndex)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
