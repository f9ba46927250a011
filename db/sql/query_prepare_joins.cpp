// The join steps of preparation as a statement over one table takes them: the tables linked in FROM order, the
// WHERE tree walked for join comparisons (a comparison whose only column stands right is turned round, parts over
// several tables go to the scan condition), the tables sorted and numbered by join order and redundant cartesian
// links dropped. Joins between tables come with the join tree.
#include <algorithm>
#include <string>
#include <vector>

#include "db/lib/expr_rewrite.h"
#include "db/lib/expr_token.h"
#include "db/lib/expr_tree.h"
#include "db/sql/query_manager.h"
#include "db/sql/statement_manager.h"

namespace orvelle::db {

namespace {

using Type = TZODAVEExprTokenType;
using Op = TZODAVEExprOperator;

bool IsComparisonNode(const TZODAVEExprToken& token) {
  return (token.TokenType() == Type::etBINARY || token.TokenType() == Type::etCOMPARE) &&
         token.TokenOperator() >= Op::eoEQ && token.TokenOperator() <= Op::eoLE;
}

bool IsLogical(const TZODAVEExprToken& token, Op op) {
  return token.TokenType() == Type::etBINARY && token.TokenOperator() == op;
}

// Turns a comparison round (5 < Qty becomes Qty > 5), its written operator with it, so that the plan shows the
// condition as it is evaluated.
void TurnComparisonRound(TZODAVEExprToken& comparison) {
  ReverseComparison(comparison);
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

}  // namespace

void TZODAVEQueryManager::LinkSourceTables() {
  for (int32_t i = 0; i + 1 < FSourceTables.Count(); ++i) {
    SourceTable(i).AddJoin(TZODAVEJoinType::jtNone, nullptr, &SourceTable(i + 1));
  }
}

void TZODAVEQueryManager::SortSourceTables() {
  std::vector<TZODAVESourceTable*> tables;
  for (int32_t i = 0; i < FSourceTables.Count(); ++i) tables.push_back(&SourceTable(i));
  std::stable_sort(tables.begin(), tables.end(), [](const TZODAVESourceTable* a, const TZODAVESourceTable* b) {
    return a->JoinOrder() < b->JoinOrder();
  });
  for (int32_t i = 0; i < static_cast<int32_t>(tables.size()); ++i) FSourceTables.SetObject(i, tables[i]);
}

void TZODAVEQueryManager::RenumberJoinOrders() {
  for (int32_t i = 0; i < FSourceTables.Count(); ++i) SourceTable(i).SetJoinOrder(static_cast<uint16_t>(i + 1));
}

void TZODAVEQueryManager::RemoveRedundantJoins() {
  const TZODAVESourceTable* driver = FSourceTables.Count() > 0 ? &SourceTable(0) : nullptr;
  for (int32_t t = 0; t < FSourceTables.Count(); ++t) {
    TZODAVESourceTable& table = SourceTable(t);
    for (int32_t j = table.Joins().Count() - 1; j >= 0; --j) {
      TZODAVEJoin& join = table.Join(j);
      bool targeted_elsewhere = false;
      for (int32_t o = 0; o < FSourceTables.Count() && !targeted_elsewhere; ++o) {
        const TZODAVESourceTable& other = SourceTable(o);
        for (int32_t k = 0; k < other.Joins().Count(); ++k) {
          const TZODAVEJoin& candidate = other.Join(k);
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

bool TZODAVEQueryManager::MoveWhereJoinsIn(TZODAVEExprToken*& node) {
  std::string tables;
  if (IsLogical(*node, Op::eoAND)) {
    TZODAVEExprToken* left = node->LeftExpToken();
    TZODAVEExprToken* right = node->RightExpToken();
    const bool left_moved = MoveWhereJoinsIn(left);
    const bool right_moved = MoveWhereJoinsIn(right);
    if (left_moved && right_moved) {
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
    node->SetLeftExpToken(left);
    node->SetRightExpToken(right);
    left->SetUpperExpToken(node);
    right->SetUpperExpToken(node);
    return false;
  }
  const bool multi = GetReferencedTables(node, tables);
  // OR and NOT over one table are walked into (a comparison inside is turned round as anywhere); over several
  // tables they go to the scan condition whole.
  if (IsLogical(*node, Op::eoOR)) {
    if (multi) return MoveToScan(node);
    WalkIntoOperand(*node, /*right=*/false);
    WalkIntoOperand(*node, /*right=*/true);
    return false;
  }
  if (node->TokenType() == Type::etUNARY && node->TokenOperator() == Op::eoNOT) {
    if (multi) return MoveToScan(node);
    WalkIntoOperand(*node, /*right=*/false);
    return false;
  }
  if (IsComparisonNode(*node)) {
    const bool left_column = ContainsFieldReference(node->LeftExpToken());
    const bool right_column = ContainsFieldReference(node->RightExpToken());
    if (left_column && right_column) {
      if (multi) return MoveToScan(node);
      // Columns of two tables on either side make a join, which comes with the join tree.
      if (tables.find(';') != std::string::npos) NotBuilt("Joins");
      return false;
    }
    if (right_column) TurnComparisonRound(*node);
    if (multi) return MoveToScan(node);
    return false;
  }
  if (multi) return MoveToScan(node);
  return false;
}

void TZODAVEQueryManager::WalkIntoOperand(TZODAVEExprToken& node, bool right) {
  TZODAVEExprToken* operand = right ? node.RightExpToken() : node.LeftExpToken();
  if (operand == nullptr) return;
  // Nothing inside a condition over one table leaves it.
  const bool moved = MoveWhereJoinsIn(operand);
  if (moved) NotBuilt("Joins");
}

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

}  // namespace orvelle::db
