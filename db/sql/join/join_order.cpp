// Join ordering: re-rooting the join tree at a table, the optimize level of the joins, the choice of the driver
// by record count at execution, and the plan sections "Join Ordering" and "Join Execution".
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/filter_optimizer.h"
#include "db/engine/cursor/read_frame.h"
#include "db/engine/filters/filter.h"
#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_tree.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {

namespace {

// Picks the table that drives a join by turning the join tree round, and reports the choice and
// the filters in the plan. The order of FSourceTables is the shared state: its first entry is the
// driver, and the joins hang as a tree from there. Each trial re-roots the tree at a smaller
// table, renumbers and re-orders it, rates the join conditions again and either keeps the result
// or re-roots at the former driver. The filters are built and reset for all tables in one pass,
// and the execution plan reads them from the cursors, so it has to be written between those two
// steps.
constexpr std::string_view kCrLf = "\r\n";

// The join of join_type from any table to table, with its source.
TZODAVEJoin* FindJoinTo(const TZODAVEObjectList& tables, TZODAVEJoinType join_type, const TZODAVESourceTable& table) {
  for (int32_t t = 0; t < tables.Count(); ++t) {
    const auto& source = ListItem<TZODAVESourceTable>(tables, t);
    for (int32_t j = 0; j < source.Joins().Count(); ++j) {
      TZODAVEJoin& join = source.Join(j);
      if (join.FJoinType == join_type && join.FTargetTable == &table) return &join;
    }
  }
  return nullptr;
}

// The old level is a floor, not an exact match: olPartial may rise to olFull but not fall to
// olNone, while olFull has to stay olFull. A join order that started at olNone has nothing to
// lose, so every result passes.
bool LevelKept(TZODAVEOptimizeLevel before, TZODAVEOptimizeLevel after) {
  switch (before) {
    case TZODAVEOptimizeLevel::olFull:
      return after == TZODAVEOptimizeLevel::olFull;
    case TZODAVEOptimizeLevel::olPartial:
      return after != TZODAVEOptimizeLevel::olNone;
    default:
      return true;
  }
}

// The highest join order of the tables a condition's columns belong to (0 for none).
uint16_t HighestColumnOrder(const TZODAVEExprToken* token) {
  if (token == nullptr) return 0;
  uint16_t highest = 0;
  if (token->TokenType() == TZODAVEExprTokenType::etFIELD) {
    // A column that is not bound to a source table fails the cast and counts as 0, so it can't put
    // a condition out of order.
    if (const auto* table = dynamic_cast<const TZODAVESourceTable*>(token->DataSource())) highest = table->JoinOrder();
  }
  highest = std::max({highest, HighestColumnOrder(token->LeftExpToken()), HighestColumnOrder(token->RightExpToken())});
  for (int32_t i = 0; i < token->ArgumentCount(); ++i) {
    highest = std::max(highest, HighestColumnOrder(token->GetArgumentExpToken(i)));
  }
  return highest;
}

}  // namespace

// ----- Re-rooting -----

