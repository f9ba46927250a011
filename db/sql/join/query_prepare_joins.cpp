// The join set-up of preparation: the tables linked in FROM order, the JOIN ... ON clauses attached to their source
// tables, right outer joins turned into left outer ones by re-rooting the tree, the WHERE tree walked for join
// comparisons (parts over several tables go to the scan condition), the tables sorted and numbered by join order,
// redundant cartesian links dropped, and the tree's invariants checked.
#include <algorithm>
#include <cassert>
#include <string>
#include <vector>

#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/expr/expr_tree.h"
#include "db/sql/join/comparison_turn.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

// Builds one tree of joins whose root is the table that drives the read. Tables start as a chain
// of untyped links (jtNone); typed joins from JOIN clauses and WHERE comparisons are laid over it,
// and links they make redundant go. All steps share the source table list, the joins each table
// holds and its join order number, and in a finished tree number and list position agree.
// Expression tokens change hands on the way, from the clause or the WHERE tree to a join or the
// scan condition. A join comparison keeps the source's column on the left and the target's on the
// right.
void TurnComparisonRound(TZODAVEExprToken& comparison) {
  ReverseComparison(comparison);
  // The literal is mirrored to match the swapped sides: "a < b" has to read "b > a". The else-if
  // chain makes sure one swap is not undone by the next test, and a symmetric operator such as "="
  // keeps its text.
  const std::string& written = comparison.TokenLiteral();
  if (written == "<") {
    comparison.SetTokenLiteral(">");
  } else if (written == ">") {
    comparison.SetTokenLiteral("<");
  } else if (written == "<=") {
    comparison.SetTokenLiteral(">=");
  } else if (written == ">=") {
    comparison.SetTokenLiteral("<=");
  }
}

namespace {

using Type = TZODAVEExprTokenType;
using Op = TZODAVEExprOperator;

// A comparison can carry either of two token types. The range test relies on the comparison
// operators standing together in the enum with eoEQ first and eoLE last, so an operator inserted
// between them counts as a comparison too.
bool IsComparisonNode(const TZODAVEExprToken& token) {
  return (token.TokenType() == Type::etBINARY || token.TokenType() == Type::etCOMPARE) &&
         token.TokenOperator() >= Op::eoEQ && token.TokenOperator() <= Op::eoLE;
}

bool IsLogical(const TZODAVEExprToken& token, Op op) {
  return token.TokenType() == Type::etBINARY && token.TokenOperator() == op;
}

}  // namespace

// Tables a, b, c get the links a to b and b to c; the last table gets none. Writing the bound as i
// + 1 < Count also covers lists of no or one table, which get no link.
void TZODAVEQueryManager::LinkSourceTables() {
  for (int32_t i = 0; i + 1 < FSourceTables.Count(); ++i) {
    SourceTable(i).AddJoin(TZODAVEJoinType::jtNone, nullptr, &SourceTable(i + 1));
  }
}

void TZODAVEQueryManager::SortSourceTables() {
  std::vector<TZODAVESourceTable*> tables;
  for (int32_t i = 0; i < FSourceTables.Count(); ++i) tables.push_back(&SourceTable(i));
  // The pointers are sorted in a copy because SetObject overwrites list slots one by one. The
  // stable sort leaves tables with equal join orders in their present list order.
  std::stable_sort(tables.begin(), tables.end(), [](const TZODAVESourceTable* a, const TZODAVESourceTable* b) {
    return a->JoinOrder() < b->JoinOrder();
  });
  for (int32_t i = 0; i < static_cast<int32_t>(tables.size()); ++i) FSourceTables.SetObject(i, tables[i]);
}

// Numbers start at 1 and come from list position alone, so the old numbers are lost. A caller that
// wants to keep an order expressed in the numbers has to sort the list first.
void TZODAVEQueryManager::RenumberJoinOrders() {
  for (int32_t i = 0; i < FSourceTables.Count(); ++i) SourceTable(i).SetJoinOrder(static_cast<uint16_t>(i + 1));
}

