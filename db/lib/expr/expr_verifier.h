// TZODAVEExprVerifier: checks the operand types of a parsed expression tree and gives every node its result type
// (data type, sub-type, size, decimals) before the tree is rewritten for index use or evaluated.
//
// One verification, VerifyExpression, walks the tree once, depth first, and per node:
//   1. links the node to its parent (UpperExpToken);
//   2. verifies the operands or arguments in order;
//   3. with setup_parameters, gives "?" parameters the type of what they are compared with (or the fixed type a
//      function argument takes), and turns a text constant compared with a date, time or time stamp into a
//      constant of that type;
//   4. checks the operand types and sets the node's result type;
//   5. with transform_booleans, rewrites a bare Boolean or integer operand of the root, NOT, AND or OR into
//      "operand = TRUE" (in place: the node becomes the comparison, its old self the left operand).
// Columns are resolved by the owner's OnVerifyField handler. Custom functions are looked up through the engine
// services. LASTAUTOINC and IDENT_CURRENT register an extra source table with the handler's object when it offers
// TZODAVEExtraTableServices (a query manager).
//
// Errors: the first error raises EZODAVEEngineError through the engine services with ErrorCode(), the offending
// node's line and column, ErrorTableName(), ErrorDBName() and a message that ends in " in " + ErrorContext().
// Verification stops there; the tree keeps the types already set.
//
// Not thread-safe: a verifier serves one filter or statement on its caller's thread.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "db/lib/base/base_object.h"
#include "db/lib/expr/error_context_holder.h"
#include "db/lib/expr/expr_token.h"

namespace orvelle::db {

// A 256-bit set over data type or sub-type codes.
class TZODAVETypeCodeSet {
 public:
  TZODAVETypeCodeSet() = default;
  TZODAVETypeCodeSet(std::initializer_list<uint8_t> codes) {
    for (const uint8_t code : codes) bits_.set(code);
  }
  bool Contains(uint8_t code) const { return bits_.test(code); }
  TZODAVETypeCodeSet operator+(const TZODAVETypeCodeSet& other) const {
    TZODAVETypeCodeSet sum = *this;
    sum.bits_ |= other.bits_;
    return sum;
  }

 private:
  std::bitset<256> bits_;  // Bit n set: code n is a member.
};
using TZODAVEDataTypeSet = TZODAVETypeCodeSet;
using TZODAVESubTypeSet = TZODAVETypeCodeSet;

// What the verifier needs of a query manager: an extra source table for LASTAUTOINC and IDENT_CURRENT.
class TZODAVEExtraTableServices {
 public:
  virtual ~TZODAVEExtraTableServices() = default;
  // Creates a source table for table_name (a database prefix split off by the source table), adds it to the
  // statement's extra tables, which own it, and returns it.
  virtual TZODAVEBaseObject* AddExtraSourceTable(const std::string& table_name) = 0;
};

// The column callback: fills the node's DataType, SubType, DataSize, DataDecimals, FieldNumber and DataSource
// and returns false when the column does not exist. `object` is the handler's owner (a cursor or a query
// manager); it may be null.
struct TZODAVEVerifyFieldEvent {
  TZODAVEBaseObject* object = nullptr;
  std::function<bool(TZODAVEExprToken& field_token)> handler;
  explicit operator bool() const { return static_cast<bool>(handler); }
};

class TZODAVEExprVerifier : public TZODAVEBaseObject, public ErrorContextHolder {
 public:
  explicit TZODAVEExprVerifier(TZODAVEBaseObject* owner) : owner_(owner) {}

  // Verifies the whole tree (see the top of this file). allow_unknown_types lets untyped nodes (parameters not
  // yet typed, NULL) pass the type checks. Raises on the first error.
  void VerifyExpression(TZODAVEExprToken* expression, bool transform_booleans, bool allow_unknown_types,
                        bool setup_parameters);
  // Sizes a data type node (a CAST or a column definition): argument 0 the value cast (optional), argument 1
  // the length or precision, argument 2 the scale. Raises the length and scale errors.
  void VerifyDataTypeToken(TZODAVEExprToken& token);
  // When left is a Date, Time or Timestamp and right a non-null text constant, converts the constant in place
  // into left's type; raises the expected-types error naming Date, Time and Timestamp when the text is no such
  // value.
  void VerifyDateTimeLiteral(TZODAVEExprToken* left, TZODAVEExprToken* right);
  // Passes when allow_unknown_types and the node is untyped, or its data type is in data_types and its sub-type
  // in sub_types; else raises "Expected <type list> but instead found <literal> in <context>".
  void CheckTypes(const TZODAVEExprToken& token, const TZODAVEDataTypeSet& data_types,
                  const TZODAVESubTypeSet& sub_types, bool allow_unknown_types);

