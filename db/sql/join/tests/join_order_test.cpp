// Join ordering at execution: the smallest eligible table drives when the joins stay as optimizable ("Optimized
// Join Ordering"), NOJOINOPTIMIZE keeps the declared order, and the plan of a three-table join whose
// un-optimizable condition the second-pass cost rule defers to the joined rows, with and without
// JOINOPTIMIZECOSTS, as golden text (costs as the cursor's optimizer gives them, the seconds masked).
// ORVELLE_REGENERATE_GOLDEN=1 rewrites the golden files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "db/sql/tests/support/session_rig.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/text_pattern.h"

namespace orvelle::db {
namespace {

using sql_testing::RigValue;
using sql_testing::SessionRig;

struct Executed {
  std::vector<std::string> rows;  // Sorted.
  std::string plan;
};

Executed Execute(TZODAVEStatementManager& statement) {
  Executed run;
  TZODAVECursor* result = nullptr;
  EXPECT_TRUE(statement.ExecuteStatement(result, {}, /*gen_plan=*/true, run.plan));
  if (result != nullptr) run.rows = sql_testing::CursorRows(*result);
  std::sort(run.rows.begin(), run.rows.end());
  return run;
}

// The plan with its line breaks read as blanks (long lines wrap at 80 columns).
std::string Flat(const std::string& plan) {
  std::string flat = test_support::ReplacePattern(plan, "[\r\n]+", " ");
  return test_support::ReplacePattern(flat, "  +", " ");
}

std::string Masked(const std::string& plan) {
  return test_support::ReplacePattern(plan, " rows affected in [0-9,.Ee+-]+ seconds", " rows affected in # seconds");
}

void ExpectGolden(const std::string& name, const std::string& actual) {
  const std::string path = test_support::TestDataPath("golden/" + name);
  if (std::getenv("ORVELLE_REGENERATE_GOLDEN") != nullptr) test_support::WriteFileBytes(path, actual);
  EXPECT_EQ(actual, test_support::ReadFileBytes(path)) << name;
}

// big: id (primary), k (indexed), 60 rows with k = id % 6.  small: id (primary), k (no index), k 1 and 2.
void MakeBigAndSmall(SessionRig& rig) {
  rig.CreateTable("big", {{"id"}, {"k"}}, /*key_column=*/1, /*secondary=*/{2});
  std::vector<std::vector<RigValue>> rows;
  for (int32_t id = 1; id <= 60; ++id) rows.push_back({id, id % 6});
  rig.AppendRows("big", rows);
  rig.CreateTable("small", {{"id"}, {"k"}}, /*key_column=*/1);
  rig.AppendRows("small", {{101, 1}, {102, 2}});
}

std::vector<std::string> BigSmallRows() {
  std::vector<std::string> rows;
  for (int32_t id = 1; id <= 60; ++id) {
    if (id % 6 == 1) rows.push_back(std::to_string(id) + "|101");
    if (id % 6 == 2) rows.push_back(std::to_string(id) + "|102");
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(JoinOrder, TheSmallTableWithAnIndexedPartnerDrivesUnlessTheOrderIsKept) {
  struct Case {
    const char* name;
    const char* sql;
    std::vector<std::string> in_order;  // Each occurs in the first execution's plan, in this order.
    const char* absent;                 // Occurs nowhere in it.
    const char* driver_then;            // The driver the second execution starts from.
  };
  const std::vector<Case> cases = {
      {"re-ordered", "SELECT big.id, small.id FROM big, small WHERE big.k = small.k",
       {"The driver table is the big table (big)", "Optimized Join Ordering",
        "The driver table is the small table (small)", "is joined to the big table (big) with the INNER JOIN"},
       "have not been attempted", "The driver table is the small table (small)"},
      {"declared order kept", "SELECT big.id, small.id FROM big, small WHERE big.k = small.k NOJOINOPTIMIZE",
       {"The driver table is the big table (big)",
        "The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE clause"},
       "Optimized Join Ordering", "The driver table is the big table (big)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRig rig;
    MakeBigAndSmall(rig);
    rig.statement->SetWantLiveResult(false);
    rig.statement->PrepareStatement(c.sql, 1, 1);
    // The order found stays for the next execution of the same preparation.
    const Executed first = Execute(*rig.statement);
    EXPECT_EQ(first.rows, BigSmallRows());
    const std::string plan = Flat(first.plan);
    std::size_t from = 0;
    for (const std::string& part : c.in_order) {
      const std::size_t at = plan.find(part, from);
      ASSERT_NE(at, std::string::npos) << part << "\n" << first.plan;
      from = at + part.size();
    }
    EXPECT_EQ(plan.find(c.absent), std::string::npos) << first.plan;
    const Executed second = Execute(*rig.statement);
    EXPECT_EQ(second.rows, BigSmallRows());
    EXPECT_NE(second.plan.find(c.driver_then), std::string::npos)
        << second.plan;
  }
}

TEST(JoinOrder, AnExecutionWithoutPlanOrdersAsOneWithPlan) {
  // The order an execution without plan text settles on is the one the next execution's plan names as its driver:
  // a re-rooting kept (the small table drives a join on big's indexed k) and one refused (small driving would join
  // wide on its column without index where the declared order seeks small's primary key: the level drops).
  struct Case {
    const char* name;
    const char* sql;
    const char* driver_then;  // The driver the execution with plan starts from.
    std::vector<std::string> rows;
  };
  std::vector<std::string> wide_rows;
  for (int32_t id = 1; id <= 60; ++id) {
    if (id % 6 == 1) wide_rows.push_back(std::to_string(id) + "|101");
    if (id % 6 == 2) wide_rows.push_back(std::to_string(id) + "|102");
  }
  std::sort(wide_rows.begin(), wide_rows.end());
  const std::vector<Case> cases = {
      {"re-rooting kept", "SELECT big.id, small.id FROM big, small WHERE big.k = small.k",
       "The driver table is the small table (small)", BigSmallRows()},
      {"re-rooting refused", "SELECT wide.id, small.id FROM wide, small WHERE wide.j = small.id",
       "The driver table is the wide table (wide)", wide_rows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRig rig;
    MakeBigAndSmall(rig);
    rig.CreateTable("wide", {{"id"}, {"j"}}, /*key_column=*/1);
    std::vector<std::vector<RigValue>> wide;
    for (int32_t id = 1; id <= 60; ++id) wide.push_back({id, 100 + id % 6});
    rig.AppendRows("wide", wide);
    rig.statement->SetWantLiveResult(false);
    rig.statement->PrepareStatement(c.sql, 1, 1);
    for (int run = 0; run < 2; ++run) {
      TZODAVECursor* result = nullptr;
      std::string no_plan;
      ASSERT_TRUE(rig.statement->ExecuteStatement(result, {}, /*gen_plan=*/false, no_plan));
      ASSERT_NE(result, nullptr);
      std::vector<std::string> rows = sql_testing::CursorRows(*result);
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, c.rows);
      EXPECT_TRUE(no_plan.empty()) << no_plan;
    }
    const Executed planned = Execute(*rig.statement);
    EXPECT_EQ(planned.rows, c.rows);
    const std::string plan = Flat(planned.plan);
    EXPECT_NE(plan.find(c.driver_then), std::string::npos) << planned.plan;
    EXPECT_NE(plan.find("The joins are already in optimal order"), std::string::npos) << planned.plan;
    EXPECT_EQ(plan.find("Optimized Join Ordering"), std::string::npos) << planned.plan;
  }
}

// orders 1..300 (item indexed), items 1..200 (name not indexed), cats 1..3.
void MakeShop(SessionRig& rig) {
  rig.CreateTable("orders", {{"id"}, {"item"}, {"qty"}}, /*key_column=*/1, /*secondary=*/{2});
  std::vector<std::vector<RigValue>> orders;
  for (int32_t id = 1; id <= 300; ++id) orders.push_back({id, id % 200 + 1, id % 7});
  rig.AppendRows("orders", orders);
  rig.CreateTable("items", {{"id"}, {"cat"}, {"name", kDataTypeString, 20}}, /*key_column=*/1);
  std::vector<std::vector<RigValue>> items;
  for (int32_t id = 1; id <= 200; ++id) items.push_back({id, id % 3 + 1, "item" + std::to_string(id)});
  rig.AppendRows("items", items);
  rig.CreateTable("cats", {{"id"}, {"label", kDataTypeString, 10}}, /*key_column=*/1);
  rig.AppendRows("cats", {{1, "one"}, {2, "two"}, {3, "three"}});
}

TEST(JoinOrder, GoldenPlansOfAThreeTableJoinWithADeferredCondition) {
  struct Case {
    const char* golden;
    const char* options;
  };
  for (const Case& c : {Case{"join_three_tables.plan", ""}, Case{"join_three_tables_costs.plan", " JOINOPTIMIZECOSTS"}}) {
    SCOPED_TRACE(c.golden);
    SessionRig rig;
    MakeShop(rig);
    rig.statement->SetWantLiveResult(false);
    rig.statement->PrepareStatement(std::string("SELECT o.id, i.name, c.label FROM orders o, items i, cats c "
                                                "WHERE o.item = i.id AND i.cat = c.id AND o.id <= 5 "
                                                "AND i.name LIKE '%3%'") +
                                        c.options,
                                    1, 1);
    const Executed run = Execute(*rig.statement);
    // Orders 1 .. 5 have the items 2 .. 6; only item3 holds a 3 (its category 1).
    EXPECT_EQ(run.rows, (std::vector<std::string>{"2|item3|one"}));
    EXPECT_NE(Flat(run.plan).find("is UN-OPTIMIZED and will be applied to each candidate row in the items table (i)"),
              std::string::npos)
        << run.plan;
    ExpectGolden(c.golden, Masked(run.plan));
  }
}

}  // namespace
}  // namespace orvelle::db
