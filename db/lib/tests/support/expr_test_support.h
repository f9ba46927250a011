// Test helpers for expression trees: a compact text dump of a tree's shape and values, and small node builders.
//
// Dump: an operator node is its operator name without "eo" and its children in parentheses, left and right
// operands first, then the arguments ("_" for an empty slot): EQ(a,1). A column is [alias.]name; a sub-select
// node is SELECT{literal}; a constant is its value: integers as digits, largeints with "L", floats with "F",
// strings in single quotes, booleans TRUE/FALSE, null NULL, a parameter ?.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "db/lib/base/little_endian.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/expr/expr_tree.h"

namespace orvelle::db::test {

// DumpTree indexes this table with the operator's numeric value, so the entries must follow the
// enum's order: index 3 yields EQ. A surplus name fails to compile, but a missing one does not; it
// shifts the names after the gap and leaves an empty string at the end.
inline constexpr std::array<std::string_view, kExprOperatorCount> kOperatorNames = {
    "NOTDEFINED", "ISBLANK", "NOTBLANK", "EQ", "NE", "GT", "LT", "GE", "LE", "NOT",
    "AND", "OR", "TUPLE", "FIELD", "CONST", "MINUS", "PLUS", "ADD", "SUB", "MUL",
    "DIV", "SUM", "RUNSUM", "COUNT", "MIN", "MAX", "AVG", "STDDEV", "LIKE", "IN",
    "SUBIN", "UPPER", "LOWER", "BETWEEN", "NOTBETWEEN", "NOTLIKE", "NOTIN", "NOTSUBIN", "SUBSTRING", "REPLACE",
    "POS", "OCCURS", "TRIMLEADING", "TRIMTRAILING", "TRIMBOTH", "LENGTH", "LEFT", "RIGHT", "REPEAT", "CONCAT",
    "CAST", "EXTRACTYEAR", "EXTRACTMONTH", "EXTRACTWEEK", "EXTRACTDAY", "EXTRACTDAYOFWEEK", "EXTRACTDAYOFYEAR",
    "EXTRACTHOUR", "EXTRACTMINUTE", "EXTRACTSECOND",
    "EXTRACTMSECOND", "MSECSYEARS", "MSECSDAYS", "MSECSHOURS", "MSECSMINS", "MSECSSECS", "MSECSMSECS", "IF",
    "COALESCE", "IFNULL",
    "ABS", "ROUND", "MOD", "ACOS", "ASIN", "ATAN", "ATAN2", "CEILING", "COS", "COT",
    "DEGREES", "EXP", "FLOOR", "LOG", "LOG10", "PI", "POWER", "RADIANS", "RAND", "SIGN",
    "SIN", "SQRT", "TAN", "TRUNCATE", "TEXTSEARCH", "TEXTOCCURS", "LASTAUTOINC", "IDENTCURRENT", "CUSTOMFUNC",
    "CURDATE",
    "CURTIME", "CURTIMESTAMP", "CURGUID", "SUBEXISTS", "NOTSUBEXISTS", "NULLIF", "CASE", "CASEOPTION", "CASERESULT",
    "LIST"};

// A parameter is tested before null, so one without a value still prints as ?. The value bytes are
// read only after both tests, with the width that belongs to the data type.
inline std::string ConstantDump(const TZODAVEExprToken& t) {
  if (t.IsParameter()) return "?";
  if (t.IsNull()) return "NULL";
  const uint8_t* v = t.Value();
  switch (t.DataType()) {
    case kDataTypeInteger: return std::to_string(GetLittleEndian<int32_t>(v));
    case kDataTypeLargeInt: return std::to_string(GetLittleEndian<int64_t>(v)) + "L";
    case kDataTypeFloat: {
      // std::to_string writes six decimals and the loop strips the zeros: 1.5 goes from 1.500000
      // to 1.5, while 2.0 ends as "2." and loses its point below. A tiny value such as 1e-9 prints
      // as 0F.
      std::string text = std::to_string(GetLittleEndianDouble(v));
      while (text.size() > 1 && text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
      return text + "F";
    }
    case kDataTypeBoolean: return GetLittleEndian<uint16_t>(v) != 0 ? "TRUE" : "FALSE";
    case kDataTypeString: return "'" + t.StringValue() + "'";
    default: return "<type " + std::to_string(t.DataType()) + ">";
  }
}

inline std::string DumpTree(const TZODAVEExprToken* t) {
  if (t == nullptr) return "_";
  switch (t->TokenType()) {
    case TZODAVEExprTokenType::etFIELD:
      // A sub-select is recognised as an etFIELD node with no operator, no field name and a source
      // object. If one of the three does not hold, the node prints as a column.
      if (t->TokenOperator() == TZODAVEExprOperator::eoNOTDEFINED && t->FieldName().empty() &&
          t->SourceObject() != nullptr) {
        return "SELECT{" + t->TokenLiteral() + "}";
      }
      // Without the outer parentheses the field name would belong to the second branch alone, and
      // a column with no alias would print as nothing.
      return (t->SourceAlias().empty() ? "" : t->SourceAlias() + ".") + t->FieldName();
    case TZODAVEExprTokenType::etCONST:
      return ConstantDump(*t);
    default: break;
  }
  std::string text(kOperatorNames[static_cast<std::size_t>(t->TokenOperator())]);
  text += "(";
  bool first = true;
  const auto add = [&](const TZODAVEExprToken* child) {
    text += (first ? "" : ",") + DumpTree(child);
    first = false;
  };
  // Absent operands are skipped, but empty argument slots are passed on and print as "_", so
  // argument positions stay visible. A node with only a right operand therefore prints like one
  // with only a left.
  if (t->LeftExpToken() != nullptr) add(t->LeftExpToken());
  if (t->RightExpToken() != nullptr) add(t->RightExpToken());
  for (int32_t i = 0; i < t->ArgumentCount(); ++i) add(t->GetArgumentExpToken(i));
  return text + ")";
}

// Node builders for hand-made trees.
inline TZODAVEExprToken* MakeField(std::string name) {
  // The node comes from new and nothing in these builders deletes it; the caller receives a raw
  // pointer and the duty to free it or hand it to an owner.
  auto* t = new TZODAVEExprToken();
  t->SetTokenType(TZODAVEExprTokenType::etFIELD);
  t->SetTokenLiteral(name);
  t->SetFieldName(std::move(name));
  return t;
}

inline TZODAVEExprToken* MakeInteger(int32_t value) {
  auto* t = new TZODAVEExprToken();
  t->SetTokenType(TZODAVEExprTokenType::etCONST);
  t->SetTokenLiteral(std::to_string(value));
  t->SetIntegerValue(value);
  return t;
}

inline TZODAVEExprToken* MakeString(std::string_view value) {
  auto* t = new TZODAVEExprToken();
  t->SetTokenType(TZODAVEExprTokenType::etCONST);
  // The literal carries the quotes and the value does not: abc gives 'abc' and abc. Quotes inside
  // the value are not doubled.
  t->SetTokenLiteral("'" + std::string(value) + "'");
  t->SetStringValue(value);
  return t;
}

// With eoEQ, a field a and the integer 1 the result dumps as EQ(a,1); the literal does not show in
// the dump.
inline TZODAVEExprToken* MakeBinary(TZODAVEExprOperator op, std::string literal, TZODAVEExprToken* left,
                                    TZODAVEExprToken* right) {
  auto* t = new TZODAVEExprToken();
  t->SetTokenType(TZODAVEExprTokenType::etBINARY);
  t->SetTokenOperator(op);
  t->SetTokenLiteral(std::move(literal));
  t->SetLeftExpToken(left);
  t->SetRightExpToken(right);
  return t;
}

// Arguments are left for the caller to attach after the node is returned.
inline TZODAVEExprToken* MakeFunction(TZODAVEExprOperator op, std::string literal) {
  auto* t = new TZODAVEExprToken();
  t->SetTokenType(TZODAVEExprTokenType::etFUNC);
  t->SetTokenOperator(op);
  t->SetTokenLiteral(std::move(literal));
  return t;
}

}  // namespace orvelle::db::test
