/*
 * Turns column texts into typed value buffers, evaluates an expression over such a row and writes
 * the outcome back as text. ParseRowArgument builds a column by splitting the type text, fixing
 * the size and only then storing the value. EvaluateExpressionOverRow parses and verifies the
 * expression, binding each field to its index in the row; the same index later tells the load
 * callback which buffer to copy into the node. Both steps must therefore see the same, unchanged
 * row. The root node is turned into text while its tree is still alive.
 */
#include "db/lib/eval/expr_row_evaluation.h"

#include <charconv>
#include <cstring>
#include <exception>
#include <utility>

#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/expr/expr_parser.h"
#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/eval/expr_value_access.h"
#include "db/lib/expr/expr_verifier.h"
#include "db/lib/text/neutral_text.h"
#include "db/lib/text/value_conversion.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

// Bytes a text conversion may need: the longest neutral time stamp text and its terminator fit easily.
constexpr int32_t kTextWorkSize = 64;
// Places of a BCD column without "(places)".
constexpr uint8_t kDefaultBcdPlaces = 4;

// Without a format or precision, to_chars writes the fewest digits that read back to the same
// double. It adds no terminator, so the end comes from result.ptr.
std::string ShortestDouble(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// "Type" or "Type(n)": the name and n (-1 without).
bool SplitTypeText(std::string_view text, std::string_view& name, int32_t& count) {
  count = -1;
  const std::size_t open = text.find('(');
  name = text.substr(0, open);
  if (open == std::string_view::npos) return true;
  if (text.back() != ')') return false;
  // For "BCD(2)" open is 3 and the length 6, so 6 - 3 - 2 = 1 character, "2", is taken. The check
  // for a closing parenthesis above also keeps this subtraction from going below zero, as for
  // "BCD(".
  const std::string_view digits = text.substr(open + 1, text.size() - open - 2);
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // The whole text between the parentheses must be one number that is not negative: "String()",
  // "String(2x)" and "String(-1)" all fail here.
  return result.ec == std::errc() && result.ptr == digits.data() + digits.size() && count >= 0;
}

// Puts the value text into the column's buffer form; false when it is no value of the type.
bool StoreValueText(ExprRowColumn& column, std::string_view text) {
  switch (column.data_type) {
    case kDataTypeString:
      // Size 0 means that no size was given, so the value sets it: "abc" gives 4 bytes with the
      // terminator.
      if (column.data_size == 0) column.data_size = static_cast<int32_t>(text.size()) + 1;
      // One byte must stay free for the terminator, so a String(3) holds "ab" but refuses "abc".
      if (static_cast<int32_t>(text.size()) >= column.data_size) return false;
      // The zero fill supplies both the terminator and the padding behind the text.
      column.value.assign(static_cast<std::size_t>(column.data_size), 0);
      std::memcpy(column.value.data(), text.data(), text.size());
      return true;
    case kDataTypeFloat: {
      double value = 0;
      const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
      // A number followed by anything else, such as "1.5x", is refused rather than cut short.
      if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
      column.value.resize(sizeof value);
      std::memcpy(column.value.data(), &value, sizeof value);
      return true;
    }
    case kDataTypeBcd:
      // An exception from the conversion becomes false here, so the caller reports it as a bad
      // value like any other type's.
      try {
        column.value.assign(static_cast<std::size_t>(column.data_size), 0);
        CurrencyToBcdBytes(AnsiStringToCurrency(text), column.value.data(), column.data_decimals);
        return true;
      } catch (const std::exception&) {
        return false;
      }
    default: {
      // Integers, Boolean, Date, Time and Timestamp through the engine's own conversion of texts.
      if (text.size() >= static_cast<std::size_t>(kTextWorkSize)) return false;
      std::vector<uint8_t> buffer(static_cast<std::size_t>(kTextWorkSize), 0);
      std::memcpy(buffer.data(), text.data(), text.size());
      // The conversion works in place: the buffer holds the text on entry and the typed value on
      // return, of which the first data_size bytes are kept.
      if (!ConvertFieldValue(kDataTypeString, static_cast<uint16_t>(text.size() + 1), 0, column.data_type,
                             static_cast<uint16_t>(column.data_size), 0, buffer.data())) {
        return false;
      }
      column.value.assign(buffer.begin(), buffer.begin() + column.data_size);
      return true;
    }
  }
}

// The result's value in its text form.
std::string ValueText(const TZODAVEExprToken& token) {
  if (token.IsNull()) return {};
  switch (expr_value::FamilyOf(token.DataType())) {
    case expr_value::Family::kText: return std::string(expr_value::TextOf(token));
    case expr_value::Family::kInteger: return std::to_string(expr_value::IntegerOf(token));
    case expr_value::Family::kFloat: return ShortestDouble(expr_value::DoubleOf(token));
    case expr_value::Family::kDecimal: return CurrencyToAnsiString(BcdBytesToCurrency(token.Value()));
    case expr_value::Family::kBoolean: return expr_value::IntegerOf(token) != 0 ? "TRUE" : "FALSE";
    case expr_value::Family::kDate:
    case expr_value::Family::kTime:
    case expr_value::Family::kTimestamp: {
      // The conversion overwrites its buffer, so it runs on a copy and the node keeps its value.
      // The copy is larger than the value to leave room for the text.
      std::vector<uint8_t> buffer(static_cast<std::size_t>(kTextWorkSize), 0);
      std::memcpy(buffer.data(), token.Value(), static_cast<std::size_t>(FixedDataTypeSize(token.DataType())));
      if (!ConvertFieldValue(token.DataType(), static_cast<uint16_t>(FixedDataTypeSize(token.DataType())), 0,
                             kDataTypeString, static_cast<uint16_t>(kTextWorkSize), 0, buffer.data())) {
        return "?";
      }
      return reinterpret_cast<const char*>(buffer.data());
    }
    case expr_value::Family::kBytes: {
      static constexpr char kDigits[] = "0123456789abcdef";
      std::string hex;
      for (int32_t i = 0; i < token.DataSize(); ++i) {
        // High half first, so the byte 0xA5 becomes "a5".
        hex += kDigits[token.Value()[i] >> 4];
        hex += kDigits[token.Value()[i] & 15];
      }
      return hex;
    }
    default: return "?";
  }
}

bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A type a row column may have: a named type other than BLOBs and bytes.
bool RowTypeByName(std::string_view name, uint8_t& data_type, uint8_t& sub_type) {
  if (!TZODAVEExprVerifier::DataTypeByName(name, data_type, sub_type)) return false;
  return data_type != kDataTypeBlob && data_type != kDataTypeBytes && data_type != kDataTypeVarBytes;
}

// With duplicate names the first column wins. The pointer leads into the row's own storage, which
// lets the caller compute the column's index from it.
const ExprRowColumn* FindColumn(const std::vector<ExprRowColumn>& row, std::string_view name) {
  for (const ExprRowColumn& column : row) {
    if (rtl::SameText(column.name, name)) return &column;
  }
  return nullptr;
}

ExprRowResult ErrorResult(std::string message, int32_t line = 0, int32_t column = 0) {
  ExprRowResult result;
  result.error = std::move(message);
  result.line = line;
  result.column = column;
  return result;
}

}  // namespace

