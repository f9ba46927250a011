// The rewriting of a verified expression tree for index use, and the small tree predicates and manipulations
// with which the cursors' optimizer and the SQL engine take conditions apart and put them together.
//
// OptimizeExpressionTree makes a new tree beside the verified one:
//   - every sub-expression without a column is evaluated once and replaced by a constant ("folded"); where the
//     constant is compared with something (the right side of a comparison, a LIKE pattern, the list of IN, the
//     bounds of BETWEEN) it takes that side's type when that type holds its value exactly; a value it cannot hold
//     (out of range, a fraction) stays as it is, flagged InvalidValue, so that evaluation still compares the
//     true value (a clamped 32,767 would wrongly exclude 32,767 from SmallCol < 100000);
//   - Col = 'text' and Col <> 'text' become etCOMPARE tokens: case-insensitive with the CaseInsensitive option,
//     and for a filter prefix pattern ('Smi*', "*" the wildcard) a comparison of the first PartialLength bytes
//     (unless NoPartialMatch); = '*' becomes TRUE = TRUE and <> '*' TRUE <> TRUE;
//   - Col LIKE 'Smi%' (a prefix pattern without "_") becomes an etCOMPARE eoEQ of the first PartialLength bytes
//     (NOT LIKE: eoNE), escapes resolved; LIKE '%' becomes TRUE = TRUE;
//   - comparisons, LIKE, IN and BETWEEN whose sides are all UPPER (or all LOWER) calls, the tested side of one
//     column, are flagged CaseInsensitive.
// PartialLength counts bytes of UTF-8 text; the comparison cuts at a character boundary.
//
// Ownership: OptimizeExpressionTree and FoldConstantExpression return new trees the caller frees
// (FreeExpressionTree). The verified tree stays the caller's; its constant sub-trees are left evaluated. Every
// node of a rewritten tree has its parent in UpperExpToken (the root: nullptr).
// Errors: an evaluation error while folding (EZODAVEEngineError, rtl::EOverflowError) propagates after every node
// made so far has been freed.
// Not thread-safe: the trees belong to one filter or statement on its caller's thread; no locks are taken.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/expr/expr_token.h"

namespace orvelle::db {

// The rewritten copy of exp_token (nullptr for nullptr, and for etNULL, etCOMPARE and etTUPLE roots).
// case_insensitive and no_partial_match are the table filter's options; the SQL engine passes false and true.
// The locale and the column callback are those of evaluation (constant sub-trees are evaluated with no record).
TZODAVEExprToken* OptimizeExpressionTree(TZODAVEExprToken* exp_token, uint32_t locale_id, bool case_insensitive,
                                         bool no_partial_match,
                                         const TZODAVEEvaluateFieldEvent& field_evaluation_handler);

// A new etCONST token holding the value of exp_token evaluated over record_buffer (may be null). A value that is
// not a String and has another fixed-size type than target_token is converted into the target's type and decimals
// and takes the target's type, sub-type, size and decimals when the target's type holds it exactly; otherwise it
// keeps its own type and value and InvalidValue is set. A null value only takes the target's attributes. Texts,
// BLOBs, bytes and values compared with an untyped target keep their own type.
TZODAVEExprToken* FoldConstantExpression(const TZODAVEExprToken& target_token, TZODAVEExprToken* exp_token,
                                         const uint8_t* record_buffer, uint32_t locale_id,
                                         const TZODAVEEvaluateFieldEvent& field_evaluation_handler);
// FoldConstantExpression's typing of an evaluated value in place: constant takes target_token's type by the same
// rules (converted only when that type holds the value exactly, else its own type kept and InvalidValue set). A
// join filter's outer value, computed again for every outer row, is typed this way at every reset.
void TakeComparedType(TZODAVEExprToken& constant, const TZODAVEExprToken& target_token);

// True when text is a prefix pattern: not empty, its unescaped wildcards (single ASCII bytes) form one run at its
// end and at least one of them is there. The escape is the first UTF-8 character of `escape` (empty: none); an
// escape character makes the character after it literal, and stands for itself at the very end.
// With "%" and "\": ab%, ab%%, %, %% and ab\%% qualify; a%b%, %ab and ab\% do not.
bool IsPartialMatchPattern(std::string_view text, char wildcard, std::string_view escape);

// The searches descend through the operands of unary, binary and etCOMPARE tokens and the arguments of extended
// operators and functions. Each accepts nullptr (false).
// A column (or a sub-select, which is a column token) occurs.
bool ContainsFieldReference(const TZODAVEExprToken* exp_token);
// A constant occurs.
bool ContainsConstant(const TZODAVEExprToken* exp_token);
// A NOT occurs; a unary token is not descended but answers whether it is eoNOT itself.
bool ContainsNotOperator(const TZODAVEExprToken* exp_token);
// A TEXTSEARCH call occurs.
bool ContainsTextSearch(const TZODAVEExprToken* exp_token);
// A SUM, RUNSUM, COUNT, MIN, MAX, AVG, STDDEV or LIST call occurs.
bool ContainsAggregate(const TZODAVEExprToken* exp_token);
// A column occurs outside every aggregate call (aggregate calls are not descended).
bool ContainsNonAggregatedField(const TZODAVEExprToken* exp_token);

// eoGT <-> eoLT and eoGE <-> eoLE; every other operator stays.
void MirrorCompareOperator(TZODAVEExprToken& exp_token);
// Exchanges the left and right operand.
void SwapOperands(TZODAVEExprToken& exp_token);
// MirrorCompareOperator, then SwapOperands: 5 < Qty becomes Qty > 5.
void ReverseComparison(TZODAVEExprToken& exp_token);
// Exchanges the places of two tokens of one tree: each takes the other's place as the left operand, right
// operand or argument of the other's former parent, and that parent becomes its UpperExpToken. A token without a
// parent (a root) leaves no place to fill. REQUIRES: neither token lies inside the other.
void ExchangeExprTokens(TZODAVEExprToken& token_a, TZODAVEExprToken& token_b);
// An empty expression becomes condition; otherwise expression becomes a new etBINARY eoAND token ("AND",
// Boolean) with the old expression on the left and condition on the right. Takes ownership of condition.
void AppendAndCondition(TZODAVEExprToken*& expression, TZODAVEExprToken* condition);

}  // namespace orvelle::db
