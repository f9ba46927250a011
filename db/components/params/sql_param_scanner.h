// The SQL parameter scanner: cuts one statement out of a text of several, replaces every ":name" parameter with
// the engine's anonymous "?" and reports the parameters found.
//
// The text is UTF-8 and scanned byte by byte: positions (from 1), lines and columns (from 1) count bytes, as the
// engine's lexer does, so LastLine and LastColumn can be added to the engine's error positions.
//
//   whitespace       bytes 0 .. 32, copied
//   line ends        CR, LF and the pair CR LF each count as one line break: Line + 1, Column back to 1
//   "--" ...         a line comment up to (not including) the next CR or LF, copied
//   "/*" ... "*/"    a block comment, copied
//   '...' "..."      a quoted literal, copied; a doubled quote inside does not close it
//   "[" ... "]"      a bracketed name, copied
//   ":" name         a parameter: "?" in the text. The name is "..." (a doubled " stands for one), [...] or a run
//                    of name bytes: A-Z a-z _ 0-9 ! $ @ and 128 .. 254 (every byte of a multi-byte character).
//                    An optional "::" type name follows (a run of name bytes, SQLTypeNameToFieldType); a single ":"
//                    after the name stays in the text (and starts an empty parameter there). An empty name gives
//                    "?" and no parameter.
//   ";"              ends the statement; it is dropped, and the whitespace and comments after it belong to the
//                    statement before it
// Every construct that is not closed runs to the end of the text.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/field_type.h"

namespace orvelle::db {

class TZODAVEParams;

// Where the scanner stands in the text: Pos is the 1-based byte position of the next byte to read; Line and Column
// (1-based) describe it.
struct TSQLScanPosition {
  int32_t Pos = 1;
  int32_t Line = 1;
  int32_t Column = 1;

  bool operator==(const TSQLScanPosition&) const = default;
};

// One parameter the scanner found, in text order.
struct TScannedParam {
  std::string Name;                            // Without quotes or brackets; a doubled " inside "..." is one.
  data::TFieldType DataType = data::ftUnknown;  // From the "::" type name, ftUnknown without one.

  bool operator==(const TScannedParam&) const = default;
};

// One statement cut out of the text.
struct TScannedStatement {
  std::string Text;                    // The statement with "?" for its parameters, without the ";".
  int32_t LastLine = 1;                // Line and column where the statement starts (the position passed in).
  int32_t LastColumn = 1;
  std::vector<TScannedParam> Params;   // The parameters found, in text order (one per occurrence).
};

// The parameter type of a "::" type name (ASCII, without case); ftUnknown for a name not in the table.
data::TFieldType SQLTypeNameToFieldType(std::string_view type_name);

// Scans one statement from `position` (which must lie in 1 .. sql.size() + 1) and moves `position` after it (and
// after the ";" and the whitespace and comments that follow it).
TScannedStatement ScanSQLStatement(std::string_view sql, TSQLScanPosition& position);

// The scanner as the parameter collection's operation: LastLine and LastColumn receive the statement's start;
// with create_params the collection is cleared first and receives one parameter per name found, typed from its
// "::" type name. Returns the statement text.
std::string ScanSQLStatement(std::string_view sql, TSQLScanPosition& position, int32_t& last_line,
                             int32_t& last_column, TZODAVEParams& params, bool create_params);

// Splits a whole text into its statements, in order, scanning from the start until the text is used up; an
// empty text gives none.
std::vector<TScannedStatement> SplitSQLStatements(std::string_view sql);

}  // namespace orvelle::db