bool IsRowArgument(std::string_view argument) {
  const std::size_t equals = argument.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  for (const char c : argument.substr(0, equals)) {
    if (!IsWordChar(c)) return false;
  }
  std::string_view rest = argument.substr(equals + 1);
  // Without a ":" find gives npos, and substr then keeps the whole rest as the type.
  rest = rest.substr(0, rest.find(':'));
  std::string_view type_name;
  int32_t count = -1;
  uint8_t data_type = 0;
  uint8_t sub_type = 0;
  return SplitTypeText(rest, type_name, count) && RowTypeByName(type_name, data_type, sub_type);
}

std::optional<ExprRowColumn> ParseRowArgument(std::string_view argument, std::string& error) {
  const std::size_t equals = argument.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    error = "expected name=type:value, not " + std::string(argument);
    return std::nullopt;
  }
  ExprRowColumn column;
  column.name = std::string(argument.substr(0, equals));
  const std::string_view rest = argument.substr(equals + 1);
  // Only the first ":" separates type and value, so "t=Time:10:30" keeps "10:30" as its value.
  const std::size_t colon = rest.find(':');
  const std::string_view type_text = rest.substr(0, colon);
  std::string_view type_name;
  int32_t count = -1;
  if (!SplitTypeText(type_text, type_name, count) || !RowTypeByName(type_name, column.data_type, column.sub_type)) {
    error = "unknown column type " + std::string(type_text) + " of " + column.name;
    return std::nullopt;
  }
  if (column.data_type == kDataTypeString) {
    // "String(0)" is treated like "String": the size stays 0 until the value, or the NULL case
    // below, sets it.
    column.data_size = count > 0 ? count : 0;
  } else {
    column.data_size = FixedDataTypeSize(column.data_type);
    if (column.data_type == kDataTypeBcd) {
      column.data_decimals = count >= 0 ? static_cast<uint8_t>(count) : kDefaultBcdPlaces;
    }
  }
  if (colon == std::string_view::npos) {
    column.is_null = true;
    // A NULL text without a size still gets a buffer, with room for one byte and the terminator.
    if (column.data_size == 0) column.data_size = 2;
    column.value.assign(static_cast<std::size_t>(column.data_size), 0);
    return column;
  }
  const std::string_view value_text = rest.substr(colon + 1);
  if (!StoreValueText(column, value_text)) {
    error = "'" + std::string(value_text) + "' is no " + std::string(type_text) + " value of " + column.name;
    return std::nullopt;
  }
  return column;
}