// A join is redundant or in conflict when a different, typed join has the same target. For a link
// that means deletion, for a typed join an error. Two links to one table do not displace each
// other here. The driver is simply the first list entry, so the list must already be in join
// order.
void TZODAVEQueryManager::RemoveRedundantJoins() {
  const TZODAVESourceTable* driver = FSourceTables.Count() > 0 ? &SourceTable(0) : nullptr;
  for (int32_t t = 0; t < FSourceTables.Count(); ++t) {
    TZODAVESourceTable& table = SourceTable(t);
    // Counting down keeps the remaining positions valid, since a deletion moves only the joins
    // after j.
    for (int32_t j = table.Joins().Count() - 1; j >= 0; --j) {
      TZODAVEJoin& join = table.Join(j);
      bool targeted_elsewhere = false;
      for (int32_t o = 0; o < FSourceTables.Count() && !targeted_elsewhere; ++o) {
        const TZODAVESourceTable& other = SourceTable(o);
        for (int32_t k = 0; k < other.Joins().Count(); ++k) {
          const TZODAVEJoin& candidate = other.Join(k);
          // The address comparison stops a join from matching itself; without it each typed join
          // would be reported as its own duplicate.
          if (&candidate != &join && candidate.FTargetTable == join.FTargetTable &&
              candidate.FJoinType != TZODAVEJoinType::jtNone) {
            targeted_elsewhere = true;
            break;
          }
        }
      }
      if (join.FJoinType != TZODAVEJoinType::jtNone) {
        if (targeted_elsewhere) {
          Verifier().GeneralError(const_cast<TZODAVEExprToken*>(join.JoinTokens()),
                                  "Table correlation name " + join.FTargetTable->AliasName() +
                                      " is the target of multiple join conditions in the WHERE or JOIN clause");
        }
      } else if (targeted_elsewhere || join.FTargetTable == driver) {
        table.Joins().Delete(j);
      }
    }
  }
}

// The tree is released first because its parts may get new owners or be freed during the walk. For
// "a.x = b.y AND a.z > 5" the first comparison leaves, the AND is freed and root comes back as
// "a.z > 5". True means that nothing is left to test as WHERE.
void TZODAVEQueryManager::MoveWhereJoins() {
  if (FWhereExpressionTokens.get() == nullptr) return;
  TZODAVEExprToken* root = FWhereExpressionTokens.release();
  if (MoveWhereJoinsIn(root)) {
    // The whole WHERE went to the scan condition.
    FHasWhereExpression = false;
    return;
  }
  FWhereExpressionTokens.reset(root);
}

// Returns true when the whole subtree has left the WHERE tree; the caller must then drop its
// pointer. On false, node may still have been replaced by one of its operands. Only an AND lets
// its two sides go separate ways, because each side must hold by itself.
bool TZODAVEQueryManager::MoveWhereJoinsIn(TZODAVEExprToken*& node) {
  std::string tables;
  if (IsLogical(*node, Op::eoAND)) {
    TZODAVEExprToken* left = node->LeftExpToken();
    TZODAVEExprToken* right = node->RightExpToken();
    const bool left_moved = MoveWhereJoinsIn(left);
    const bool right_moved = MoveWhereJoinsIn(right);
    if (left_moved && right_moved) {
      // Both sides already belong to someone else, so they are unhooked before the node is freed;
      // otherwise the free would take them along.
      DetachOperands(*node);
      FreeExpressionTree(node);
      return true;
    }
    if (left_moved || right_moved) {
      // The AND gives way to its remaining side.
      TZODAVEExprToken* remaining = left_moved ? right : left;
      DetachOperands(*node);
      FreeExpressionTree(node);
      remaining->SetUpperExpToken(nullptr);
      node = remaining;
      return false;
    }
    // Even when neither side moved, a nested AND may have collapsed to its remaining operand, so
    // left and right can differ from the node's old operands. The links are therefore written
    // again in both directions.
    node->SetLeftExpToken(left);
    node->SetRightExpToken(right);
    left->SetUpperExpToken(node);
    right->SetUpperExpToken(node);
    return false;
  }
  const bool multi = GetReferencedTables(node, tables);
  // OR and NOT over one table without a join comparison are walked into (a comparison inside is turned round as
  // anywhere); otherwise they go to the scan condition whole.
  if (IsLogical(*node, Op::eoOR)) {
    // An OR cannot be split, since a row may pass through either side. As soon as it spans several
    // tables or holds a join comparison it moves as one piece.
    if (multi || ContainsJoinComparison(node->LeftExpToken()) || ContainsJoinComparison(node->RightExpToken())) {
      return MoveToScan(node);
    }
    WalkIntoOperand(*node, /*right=*/false);
    WalkIntoOperand(*node, /*right=*/true);
    return false;
  }
  if (node->TokenType() == Type::etUNARY && node->TokenOperator() == Op::eoNOT) {
    if (multi || tables.find(';') != std::string::npos || ContainsJoinComparison(node->LeftExpToken())) {
      return MoveToScan(node);
    }
    WalkIntoOperand(*node, /*right=*/false);
    return false;
  }
  if (IsComparisonNode(*node)) {
    const bool left_column = ContainsFieldReference(node->LeftExpToken());
    const bool right_column = ContainsFieldReference(node->RightExpToken());
    // With columns on both sides, the ';' that separates table names in the list tells the cases
    // apart: "a.x = b.y" can become a join, while "a.x = a.y" names one table and stays in the
    // WHERE.
    if (left_column && right_column) {
      if (multi) return MoveToScan(node);
      if (tables.find(';') != std::string::npos) return MoveJoinComparison(node);
      return false;
    }
    // Here only the right side has a column, so "5 < a.x" becomes "a.x > 5". Conditions left in
    // the WHERE or sent to the scan then have their column on the left.
    if (right_column) TurnComparisonRound(*node);
    if (multi) return MoveToScan(node);
    return false;
  }
  if (multi) return MoveToScan(node);
  return false;
}

