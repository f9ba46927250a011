// The rules of the filter optimizer that need no table: how the levels of two terms combine under AND and OR, what
// reading an index's keys costs, which of two rated terms is the cheaper one, and the reordering of AND chains that
// puts the cheapest term first. The cursor rates the terms of a tree against its indexes (GetExpressionOptimizeLevel,
// cursor.h) with these rules; a filter rates, rewrites and rates again.
//
// Levels (TZODAVEOptimizeLevel): olNone the term needs every record read, olPartial an index narrows the records
// that must be read, olFull the index answers the term alone.
//
//   AND           right: olNone     olPartial  olFull        OR            right: olNone  olPartial  olFull
//   left olNone          olNone     olPartial  olPartial     left olNone          olNone  olNone     olNone
//   left olPartial       olPartial  olPartial  olPartial     left olPartial       olNone  olPartial  olPartial
//   left olFull          olPartial  olPartial  olFull        left olFull          olNone  olPartial  olFull
//
// Costs are bytes to be read, in 64 bits: reading N keys of an index with key size KS costs
// KS x N + Trunc(KS x N x F), F = 0.4 without key compression and 0.3 with any.
//
// Thread safety: pure functions; the tree functions change only the tree they are given (its owner's thread).
#pragma once

#include <cstdint>

#include "db/lib/text/sql_wording.h"

namespace orvelle::db {

class TZODAVEExprToken;

// The level of an AND and of an OR of two terms (the tables above).
TZODAVEOptimizeLevel EvaluateAndOptimizeLevels(TZODAVEOptimizeLevel left_level, TZODAVEOptimizeLevel right_level);
TZODAVEOptimizeLevel EvaluateOrOptimizeLevels(TZODAVEOptimizeLevel left_level, TZODAVEOptimizeLevel right_level);

// What reading key_count keys costs (above); key_compression_type 0 is none.
int64_t KeyCost(int64_t key_count, int32_t key_size, uint8_t key_compression_type);

// The cheaper of two rated terms. With use_costs and different costs: right when its cost is smaller and it can use
// an index (or neither can), else left. Otherwise the better level wins (olFull over olPartial over olNone), left
// on a tie.
TZODAVEExprToken* CompareCosts(TZODAVEExprToken* left_token, TZODAVEExprToken* right_token, bool use_costs);

// The cheapest term of the AND chain below upper_token that starts at token. Each AND met gives its operands itself
// as parent and its Level + 1; any other token gets upper_token as parent and is its own chain.
TZODAVEExprToken* GetSmallestCost(TZODAVEExprToken* upper_token, TZODAVEExprToken* token, bool use_costs);

// The field a term compares, given the term's operand that holds it: the operand itself when it is a column, or
// the column inside UPPER or LOWER of one column when the term ignores case (case_function then true); null for
// anything else. Both the rating and the filter's build choose the term's index from it.
const TZODAVEExprToken* ComparedField(const TZODAVEExprToken* operand, bool case_insensitive, bool& case_function);

// Reorders AND chains so that the cheapest term of each comes first: token's Level becomes 1; for an AND, the
// cheapest terms of its left and right chain are compared, and the cheaper one moves to the front (the two exchange
// places when the front one lies less deep, else the AND's operands are swapped); then both operands are rewritten
// the same way. True when anything moved; False for any other token (an OR stays as it is). Needs rated terms
// (OptimizeLevel, and with use_costs OptimizeCost).
bool RewriteExpression(TZODAVEExprToken* token, bool use_costs);

}  // namespace orvelle::db
