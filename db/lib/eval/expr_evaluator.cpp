/*
 * Walks an expression tree depth first and leaves each node's result in the node itself. Evaluate
 * resets a node's flags and picks a handler by node type; the handler evaluates the operands it
 * needs through Evaluate or EvaluateArgument, then passes them to the operator functions or to a
 * function family. The Walk with record, locale and column callback goes down the tree unchanged.
 * Operands must be evaluated before their values or sizes are read, since both may change from
 * record to record. TextValue, TerminatedText and StoreTextResult give the text functions one
 * common treatment of null and empty texts.
 */
#include "db/lib/eval/expr_evaluator.h"

#include <cstring>
#include <string>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_services.h"
#include "db/lib/expr/expr_errors.h"
#include "db/lib/eval/expr_eval_internal.h"
#include "db/lib/eval/expr_operators.h"
#include "db/lib/eval/expr_value_access.h"
#include "db/lib/text/wildcard.h"

namespace orvelle::db {
namespace expr_eval {
namespace {

using Op = TZODAVEExprOperator;
using Type = TZODAVEExprTokenType;

bool IsTextType(uint8_t type) { return type == kDataTypeString || type == kDataTypeBlob; }

// Any nonzero 16-bit value counts as true. The node must have been evaluated for the current
// record, or the previous record's answer is read.
bool StoredTrue(const TZODAVEExprToken& token) { return expr_value::Load<uint16_t>(token) != 0; }

// Never returns, which lets EvaluateField call the handler right after its test.
[[noreturn]] void RaiseIllegalColumn(const TZODAVEExprToken& token) {
  TZODAVEErrorContext context;
  context.message = "Internal error: Column \"" + token.FieldName() + "\" specified illegally";
  RaiseEngineError(ZODAVE_SQLPARSE, context);
}

void EvaluateField(TZODAVEExprToken& token, const Walk& walk) {
  // The error arises only when the walk reaches a column: one in a right operand skipped by AND or
  // OR raises nothing.
  if (!walk.field_handler) RaiseIllegalColumn(token);
  walk.field_handler.handler(walk.record, token);
}

void EvaluateUnary(TZODAVEExprToken& token, const Walk& walk) {
  TZODAVEExprToken* operand = token.LeftExpToken();
  if (operand == nullptr) return;
  Evaluate(operand, walk);
  EvaluateUnaryOperator(token.TokenOperator(), *operand, token);
}

void EvaluateBinary(TZODAVEExprToken& token, const Walk& walk) {
  TZODAVEExprToken* left = token.LeftExpToken();
  TZODAVEExprToken* right = token.RightExpToken();
  if (left == nullptr || right == nullptr) return;
  const Op op = token.TokenOperator();
  Evaluate(left, walk);
  if (op == Op::eoAND || op == Op::eoOR) {
    // The left operand alone decides when it is false for AND or true for OR.
    const bool value = StoredTrue(*left);
    // One test covers both operators: for AND it holds when value is false, for OR when value is
    // true, and in both cases value is already the result. The right operand is then not
    // evaluated, so its column callbacks and sub-queries do not run.
    if (value == (op == Op::eoOR)) {
      expr_value::StoreBoolean(token, value);
      return;
    }
  }
  Evaluate(right, walk);
  // The size is set after both operands are evaluated, because text functions resize their nodes
  // for each record, and before the join, which cuts the text to the result's size. Sizes 11 and 6
  // give 16, with one terminator instead of two.
  if (op == Op::eoADD && IsTextType(left->DataType()) && IsTextType(right->DataType())) {
    token.SetDataSize(left->DataSize() + right->DataSize() - 1);
  }
  EvaluateBinaryOperator(op, *left, *right, walk.locale, token);
}

void EvaluateCompare(TZODAVEExprToken& token, const Walk& walk) {
  TZODAVEExprToken* left = token.LeftExpToken();
  TZODAVEExprToken* right = token.RightExpToken();
  if (left == nullptr || right == nullptr) return;
  Evaluate(left, walk);
  Evaluate(right, walk);
  // The left operand's type alone decides. Partial length and case-insensitivity apply only to the
  // text branch; for other types they have no effect.
  if (IsTextType(left->DataType())) {
    // This function takes the right operand before the left one.
    EvaluateCompareOperator(token.TokenOperator(), static_cast<int16_t>(token.PartialLength()),
                            token.CaseInsensitive(), walk.locale, token, *right, *left);
  } else {
    EvaluateBinaryOperator(token.TokenOperator(), *left, *right, walk.locale, token);
  }
}

bool EvaluateLike(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* value = EvaluateArgument(token, 0, walk);
  const TZODAVEExprToken* pattern = EvaluateArgument(token, 1, walk);
  const TZODAVEExprToken* escape = EvaluateArgument(token, 2, walk);
  // NOT LIKE negates this result in EvaluateExtBinary, so the false for a null value or pattern
  // becomes true there.
  if (value == nullptr || pattern == nullptr || value->IsNull() || pattern->IsNull()) return false;
  const std::string_view escape_text = escape != nullptr ? TextValue(*escape) : std::string_view{};
  return StrLike(walk.locale, TextValue(*value), TextValue(*pattern), escape_text);
}

// The IN node's own buffer receives each element's comparison; the first true one ends the scan.
bool EvaluateIn(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* tested = EvaluateArgument(token, 0, walk);
  if (tested == nullptr) return false;
  // Argument 0 is the tested value, the list starts at 1. Elements after the first match are not
  // evaluated. Null equals null here, so NULL IN (1, NULL) is true.
  for (int32_t i = 1; i < token.ArgumentCount(); ++i) {
    const TZODAVEExprToken* element = EvaluateArgument(token, i, walk);
    if (element == nullptr) continue;
    EvaluateBinaryOperator(Op::eoEQ, *tested, *element, walk.locale, token);
    if (StoredTrue(token)) return true;
  }
  return false;
}

bool EvaluateBetween(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* tested = EvaluateArgument(token, 0, walk);
  const TZODAVEExprToken* low = EvaluateArgument(token, 1, walk);
  const TZODAVEExprToken* high = EvaluateArgument(token, 2, walk);
  if (tested == nullptr || low == nullptr || high == nullptr) return false;
  // Both bounds are inclusive, and the node's own buffer serves as scratch space for the two
  // comparisons. All three arguments have been evaluated by now, even if the lower bound already
  // fails.
  EvaluateBinaryOperator(Op::eoGE, *tested, *low, walk.locale, token);
  if (!StoredTrue(token)) return false;
  EvaluateBinaryOperator(Op::eoLE, *tested, *high, walk.locale, token);
  return StoredTrue(token);
}

void EvaluateExtBinary(TZODAVEExprToken& token, const Walk& walk) {
  switch (token.TokenOperator()) {
    // The helpers for IN and BETWEEN leave partial comparisons in the node's buffer, so the final
    // value must be stored after they return; the NOT forms negate that final value, not the
    // single comparisons.
    case Op::eoLIKE: expr_value::StoreBoolean(token, EvaluateLike(token, walk)); return;
    case Op::eoNOTLIKE: expr_value::StoreBoolean(token, !EvaluateLike(token, walk)); return;
    case Op::eoIN: expr_value::StoreBoolean(token, EvaluateIn(token, walk)); return;
    case Op::eoNOTIN: expr_value::StoreBoolean(token, !EvaluateIn(token, walk)); return;
    case Op::eoBETWEEN: expr_value::StoreBoolean(token, EvaluateBetween(token, walk)); return;
    case Op::eoNOTBETWEEN: expr_value::StoreBoolean(token, !EvaluateBetween(token, walk)); return;
    case Op::eoSUBIN:
    case Op::eoNOTSUBIN:
      // Gets the node itself and no value is stored after it, so the result has to be written
      // there.
      EvaluateSubSelectIn(token, walk);
      return;
    default:
      return;
  }
}

void EvaluateFunction(TZODAVEExprToken& token, const Walk& walk) {
  switch (token.TokenOperator()) {
    case Op::eoCAST: {
      const TZODAVEExprToken* value = EvaluateArgument(token, 0, walk);
      if (value != nullptr) EvaluateCast(token, *value);
      return;
    }
    case Op::eoCUSTOMFUNC:
      // The arguments are not evaluated here, as CallCustomFunction does that itself; this is why
      // it needs the parts of the walk.
      CallCustomFunction(token, walk.record, walk.locale, walk.field_handler);
      return;
    default:
      break;
  }
  // The first family that knows the operator ends the chain. A family has to return false before
  // evaluating anything when the operator is foreign to it, or arguments would be evaluated twice.
  if (EvaluateChoiceFunction(token, walk) || EvaluateTextFunction(token, walk) ||
      EvaluateNumberFunction(token, walk) || EvaluateDateFunction(token, walk)) {
    return;
  }
  EvaluateServiceFunction(token, walk);
}

}  // namespace

void Evaluate(TZODAVEExprToken* token, const Walk& walk) {
  if (token == nullptr) return;
  // The node may still carry flags from the previous record. The null flag is cleared below for
  // every type with a handler, so handlers only have to set it; a constant keeps its own, and a
  // null constant stays null.
  token->SetInvalidValue(false);
  switch (token->TokenType()) {
    case Type::etUNARY: token->SetIsNull(false); EvaluateUnary(*token, walk); return;
    case Type::etBINARY: token->SetIsNull(false); EvaluateBinary(*token, walk); return;
    case Type::etCOMPARE: token->SetIsNull(false); EvaluateCompare(*token, walk); return;
    case Type::etEXTBINARY: token->SetIsNull(false); EvaluateExtBinary(*token, walk); return;
    case Type::etFIELD: token->SetIsNull(false); EvaluateField(*token, walk); return;
    case Type::etFUNC: token->SetIsNull(false); EvaluateFunction(*token, walk); return;
    default: return;  // Constants keep the value they carry.
  }
}

// Returns nullptr for an argument the node does not have, which callers use to recognise optional
// arguments such as the length of SUBSTRING.
TZODAVEExprToken* EvaluateArgument(TZODAVEExprToken& token, int32_t index, const Walk& walk) {
  TZODAVEExprToken* argument = token.GetArgumentExpToken(index);
  Evaluate(argument, walk);
  return argument;
}

// The view borrows the node's buffer and must not be used after that node is resized or evaluated
// again.
std::string_view TextValue(const TZODAVEExprToken& token) {
  return token.IsNull() ? std::string_view{} : expr_value::TextOf(token);
}

const char* TerminatedText(TZODAVEExprToken& token, std::string& spare) {
  const std::string_view text = TextValue(token);
  if (text.empty()) return "";
  // With a spare byte behind the text the terminator goes into the node's own buffer and nothing
  // is copied; this is why the node is not const. A 10-byte text in an 11-byte buffer gets its
  // zero at index 10, in a 10-byte buffer it is copied to spare, which must outlive the returned
  // pointer.
  if (text.size() < static_cast<std::size_t>(token.ValueBufferSize())) {
    token.Value()[text.size()] = 0;
    return reinterpret_cast<const char*>(token.Value());
  }
  spare.assign(text);
  return spare.c_str();
}

void StoreTextResult(TZODAVEExprToken& token, std::string_view text) {
  // The one place where an empty result turns into NULL for the functions that store through here;
  // size 1 leaves room for the terminator alone.
  if (text.empty()) {
    token.SetDataSize(1);
    expr_value::SetNullResult(token);
    return;
  }
  // The buffer is resized before the bytes are copied, so text must not point into this same node.
  token.SetDataSize(static_cast<int32_t>(text.size() + 1));
  std::memcpy(token.Value(), text.data(), text.size());
  token.Value()[text.size()] = 0;
  token.SetIsNull(false);
}

}  // namespace expr_eval

void EvaluateExprTree(TZODAVEExprToken* exp_token, const uint8_t* record_buffer, uint32_t locale_id,
                      const TZODAVEEvaluateFieldEvent& field_evaluation_handler) {
  // The Walk lives only for this call; the caller reads the result from exp_token afterwards.
  expr_eval::Evaluate(exp_token, expr_eval::Walk{record_buffer, locale_id, field_evaluation_handler});
}

}  // namespace orvelle::db