// The operand pointer is a local copy that is not written back into the node. The callers
// therefore have to rule out beforehand whatever could move, and a reported move ends in the
// internal error.
void TZODAVEQueryManager::WalkIntoOperand(TZODAVEExprToken& node, bool right) {
  TZODAVEExprToken* operand = right ? node.RightExpToken() : node.LeftExpToken();
  if (operand == nullptr) return;
  // Nothing inside a condition over one table leaves it.
  const bool moved = MoveWhereJoinsIn(operand);
  if (moved) FStatementManager.ExecuteError("Internal error: join optimization error");
}

// Hands the node over to the scan condition. The parent pointer is cleared because the AND above
// may be freed next, and the caller's pointer is nulled so that it cannot be used again. The
// constant true lets callers return the result directly.
bool TZODAVEQueryManager::MoveToScan(TZODAVEExprToken*& node) {
  node->SetUpperExpToken(nullptr);
  AddScanExpression(node);
  node = nullptr;
  return true;
}

void TZODAVEQueryManager::DetachOperands(TZODAVEExprToken& node) {
  node.SetLeftExpToken(nullptr);
  node.SetRightExpToken(nullptr);
}


// ----- The tree's look-ups -----

TZODAVEJoin* TZODAVEQueryManager::SourceJoinOf(const TZODAVESourceTable& table) const {
  // A typed join wins wherever it stands in the lists. The first link found is only the fallback,
  // and null means that no join reaches the table, as for the root.
  TZODAVEJoin* link = nullptr;
  for (int32_t t = 0; t < FSourceTables.Count(); ++t) {
    const TZODAVESourceTable& source = SourceTable(t);
    for (int32_t j = 0; j < source.Joins().Count(); ++j) {
      TZODAVEJoin& join = source.Join(j);
      if (join.FTargetTable != &table) continue;
      if (join.FJoinType != TZODAVEJoinType::jtNone) return &join;
      if (link == nullptr) link = &join;
    }
  }
  return link;
}

bool TZODAVEQueryManager::HasJoinOfType(TZODAVEJoinType join_type) const {
  for (int32_t t = 0; t < FSourceTables.Count(); ++t) {
    const TZODAVESourceTable& table = SourceTable(t);
    for (int32_t j = 0; j < table.Joins().Count(); ++j) {
      if (table.Join(j).FJoinType == join_type) return true;
    }
  }
  return false;
}

// Climbs from the table towards the root. With a left outer join from a to b and an inner join
// from b to c, c climbs over the inner join to b and then meets the outer one, so the answer is
// true. An ordinary cartesian link ends the climb with false.
bool TZODAVEQueryManager::IsOuterJoinTarget(const TZODAVESourceTable& table) const {
  if (!HasJoinOfType(TZODAVEJoinType::jtLeftOuter)) return false;
  const TZODAVESourceTable* current = &table;
  // The number of steps is bounded by the number of tables, so the climb ends even if the joins
  // form a cycle at this stage.
  for (int32_t steps = 0; steps <= FSourceTables.Count(); ++steps) {
    const TZODAVEJoin* join = SourceJoinOf(*current);
    if (join == nullptr) return false;
    if (join->FJoinType == TZODAVEJoinType::jtLeftOuter) return true;
    // A cartesian link that re-rooting turned round keeps its table on the outer join's side.
    const bool turned_link = join->FJoinType == TZODAVEJoinType::jtNone &&
                             current->OutputOrder() < join->FSourceTable->OutputOrder();
    if (join->FJoinType != TZODAVEJoinType::jtInner && !turned_link) return false;
    current = join->FSourceTable;
  }
  return false;
}

bool TZODAVEQueryManager::ReachesThroughTypedJoins(const TZODAVESourceTable& table_a,
                                                   const TZODAVESourceTable& table_b) const {
  // Searches downwards with an explicit stack and ignores cartesian links. The seen list ends the
  // search on a cycle and avoids walking a shared target twice.
  std::vector<const TZODAVESourceTable*> pending{&table_a};
  std::vector<const TZODAVESourceTable*> seen;
  while (!pending.empty()) {
    const TZODAVESourceTable* table = pending.back();
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), table) != seen.end()) continue;
    seen.push_back(table);
    for (int32_t j = 0; j < table->Joins().Count(); ++j) {
      const TZODAVEJoin& join = table->Join(j);
      if (join.FJoinType == TZODAVEJoinType::jtNone || join.FTargetTable == nullptr) continue;
      if (join.FTargetTable == &table_b) return true;
      pending.push_back(join.FTargetTable);
    }
  }
  return false;
}