void TZODAVEQueryManager::RerootJoinTree(TZODAVEJoinType join_type, TZODAVESourceTable& table) {
  // The link to turn is looked up by exact type first, then with weaker types: a right outer
  // request also accepts an inner join, and each request accepts a cartesian one last. A left
  // outer link is not found by an inner or right outer request, which leads to the error below.
  TZODAVEJoin* join = FindJoinTo(FSourceTables, join_type, table);
  if (join == nullptr && join_type == TZODAVEJoinType::jtRightOuter) {
    join = FindJoinTo(FSourceTables, TZODAVEJoinType::jtInner, table);
  }
  if (join == nullptr) join = FindJoinTo(FSourceTables, TZODAVEJoinType::jtNone, table);
  if (join == nullptr) {
    // A root; a table reached only through an outer join cannot become one.
    if (SourceJoinOf(table) != nullptr) FStatementManager.ExecuteError("Internal error: join optimization error");
    return;
  }
  TZODAVESourceTable& parent = *join->FSourceTable;
  // The parent becomes the root first, so that only the one link between it and the table is left
  // to turn. With A -> B -> C and C wanted, the recursion ends at A, turns A -> B into B -> A, and
  // the outer call then turns B -> C, giving C -> B -> A.
  RerootJoinTree(join_type, parent);
  // The index is looked up after the recursion, which may have inserted the parent's own turned
  // link before this join.
  const int32_t join_index = parent.Joins().Find(join);
  if (join_index < 0) FStatementManager.ExecuteError("Internal error: join optimization error");
  // Counted before the join is taken out, so it tells whether the parent has joins besides this
  // one, including a link the recursion has just turned.
  const bool parent_had_more = parent.Joins().Count() > 1;
  parent.Joins().Extract(join_index);
  join->FSourceTable = &table;
  join->FTargetTable = &parent;
  // The ends are swapped already; the comparisons follow, so that the written condition matches
  // the new direction.
  join->FlipJoinTokens();
  // Seen from the other end, a right outer join is a left outer join: the rows to preserve are now
  // on the source side.
  if (join->FJoinType == TZODAVEJoinType::jtRightOuter) join->FJoinType = TZODAVEJoinType::jtLeftOuter;
  // The join goes behind the last of the table's joins whose target its own condition, or one
  // further down, refers to. Placed earlier, it would need values of a table not read yet.
  table.Joins().Insert(table.GetJoinPosition(*join), join);
  // The source table list: the new root before its former parent.
  const int32_t parent_pos = FSourceTables.Find(&parent);
  const int32_t table_pos = FSourceTables.Find(&table);
  if (parent_pos < 0 || table_pos < 0) FStatementManager.ExecuteError("Internal error: join optimization error");
  // A parent with no other joins can simply trade places with the table: [A, B] becomes [B, A].
  if (!parent_had_more) {
    FSourceTables.Exchange(parent_pos, table_pos);
    return;
  }
  FSourceTables.Extract(table_pos);
  // The parent is looked up again because taking the table out may have shifted it.
  FSourceTables.Insert(FSourceTables.Find(&parent), &table);
  for (int32_t j = 0; j < table.Joins().Count(); ++j) {
    TZODAVESourceTable* child = table.Join(j).FTargetTable;
    if (child == &parent || child == nullptr) continue;
    const int32_t child_pos = FSourceTables.Find(child);
    const int32_t now_parent = FSourceTables.Find(&parent);
    // Targets of the new root that still stand behind the former parent move in front of it. With
    // P joined to Q and T, and T joined to X, [P, Q, T, X] first becomes [T, P, Q, X] and then [T,
    // X, P, Q]. Only direct targets move here; the caller orders the rest.
    if (child_pos > now_parent) {
      FSourceTables.Extract(child_pos);
      FSourceTables.Insert(now_parent, child);
    }
  }
}

// ----- Ordering -----

bool TZODAVEQueryManager::OuterJoinAbove(const TZODAVESourceTable& table) const {
  if (!HasJoinOfType(TZODAVEJoinType::jtLeftOuter)) return false;
  const TZODAVESourceTable* current = &table;
  // A path to the root has at most as many tables as the list, so the bound cuts off no real path;
  // it ends the walk if the links form a cycle.
  for (int32_t steps = 0; steps <= FSourceTables.Count(); ++steps) {
    const TZODAVEJoin* join = SourceJoinOf(*current);
    if (join == nullptr) return false;
    if (join->FJoinType == TZODAVEJoinType::jtLeftOuter) return true;
    current = join->FSourceTable;
  }
  return false;
}

