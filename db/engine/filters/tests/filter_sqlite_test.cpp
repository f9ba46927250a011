// Filters against sqlite3: the twin tables (filter_twins.h) filled with rows without nulls and without empty texts,
// on locale 0, and random filters (filter_terms.h) written once as filter text and once as an sqlite3 condition
// (Python's sqlite3 module, BINARY comparisons). Every twin's records, in RecordID order, are the rows sqlite3
// selects. sqlite3 holds the DECIMAL as exact units of 1/10,000, so its constants are those the filter text's
// floating-point literals hold exactly (multiples of 1/16).
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/filters/tests/filter_terms.h"
#include "db/engine/filters/tests/filter_twins.h"
#include "platform/testing/env_count.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using namespace filter_testing;

constexpr int32_t kFilterSqliteRows = 20'000;
constexpr int32_t kFilterSqliteDeleteEvery = 41;
constexpr int kFilterSqliteDefaultFilters = 24;

// Rows as tab-separated lines "rid I S W L F D T TS B M V", a line "---", then one condition per line; prints the
// RecordIDs each condition selects, in order, comma-separated, one line per condition.
constexpr const char* kOracle = R"py(
import sqlite3, sys
rows, conditions = sys.stdin.read().split("---\n")
db = sqlite3.connect(":memory:")
db.execute("CREATE TABLE t(rid INTEGER PRIMARY KEY, I INTEGER, S INTEGER, W INTEGER, L INTEGER, F REAL, D INTEGER,"
           " T INTEGER, TS INTEGER, B INTEGER, M INTEGER, V TEXT)")
for line in rows.splitlines():
    v = line.split("\t")
    db.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               [int(x) for x in v[:5]] + [float(v[5])] + [int(x) for x in v[6:11]] + [v[11]])
for condition in conditions.splitlines():
    print(",".join(str(r[0]) for r in db.execute("SELECT rid FROM t WHERE " + condition + " ORDER BY rid")))
)py";

std::string RowLine(int32_t rid, const TwinRow& row) {
  std::string line = std::to_string(rid);
  for (const TwinFieldSpec& spec : kTwinFields) {
    const TwinValue& value = ValueOf(row, spec.field);
    line += "\t" + (spec.field == kText ? value.text : SqlLiteral(spec.field, value));
  }
  return line;
}

std::string RecordIDList(const std::vector<int32_t>& rids) {
  std::string list;
  for (size_t i = 0; i < rids.size(); ++i) list += (i > 0 ? "," : "") + std::to_string(rids[i]);
  return list;
}

TEST(FilterSqliteTest, RecordSetsEqualSqlite) {
  CursorRig rig;
  Twins twins;
  RowGenerator values(/*seed=*/4'711, /*locale=*/0);
  twins.Make(rig, "twin", /*locale=*/0, values.Rows(kFilterSqliteRows, /*nulls=*/false), kFilterSqliteDeleteEvery);

  std::string input;
  for (size_t n = 0; n < twins.rows.size(); ++n) {
    if (!twins.deleted[n]) input += RowLine(static_cast<int32_t>(n) + 1, twins.rows[n]) + "\n";
  }
  input += "---\n";
  FilterGenerator filters(values, twins.rows, {.locale = 0, .null_constants = false, .ascii_upper = true, .binary_decimals = true});
  const int count = test_support::EnvCount("ORVELLE_FILTER_SQLITE_FILTERS", kFilterSqliteDefaultFilters);
  std::vector<std::string> texts;
  for (int n = 0; n < count; ++n) {
    const auto filter = filters.Make();
    texts.push_back(Written(*filter, Dialect::kFilter));
    input += Written(*filter, Dialect::kSqlite) + "\n";
  }
  const test_support::PythonResult oracle = test_support::RunPython({.script = kOracle, .input = input});
  ASSERT_TRUE(test_support::PythonSucceeded(oracle));
  std::istringstream lines(oracle.out);
  std::vector<std::string> expected;
  for (std::string line; std::getline(lines, line);) expected.push_back(line);
  ASSERT_EQ(expected.size(), texts.size());

  for (const TwinKind kind : kTwinKinds) twins.Of(kind).SetIndexPos(kPrimaryIndexPos);
  for (int n = 0; n < count; ++n) {
    SCOPED_TRACE("filter " + std::to_string(n) + ": " + texts[static_cast<size_t>(n)]);
    for (const TwinKind kind : kTwinKinds) {
      SCOPED_TRACE(TwinName(kind));
      TZODAVECursor& cursor = twins.Of(kind);
      const int32_t handle = cursor.AddFilter(texts[static_cast<size_t>(n)], nullptr, false, nullptr,
                                              /*use_existing=*/false, /*calculate_costs=*/n % 2 == 0,
                                              /*case_insensitive=*/false, /*no_partial_match=*/false);
      cursor.ActivateFilter(handle);
      const std::vector<int32_t> rids = WalkRecordIDs(cursor);
      EXPECT_EQ(cursor.GetRecordCount(), static_cast<int32_t>(rids.size()));
      const std::string got = RecordIDList(rids);
      const std::string& want = expected[static_cast<size_t>(n)];
      EXPECT_TRUE(got == want) << rids.size() << " records; ours begin " << got.substr(0, 200)
                               << "; sqlite3's begin " << want.substr(0, 200);
      cursor.DropFilter(handle);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