// Climbs from other through its source joins, cartesian links included, and tests after each step.
// A table therefore does not lie above itself in a tree without cycles.
bool TZODAVEQueryManager::LiesAbove(const TZODAVESourceTable& table, const TZODAVESourceTable& other) const {
  const TZODAVESourceTable* current = &other;
  for (int32_t steps = 0; steps <= FSourceTables.Count(); ++steps) {
    const TZODAVEJoin* join = SourceJoinOf(*current);
    if (join == nullptr) return false;
    current = join->FSourceTable;
    if (current == &table) return true;
  }
  return false;
}

TZODAVESourceTable* TZODAVEQueryManager::ColumnTable(TZODAVEExprToken* token) {
  if (token == nullptr) return nullptr;
  // Columns are resolved on demand, since a condition may arrive here before its fields are bound.
  // The cast gives null for a data source that is not a source table, so callers have to expect
  // null.
  if (token->DataSource() == nullptr) ResolveConditionField(*token);
  return dynamic_cast<TZODAVESourceTable*>(token->DataSource());
}

bool TZODAVEQueryManager::ContainsJoinComparison(TZODAVEExprToken* token) {
  if (token == nullptr) return false;
  if (IsComparisonNode(*token) && ContainsFieldReference(token->LeftExpToken()) &&
      ContainsFieldReference(token->RightExpToken())) {
    std::string left;
    std::string right;
    GetReferencedTables(token->LeftExpToken(), left);
    GetReferencedTables(token->RightExpToken(), right);
    // Both sides are compared by the tables they name: "a.x = a.y + 1" gives the same text twice
    // and is no join comparison, "a.x = b.y" is one.
    if (!rtl::SameText(left, right)) return true;
  }
  if (token->TokenType() == Type::etEXTBINARY || token->TokenType() == Type::etFUNC) {
    std::string tables;
    GetReferencedTables(token, tables);
    if (tables.find(';') != std::string::npos) return true;
  }
  if (ContainsJoinComparison(token->LeftExpToken()) || ContainsJoinComparison(token->RightExpToken())) return true;
  for (int32_t i = 0; i < token->ArgumentCount(); ++i) {
    if (ContainsJoinComparison(token->GetArgumentExpToken(i))) return true;
  }
  return false;
}

// ----- JOIN clauses -----

TZODAVESourceTable* TZODAVEQueryManager::FindJoinSource(TZODAVEExprToken* condition, const TZODAVESourceTable& target) {
  // Picks the table the JOIN clause hangs from, and on the way turns comparisons whose left side
  // belongs to the target. Null means that the condition names no table besides the target.
  if (condition == nullptr) return nullptr;
  if (IsLogical(*condition, Op::eoAND) || IsLogical(*condition, Op::eoOR)) {
    TZODAVESourceTable* left = FindJoinSource(condition->LeftExpToken(), target);
    TZODAVESourceTable* right = FindJoinSource(condition->RightExpToken(), target);
    // When the two sides suggest different sources, the one later in join order wins: tables
    // numbered 1 and 2 give 2. On equal numbers the left one is taken.
    if (left != nullptr && right != nullptr) return left->JoinOrder() >= right->JoinOrder() ? left : right;
    return left != nullptr ? left : right;
  }
  if (condition->TokenType() == Type::etUNARY && condition->TokenOperator() == Op::eoNOT) {
    return FindJoinSource(condition->LeftExpToken(), target);
  }
  if (IsComparisonNode(*condition)) {
    const bool left_column = ContainsFieldReference(condition->LeftExpToken());
    const bool right_column = ContainsFieldReference(condition->RightExpToken());
    TZODAVESourceTable* left = left_column ? ColumnTable(FindFirstFieldToken(condition->LeftExpToken())) : nullptr;
    TZODAVESourceTable* right = right_column ? ColumnTable(FindFirstFieldToken(condition->RightExpToken())) : nullptr;
    if (left_column && right_column) {
      // A comparison of the target with itself says nothing about a source, so it leaves the
      // choice to the other parts of the condition.
      if (left == &target && right == &target) return nullptr;
      if (left == &target) {
        // Join conditions compare the source's side with the target's.
        TurnComparisonRound(*condition);
        return right;
      }
      return left;
    }
    TZODAVESourceTable* column = left_column ? left : right;
    return column == &target ? nullptr : column;
  }
  if (condition->TokenType() == Type::etEXTBINARY || condition->TokenType() == Type::etFUNC) {
    for (int32_t i = 0; i < condition->ArgumentCount(); ++i) {
      TZODAVESourceTable* table = ColumnTable(FindFirstFieldToken(condition->GetArgumentExpToken(i)));
      if (table != nullptr && table != &target) return table;
    }
  }
  return nullptr;
}

