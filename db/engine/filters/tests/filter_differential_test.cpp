// Index path equals scan path: 20,000 seeded rows with nulls over every type a term compares, in twin tables that
// differ only in their indexes (none, ascending, descending; filter_twins.h). Random filters to a depth of three
// (filter_terms.h), with and without estimated costs and case-insensitive, give every twin the same records, the
// same RecordCount and the same GetNextRecord order on the primary index, on locale 0 and on 0x0407.
//
// Filters with a NULL constant (NULL, '', IS [NOT] NULL) go in as trees made as AddFilter makes them from a text,
// but verified with untyped NULLs allowed, which a filter text refuses as operands.
//
// CTest runs a fixed number of filters per locale; ORVELLE_FILTER_DIFFERENTIAL_FILTERS runs more (the seeds stay
// fixed, so a longer run repeats the shorter one first).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/verified_tree.h"
#include "db/engine/filters/tests/filter_terms.h"
#include "db/engine/filters/tests/filter_twins.h"
#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_tree.h"
#include "platform/testing/env_count.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using namespace filter_testing;

constexpr int32_t kRows = 20'000;
constexpr int32_t kDeleteEvery = 37;
constexpr int kDefaultFilters = 25;  // Per locale.

// What one twin answers for one filter.
struct Answer {
  int32_t record_count = 0;
  std::vector<int32_t> rids;  // GetNextRecord on the primary index.
};

// The filter as the cursor makes it from its text, handed over as a tree (as Locate by scan and the SQL engine
// hand theirs).
TZODAVEExprToken* TreeWithNulls(TZODAVECursor& cursor, const std::string& text, bool case_insensitive) {
  TZODAVEExprTreeHolder parsed;
  engine_testing::ParseOverPhysicalFields(cursor, text, parsed, /*allow_unknown_types=*/true,
                                          /*setup_parameters=*/true);
  const TZODAVEEvaluateFieldEvent load_field = {
      [&cursor](const uint8_t* record_buffer, TZODAVEExprToken& token) {
        cursor.EvaluateFilterField(record_buffer, token);
      }};
  return OptimizeExpressionTree(parsed.get(), cursor.LocaleID(), case_insensitive, /*no_partial_match=*/false,
                                load_field);
}

Answer Ask(TZODAVECursor& cursor, const std::string& text, bool with_nulls, bool calculate_costs,
           bool case_insensitive) {
  Answer answer;
  const int32_t handle =
      with_nulls ? cursor.AddFilter("", TreeWithNulls(cursor, text, case_insensitive), /*free_tokens=*/true, nullptr,
                                    /*use_existing=*/false, calculate_costs, case_insensitive, false)
                 : cursor.AddFilter(text, nullptr, false, nullptr, /*use_existing=*/false, calculate_costs,
                                    case_insensitive, /*no_partial_match=*/false);
  cursor.ActivateFilter(handle);
  answer.record_count = cursor.GetRecordCount();
  answer.rids = WalkRecordIDs(cursor);
  cursor.DropFilter(handle);
  return answer;
}

// Where two walks part: the first RecordID only one of them holds, with its row.
std::string Difference(const Twins& twins, const std::vector<int32_t>& indexed, const std::vector<int32_t>& scan) {
  size_t at = 0;
  while (at < indexed.size() && at < scan.size() && indexed[at] == scan[at]) ++at;
  std::string text = std::to_string(indexed.size()) + " records through the indexes, " +
                     std::to_string(scan.size()) + " by the scan; they part at position " + std::to_string(at);
  for (const auto& [name, walk] : {std::pair{"indexes", &indexed}, std::pair{"scan", &scan}}) {
    if (at < walk->size()) {
      const int32_t rid = (*walk)[at];
      text += std::string("; ") + name + " has RecordID " + std::to_string(rid) + " " +
              RowText(twins.rows[static_cast<size_t>(rid) - 1]);
    }
  }
  return text;
}

class FilterDifferentialTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FilterDifferentialTest, IndexPathEqualsScanPath) {
  const uint32_t locale = GetParam();
  CursorRig rig;
  Twins twins;
  {
    RowGenerator rows(/*seed=*/20'291 + locale, locale);
    twins.Make(rig, "twin", locale, rows.Rows(kRows), kDeleteEvery);
  }
  std::vector<int32_t> live;
  for (size_t n = 0; n < twins.rows.size(); ++n) {
    if (!twins.deleted[n]) live.push_back(static_cast<int32_t>(n) + 1);
  }
  for (const TwinKind kind : kTwinKinds) {
    SCOPED_TRACE(TwinName(kind));
    TZODAVECursor& cursor = twins.Of(kind);
    cursor.SetIndexPos(kPrimaryIndexPos);
    ASSERT_EQ(cursor.IndexCount(), static_cast<uint8_t>(TwinIndexes(kind).size()));
    ASSERT_EQ(cursor.GetRecordCount(), static_cast<int32_t>(live.size()));
    ASSERT_EQ(WalkRecordIDs(cursor), live);
  }

  RowGenerator values(/*seed=*/7'001 + locale, locale);
  FilterGenerator filters(values, twins.rows, {.locale = locale});
  const int count = test_support::EnvCount("ORVELLE_FILTER_DIFFERENTIAL_FILTERS", kDefaultFilters);
  int selective = 0;  // Filters that keep some records and drop others.
  for (int n = 0; n < count; ++n) {
    const auto filter = filters.Make();
    const std::string text = Written(*filter, Dialect::kFilter);
    // Filters with NULL constants go in as text and, every other one, as a tree handed over.
    const bool with_nulls = HasNullConstant(*filter) && n % 2 == 1;
    const bool costs = n % 2 == 0;
    const bool case_insensitive = values.Chance(3);
    SCOPED_TRACE("filter " + std::to_string(n) + (costs ? " with costs" : "") +
                 (case_insensitive ? " case-insensitive" : "") + (with_nulls ? " as a tree" : "") + ": " + text);
    Answer scan;
    ASSERT_NO_THROW(scan = Ask(twins.Of(kScanTwin), text, with_nulls, costs, case_insensitive));
    EXPECT_EQ(scan.record_count, static_cast<int32_t>(scan.rids.size()));
    for (const TwinKind kind : {kAscendingTwin, kDescendingTwin}) {
      SCOPED_TRACE(TwinName(kind));
      Answer indexed;
      ASSERT_NO_THROW(indexed = Ask(twins.Of(kind), text, with_nulls, costs, case_insensitive));
      EXPECT_EQ(indexed.record_count, scan.record_count);
      ASSERT_TRUE(indexed.rids == scan.rids) << Difference(twins, indexed.rids, scan.rids);
    }
    if (!scan.rids.empty() && scan.rids.size() < live.size()) ++selective;
  }
  // The generator makes filters that choose: most keep some records and drop others.
  EXPECT_GT(selective, count / 3);
}

INSTANTIATE_TEST_SUITE_P(Locales, FilterDifferentialTest, ::testing::Values(0u, kGerman),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return info.param == 0 ? std::string("Locale0") : std::string("German");
                         });

}  // namespace
}  // namespace orvelle::db
