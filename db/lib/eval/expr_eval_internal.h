// The evaluator's parts (expr_evaluator.h), shared between its files: the walk, and one entry per group of
// functions. Not part of the library's interface.
//
// Each group entry takes a function node whose IsNull and InvalidValue are already cleared, evaluates the
// arguments it needs through Evaluate and leaves the result in the node; it returns false for an operator that is
// not of its group (the node then stays untouched).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/expr/expr_token.h"

namespace orvelle::db::expr_eval {

// One evaluation: the record, the locale of text operations and the column callback (all borrowed).
struct Walk {
  const uint8_t* record;
  uint32_t locale;
  const TZODAVEEvaluateFieldEvent& field_handler;
};

// Evaluates the node and its operands (the general rule and the operators; functions through the groups). A null
// node does nothing.
void Evaluate(TZODAVEExprToken* token, const Walk& walk);
// The argument at index evaluated, or nullptr when the slot is empty or missing.
TZODAVEExprToken* EvaluateArgument(TZODAVEExprToken& token, int32_t index, const Walk& walk);

bool EvaluateTextFunction(TZODAVEExprToken& token, const Walk& walk);      // expr_eval_text.cpp
bool EvaluateNumberFunction(TZODAVEExprToken& token, const Walk& walk);    // expr_eval_numeric.cpp
bool EvaluateDateFunction(TZODAVEExprToken& token, const Walk& walk);      // expr_eval_date.cpp
bool EvaluateChoiceFunction(TZODAVEExprToken& token, const Walk& walk);    // expr_eval_choice.cpp
bool EvaluateServiceFunction(TZODAVEExprToken& token, const Walk& walk);   // expr_eval_service_calls.cpp
// IN (SELECT ...) and NOT IN (SELECT ...) through the sub-query's services.
void EvaluateSubSelectIn(TZODAVEExprToken& token, const Walk& walk);

// The text of a node: empty when it is null, else up to its terminator within DataSize.
std::string_view TextValue(const TZODAVEExprToken& token);
// The same text with a terminator after it: in the node's own buffer when there is room, else in `spare`.
const char* TerminatedText(TZODAVEExprToken& token, std::string& spare);
// Makes the node's value `text` with a terminator (DataSize = length + 1), or NULL when the text is empty.
// REQUIRES: text does not lie in the node's own buffer (resizing may move it).
void StoreTextResult(TZODAVEExprToken& token, std::string_view text);
// The longest string result a node typed as a string may hold.
inline constexpr int64_t kMaxStringResultLength = 512;

}  // namespace orvelle::db::expr_eval
