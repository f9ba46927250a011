// Turning a comparison round while the joins are set up, shared by the WHERE walk and the join conditions.
#pragma once

#include "db/lib/expr/expr_token.h"

namespace orvelle::db {

// Turns a comparison round (5 < Qty becomes Qty > 5), its written operator with it, so that the plan shows the
// condition as it is evaluated. REQUIRES: `comparison` is a comparison node.
void TurnComparisonRound(TZODAVEExprToken& comparison);

}  // namespace orvelle::db
