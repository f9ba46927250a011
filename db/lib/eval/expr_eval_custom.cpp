// CallCustomFunction: a custom function call handed to the engine services with its arguments in the engine
// parameter format (engine_params.h).
//
// Parameter names: "Param_" + n (from 1) for an argument that is not a column; for a column the table name of the
// call's data source (a source table or a cursor), else the column's alias, then "_" + column name + "_" + n; cut
// to 60 bytes at a character boundary. A String argument other than FixedChar loses its trailing blanks, and an
// empty String is passed as NULL.
//
// The definition a call token keeps (its FunctionDefinition) is never the engine's own record, which the engine
// frees at a Reset while trees built against it may live on: it is an immutable copy kept for the rest of the
// process, one per distinct definition (KeptDefinition), so a tree evaluates with the definition it was verified
// against, whatever the engine registers later.
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/base/engine_services.h"
#include "db/lib/eval/expr_eval_internal.h"
#include "db/lib/eval/expr_eval_services.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/eval/expr_value_access.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

bool SameDefinition(const TZODAVEFunctionDefinition& a, const TZODAVEFunctionDefinition& b) {
  return std::tie(a.FunctionName, a.ResultType, a.ResultSubType, a.ParamCount, a.ParamDefinitions) ==
         std::tie(b.FunctionName, b.ResultType, b.ResultSubType, b.ParamCount, b.ParamDefinitions);
}

// The process-lifetime copy of `definition` (see the top). Thread-safe. The copies are few: one per distinct
// definition the engine ever registered and a call evaluated.
const TZODAVEFunctionDefinition& KeptDefinition(const TZODAVEFunctionDefinition& definition) {
  static std::mutex mutex;
  static std::deque<TZODAVEFunctionDefinition> kept;  // A deque never moves its elements.
  const std::lock_guard<std::mutex> lock(mutex);
  for (const TZODAVEFunctionDefinition& copy : kept) {
    if (SameDefinition(copy, definition)) return copy;
  }
  return kept.emplace_back(definition);
}

std::string SourceTableName(const TZODAVEExprToken& call) {
  if (auto* table = dynamic_cast<TZODAVESourceTableServices*>(call.DataSource())) return table->TableName();
  if (auto* cursor = dynamic_cast<TZODAVECursorServices*>(call.DataSource())) return cursor->TableName();
  return {};
}

std::string ParamName(const TZODAVEExprToken& call, const TZODAVEExprToken* argument, int32_t number) {
  if (argument == nullptr || argument->TokenType() != TZODAVEExprTokenType::etFIELD) {
    return "Param_" + std::to_string(number);
  }
  const std::string prefix = call.DataSource() != nullptr ? SourceTableName(call) : argument->SourceAlias();
  return prefix + "_" + argument->FieldName() + "_" + std::to_string(number);
}

// The argument as it travels: strings other than FixedChar without trailing blanks, an empty string as NULL.
// Returns the argument itself when nothing changes, else `scratch` filled from it.
const TZODAVEExprToken& ParamValue(const TZODAVEExprToken& argument, TZODAVEExprToken& scratch) {
  if (argument.DataType() != kDataTypeString || argument.SubType() == kSubTypeFixedChar || argument.IsNull()) {
    return argument;
  }
  const std::string_view text = expr_value::TextOf(argument);
  const std::size_t kept = text.find_last_not_of(' ') + 1;  // npos + 1 is 0: blanks only.
  if (kept == text.size() && !text.empty()) return argument;
  scratch.CopyValue(argument);
  std::memset(scratch.Value() + kept, 0, static_cast<std::size_t>(scratch.DataSize()) - kept);
  scratch.SetIsNull(kept == 0);
  return scratch;
}

TZODAVEParamSet BuildParams(const TZODAVEExprToken& call, int32_t count) {
  TZODAVEParamSet set;
  for (int32_t i = 0; i < count; ++i) {
    const TZODAVEExprToken* argument = call.GetArgumentExpToken(i);
    TZODAVEExprToken scratch;
    scratch.SetIsNull(true);
    const TZODAVEExprToken& value = argument != nullptr ? ParamValue(*argument, scratch) : scratch;
    AppendTokenParam(set, value, ParamName(call, argument, i + 1));
  }
  return set;
}

void StoreResult(TZODAVEExprToken& token, const std::vector<uint8_t>& result) {
  const auto size = static_cast<int32_t>(result.size());
  const int32_t room = std::max(size, FixedDataTypeSize(token.DataType()));
  token.SetDataSize(room);
  std::memset(token.Value(), 0, static_cast<std::size_t>(room));
  std::memcpy(token.Value(), result.data(), result.size());
  token.SetDataSize(size);
  token.SetIsNull(false);
}

}  // namespace

void CallCustomFunction(TZODAVEExprToken& exp_token, const uint8_t* record_buffer, uint32_t locale_id,
                        const TZODAVEEvaluateFieldEvent& field_evaluation_handler) {
  const expr_eval::Walk walk{record_buffer, locale_id, field_evaluation_handler};
  TZODAVEEngineServices& services = GetEngineServices();
  if (exp_token.FunctionDefinition() == nullptr) {
    if (const TZODAVEFunctionDefinition* registered = services.GetFunctionDefinitionByName(exp_token.TokenLiteral())) {
      exp_token.SetFunctionDefinition(&KeptDefinition(*registered));
    }
  }
  const TZODAVEFunctionDefinition* definition = exp_token.FunctionDefinition();
  if (definition == nullptr) {
    expr_value::SetNullResult(exp_token);
    return;
  }
  const int32_t count = definition->ParamCount;
  for (int32_t i = 0; i < count; ++i) expr_eval::EvaluateArgument(exp_token, i, walk);
  const TZODAVEParamSet params = BuildParams(exp_token, count);
  std::vector<const TZODAVEFieldDefinition*> definitions;
  for (const TZODAVEFieldDefinition& d : params.definitions) definitions.push_back(&d);
  const std::string name = rtl::UpperCaseAscii(exp_token.TokenLiteral());
  TZODAVECustomFunctionCall call{.FunctionName = name,
                                 .InParamDefinitions = definitions,
                                 .InRecordBuffer = params.values.data(),
                                 .ResultDataType = exp_token.DataType(),
                                 .ResultSubType = exp_token.SubType(),
                                 .InBlobs = params.blobs};
  std::optional<std::vector<uint8_t>> result;
  try {
    result = services.CustomFunction(call);
  } catch (...) {
    // Whatever the handler raises, the call's value is NULL.
    result.reset();
  }
  if (!result || result->empty()) {
    expr_value::SetNullResult(exp_token);
    return;
  }
  StoreResult(exp_token, *result);
}

}  // namespace orvelle::db
