// The functions that choose among their arguments (IF, IFNULL, COALESCE, NULLIF, CASE and its two lists) and the
// aggregates, which only pass their argument's value upward (the SQL engine accumulates it).
#include "db/lib/base/data_type_codes.h"
#include "db/lib/eval/expr_eval_internal.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/eval/expr_operators.h"
#include "db/lib/eval/expr_value_access.h"

namespace orvelle::db::expr_eval {
namespace {

using Op = TZODAVEExprOperator;
using Type = TZODAVEExprTokenType;

bool StoredTrue(const TZODAVEExprToken& token) { return expr_value::Load<uint16_t>(token) != 0; }

// Evaluates the argument at index of `owner` and assigns it to the node with conversion; an empty slot makes the
// node NULL.
void AssignArgument(TZODAVEExprToken& token, TZODAVEExprToken& owner, int32_t index, const Walk& walk) {
  const TZODAVEExprToken* chosen = EvaluateArgument(owner, index, walk);
  if (chosen == nullptr) {
    expr_value::SetNullResult(token);
    return;
  }
  EvaluateCast(token, *chosen);
}

void EvaluateAggregate(TZODAVEExprToken& token, const Walk& walk) {
  TZODAVEExprToken* value = token.GetArgumentExpToken(0);
  // COUNT(*) has no value to pass on.
  const bool all_columns = value != nullptr && value->TokenType() == Type::etFIELD && value->FieldName() == "*";
  if (value != nullptr && !all_columns) {
    Evaluate(value, walk);
    token.CopyValue(*value);
  }
  if (token.TokenOperator() == Op::eoLIST) EvaluateArgument(token, 1, walk);
}

void EvaluateIf(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* condition = EvaluateArgument(token, 0, walk);
  AssignArgument(token, token, condition != nullptr && StoredTrue(*condition) ? 1 : 2, walk);
}

void EvaluateIfNull(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* tested = EvaluateArgument(token, 0, walk);
  AssignArgument(token, token, tested == nullptr || tested->IsNull() ? 1 : 2, walk);
}

void EvaluateCoalesce(TZODAVEExprToken& token, const Walk& walk) {
  for (int32_t i = 0; i < token.ArgumentCount(); ++i) {
    const TZODAVEExprToken* alternative = EvaluateArgument(token, i, walk);
    if (alternative != nullptr && !alternative->IsNull()) {
      EvaluateCast(token, *alternative);
      return;
    }
  }
  expr_value::SetNullResult(token);
}

// NULLIF compares into its third argument, a scratch Boolean the verifier adds.
void EvaluateNullIf(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* a = EvaluateArgument(token, 0, walk);
  const TZODAVEExprToken* b = EvaluateArgument(token, 1, walk);
  if (a == nullptr || b == nullptr) return;
  TZODAVEExprToken local;
  TZODAVEExprToken* scratch = token.GetArgumentExpToken(2);
  if (scratch == nullptr) {
    local.SetDataType(kDataTypeBoolean);
    local.SetDataSize(2);
    scratch = &local;
  }
  EvaluateBinaryOperator(Op::eoEQ, *a, *b, walk.locale, *scratch);
  if (StoredTrue(*scratch)) {
    expr_value::SetNullResult(token);
  } else {
    EvaluateCast(token, *a);
  }
}

// CASE: argument 0 lists the WHEN conditions, argument 1 the THEN results and, one longer, the ELSE result. A CASE
// without ELSE whose conditions all fail is NULL (the parser gives it a NULL ELSE).
void EvaluateCase(TZODAVEExprToken& token, const Walk& walk) {
  TZODAVEExprToken* conditions = token.GetArgumentExpToken(0);
  TZODAVEExprToken* results = token.GetArgumentExpToken(1);
  if (conditions == nullptr || results == nullptr) return;
  for (int32_t i = 0; i < conditions->ArgumentCount(); ++i) {
    const TZODAVEExprToken* condition = EvaluateArgument(*conditions, i, walk);
    if (condition != nullptr && StoredTrue(*condition)) {
      AssignArgument(token, *results, i, walk);
      return;
    }
  }
  const int32_t otherwise = conditions->ArgumentCount();
  if (results->ArgumentCount() == otherwise + 1) {
    AssignArgument(token, *results, otherwise, walk);
  } else {
    expr_value::SetNullResult(token);
  }
}

void EvaluateList(TZODAVEExprToken& token, const Walk& walk) {
  for (int32_t i = 0; i < token.ArgumentCount(); ++i) EvaluateArgument(token, i, walk);
}

}  // namespace

bool EvaluateChoiceFunction(TZODAVEExprToken& token, const Walk& walk) {
  switch (token.TokenOperator()) {
    case Op::eoSUM:
    case Op::eoRUNSUM:
    case Op::eoAVG:
    case Op::eoSTDDEV:
    case Op::eoMIN:
    case Op::eoMAX:
    case Op::eoCOUNT:
    case Op::eoLIST:
      EvaluateAggregate(token, walk);
      return true;
    case Op::eoIF: EvaluateIf(token, walk); return true;
    case Op::eoIFNULL: EvaluateIfNull(token, walk); return true;
    case Op::eoCOALESCE: EvaluateCoalesce(token, walk); return true;
    case Op::eoNULLIF: EvaluateNullIf(token, walk); return true;
    case Op::eoCASE: EvaluateCase(token, walk); return true;
    case Op::eoCASEOPTION:
    case Op::eoCASERESULT:
      EvaluateList(token, walk);
      return true;
    default: return false;
  }
}

}  // namespace orvelle::db::expr_eval