void TZODAVEQueryManager::AttachJoinExpressions() {
  for (int32_t i = 0; i < FJoinExpressions.Count(); ++i) {
    auto& clause = ListItem<TZODAVEJoinExpression>(FJoinExpressions, i);
    TZODAVESourceTable& target = *clause.FTargetTable;
    TZODAVEExprToken* condition = clause.FJoinTokens.get();
    if (condition != nullptr) VerifyJoinExpression(condition, /*allow_unknown_types=*/true, /*setup_parameters=*/true);
    TZODAVESourceTable* source = FindJoinSource(condition, target);
    // A clause without a condition also ends up here with a null source, and the message then
    // takes its position from the target. The code below dereferences source, so it depends on
    // GeneralError not returning.
    if (source == nullptr) {
      Verifier().GeneralError(condition != nullptr ? condition->Line() : target.Line(),
                              condition != nullptr ? condition->Column() : target.Column(),
                              "JOIN clause expression for table " + target.AliasName() + " is invalid");
    }
    // The condition may name no table after its target.
    std::vector<std::string> used;
    CollectReferencedTables(condition, used);
    bool uses_later = false;
    for (const std::string& name : used) {
      const TZODAVESourceTable* table = WhereTable(name);
      if (table != nullptr && table->JoinOrder() > target.JoinOrder()) uses_later = true;
    }
    // Checking the source alone is not enough. With a, b, c numbered 1, 2, 3, the clause for b "ON
    // a.x = c.y" yields source a, which passes, but c comes after b and makes the clause invalid.
    if (source->JoinOrder() >= target.JoinOrder() || uses_later) {
      Verifier().GeneralError(condition, "Table correlation name " + source->AliasName() +
                                             " in JOIN clause expression is invalid");
    }
    // The join takes over the condition. The clause is left without one, so attaching the same
    // clause a second time would fail as invalid.
    source->AddJoin(clause.FJoinType, clause.FJoinTokens.release(), &target);
  }
}

void TZODAVEQueryManager::ConvertRightOuterJoins() {
  // Each conversion removes one right outer join; the bound only guards against an inconsistent tree.
  for (int32_t round = 0; round <= FSourceTables.Count(); ++round) {
    if (!HasJoinOfType(TZODAVEJoinType::jtRightOuter)) return;
    TZODAVESourceTable* table = nullptr;
    for (int32_t t = 0; t < FSourceTables.Count() && table == nullptr; ++t) {
      TZODAVESourceTable& candidate = SourceTable(t);
      // Looks upwards from each table, through inner joins only, for a right outer join. The first
      // table in list order that finds one becomes the new root of its part of the tree.
      const TZODAVESourceTable* current = &candidate;
      for (int32_t steps = 0; steps <= FSourceTables.Count(); ++steps) {
        const TZODAVEJoin* join = SourceJoinOf(*current);
        if (join == nullptr) break;
        if (join->FJoinType == TZODAVEJoinType::jtRightOuter) {
          table = &candidate;
          break;
        }
        if (join->FJoinType != TZODAVEJoinType::jtInner) break;
        current = join->FSourceTable;
      }
    }
    if (table == nullptr) return;
    // Cartesian links to tables that a typed join reaches go first: turned round with the others they could close
    // a cycle.
    DropRedundantLinks();
    if (FQueryType != kStatementSelect) {
      // The changed table (the first one written) must stay above every right outer join's target.
      const TZODAVESourceTable* current = table;
      // In an UPDATE of a with a right outer join to b, the climb from b reaches a, whose output
      // order is 1, and the statement is refused. Output order is used because the join orders are
      // renumbered after each round.
      for (int32_t steps = 0; steps <= FSourceTables.Count(); ++steps) {
        const TZODAVEJoin* join = SourceJoinOf(*current);
        if (join == nullptr || join->FJoinType == TZODAVEJoinType::jtNone) break;
        current = join->FSourceTable;
        if (current->OutputOrder() == 1) {
          Verifier().GeneralError(table->Line(), table->Column(),
                                  table->TableName() + " table cannot be the target of a RIGHT OUTER JOIN");
        }
      }
    }
    RerootJoinTree(TZODAVEJoinType::jtRightOuter, *table);
    RenumberJoinOrders();
  }
  FStatementManager.ExecuteError("Internal error: join optimization error");
}

