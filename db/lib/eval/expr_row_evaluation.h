// Evaluation of one expression text over one row of named, typed values: the routine behind the expression tool
// and the differential test against another SQL engine.
//
// A row column is written "name=type:value", or "name=type" for NULL. Types are the engine's names in messages,
// without case: String, FixedChar, Boolean, SmallInt, Word, Integer, LargeInt, Float, Currency, BCD, Date, Time,
// Timestamp; String and FixedChar take a size in bytes as "String(20)" (default: the value's bytes + 1), BCD its
// places as "BCD(2)" (default 4). Values: integers in decimal; Float and Currency in C form (1.5, -2e10); BCD
// with "." for the decimal point; Boolean TRUE or FALSE; Date yyyy-mm-dd; Time hh:mm[:ss[.ms]]; Timestamp
// "yyyy-mm-dd hh:mm[:ss[.ms]]"; texts as they are (everything after the first ":").
//
// The expression is read as a table filter reads it (the parser's filter rules, the type verifier with parameter
// set-up and date literals), then evaluated with locale 0 (texts compare as bytes), as verified or, on request,
// rewritten for index use as a table filter evaluates it (expr_rewrite.h).
// Result value texts: integers in decimal, Float and Currency in the shortest form that reads back to the same
// double, BCD as the neutral currency text, TRUE/FALSE, dates, times and time stamps in the neutral forms
// (neutral_text.h), texts as they are, bytes in lower-case hex; empty for NULL.
// Thread safety: pure functions; each call builds and frees its own tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::db {

// One column of the row.
struct ExprRowColumn {
  std::string name;               // Column name (compared without ASCII case).
  uint8_t data_type = 0;          // Engine data type code.
  uint8_t sub_type = 0;           // Engine sub-type code.
  int32_t data_size = 0;          // Bytes of the value (texts: with the terminator).
  uint8_t data_decimals = 0;      // Places of a BCD.
  bool is_null = false;           // The value is NULL.
  std::vector<uint8_t> value;     // The value in the engine's buffer form (data_size bytes).
};

// True when argument has a column's shape: a name of ASCII letters, digits and "_", "=", a type name the row
// knows, then the end or ":" (the value is not checked).
bool IsRowArgument(std::string_view argument);
// The column written in argument ("name=type:value" or "name=type"), or nullopt with the reason in error.
std::optional<ExprRowColumn> ParseRowArgument(std::string_view argument, std::string& error);

// What an evaluation gave.
struct ExprRowResult {
  bool ok = false;         // Evaluated; else error, line and column tell why.
  std::string value;       // The value text (empty for NULL).
  bool is_null = false;    // The value is NULL.
  std::string type;        // The result's type name ("Integer", "String", "Currency" ...).
  std::string error;       // The error message.
  int32_t line = 0;        // Line of the error (0 when the error has no position, e.g. an overflow).
  int32_t column = 0;      // Column of the error.
};

// How to evaluate.
struct ExprRowOptions {
  // Evaluate the tree as a table filter does: rewritten for index use (constants folded, prefix comparisons).
  bool rewrite = false;
};

// Parses, verifies and evaluates text over row. Never raises: every error of the expression is in the result.
ExprRowResult EvaluateExpressionOverRow(std::string_view text, const std::vector<ExprRowColumn>& row,
                                        ExprRowOptions options = {});

}  // namespace orvelle::db
