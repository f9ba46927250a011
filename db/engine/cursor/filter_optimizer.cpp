/*
 * Combines the ratings of filter terms and moves the cheapest term of an AND chain to the front.
 * RewriteExpression drives the work: GetSmallestCost walks down each operand's chain, setting
 * parents and depths on the way, CompareCosts picks a winner at each AND, and the tokens are then
 * exchanged or swapped. Terms must be rated beforehand, because nothing here computes a token's
 * level or cost. The level tables and KeyCost are the arithmetic for that rating.
 */
#include "db/engine/cursor/filter_optimizer.h"

#include <array>

#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/expr/expr_verifier.h"

namespace orvelle::db {

namespace {

using Level = TZODAVEOptimizeLevel;
using LevelTable = std::array<std::array<Level, 3>, 3>;  // [left][right]

constexpr LevelTable kAndLevels = {{{Level::olNone, Level::olPartial, Level::olPartial},
                                    {Level::olPartial, Level::olPartial, Level::olPartial},
                                    {Level::olPartial, Level::olPartial, Level::olFull}}};
constexpr LevelTable kOrLevels = {{{Level::olNone, Level::olNone, Level::olNone},
                                   {Level::olNone, Level::olPartial, Level::olPartial},
                                   {Level::olNone, Level::olPartial, Level::olFull}}};

// A level outside the three known ones is read as row 0, olNone, which keeps the table lookup in
// bounds.
size_t Row(Level level) { return static_cast<size_t>(level) < 3 ? static_cast<size_t>(level) : 0; }

bool IsAnd(const TZODAVEExprToken* token) {
  return token != nullptr && token->TokenType() == TZODAVEExprTokenType::etBINARY &&
         token->TokenOperator() == TZODAVEExprOperator::eoAND;
}

}  // namespace

TZODAVEOptimizeLevel EvaluateAndOptimizeLevels(TZODAVEOptimizeLevel left_level, TZODAVEOptimizeLevel right_level) {
  return kAndLevels[Row(left_level)][Row(right_level)];
}

TZODAVEOptimizeLevel EvaluateOrOptimizeLevels(TZODAVEOptimizeLevel left_level, TZODAVEOptimizeLevel right_level) {
  return kOrLevels[Row(left_level)][Row(right_level)];
}

// For example, 1000 keys of 12 bytes cost 12000 + 4800 = 16800 uncompressed and 12000 + 3600 =
// 15600 with compression.
int64_t KeyCost(int64_t key_count, int32_t key_size, uint8_t key_compression_type) {
  const int64_t bytes = static_cast<int64_t>(key_size) * key_count;
  // Tenths in integers, so that 0.3 x 70 truncates to 21 and not to a binary fraction's 20.
  const int64_t tenths = key_compression_type == 0 ? 4 : 3;
  return bytes + bytes * tenths / 10;
}

TZODAVEExprToken* CompareCosts(TZODAVEExprToken* left_token, TZODAVEExprToken* right_token, bool use_costs) {
  const Level left = left_token->OptimizeLevel();
  const Level right = right_token->OptimizeLevel();
  if (use_costs && left_token->OptimizeCost() != right_token->OptimizeCost()) {
    // A low cost alone does not let the right term win: at cost 100 and olNone it loses to a left
    // term at cost 500 and olPartial, since it would still need every record read.
    const bool right_usable = right != Level::olNone || left == Level::olNone;
    return right_token->OptimizeCost() < left_token->OptimizeCost() && right_usable ? right_token : left_token;
  }
  const bool right_better = (left == Level::olNone && right != Level::olNone) ||
                            (left == Level::olPartial && right == Level::olFull);
  return right_better ? right_token : left_token;
}

TZODAVEExprToken* GetSmallestCost(TZODAVEExprToken* upper_token, TZODAVEExprToken* token, bool use_costs) {
  if (!IsAnd(token)) {
    token->SetUpperExpToken(upper_token);
    return token;
  }
  // Parent and depth are set before the recursion because nested ANDs derive their operands' depth
  // from their own, and RewriteExpression compares these depths afterwards. Each AND met here
  // needs both operands.
  for (TZODAVEExprToken* operand : {token->LeftExpToken(), token->RightExpToken()}) {
    operand->SetUpperExpToken(token);
    operand->SetLevel(token->Level() + 1);
  }
  return CompareCosts(GetSmallestCost(token, token->LeftExpToken(), use_costs),
                      GetSmallestCost(token, token->RightExpToken(), use_costs), use_costs);
}

bool RewriteExpression(TZODAVEExprToken* token, bool use_costs) {
  if (token == nullptr) return false;
  token->SetLevel(1);
  if (!IsAnd(token) || token->LeftExpToken() == nullptr || token->RightExpToken() == nullptr) return false;
  TZODAVEExprToken* left = GetSmallestCost(token, token->LeftExpToken(), use_costs);
  TZODAVEExprToken* right = GetSmallestCost(token, token->RightExpToken(), use_costs);
  bool moved = false;
  if (CompareCosts(left, right, use_costs) == left) {
    // The winner is already on the left but deeper than the right term. In (A AND B) AND C with A
    // cheapest, the exchange gives (C AND B) AND A, and the swap then gives A AND (C AND B).
    if (right->Level() < left->Level()) {
      ExchangeExprTokens(*left, *right);
      SwapOperands(*token);
      moved = true;
    }
  } else {
    // With the cheaper term deeper on the right, one exchange is enough: A AND (B AND C) with C
    // cheapest becomes C AND (B AND A). Otherwise swapping the operands brings it forward: (A AND
    // B) AND C becomes C AND (A AND B).
    if (left->Level() < right->Level()) {
      ExchangeExprTokens(*left, *right);
    } else {
      SwapOperands(*token);
    }
    moved = true;
  }
  // The operands are fetched again, as the step above may have changed them. Both results are
  // stored first, because calling inside the || would skip the right side once something had
  // moved.
  const bool left_moved = RewriteExpression(token->LeftExpToken(), use_costs);
  const bool right_moved = RewriteExpression(token->RightExpToken(), use_costs);
  return moved || left_moved || right_moved;
}

const TZODAVEExprToken* ComparedField(const TZODAVEExprToken* operand, bool case_insensitive, bool& case_function) {
  // Reset on entry, so a caller reusing its variable sees no leftover true when the result is null
  // or a plain column.
  case_function = false;
  if (operand == nullptr) return nullptr;
  if (operand->TokenType() == TZODAVEExprTokenType::etFIELD) return operand;
  if (case_insensitive && TZODAVEExprVerifier::IsCaseFunctionOfField(operand)) {
    case_function = true;
    return operand->GetArgumentExpToken(0);
  }
  return nullptr;
}

}  // namespace orvelle::db
