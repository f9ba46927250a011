// Comparison operators over three-way results: what the evaluator decides for =, <>, <, >, <= and >= from the order
// of two values, shared with the paths that judge such comparisons without the evaluator (the condition keys of a
// cursor, the row conditions of a canned SELECT) so that they decide alike.
#pragma once

#include "db/lib/expr/expr_token.h"

namespace orvelle::db::comparison {

// A three-way result: -1, 0, 1, or kUnordered when neither (a NaN, a failed collation).
inline constexpr int kUnordered = 2;

// The order of `a` and `b` as a three-way result.
template <typename T>
constexpr int Sign3(T a, T b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return a == b ? 0 : kUnordered;
}

// Whether `op` is one of <, >, <= and >=.
constexpr bool IsOrdering(TZODAVEExprOperator op) {
  using Op = TZODAVEExprOperator;
  return op == Op::eoGT || op == Op::eoLT || op == Op::eoGE || op == Op::eoLE;
}

// Whether a three-way result satisfies the comparison operator `op`; false for any other operator.
constexpr bool Decide(TZODAVEExprOperator op, int sign) {
  using Op = TZODAVEExprOperator;
  switch (op) {
    case Op::eoEQ: return sign == 0;
    case Op::eoNE: return sign != 0;
    case Op::eoGT: return sign == 1;
    case Op::eoLT: return sign == -1;
    case Op::eoGE: return sign == 0 || sign == 1;
    case Op::eoLE: return sign == 0 || sign == -1;
    default: return false;
  }
}

// The comparison with its operands swapped (a < b is b > a); = and <> stay.
constexpr TZODAVEExprOperator Mirrored(TZODAVEExprOperator op) {
  using Op = TZODAVEExprOperator;
  switch (op) {
    case Op::eoGT: return Op::eoLT;
    case Op::eoLT: return Op::eoGT;
    case Op::eoGE: return Op::eoLE;
    case Op::eoLE: return Op::eoGE;
    default: return op;
  }
}

}  // namespace orvelle::db::comparison