// Unlike RemoveRedundantJoins, this neither reports errors nor gives the driver special treatment;
// it deletes only links whose target also has a typed source. SourceJoinOf prefers typed joins, so
// one look-up decides it.
void TZODAVEQueryManager::DropRedundantLinks() {
  for (int32_t t = 0; t < FSourceTables.Count(); ++t) {
    TZODAVESourceTable& table = SourceTable(t);
    for (int32_t j = table.Joins().Count() - 1; j >= 0; --j) {
      const TZODAVEJoin& link = table.Join(j);
      if (link.FJoinType != TZODAVEJoinType::jtNone || link.FTargetTable == nullptr) continue;
      const TZODAVEJoin* source = SourceJoinOf(*link.FTargetTable);
      if (source != nullptr && source->FJoinType != TZODAVEJoinType::jtNone) table.Joins().Delete(j);
    }
  }
}

// ----- Conditions of joins -----

void TZODAVEQueryManager::VerifyJoinExpression(TZODAVEExprToken* condition, bool allow_unknown_types,
                                               bool setup_parameters) {
  VerifyCondition(condition, allow_unknown_types, setup_parameters);
}

void TZODAVEQueryManager::VerifySourceJoins(bool allow_unknown_types, bool setup_parameters) {
  for (int32_t t = 0; t < FSourceTables.Count(); ++t) SourceTable(t).VerifyJoins(allow_unknown_types, setup_parameters);
}

void TZODAVEQueryManager::ReduceSourceJoins() {
  for (int32_t t = 0; t < FSourceTables.Count(); ++t) SourceTable(t).ReduceJoins();
}

// With fewer than two tables there is nothing to join and the WHERE tree is left as it is. The
// check comes last because moving WHERE comparisons can still add joins and change join orders.
void TZODAVEQueryManager::FinishJoinSetUp() {
  if (FSourceTables.Count() < 2) return;
  VerifySourceJoins(/*allow_unknown_types=*/true, /*setup_parameters=*/true);
  ReduceSourceJoins();
  if (FHasWhereExpression) MoveWhereJoins();
  CheckJoinTree();
}

// ----- WHERE comparisons between two tables -----

bool TZODAVEQueryManager::MoveJoinComparison(TZODAVEExprToken*& node) {
  if (FNoWhereJoins) return MoveToScan(node);
  TZODAVESourceTable* source = ColumnTable(FindFirstFieldToken(node->LeftExpToken()));
  TZODAVESourceTable* target = ColumnTable(FindFirstFieldToken(node->RightExpToken()));
  if (source == nullptr || target == nullptr) {
    Verifier().GeneralError(node, "Internal error: cannot validate table correlation names involved in join");
  }
  // From here on source is the earlier table, and the comparison is turned along with the pointers
  // so that its left side still belongs to source.
  if (source->JoinOrder() > target->JoinOrder()) {
    std::swap(source, target);
    TurnComparisonRound(*node);
  }
  TZODAVESourceTable* from = nullptr;
  TZODAVESourceTable* to = nullptr;
  const auto inner_target = [this](const TZODAVESourceTable& table) {
    const TZODAVEJoin* join = SourceJoinOf(table);
    return join != nullptr && join->FJoinType == TZODAVEJoinType::jtInner;
  };
  if (source->IsJoinedTo(TZODAVEJoinType::jtInner, target)) {
    from = source;
    to = target;
  } else if (source->IsJoinedTo(TZODAVEJoinType::jtLeftOuter, target) ||
             target->IsJoinedTo(TZODAVEJoinType::jtLeftOuter, source)) {
    // A WHERE comparison rejects rows after the outer join. Inside the join's own condition it
    // would only decide which rows match, and the rejected ones would come back with NULL columns.
    return MoveToScan(node);
  } else if (target->IsJoinedTo(TZODAVEJoinType::jtInner, source)) {
    // The existing join runs from the later table to the earlier one, so the comparison is turned
    // to follow its direction.
    TurnComparisonRound(*node);
    from = target;
    to = source;
  } else if (!inner_target(*target)) {
    from = source;
    to = target;
  } else if (ReachesThroughTypedJoins(*source, *target) || inner_target(*source) ||
             (SourceJoinOf(*source) != nullptr && SourceJoinOf(*source)->FJoinType != TZODAVEJoinType::jtNone)) {
    // The target already has an inner source, and source cannot be hung below it either because it
    // has a typed source of its own or already leads to the target. A further typed join would
    // give a table two sources, so the comparison is tested as a scan condition.
    return MoveToScan(node);
  } else {
    // Placing the source after the target. Not for the changed table of UPDATE and DELETE, which drives; not when
    // the source's cartesian link would then lead back above the target (a cycle).
    if (FQueryType != kStatementSelect && source->JoinOrder() == 1) return MoveToScan(node);
    const TZODAVEJoin* target_source = SourceJoinOf(*target);
    for (int32_t j = 0; j < source->Joins().Count(); ++j) {
      const TZODAVEJoin& link = source->Join(j);
      if (link.FJoinType != TZODAVEJoinType::jtNone || link.FTargetTable == nullptr) continue;
      // With links a to b and b to c, "b.x = c.x" first makes an inner join from b to c. For "a.y
      // = c.y", joining c to a would close the circle a, b, c, a: a's link leads to b, which is
      // c's source, so the comparison goes to the scan.
      if ((target_source != nullptr && link.FTargetTable == target_source->FSourceTable) ||
          LiesAbove(*link.FTargetTable, *target)) {
        return MoveToScan(node);
      }
    }
    // The source moves directly behind the target, so a target numbered 3 gives it 4. The
    // comparison is turned as well, because the former target now supplies the left side.
    source->SetJoinOrder(static_cast<uint16_t>(target->JoinOrder() + 1));
    source->BumpJoinOrders();
    TurnComparisonRound(*node);
    from = target;
    to = source;
  }
  // A comparison with a constant on the target's side is tested row by row.
  if (ContainsConstant(node->RightExpToken())) return MoveToScan(node);
  // The node still points at its old WHERE parent, which may be freed once this returns, so that
  // pointer is cleared before the join takes the node.
  node->SetUpperExpToken(nullptr);
  from->AddJoin(TZODAVEJoinType::jtInner, node, to);
  node = nullptr;
  FJoinedResult = true;
  return true;
}