ExprRowResult EvaluateExpressionOverRow(std::string_view text, const std::vector<ExprRowColumn>& row,
                                        ExprRowOptions options) {
  try {
    TZODAVEExprParser parser(nullptr);
    // The holder owns the parsed tree and frees it on every way out, also when verification or
    // evaluation raises.
    TZODAVEExprTreeHolder tree(parser.ParseFilter(text, std::string()));
    TZODAVEExprVerifier verifier(nullptr);
    verifier.SetErrorCode(parser.ErrorCode());
    verifier.SetErrorContext(parser.ErrorContext());
    // Gives a field node its column's type and size during verification; false tells the verifier
    // that the row has no such name.
    verifier.SetOnVerifyField({nullptr, [&row](TZODAVEExprToken& field) {
      const ExprRowColumn* column = FindColumn(row, field.FieldName());
      if (column == nullptr) return false;
      field.SetDataType(column->data_type);
      field.SetSubType(column->sub_type);
      field.SetDataSize(column->data_size);
      field.SetDataDecimals(column->data_decimals);
      // The field number is the column's position in the row: for columns a and b, field b gets 1.
      // The load callback below indexes the row with it.
      field.SetFieldNumber(static_cast<uint16_t>(column - row.data()));
      return true;
    }});
    verifier.VerifyExpression(tree.get(), /*transform_booleans=*/false, /*allow_unknown_types=*/false,
                              /*setup_parameters=*/true);
    const TZODAVEEvaluateFieldEvent load_column = {[&row](const uint8_t*, TZODAVEExprToken& field) {
      const ExprRowColumn& column = row[field.FieldNumber()];
      // Copies the column's full buffer, so value must hold exactly data_size bytes, the size
      // given to the node at verification. A row built by hand has to keep this too. NULL columns
      // are copied as well, as zeroes when they come from ParseRowArgument.
      std::memcpy(field.Value(), column.value.data(), column.value.size());
      field.SetIsNull(column.is_null);
    }};
    // The rewriting receives the load callback as well, and it may return no tree, which is
    // reported below as an error.
    TZODAVEExprTreeHolder rewritten(
        options.rewrite ? OptimizeExpressionTree(tree.get(), 0, /*case_insensitive=*/false,
                                                 /*no_partial_match=*/false, load_column)
                        : nullptr);
    // Root is only borrowed from one of the two holders, so both must live until its value and
    // type have been read.
    TZODAVEExprToken* root = options.rewrite ? rewritten.get() : tree.get();
    if (root == nullptr) return ErrorResult("The expression has no rewritten form");
    EvaluateExprTree(root, nullptr, 0, load_column);
    ExprRowResult result;
    result.ok = true;
    result.is_null = root->IsNull();
    result.value = ValueText(*root);
    result.type = std::string(TZODAVEExprVerifier::DataTypeName(root->DataType(), root->SubType()));
    return result;
  } catch (const EZODAVEEngineError& e) {
    return ErrorResult(e.ErrorMessage().empty() ? e.what() : e.ErrorMessage(), e.ErrorLine(), e.ErrorColumn());
  } catch (const std::exception& e) {
    return ErrorResult(e.what());
  }
}

}  // namespace orvelle::db