TZODAVEOptimizeLevel TZODAVEQueryManager::EvaluateJoinOptimizeLevel() {
  // Starting at olFull lets a tree without any join condition rate as fully optimized.
  TZODAVEOptimizeLevel level = TZODAVEOptimizeLevel::olFull;
  for (int32_t t = 0; t < FSourceTables.Count(); ++t) {
    TZODAVESourceTable& table = SourceTable(t);
    for (int32_t j = 0; j < table.Joins().Count(); ++j) {
      TZODAVEJoin& join = table.Join(j);
      if (join.JoinTokens() == nullptr || join.FTargetTable->Cursor() == nullptr) continue;
      // The rewritten condition serves only for the rating and is freed with the holder; the
      // join's own tokens stay in place, and no filter is added to the cursor.
      TZODAVEExprTreeHolder prepared(join.PrepareJoinFilterExpression());
      TZODAVECursor& cursor = *join.FTargetTable->Cursor();
      TZODAVEOptimizeLevel join_level = TZODAVEOptimizeLevel::olNone;
      {
        TZODAVEReadFrame frame(cursor);
        join_level = cursor.GetExpressionOptimizeLevel(prepared.get(), FJoinOptimizeCosts);
        frame.End();
      }
      join.SetJoinOptimizeLevel(join_level);
      level = EvaluateAndOptimizeLevels(level, join_level);
    }
  }
  return level;
}

// Each round tries the smallest candidate not tried yet and stops at the first order that is kept.
// With a driver of 1000 records and candidates of 10 and 50, the one with 10 is tried first; if it
// is rejected, the next round tries the one with 50.
void TZODAVEQueryManager::OptimizeJoinOrder() {
  // The declared order's optimize level is what a re-rooted order must keep; it is rated once a round has a
  // candidate to try (an order that stays as it is needs no rating), before the tree changes.
  std::optional<TZODAVEOptimizeLevel> before;
  const bool plan = FStatementManager.GeneratePlan();
  AddPlanTitle("Join Ordering", 13);
  if (plan) AddPlanLine(JoinDescription());
  AddPlanLine("");
  if (!FNoJoinOptimizations) {
    AddPlanLine("Optimizer will attempt to re-order the joins to a more optimal order");
    AddPlanLine("Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to leave the joins "
                "in their declared order");
    AddPlanLine("");
  }
  FLastSmallestTables.Clear();
  bool scan_conditions = false;
  for (int32_t t = 0; t < FSourceTables.Count(); ++t) {
    // Scan conditions hang on the target table, not on the join, and re-rooting does not move
    // them. One such condition therefore keeps the declared order.
    scan_conditions = scan_conditions || SourceTable(t).JoinScanTokens() != nullptr;
  }
  bool tried = false;
  bool kept = false;
  const int32_t rounds = FSourceTables.Count();
  for (int32_t round = 0; round < rounds && !kept; ++round) {
    if (FNoJoinOptimizations || scan_conditions) break;
    TZODAVESourceTable* changed = nullptr;
    // In a statement other than SELECT, the table with output order 1 is singled out, and the
    // check below never lets it be chosen as the new driver.
    if (FQueryType != kStatementSelect) {
      for (int32_t t = 0; t < FSourceTables.Count(); ++t) {
        if (SourceTable(t).OutputOrder() == 1) changed = &SourceTable(t);
      }
    }
    // The reference holds the table, not its position, so a rejected trial can return to it after
    // the list has changed.
    TZODAVESourceTable& driver = SourceTable(0);
    TZODAVESourceTable* best = nullptr;
    int32_t best_count = 0;
    for (int32_t t = 1; t < FSourceTables.Count(); ++t) {
      TZODAVESourceTable& candidate = SourceTable(t);
      const TZODAVEJoin* source_join = SourceJoinOf(candidate);
      if (source_join == nullptr || source_join->FJoinType != TZODAVEJoinType::jtInner) continue;
      // Re-rooting turns every join on the way up round: none of them may be an outer join.
      if (IsOuterJoinTarget(*source_join->FSourceTable) || OuterJoinAbove(candidate)) continue;
      if (FLastSmallestTables.Find(&candidate) >= 0) continue;
      if (changed != nullptr && (&candidate == changed || LiesAbove(*changed, candidate))) continue;
      const int32_t count = candidate.Cursor()->RecordCount();
      // The strict comparison lets the earlier table win when two have the same count.
      if (best == nullptr || count < best_count) {
        best = &candidate;
        best_count = count;
      }
    }
    // Without a candidate the later rounds find none either.
    if (best == nullptr || best_count >= driver.Cursor()->RecordCount()) break;
    // Rated only once: a rejected trial re-roots at the old driver, so later rounds are measured
    // against the same declared order.
    if (!before) before = EvaluateJoinOptimizeLevel();
    tried = true;
    RerootJoinTree(TZODAVEJoinType::jtInner, *best);
    RenumberJoinOrders();
    // Re-rooting moves tables before their former sources; with groups linked below the driver that can leave a
    // table before its source: the order is made whole again (a sound order stays as it is).
    OrderJoinTree();
    FLastSmallestTables.Add(best);
    const TZODAVEOptimizeLevel after = EvaluateJoinOptimizeLevel();
    bool conditions_in_order = true;
    for (int32_t t = 0; t < FSourceTables.Count(); ++t) {
      const TZODAVESourceTable& table = SourceTable(t);
      for (int32_t j = 0; j < table.Joins().Count(); ++j) {
        const TZODAVEJoin& join = table.Join(j);
        // A join's condition may use columns of its target and of tables before it. If the target
        // has order 2 and the condition names a column of a table with order 3, that value is not
        // there yet when the target is read.
        if (HighestColumnOrder(join.JoinTokens()) > join.FTargetTable->JoinOrder()) conditions_in_order = false;
      }
    }
    if (LevelKept(*before, after) && conditions_in_order) {
      kept = true;
    } else {
      // The links turned for the trial are inner or cartesian, so the same walk can turn them
      // back.
      RerootJoinTree(TZODAVEJoinType::jtInner, driver);
      RenumberJoinOrders();
      OrderJoinTree();
    }
    CheckJoinTree();
  }
  if (kept) {
    AddPlanTitle("Optimized Join Ordering", 23);
    if (plan) AddPlanLine(JoinDescription());
    AddPlanLine("");
  } else if (tried || !FNoJoinOptimizations) {
    AddPlanLine("The joins are already in optimal order and cannot be optimized any further");
    AddPlanLine("");
  } else {
    AddPlanLine("The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE clause");
    AddPlanLine("");
  }
}

