// A table filter of five terms over 1,000,000 records held in memory, evaluated record by record through the
// rewritten tree (as a cursor filters), against SQLite evaluating the same WHERE over the same rows of an in-memory
// table in the same run. Counters: rows per second of each (best of the runs, wall time) and "ratio", SQLite's
// time over ours (above 1: we are faster). Both must find the same number of rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/expr/expr_parser.h"
#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/expr/expr_verifier.h"

namespace orvelle::db {
namespace {

constexpr int64_t kRecordCount = 1'000'000;
constexpr const char* kFilter =
    "Qty > 100 AND Price < 750.5 AND Name LIKE 'M%' AND Active = TRUE AND Category IN (1, 3, 5)";

// LoadField copies these members byte for byte into token values, so their widths must agree with
// the sizes VerifyField declares: 4, 8, 16, 2 and 4.
struct Record {
  int32_t qty;
  double price;
  std::array<char, 16> name;  // Zero-terminated.
  uint16_t active;
  int32_t category;
};

// VerifyField stores these numbers in the tokens and LoadField selects the member by them, so the
// two must change together.
enum Field : uint16_t { kQty, kPrice, kName, kActive, kCategory };

std::vector<Record> MakeRecords() {
  static constexpr std::array<const char*, 8> kNames = {"Meier", "Mueller", "Schmidt", "Maier",
                                                        "Becker", "Martens", "Wagner", "Koch"};
  std::vector<Record> records(static_cast<std::size_t>(kRecordCount));
  // The fixed seed gives the same records on every run, which keeps match counts and timings
  // comparable.
  uint64_t state = 0x2545F4914F6CDD1DULL;
  const auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the upper 31 bits. The low bits of a generator modulo 2^64 repeat after short periods
    // (the lowest just alternates), which would show in the small remainders below, such as % 2
    // and % 8.
    return static_cast<uint32_t>(state >> 33);
  };
  for (Record& r : records) {
    r.qty = static_cast<int32_t>(next() % 1000);
    // Whole cents from 0.00 to 999.99: 75049 becomes 750.49 and passes the price term, while 75050
    // becomes 750.5 and fails the strict comparison.
    r.price = static_cast<double>(next() % 100000) / 100.0;
    // The copy below leaves out the terminator, so these zeros supply it; a name may have at most
    // 15 characters.
    r.name = {};
    const char* name = kNames[next() % kNames.size()];
    std::memcpy(r.name.data(), name, std::strlen(name));
    r.active = static_cast<uint16_t>(next() % 2);
    r.category = static_cast<int32_t>(next() % 8);
  }
  return records;
}

// Resolves a field name during verification by giving its token the type, size and number that
// LoadField and the evaluation rely on later. A name outside the table returns false and leaves
// the token unchanged.
bool VerifyField(TZODAVEExprToken& token) {
  struct Column {
    const char* name;
    Field number;
    uint8_t type;
    int32_t size;
  };
  static constexpr std::array<Column, 5> kColumns = {{{"Qty", kQty, kDataTypeInteger, 4},
                                                      {"Price", kPrice, kDataTypeFloat, 8},
                                                      {"Name", kName, kDataTypeString, 16},
                                                      {"Active", kActive, kDataTypeBoolean, 2},
                                                      {"Category", kCategory, kDataTypeInteger, 4}}};
  for (const Column& c : kColumns) {
    if (token.FieldName() != c.name) continue;
    token.SetDataType(c.type);
    token.SetDataSize(c.size);
    token.SetFieldNumber(c.number);
    return true;
  }
  return false;
}

// Supplies a field's value during evaluation. The pointer must address a Record, and the token
// must already carry the number set by VerifyField.
void LoadField(const uint8_t* record_data, TZODAVEExprToken& token) {
  const auto& r = *reinterpret_cast<const Record*>(record_data);
  uint8_t* out = token.Value();
  switch (token.FieldNumber()) {
    case kQty: std::memcpy(out, &r.qty, 4); break;
    case kPrice: std::memcpy(out, &r.price, 8); break;
    // Copies all 16 bytes, so the zeros after the name overwrite whatever a longer name left from
    // the previous record.
    case kName: std::memcpy(out, r.name.data(), r.name.size()); break;
    case kActive: std::memcpy(out, &r.active, 2); break;
    case kCategory: std::memcpy(out, &r.category, 4); break;
    default: break;
  }
  token.SetIsNull(false);
}

// The filter parsed, verified and rewritten as a cursor prepares it.
TZODAVEExprToken* PrepareFilter(const TZODAVEEvaluateFieldEvent& load) {
  TZODAVEExprParser parser(nullptr);
  TZODAVEExprTreeHolder tree(parser.ParseFilter(kFilter, "Sales"));
  TZODAVEExprVerifier verifier(nullptr);
  verifier.SetOnVerifyField({nullptr, VerifyField});
  // Verification has to come before the rewrite, since it is what gives the field tokens their
  // types and numbers.
  verifier.VerifyExpression(tree.get(), /*transform_booleans=*/true, /*allow_unknown_types=*/false,
                            /*setup_parameters=*/true);
  // The local holder still owns the parsed tree and releases it on return, so the result must be a
  // tree of its own; the caller takes ownership of it.
  return OptimizeExpressionTree(tree.get(), 0, /*case_insensitive=*/false, /*no_partial_match=*/false, load);
}

int64_t EngineCount(const std::vector<Record>& records, TZODAVEExprToken* filter,
                    const TZODAVEEvaluateFieldEvent& load) {
  int64_t matches = 0;
  for (const Record& r : records) {
    // The outcome is left in the root token, which the next record overwrites, so it is read
    // before moving on.
    EvaluateExprTree(filter, reinterpret_cast<const uint8_t*>(&r), 0, load);
    uint16_t result;
    std::memcpy(&result, filter->Value(), sizeof result);
    // A null outcome counts as no match, as in an SQL WHERE.
    matches += (!filter->IsNull() && result != 0) ? 1 : 0;
  }
  return matches;
}

struct SqliteCloser {
  // sqlite3_close refuses while statements are still open, so each statement must be finalized
  // before its database handle goes.
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
}

SqliteStatement Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  // On failure SQLite sets the statement to null, so there is nothing to finalize before the
  // throw.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  return SqliteStatement(statement);
}

