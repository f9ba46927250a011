// Test fixture for the evaluator: one record of typed columns, and the parse -> verify -> evaluate path of an
// expression text with its result rendered as value, null flag and result type.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/expr/expr_parser.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/expr/expr_verifier.h"
#include "db/lib/tests/support/expr_value_support.h"

namespace orvelle::db::test {

// A column: its verified type and size, and its value in the record.
struct EvalColumn {
  uint8_t type;
  uint8_t sub_type;
  int32_t size;
  V value;
  uint8_t decimals = 0;
};

using EvalRow = std::map<std::string, EvalColumn>;

// The result of one evaluation: the root's value (Describe, without its null shortcut), null flag and type name,
// or the error text.
struct EvalResult {
  std::string value{};
  bool is_null = false;
  std::string type{};
  std::string error{};
};

inline std::string TypeName(const TZODAVEExprToken& t) {
  static const std::map<uint8_t, std::string> names = {
      {0, "Untyped"}, {1, "String"}, {2, "Date"},      {3, "BLOB"},      {4, "Boolean"}, {5, "SmallInt"},
      {6, "Integer"}, {7, "Float"},  {8, "BCD"},       {9, "Bytes"},     {10, "Time"},   {11, "Timestamp"},
      {12, "Word"},   {15, "VarBytes"}, {18, "LargeInt"}};
  std::string name = names.at(t.DataType());
  if (t.SubType() == kSubTypeMemo) name = "Memo";
  if (t.SubType() == kSubTypeMoney) name = "Currency";
  return name;
}

// Writes a column's value into a column node, keeping the node's verified size.
inline void FillColumn(const EvalColumn& column, TZODAVEExprToken& token) {
  const int32_t size = token.DataSize();
  Fill(token, column.value);
  token.SetDataType(column.type);
  token.SetSubType(column.sub_type);
  token.SetDataDecimals(column.decimals);
  if (column.type == kDataTypeString || column.type == kDataTypeBlob) token.SetDataSize(std::max(size, token.DataSize()));
}

// What a test adds to the verification: the column handler's object (a query manager with extra tables), and a
// hook that binds each verified column node (its data source, say).
struct EvalBinding {
  TZODAVEBaseObject* object = nullptr;
  std::function<void(TZODAVEExprToken&)> bind_column{};
};

inline TZODAVEVerifyFieldEvent VerifyColumnsOf(const EvalRow& row, const EvalBinding& binding = {}) {
  return {binding.object, [&row, &binding](TZODAVEExprToken& token) {
            const auto it = row.find(token.FieldName());
            if (it == row.end()) return false;
            token.SetDataType(it->second.type);
            token.SetSubType(it->second.sub_type);
            token.SetDataSize(it->second.size);
            token.SetDataDecimals(it->second.decimals);
            if (binding.bind_column) binding.bind_column(token);
            return true;
          }};
}

// The record buffer handed through the evaluator is the row itself; `seen` (when given) collects the names of the
// columns read, in order.
inline TZODAVEEvaluateFieldEvent EvaluateColumnsOf(std::vector<std::string>* seen = nullptr) {
  return {[seen](const uint8_t* record, TZODAVEExprToken& token) {
    const auto& row = *reinterpret_cast<const EvalRow*>(record);
    if (seen != nullptr) seen->push_back(token.FieldName());
    FillColumn(row.at(token.FieldName()), token);
  }};
}

inline TZODAVEParseOptions EvalParseOptions() {
  using Mod = TZODAVEParseModifiers;
  return {Mod::pmAllowAggregates, Mod::pmAllowExtPredicates, Mod::pmAllowParameters};
}

// Parses and verifies `text` over the row's columns; the caller owns the tree. Raises the parser's or verifier's
// engine error.
inline TZODAVEExprToken* ParseAndVerify(std::string_view text, const EvalRow& row, const EvalBinding& binding = {}) {
  TZODAVEExprParser parser(nullptr);
  parser.SetErrorContext("filter expression");
  parser.SetExpression(text, 1, 1);
  parser.NextToken();
  TZODAVEExprTreeHolder tree(parser.ParseExpression1(EvalParseOptions()));
  TZODAVEExprVerifier verifier(nullptr);
  verifier.SetErrorCode(kFilterParseErrorCode);
  verifier.SetErrorContext("filter expression");
  verifier.SetOnVerifyField(VerifyColumnsOf(row, binding));
  verifier.VerifyExpression(tree.get(), /*transform_booleans=*/false, /*allow_unknown_types=*/true,
                            /*setup_parameters=*/true);
  return tree.release();
}

inline EvalResult Render(const TZODAVEExprToken& root) {
  EvalResult result;
  result.is_null = root.IsNull();
  result.type = TypeName(root);
  if (!root.IsNull()) result.value = Describe(root);
  return result;
}

// Parse, verify, evaluate over the row; an exception becomes the error text.
inline EvalResult EvaluateText(std::string_view text, const EvalRow& row, const EvalBinding& binding = {}) {
  try {
    TZODAVEExprTreeHolder tree(ParseAndVerify(text, row, binding));
    EvaluateExprTree(tree.get(), reinterpret_cast<const uint8_t*>(&row), 0, EvaluateColumnsOf());
    return Render(*tree.get());
  } catch (const EZODAVEEngineError& e) {
    return {.error = std::to_string(e.ErrorCode()) + ": " + e.ErrorMessage()};
  } catch (const rtl::Exception& e) {
    return {.error = e.Message()};
  }
}

}  // namespace orvelle::db::test