std::string TZODAVEQueryManager::JoinDescription() const {
  if (FSourceTables.Count() == 0) return {};
  const TZODAVESourceTable& driver = SourceTable(0);
  std::string text = "The driver table is the " + driver.TableName() + " table (" + driver.AliasName() + ")";
  for (int32_t t = 0; t < FSourceTables.Count(); ++t) {
    const TZODAVESourceTable& table = SourceTable(t);
    for (int32_t j = 0; j < table.Joins().Count(); ++j) {
      const TZODAVEJoin& join = table.Join(j);
      const TZODAVESourceTable& target = *join.FTargetTable;
      text += std::string(kCrLf) + std::string(kCrLf) + "The " + table.TableName() + " table (" + table.AliasName() +
              ") is joined to the " + target.TableName() + " table (" + target.AliasName() + ") with ";
      if (join.FJoinType == TZODAVEJoinType::jtNone) {
        text += "a CARTESIAN JOIN";
        continue;
      }
      text += "the " + std::string(JoinTypeText(join.FJoinType)) + " expression:" + std::string(kCrLf) +
              std::string(kCrLf);
      const std::string scan = ExpressionToSQLText(target.JoinScanTokens());
      if (join.JoinTokens() != nullptr) {
        text += ExpressionToSQLText(join.JoinTokens());
        // Reducing a join condition may have moved part of it to the target's scan condition; the
        // plan joins both parts with AND again to show the whole.
        if (target.JoinScanTokens() != nullptr) text += " AND " + scan;
      } else {
        text += scan;
      }
    }
  }
  return text;
}