SqliteDb LoadSqlite(const std::vector<Record>& records) {
  sqlite3* raw = nullptr;
  if (sqlite3_open(":memory:", &raw) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
  SqliteDb db(raw);
  // SQLite's LIKE ignores ASCII case by default; this matches the filter, which is prepared with
  // case_insensitive false.
  Exec(db.get(), "PRAGMA case_sensitive_like=ON");
  Exec(db.get(), "CREATE TABLE t(Qty INTEGER, Price REAL, Name TEXT, Active INTEGER, Category INTEGER)");
  // One transaction spans all the inserts; otherwise each of the million would commit by itself.
  Exec(db.get(), "BEGIN");
  SqliteStatement insert = Prepare(db.get(), "INSERT INTO t VALUES (?, ?, ?, ?, ?)");
  for (const Record& r : records) {
    sqlite3_bind_int(insert.get(), 1, r.qty);
    sqlite3_bind_double(insert.get(), 2, r.price);
    // SQLITE_STATIC makes SQLite use the text without copying it, so the records must outlive the
    // statement. The length -1 reads up to the terminating zero.
    sqlite3_bind_text(insert.get(), 3, r.name.data(), -1, SQLITE_STATIC);
    sqlite3_bind_int(insert.get(), 4, r.active);
    sqlite3_bind_int(insert.get(), 5, r.category);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.get()));
    // A stepped statement must be reset before new values can be bound to it.
    sqlite3_reset(insert.get());
  }
  Exec(db.get(), "COMMIT");
  return db;
}

int64_t SqliteCount(sqlite3* db) {
  // The statement is prepared within the timed call, once per scan, whereas the engine's filter is
  // prepared before the loop.
  SqliteStatement count = Prepare(db, std::string("SELECT count(*) FROM t WHERE ") + kFilter);
  // An aggregate without GROUP BY yields one row even when nothing matches, so any other result is
  // an error.
  if (sqlite3_step(count.get()) != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
  return sqlite3_column_int64(count.get(), 0);
}

template <typename Run>
double Seconds(const Run& run, int64_t& result) {
  const auto start = std::chrono::steady_clock::now();
  result = run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FilterFiveTerms(benchmark::State& state) {
  const std::vector<Record> records = MakeRecords();
  const SqliteDb db = LoadSqlite(records);
  const TZODAVEEvaluateFieldEvent load = {LoadField};
  TZODAVEExprTreeHolder filter(PrepareFilter(load));
  // Larger than any real time, so the first pass replaces it.
  double best_engine = 1e300;
  double best_sqlite = 1e300;
  for (auto _ : state) {
    int64_t engine_rows = 0;
    int64_t sqlite_rows = 0;
    best_engine = std::min(best_engine, Seconds([&] { return EngineCount(records, filter.get(), load); }, engine_rows));
    best_sqlite = std::min(best_sqlite, Seconds([&] { return SqliteCount(db.get()); }, sqlite_rows));
    // Speeds are comparable only if both sides give the same answer; a difference ends the
    // benchmark before the rate counters are set.
    if (engine_rows != sqlite_rows) {
      state.SkipWithError("the engine and SQLite found different rows");
      return;
    }
    state.counters["matches"] = static_cast<double>(engine_rows);
  }
  state.counters["engine_rows_per_s"] = static_cast<double>(kRecordCount) / best_engine;
  state.counters["sqlite_rows_per_s"] = static_cast<double>(kRecordCount) / best_sqlite;
  // Each best may come from a different pass. For example, 0.10 s for SQLite against 0.05 s for
  // the engine gives 2.
  state.counters["ratio"] = best_sqlite / best_engine;
}
// Each iteration runs both scans, so the reported time is their sum; the counters hold the
// separate figures.
BENCHMARK(BM_FilterFiveTerms)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
