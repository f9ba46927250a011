// A canned SELECT of a range of one indexed field (i BETWEEN ? AND ?, i >= ? AND i < ?, i >= ?) keeps its WHERE
// filter from one execution to the next and puts the new parameter values into its bounds: every run gives the
// rows of the table as it is then, the rows a statement prepared afresh gives and the rows the model table holds,
// through values changed and unchanged, rows changed, added and deleted between the runs, an empty range, a value
// the field's type cannot hold (a SMALLINT bound of -40,000) and one it can again, a NULL and a run with a plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/execution_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorRows;
using sql_testing::ExecutionRig;
using sql_testing::IntegerParam;
using sql_testing::NullIntegerParam;
using sql_testing::TypedParam;
using sql_testing::TypedParams;

struct ModelRow {
  int32_t i = 0;
  int32_t m = 0;
  std::string s;
};
using Model = std::map<int32_t, ModelRow>;
using Bound = std::optional<int32_t>;  // A parameter's value; empty: NULL.

struct Step {
  const char* change;                   // Run by another statement before the range; null: none.
  std::function<void(Model&)> apply;    // The same change on the model.
  Bound low;
  Bound high;
  bool with_plan = false;
};

struct Case {
  const char* name;
  const char* sql;
  int32_t params;                                               // 1: low only.
  std::function<bool(const ModelRow&, int32_t, int32_t)> holds;  // Whether a row is in the range low, high.
};

std::vector<std::string> Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The rows "k|s" of the model in the range, sorted as texts; none when a bound is NULL.
std::vector<std::string> ModelRows(const Model& model, const Case& c, Bound low, Bound high) {
  std::vector<std::string> rows;
  if (!low.has_value() || (c.params == 2 && !high.has_value())) return rows;
  for (const auto& [k, row] : model) {
    if (c.holds(row, *low, high.value_or(0))) rows.push_back(std::to_string(k) + "|" + row.s);
  }
  return Sorted(rows);
}

TEST(KeptRangeFilter, ARangeRunAgainFollowsItsParametersAndTheTable) {
  const std::vector<Case> cases = {
      {"BETWEEN", "SELECT k, s FROM r WHERE i BETWEEN ? AND ?", 2,
       [](const ModelRow& row, int32_t low, int32_t high) { return low <= row.i && row.i <= high; }},
      {"two bounds", "SELECT k, s FROM r WHERE i >= ? AND i < ?", 2,
       [](const ModelRow& row, int32_t low, int32_t high) { return low <= row.i && row.i < high; }},
      {"two bounds, upper first", "SELECT k, s FROM r WHERE i <= ? AND i > ?", 2,
       [](const ModelRow& row, int32_t low, int32_t high) { return row.i <= low && row.i > high; }},
      {"one bound", "SELECT k, s FROM r WHERE i >= ?", 1,
       [](const ModelRow& row, int32_t low, int32_t) { return row.i >= low; }},
      {"SMALLINT BETWEEN", "SELECT k, s FROM r WHERE m BETWEEN ? AND ?", 2,
       [](const ModelRow& row, int32_t low, int32_t high) { return low <= row.m && row.m <= high; }},
      {"SMALLINT bounds", "SELECT k, s FROM r WHERE m >= ? AND m < ?", 2,
       [](const ModelRow& row, int32_t low, int32_t high) { return low <= row.m && row.m < high; }},
  };
  const std::vector<Step> steps = {
      {.change = nullptr, .apply = {}, .low = 10, .high = 20},
      {.change = nullptr, .apply = {}, .low = 10, .high = 20},
      {.change = nullptr, .apply = {}, .low = 0, .high = 7},
      {.change = "UPDATE r SET i = 13, m = 1 WHERE k = 3",
       .apply = [](Model& model) { model[3].i = 13, model[3].m = 1; }, .low = 10, .high = 20},
      {.change = "INSERT INTO r VALUES (30, 15, 3, 'added')",
       .apply = [](Model& model) { model[30] = {15, 3, "added"}; }, .low = 10, .high = 20},
      {.change = "DELETE FROM r WHERE k = 5", .apply = [](Model& model) { model.erase(5); }, .low = 10, .high = 20},
      {.change = nullptr, .apply = {}, .low = 20, .high = 10},
      {.change = nullptr, .apply = {}, .low = -40000, .high = 4},
      {.change = nullptr, .apply = {}, .low = -5, .high = 40000},
      {.change = nullptr, .apply = {}, .low = -5, .high = 4},
      {.change = nullptr, .apply = {}, .low = std::nullopt, .high = 4},
      {.change = nullptr, .apply = {}, .low = 0, .high = 9},
      {.change = nullptr, .apply = {}, .low = 2, .high = 9, .with_plan = true},
      {.change = nullptr, .apply = {}, .low = 2, .high = 9},
      {.change = "UPDATE r SET m = 100, i = 100 WHERE k = 12",
       .apply = [](Model& model) { model[12].i = 100, model[12].m = 100; }, .low = 20, .high = 30},
      {.change = nullptr, .apply = {}, .low = 20, .high = 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExecutionRig rig;
    rig.Run("CREATE TABLE r (k INTEGER, i INTEGER, m SMALLINT, s VARCHAR(20), PRIMARY KEY (k))");
    rig.Run("CREATE INDEX ri ON r (i)");
    rig.Run("CREATE INDEX rm ON r (m)");
    Model model;
    for (int32_t k = 0; k < 30; ++k) {
      model[k] = {2 * k, k - 10, "row"};
      rig.Run("INSERT INTO r VALUES (" + std::to_string(k) + ", " + std::to_string(2 * k) + ", " +
              std::to_string(k - 10) + ", 'row')");
    }
    TZODAVEStatementManager& statement = rig.NewStatement();
    statement.PrepareStatement(c.sql, 0, 0);
    for (size_t n = 0; n < steps.size(); ++n) {
      const Step& step = steps[n];
      SCOPED_TRACE("run " + std::to_string(n));
      if (step.change != nullptr) {
        rig.Run(step.change);
        step.apply(model);
      }
      std::vector<TypedParam> params;
      for (const Bound bound : {step.low, step.high}) {
        params.push_back(bound.has_value() ? IntegerParam(*bound) : NullIntegerParam());
      }
      params.resize(static_cast<size_t>(c.params));
      TZODAVECursor* result = nullptr;
      std::string plan;
      statement.ExecuteStatement(result, TypedParams(params), step.with_plan, plan);
      const std::vector<std::string> expected = ModelRows(model, c, step.low, step.high);
      EXPECT_EQ(Sorted(CursorRows(*statement.ResultCursor())), expected);
      EXPECT_EQ(plan.empty(), !step.with_plan);
      TZODAVEStatementManager& fresh = rig.NewStatement();
      fresh.PrepareStatement(c.sql, 0, 0);
      fresh.ExecuteStatement(result, TypedParams(params), false, plan);
      EXPECT_EQ(Sorted(CursorRows(*fresh.ResultCursor())), expected);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
