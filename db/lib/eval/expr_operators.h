// The operators of the expression language on values: NOT, unary minus and plus, AND, OR, the six comparisons,
// + - * / and MOD, as the evaluator applies them to the value buffers of expression nodes.
//
// Contract shared by every routine:
//   - The type verifier has checked the operand types and given the result node its data type, sub-type, size and
//     decimals; the routines compute the value into the result's buffer (in the form of the result's data type,
//     data_types.h) and set its null flag. They never resize a node.
//   - Two-valued logic: a comparison never gives NULL. NULL = NULL is true, NULL <> NULL false; GT and LT with a
//     null operand are false, GE and LE true when both are null and false when one is. Texts ordered by GT, LT, GE
//     and LE are compared without looking at the null flags (a null text with a zeroed buffer reads as empty).
//   - Boolean results are stored as 1 or 0 in 16 bits; a stored boolean counts as true when it is not 0.
//   - 32-bit and 64-bit integer arithmetic wraps without notice (it is computed unsigned, never undefined).
//     7 / 2 is 3.5: division of integers gives a float. Division by zero gives NULL without touching the value;
//     every other null result has its DataSize bytes zeroed.
//   - Decimal (BCD) values are computed as currency counts (x 10,000) and written with the result's decimals.
//   - Raises rtl::EOverflowError for a float result that is infinite or NaN, and for a decimal result outside the
//     currency range. Nothing else raises: a type pair the verifier lets through but no rule covers leaves the
//     result's value unchanged (EQ of such a pair is false, NE true, the ordering comparisons false).
// Thread safety: no state; only the nodes passed in are touched.
#pragma once

#include <cstdint>

#include "db/lib/expr/expr_token.h"

namespace orvelle::db {

// eoNOT (true when the operand's stored 16-bit value is 0; the null flag is not consulted), eoMINUS and eoPLUS
// (NULL for a null operand; the operand negated or copied in its own width, a decimal through its currency count).
void EvaluateUnaryOperator(TZODAVEExprOperator op, const TZODAVEExprToken& operand, TZODAVEExprToken& result);

// Comparisons (eoEQ..eoLE), eoAND, eoOR (over the stored 16-bit values, never NULL), eoADD (also the joining of
// two texts), eoSUB, eoMUL, eoDIV and eoMOD. The operator code's top bit is ignored. `locale` orders texts
// (locale_compare.h; case-sensitive, whole texts).
void EvaluateBinaryOperator(TZODAVEExprOperator op, const TZODAVEExprToken& left, const TZODAVEExprToken& right,
                            uint32_t locale, TZODAVEExprToken& result);

// eoEQ or eoNE of two texts under the null rules, with case folding when `case_insensitive` and, for a
// `partial_length` n > 0, only the first n bytes of each text (a cut inside a character moves back to its start).
void EvaluateCompareOperator(TZODAVEExprOperator op, int16_t partial_length, bool case_insensitive, uint32_t locale,
                             TZODAVEExprToken& result, const TZODAVEExprToken& right, const TZODAVEExprToken& left);

// 0 and 1 stay; every other value becomes 1.
constexpr uint16_t NormalizeBoolean(uint16_t value) { return value == 0 ? 0 : 1; }

// The sign of a comparison result: -1, 0 or 1.
constexpr int32_t ClampToSign(int32_t value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

}  // namespace orvelle::db
