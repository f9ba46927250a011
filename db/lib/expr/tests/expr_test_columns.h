// Test helpers for typed expression trees: a fixed table of columns with their types, the column callback that
// types column nodes from it, and a compact text of a node's type ("String(31)", "Float/21(8)", "BCD(34,2)").
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_token.h"

namespace orvelle::db::test {

struct Column {
  uint8_t type;
  uint8_t sub_type;
  int32_t size;
  uint8_t decimals = 0;
};

inline const std::map<std::string, Column>& Columns() {
  static const std::map<std::string, Column> columns = {
      {"Active", {kDataTypeBoolean, 0, 2}},         {"Qty", {kDataTypeInteger, 0, 4}},
      {"Small", {kDataTypeSmallInt, 0, 2}},         {"W", {kDataTypeWord, 0, 2}},
      {"Big", {kDataTypeLargeInt, 0, 8}},           {"Price", {kDataTypeFloat, kSubTypeMoney, 8}},
      {"F", {kDataTypeFloat, 0, 8}},                {"Amount", {kDataTypeBcd, 0, 34, 2}},
      {"Rate", {kDataTypeBcd, 0, 34, 4}},           {"Name", {kDataTypeString, 0, 31}},
      {"Code", {kDataTypeString, 0, 11}},           {"Notes", {kDataTypeBlob, kSubTypeMemo, 8}},
      {"Pic", {kDataTypeBlob, kSubTypeGraphic, 8}}, {"Day", {kDataTypeDate, 0, 4}},
      {"At", {kDataTypeTime, 0, 4}},                {"Stamp", {kDataTypeTimeStamp, 0, 8}},
      {"Raw", {kDataTypeBytes, 0, 16}},             {"Auto", {kDataTypeInteger, kSubTypeAutoInc, 4}},
  };
  return columns;
}

// The verification callback over Columns(): types the node, false for an unknown name.
inline bool VerifyColumn(TZODAVEExprToken& token) {
  const auto it = Columns().find(token.FieldName());
  if (it == Columns().end()) return false;
  token.SetDataType(it->second.type);
  token.SetSubType(it->second.sub_type);
  token.SetDataSize(it->second.size);
  token.SetDataDecimals(it->second.decimals);
  return true;
}

inline std::string TypeText(const TZODAVEExprToken& t) {
  static const std::map<uint8_t, std::string> names = {
      {0, "Untyped"}, {1, "String"}, {2, "Date"},  {3, "BLOB"},      {4, "Boolean"},   {5, "SmallInt"},
      {6, "Integer"}, {7, "Float"},  {8, "BCD"},   {9, "Bytes"},     {10, "Time"},     {11, "Timestamp"},
      {12, "Word"},   {15, "VarBytes"}, {18, "LargeInt"}};
  std::string text = names.at(t.DataType());
  if (t.SubType() != 0) text += "/" + std::to_string(t.SubType());
  text += "(" + std::to_string(t.DataSize());
  if (t.DataDecimals() != 0) text += "," + std::to_string(t.DataDecimals());
  return text + ")";
}

}  // namespace orvelle::db::test