// ----- Order and invariants -----

void TZODAVEQueryManager::LinkJoinGroups() {
  // Leaves one connected tree when the typed joins allow it: walk down from the driver, then hang
  // every group it did not reach below the driver by a cartesian link. On several typed sources or
  // a typed cycle it stops early and leaves the tree to the checker.
  const int32_t count = FSourceTables.Count();
  if (count < 2) return;
  std::vector<TZODAVESourceTable*> tables;
  for (int32_t i = 0; i < count; ++i) tables.push_back(&SourceTable(i));
  const auto typed_sources = [&tables](const TZODAVESourceTable* target) {
    int32_t sources = 0;
    for (const TZODAVESourceTable* table : tables) {
      for (int32_t j = 0; j < table->Joins().Count(); ++j) {
        const TZODAVEJoin& join = table->Join(j);
        if (join.FJoinType != TZODAVEJoinType::jtNone && join.FTargetTable == target) ++sources;
      }
    }
    return sources;
  };
  // The roots of the typed joins, in join order: each heads a group unless a link reaches it.
  std::vector<TZODAVESourceTable*> roots;
  for (TZODAVESourceTable* table : tables) {
    const int32_t sources = typed_sources(table);
    if (sources > 1) return;  // RemoveRedundantJoins has reported it; the checker stops anything else.
    if (sources == 0) roots.push_back(table);
  }
  if (roots.empty()) return;  // Typed joins in a cycle: the checker reports it.
  // The driver: the first root that no join reaches at all.
  TZODAVESourceTable* driver_table = roots.front();
  // A root may still be the target of a cartesian link. One that not even a link reaches is
  // preferred as driver; if every root is linked, the first in the list serves.
  for (TZODAVESourceTable* root : roots) {
    if (SourceJoinOf(*root) == nullptr) {
      driver_table = root;
      break;
    }
  }
  std::vector<const TZODAVESourceTable*> reached;
  const auto is_reached = [&reached](const TZODAVESourceTable* table) {
    return std::find(reached.begin(), reached.end(), table) != reached.end();
  };
  // Walks down from top: a link to a table reached before, or to one that a typed join reaches, goes.
  const auto walk = [&](TZODAVESourceTable& top) {
    std::vector<TZODAVESourceTable*> pending{&top};
    reached.push_back(&top);
    while (!pending.empty()) {
      TZODAVESourceTable& table = *pending.back();
      pending.pop_back();
      // The loop advances only when a join is kept, because a deletion moves the next join into
      // position j.
      for (int32_t j = 0; j < table.Joins().Count();) {
        TZODAVESourceTable* target = table.Join(j).FTargetTable;
        const bool typed = table.Join(j).FJoinType != TZODAVEJoinType::jtNone;
        if (target == nullptr || is_reached(target)) {
          if (typed) return false;  // A typed join back up: a cycle the checker reports.
          table.Joins().Delete(j);
          continue;
        }
        // The typed join will reach this target from its own source. Following the link as well
        // would give the target two sources.
        if (!typed && typed_sources(target) > 0) {
          table.Joins().Delete(j);
          continue;
        }
        reached.push_back(target);
        pending.push_back(target);
        ++j;
      }
    }
    return true;
  };
  TZODAVESourceTable& driver = *driver_table;
  if (!walk(driver)) return;
  for (TZODAVESourceTable* root : roots) {
    // The reached list is shared by all the walks, so a root already reached from the driver or
    // from an earlier group is not hung up twice.
    if (is_reached(root)) continue;
    // A group no join reaches: its links from elsewhere go, and it hangs below the driver.
    for (TZODAVESourceTable* table : tables) {
      for (int32_t j = table->Joins().Count() - 1; j >= 0; --j) {
        if (table->Join(j).FTargetTable == root) table->Joins().Delete(j);
      }
    }
    driver.AddJoin(TZODAVEJoinType::jtNone, nullptr, root);
    if (!walk(*root)) return;
  }
}