  // Raises the verifier's type error unless right's type suits left's as the two sides of a comparison (an
  // assignment of right to the column left); with setup_parameters a parameter on the left takes right's type.
  void CheckArgumentTypes(TZODAVEExprToken& left, TZODAVEExprToken& right, bool allow_unknown_types,
                          bool setup_parameters);

  // True for an UPPER or LOWER call; ...OfField when it has exactly one argument and that is a column.
  static bool IsCaseFunction(const TZODAVEExprToken* token);
  static bool IsCaseFunctionOfField(const TZODAVEExprToken* token);
  static bool IsTextSearchFunction(const TZODAVEExprToken* token);
  // The name of a data type and sub-type in messages ("Integer", "Currency", "Memo"); for a sub-type without a
  // name of its own, the data type's plain name; empty for a code without a name.
  static std::string_view DataTypeName(uint8_t data_type, uint8_t sub_type);
  // The data type and sub-type a message name stands for, the name compared without ASCII case; false for none.
  static bool DataTypeByName(std::string_view name, uint8_t& data_type, uint8_t& sub_type);

  TZODAVEBaseObject* Owner() const { return owner_; }
  // ErrorCode, ErrorDBName, ErrorTableName, ErrorContext: ErrorContextHolder.
  const TZODAVEVerifyFieldEvent& OnVerifyField() const { return on_verify_field_; }
  void SetOnVerifyField(TZODAVEVerifyFieldEvent value) { on_verify_field_ = std::move(value); }

  // Raise the verifier's errors at a node or position (messages as above; see the .cpp for the wording).
  [[noreturn]] void ExpectedTypesError(const TZODAVEExprToken& token, const TZODAVEDataTypeSet& data_types,
                                       const TZODAVESubTypeSet& sub_types) const;
  [[noreturn]] void ExpectedTokenTypesError(const TZODAVEExprToken& token, TZODAVEExprTokenTypeSet kinds) const;
  [[noreturn]] void ExpectedExpressionError(const TZODAVEExprToken& token, std::string_view expected) const;
  [[noreturn]] void GeneralError(int32_t line, int32_t column, std::string_view message) const;
  // At the position of the node's rightmost token.
  [[noreturn]] void GeneralError(TZODAVEExprToken* token, std::string_view message) const;

 private:
  struct Walk {
    bool transform_booleans;
    bool allow_unknown_types;
    bool setup_parameters;
  };

  void VerifyExpToken(TZODAVEExprToken* token, TZODAVEExprToken* upper, const Walk& walk);
  void VerifyUnary(TZODAVEExprToken& token, const Walk& walk);
  void VerifyBinary(TZODAVEExprToken& token, const Walk& walk);
  void VerifyExtBinary(TZODAVEExprToken& token, const Walk& walk);
  void VerifyField(TZODAVEExprToken& token, const Walk& walk);
  void VerifyFunction(TZODAVEExprToken& token, const Walk& walk);
  // The function rules, by group; each returns false for an operator not of its group.
  void VerifyFunctionTypes(TZODAVEExprToken& token, const Walk& walk);
  bool VerifyAggregateTypes(TZODAVEExprToken& token, const Walk& walk);
  bool VerifyTextFunctionTypes(TZODAVEExprToken& token, const Walk& walk);
  bool VerifyDateFunctionTypes(TZODAVEExprToken& token, const Walk& walk);
  bool VerifyNumberFunctionTypes(TZODAVEExprToken& token, const Walk& walk);
  bool VerifyOtherFunctionTypes(TZODAVEExprToken& token, const Walk& walk);
  void VerifyCast(TZODAVEExprToken& token, const Walk& walk);
  void VerifyCustomFunction(TZODAVEExprToken& token, const Walk& walk);
  void VerifyExtraTable(TZODAVEExprToken& token);
  void VerifyExtractArgument(TZODAVEExprToken& argument);
  void VerifyCommonArgumentTypes(std::string_view name, int32_t first_index, TZODAVEExprToken& token,
                                 const Walk& walk);
  void CheckUnaryTypes(const TZODAVEExprToken& token, const Walk& walk);
  void CheckBinaryTypes(TZODAVEExprOperator op, TZODAVEExprToken& left, TZODAVEExprToken& right,
                        const Walk& walk);
  void CheckArgumentTypes(TZODAVEExprToken& left, TZODAVEExprToken& right, const Walk& walk);
  void CheckCastTypes(const TZODAVEExprToken& value, const TZODAVEExprToken& target);
  void CheckBinaryParamTypes(TZODAVEExprToken& left, TZODAVEExprToken& right) const;
  void TransformBooleanExpression(TZODAVEExprToken& token, const Walk& walk);

  TZODAVEBaseObject* owner_;                  // The filter or statement served (borrowed).
  TZODAVEVerifyFieldEvent on_verify_field_;   // Resolves column nodes.
};

}  // namespace orvelle::db