// ----- Join filters -----

void TZODAVEQueryManager::BuildSourceJoinFilters() {
  // Joins that already have a filter, have no condition or have a target without a cursor are
  // passed over, so a repeated call adds only what is absent.
  for (int32_t t = 0; t < FSourceTables.Count(); ++t) SourceTable(t).BuildJoinFilters();
}

void TZODAVEQueryManager::ResetSourceJoinFilters() noexcept {
  // Each handle goes back to 0 even if dropping the filter fails, so a later build creates it
  // anew.
  for (int32_t t = 0; t < FSourceTables.Count(); ++t) SourceTable(t).ResetJoinFilters();
}

void TZODAVEQueryManager::WriteJoinExecutionPlan(bool with_title) {
  if (!FStatementManager.GeneratePlan() || FSourceTables.Count() < 2) return;
  if (with_title) AddPlanTitle("Join Execution", 14);
  if (FJoinOptimizeCosts) {
    AddPlanLine("Costs ARE being taken into account when executing this join");
    AddPlanLine("Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to stop "
                "considering costs when optimizing this join");
  } else {
    AddPlanLine("Costs ARE NOT being taken into account when executing this join");
    AddPlanLine("Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to consider "
                "costs when optimizing this join");
  }
  AddPlanLine("");
  for (int32_t t = 0; t < FSourceTables.Count(); ++t) {
    const TZODAVESourceTable& table = SourceTable(t);
    for (int32_t j = 0; j < table.Joins().Count(); ++j) {
      const TZODAVEJoin& join = table.Join(j);
      const TZODAVESourceTable& target = *join.FTargetTable;
      // A join without a filter handle has no optimize level to report, so the filters must be
      // built before this runs.
      if (join.JoinTokens() != nullptr && join.FJoinFilterHandle != 0 && target.Cursor() != nullptr) {
        if (ContainsTextSearch(join.JoinTokens())) {
          AddPlanLine("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any "
                      "I/O costs");
          AddPlanLine("");
        }
        if (ContainsNotOperator(join.JoinTokens())) {
          AddPlanLine("NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to "
                      "the need for an additional record scan to remove deleted records");
          AddPlanLine("");
        }
        // Level, rewriting and cost come from the filter as the target's cursor holds it, while
        // the text printed is the join's own condition.
        const TZODAVEFilter& filter = *target.Cursor()->FindFilter(join.FJoinFilterHandle);
        const TZODAVEExprToken* tokens = filter.FilterTokens();
        AddPlanLine("The expression:");
        AddPlanLine("");
        AddPlanLine(ExpressionToSQLText(join.JoinTokens()));
        AddPlanLine("");
        std::string line = std::string(filter.Rewritten() ? "has been rewritten and is " : "is ") +
                           std::string(OptimizeLevelText(filter.OptimizeLevel()));
        if (FJoinOptimizeCosts) {
          line += " and is estimated to cost " + std::to_string(tokens != nullptr ? tokens->OptimizeCost() : 0) +
                  " bytes per candidate row";
        }
        AddPlanLine(line);
        AddPlanLine("");
      }
      // The scan part belongs to no filter, so it gets its own block and is reported as
      // un-optimized; one join can produce both blocks.
      if (join.FJoinType != TZODAVEJoinType::jtNone && target.JoinScanTokens() != nullptr) {
        AddPlanLine("The expression:");
        AddPlanLine("");
        AddPlanLine(ExpressionToSQLText(target.JoinScanTokens()));
        AddPlanLine("");
        AddPlanLine("is UN-OPTIMIZED");
        AddPlanLine("");
      }
    }
  }
}

}  // namespace orvelle::db
