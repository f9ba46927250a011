/*
 * Works on whole expression trees: copying, comparing, freeing, measuring, searching and printing
 * them as SQL text. The copy is built inside a holder that frees it if a later step throws, and it
 * reaches the caller only once it is complete. Freeing and measuring keep their own work list,
 * while the other walks recurse once per level. The text rendering is a set of mutually recursive
 * helpers: the public function picks a form by node kind, and the helpers come back to it for each
 * operand or argument. No state is kept between calls.
 */
#include "db/lib/expr/expr_tree.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "db/lib/text/sql_wording.h"

namespace orvelle::db {
namespace {

using Type = TZODAVEExprTokenType;
using Op = TZODAVEExprOperator;

// Both kinds keep their operands in the left and right links, so FindRightmostToken can treat them
// alike.
bool IsBinaryShape(Type type) { return type == Type::etBINARY || type == Type::etCOMPARE; }

// True when a stands later in the text than b.
bool StandsLater(const TZODAVEExprToken* a, const TZODAVEExprToken* b) {
  return a->Line() > b->Line() || (a->Line() == b->Line() && a->Column() > b->Column());
}

// Indexed by the distance of an operator from eoEXTRACTYEAR, so the order must follow the operator
// enumeration. eoEXTRACTDAY, three places on, finds "DAY" at index 3.
constexpr std::array<std::string_view, 10> kExtractPartNames = {
    "YEAR", "MONTH", "WEEK", "DAY", "DAYOFWEEK", "DAYOFYEAR", "HOUR", "MINUTE", "SECOND", "MSECOND"};

std::string_view TrimWord(Op op) {
  switch (op) {
    case Op::eoTRIMLEADING: return "LEADING";
    case Op::eoTRIMTRAILING: return "TRAILING";
    default: return "BOTH";
  }
}

std::string ArgumentText(const TZODAVEExprToken* token, int32_t index) {
  return ExpressionToSQLText(token->GetArgumentExpToken(index));
}

// Argument 0 is the tested value and stands before the keyword; the loops below start at 1 for
// that reason.
std::string ExtBinaryText(const TZODAVEExprToken* token) {
  std::string text = ArgumentText(token, 0) + " " + token->TokenLiteral();
  const int32_t count = token->ArgumentCount();
  switch (token->TokenOperator()) {
    case Op::eoIN:
    case Op::eoNOTIN:
      text += " (";
      // With the literal IN and arguments x, 1 and 2 the text is "x IN (1 , 2)".
      for (int32_t i = 1; i < count; ++i) text += (i > 1 ? " , " : "") + ArgumentText(token, i);
      return text + ")";
    case Op::eoBETWEEN:
    case Op::eoNOTBETWEEN:
      for (int32_t i = 1; i < count; ++i) text += (i > 1 ? " AND " : " ") + ArgumentText(token, i);
      return text;
    default:  // LIKE, NOT LIKE, IN and NOT IN a sub-select.
      for (int32_t i = 1; i < count; ++i) text += " " + ArgumentText(token, i);
      return text;
  }
}

std::string FunctionText(const TZODAVEExprToken* token) {
  std::string text = token->TokenLiteral() + "(";
  const Op op = token->TokenOperator();
  if (op == Op::eoTRIMLEADING || op == Op::eoTRIMTRAILING || op == Op::eoTRIMBOTH) {
    text += std::string(TrimWord(op)) + " " + ArgumentText(token, 0) + "," + ArgumentText(token, 1);
  } else if (op == Op::eoCAST) {
    text += ArgumentText(token, 0) + "," +
            DataTypeToSQLText(token->DataType(), token->SubType(), token->DataSize(), token->DataDecimals());
  } else if (op >= Op::eoEXTRACTYEAR && op <= Op::eoEXTRACTMSECOND) {
    // Relies on the extract operators being contiguous; an operator inserted among them needs a
    // name at the same place in kExtractPartNames, or the index points at the wrong word.
    const auto part = static_cast<std::size_t>(op) - static_cast<std::size_t>(Op::eoEXTRACTYEAR);
    text += std::string(kExtractPartNames[part]) + "," + ArgumentText(token, 0);
  } else {
    for (int32_t i = 0; i < token->ArgumentCount(); ++i) text += (i > 0 ? "," : "") + ArgumentText(token, i);
  }
  return text + ")";
}

}  // namespace

TZODAVEExprToken* CopyExpressionTree(const TZODAVEExprToken* token) {
  if (token == nullptr) return nullptr;
  TZODAVEExprTreeHolder copy(new TZODAVEExprToken());
  copy->Copy(*token);
  // Until the copies are in place the links still name the source's nodes: clear them first so that a failure
  // half-way frees only nodes of the copy.
  copy->SetLeftExpToken(nullptr);
  copy->SetRightExpToken(nullptr);
  const int32_t count = token->ArgumentCount();
  copy->SetArgumentCount(0);
  copy->SetLeftExpToken(CopyExpressionTree(token->LeftExpToken()));
  copy->SetRightExpToken(CopyExpressionTree(token->RightExpToken()));
  // The count is restored before the slots are filled, because each copy is stored by index. An
  // empty source slot yields nullptr and so stays empty.
  copy->SetArgumentCount(count);
  for (int32_t i = 0; i < count; ++i) {
    copy->SetArgumentExpToken(i, CopyExpressionTree(token->GetArgumentExpToken(i)));
  }
  return copy.release();
}

bool SameExpressionTree(const TZODAVEExprToken* a, const TZODAVEExprToken* b) {
  if (a == nullptr || b == nullptr) return a == b;
  const auto same_link = [](const TZODAVEExprToken* x, const TZODAVEExprToken* y) {
    return (x == nullptr && y == nullptr) || (x != nullptr && y != nullptr && SameExpressionTree(x, y));
  };
  // Shape is compared before content: operands, then the argument count, then the arguments
  // pairwise. The count must match before the loop, which indexes both nodes with the bound of the
  // first.
  if (!same_link(a->LeftExpToken(), b->LeftExpToken())) return false;
  if (!same_link(a->RightExpToken(), b->RightExpToken())) return false;
  if (a->ArgumentCount() != b->ArgumentCount()) return false;
  for (int32_t i = 0; i < a->ArgumentCount(); ++i) {
    if (!same_link(a->GetArgumentExpToken(i), b->GetArgumentExpToken(i))) return false;
  }
  return a->Compare(*b);
}

void FreeExpressionTree(TZODAVEExprToken*& token) {
  // Without recursion, so that no tree is too deep to be freed: each node's children are detached and queued
  // before the node itself goes.
  std::vector<TZODAVEExprToken*> pending;
  if (token != nullptr) pending.push_back(token);
  token = nullptr;
  while (!pending.empty()) {
    TZODAVEExprToken* node = pending.back();
    pending.pop_back();
    if (node->LeftExpToken() != nullptr) pending.push_back(node->LeftExpToken());
    if (node->RightExpToken() != nullptr) pending.push_back(node->RightExpToken());
    node->SetLeftExpToken(nullptr);
    node->SetRightExpToken(nullptr);
    for (int32_t i = 0; i < node->ArgumentCount(); ++i) {
      if (TZODAVEExprToken* argument = node->GetArgumentExpToken(i)) pending.push_back(argument);
      node->SetArgumentExpToken(i, nullptr);
    }
    delete node;
  }
}

int32_t ExpressionTreeDepth(const TZODAVEExprToken* token) {
  std::vector<std::pair<const TZODAVEExprToken*, int32_t>> pending;
  // Each entry carries its own level, so the order in which nodes are taken does not matter. For a
  // + b * c the root has level 1, a and the product 2, b and c 3, and the result is 3.
  if (token != nullptr) pending.emplace_back(token, 1);
  int32_t depth = 0;
  while (!pending.empty()) {
    const auto [node, level] = pending.back();
    pending.pop_back();
    depth = std::max(depth, level);
    if (node->LeftExpToken() != nullptr) pending.emplace_back(node->LeftExpToken(), level + 1);
    if (node->RightExpToken() != nullptr) pending.emplace_back(node->RightExpToken(), level + 1);
    for (int32_t i = 0; i < node->ArgumentCount(); ++i) {
      if (const TZODAVEExprToken* argument = node->GetArgumentExpToken(i)) pending.emplace_back(argument, level + 1);
    }
  }
  return depth;
}

TZODAVEExprToken* FindFirstFieldToken(TZODAVEExprToken* token) {
  if (token == nullptr) return nullptr;
  switch (token->TokenType()) {
    case Type::etFIELD:
      return token;
    case Type::etUNARY:
      return FindFirstFieldToken(token->LeftExpToken());
    case Type::etBINARY:
    case Type::etCOMPARE:
      // The left side is searched to its end before the right one, which gives the order of the
      // text: in 1 + b = c the answer is b.
      if (TZODAVEExprToken* found = FindFirstFieldToken(token->LeftExpToken())) return found;
      return FindFirstFieldToken(token->RightExpToken());
    case Type::etEXTBINARY:
    case Type::etFUNC:
      for (int32_t i = 0; i < token->ArgumentCount(); ++i) {
        if (TZODAVEExprToken* found = FindFirstFieldToken(token->GetArgumentExpToken(i))) return found;
      }
      return nullptr;
    default:
      return nullptr;
  }
}

TZODAVEExprToken* FindRightmostToken(TZODAVEExprToken* token) {
  if (token == nullptr) return nullptr;
  if (token->TokenType() == Type::etUNARY) {
    // Only a unary node without an operand answers with itself; otherwise the position comes from
    // inside the operand.
    TZODAVEExprToken* operand = FindRightmostToken(token->LeftExpToken());
    return operand != nullptr ? operand : token;
  }
  if (!IsBinaryShape(token->TokenType())) return token;
  TZODAVEExprToken* left = FindRightmostToken(token->LeftExpToken());
  TZODAVEExprToken* right = FindRightmostToken(token->RightExpToken());
  // Reached with a missing operand: the side that exists answers, and a binary node with neither
  // answers with itself. A tree that is not null thus never yields nullptr.
  if (left == nullptr || right == nullptr) return left != nullptr ? left : (right != nullptr ? right : token);
  return StandsLater(left, right) ? left : right;
}

std::string ExpressionToSQLText(const TZODAVEExprToken* token) {
  if (token == nullptr) return {};
  switch (token->TokenType()) {
    case Type::etUNARY:
      if (token->TokenOperator() == Op::eoMINUS || token->TokenOperator() == Op::eoPLUS) return token->TokenLiteral();
      return token->TokenLiteral() + " " + ExpressionToSQLText(token->LeftExpToken());
    case Type::etBINARY:
    case Type::etCOMPARE:
      // No parentheses are added, so a product whose left operand is the sum a + b prints as "a +
      // b * c". The text is for reading and naming, and parsing it again can give another tree.
      return ExpressionToSQLText(token->LeftExpToken()) + " " + token->TokenLiteral() + " " +
             ExpressionToSQLText(token->RightExpToken());
    case Type::etEXTBINARY:
      return ExtBinaryText(token);
    case Type::etFUNC:
      return FunctionText(token);
    default:
      return token->TokenLiteral();
  }
}

}  // namespace orvelle::db