void TZODAVEQueryManager::OrderJoinTree() {
  const int32_t count = FSourceTables.Count();
  if (count < 2) return;
  LinkJoinGroups();
  // Every table after its source, otherwise in join order (ties by list position).
  std::vector<TZODAVESourceTable*> tables;
  for (int32_t i = 0; i < count; ++i) tables.push_back(&SourceTable(i));
  // Counts the joins that lead to each table; a table can be placed once its count has dropped to
  // zero. With orders a 1, b 2, c 3 and joins a to c and c to b, the result is a, c, b, renumbered
  // 1, 2, 3. A target outside the list gets index count and is skipped.
  std::vector<int32_t> sources(static_cast<std::size_t>(count), 0);
  const auto index_of = [&tables](const TZODAVESourceTable* table) {
    return static_cast<int32_t>(std::find(tables.begin(), tables.end(), table) - tables.begin());
  };
  for (TZODAVESourceTable* table : tables) {
    for (int32_t j = 0; j < table->Joins().Count(); ++j) {
      const int32_t target = index_of(table->Join(j).FTargetTable);
      if (target < count) ++sources[static_cast<std::size_t>(target)];
    }
  }
  std::vector<TZODAVESourceTable*> ordered;
  std::vector<bool> placed(static_cast<std::size_t>(count), false);
  while (static_cast<int32_t>(ordered.size()) < count) {
    int32_t best = -1;
    for (int32_t i = 0; i < count; ++i) {
      if (placed[static_cast<std::size_t>(i)] || sources[static_cast<std::size_t>(i)] != 0) continue;
      if (best < 0 || tables[static_cast<std::size_t>(i)]->JoinOrder() <
                          tables[static_cast<std::size_t>(best)]->JoinOrder()) {
        best = i;
      }
    }
    // Returning here leaves the list and the join orders untouched, since both are written only
    // after all tables have been placed.
    if (best < 0) return;  // A cycle: the checker reports it.
    placed[static_cast<std::size_t>(best)] = true;
    TZODAVESourceTable* table = tables[static_cast<std::size_t>(best)];
    ordered.push_back(table);
    for (int32_t j = 0; j < table->Joins().Count(); ++j) {
      const int32_t target = index_of(table->Join(j).FTargetTable);
      if (target < count) --sources[static_cast<std::size_t>(target)];
    }
  }
  for (int32_t i = 0; i < count; ++i) FSourceTables.SetObject(i, ordered[static_cast<std::size_t>(i)]);
  RenumberJoinOrders();
}

// Three rules together prove a tree: numbers match list positions, each join leads to a higher
// number, which excludes cycles, and each table but the first has exactly one source. Three tables
// with joins 1 to 2 and 1 to 3 give the source counts 0, 1, 1 and pass. An empty list passes too.
bool TZODAVEQueryManager::JoinTreeSound() const {
  const int32_t count = FSourceTables.Count();
  std::vector<int32_t> sources(static_cast<std::size_t>(count), 0);
  for (int32_t i = 0; i < count; ++i) {
    const TZODAVESourceTable& table = SourceTable(i);
    if (table.JoinOrder() != i + 1) return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    const TZODAVESourceTable& table = SourceTable(i);
    for (int32_t j = 0; j < table.Joins().Count(); ++j) {
      const TZODAVESourceTable* target = table.Join(j).FTargetTable;
      // The upper bound also protects the index below, which is derived from the target's own
      // number.
      if (target == nullptr || target->JoinOrder() <= table.JoinOrder() || target->JoinOrder() > count) return false;
      ++sources[static_cast<std::size_t>(target->JoinOrder() - 1)];
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    if (sources[static_cast<std::size_t>(i)] != (i == 0 ? 0 : 1)) return false;
  }
  return true;
}

void TZODAVEQueryManager::CheckJoinTree() const {
  const bool sound = JoinTreeSound();
  // The assertion stops a debug build at once; where NDEBUG removes it, the test below still
  // raises the error.
  assert(sound && "join tree invariants");
  if (!sound) FStatementManager.ExecuteError("Internal error: join optimization error");
}

}  // namespace orvelle::db
