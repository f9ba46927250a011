/*
 * Cuts SQL text into statements in one pass over its bytes. A local cursor class keeps the read
 * index, the line and column, and the output text together, so a byte that is copied or dropped is
 * also counted. The statement scan looks at the next byte, leaves literals, bracketed names,
 * parameters and semicolons to the cursor's methods, and moves the caller's position at the end.
 * One overload builds on that scan to fill a parameter collection, and the splitter repeats it
 * with the same position until the text is used up.
 */
#include "db/components/params/sql_param_scanner.h"

#include <array>
#include <utility>

#include "db/components/params/params.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

bool IsWhitespace(unsigned char c) { return c <= 32; }

bool IsNameByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '!' ||
         c == '$' || c == '@' || (c >= 128 && c <= 254);
}

// Reads the text byte by byte, keeping the line and column of the next byte and the statement text copied so far.
class Scanner {
 public:
  // Turns the 1-based Pos into an index inside the text: a Pos of 0 or less starts at the first
  // byte, one past the end starts at the end. Line and Column are taken as given, so the caller
  // must keep them in step with Pos.
  Scanner(std::string_view sql, const TSQLScanPosition& start)
      : sql_(sql), index_(static_cast<size_t>(start.Pos > 0 ? start.Pos - 1 : 0)), line_(start.Line),
        column_(start.Column) {
    if (index_ > sql_.size()) index_ = sql_.size();
  }

  bool AtEnd() const { return index_ >= sql_.size(); }
  // Gives 0 past the end. A 0 also passes as whitespace and can be a real byte of the text, so the
  // loops test AtEnd before they rely on it.
  unsigned char Peek(size_t ahead = 0) const {
    return index_ + ahead < sql_.size() ? static_cast<unsigned char>(sql_[index_ + ahead]) : 0;
  }
  bool Has(size_t ahead) const { return index_ + ahead < sql_.size(); }

  // Consumes one byte (copying it into the statement when `copy`), counting CR, LF and CR LF as one line break.
  void Step(bool copy) {
    const char c = sql_[index_];
    if (copy) text_.push_back(c);
    if (c == '\r' || (c == '\n' && !(index_ > 0 && sql_[index_ - 1] == '\r'))) {
      ++line_;
      column_ = 1;
    } else if (c != '\n') {
      ++column_;
    }
    ++index_;
  }

  // Copies whitespace, "--" line comments and "/* */" block comments.
  void CopyWhitespaceAndComments() {
    while (!AtEnd()) {
      if (IsWhitespace(Peek())) {
        Step(true);
      } else if (Peek() == '-' && Peek(1) == '-') {
        while (!AtEnd() && Peek() != '\r' && Peek() != '\n') Step(true);
      } else if (Peek() == '/' && Peek(1) == '*') {
        Step(true);
        Step(true);
        while (!AtEnd() && !(Peek() == '*' && Peek(1) == '/')) Step(true);
        if (!AtEnd()) {
          Step(true);
          Step(true);
        }
      } else {
        return;
      }
    }
  }

  // Copies a literal quoted with the byte at the position; a doubled quote inside does not close it.
  void CopyQuoted() {
    const unsigned char quote = Peek();
    Step(true);
    while (!AtEnd()) {
      if (Peek() == quote) {
        if (Peek(1) == quote && Has(1)) {
          Step(true);
          Step(true);
          continue;
        }
        Step(true);
        return;
      }
      Step(true);
    }
  }

  // Copies "[" up to and including the next "]".
  void CopyBracketed() {
    // Unlike a quote, "]" cannot be doubled: "[a]]" ends at the first "]" and the second is copied
    // as an ordinary byte.
    while (!AtEnd()) {
      const bool closing = Peek() == ']';
      Step(true);
      if (closing) return;
    }
  }

  // A parameter after its ":" (the position is on the ":"): "?" goes to the text; returns the parameter, whose
  // name is empty when the text names none.
  TScannedParam TakeParameter() {
    Step(false);
    TScannedParam param;
    if (!AtEnd() && Peek() == '"') {
      Step(false);
      while (!AtEnd()) {
        if (Peek() == '"') {
          if (Peek(1) == '"' && Has(1)) {
            param.Name.push_back('"');
            Step(false);
            Step(false);
            continue;
          }
          Step(false);
          break;
        }
        param.Name.push_back(static_cast<char>(Peek()));
        Step(false);
      }
    } else if (!AtEnd() && Peek() == '[') {
      Step(false);
      while (!AtEnd()) {
        if (Peek() == ']') {
          Step(false);
          break;
        }
        param.Name.push_back(static_cast<char>(Peek()));
        Step(false);
      }
    } else {
      param.Name = TakeNameRun();
    }
    // The type is a plain run of name bytes, without quotes or a length: ":x::VARCHAR(20)" looks
    // up "VARCHAR" and leaves "(20)" in the text.
    if (Peek() == ':' && Peek(1) == ':' && Has(1)) {
      Step(false);
      Step(false);
      param.DataType = SQLTypeNameToFieldType(TakeNameRun());
    }
    // Pushed directly, not through Step, because it is no byte of the source: ":x::INT" moves the
    // index by 7 while the text grows by one.
    text_.push_back('?');
    return param;
  }

  // Skips ";": the statement ends there.
  void SkipSemicolon() { Step(false); }

  void CopyOne() { Step(true); }

  std::string TakeText() { return std::move(text_); }
  TSQLScanPosition Position() const {
    return {.Pos = static_cast<int32_t>(index_ + 1), .Line = line_, .Column = column_};
  }

 private:
  std::string TakeNameRun() {
    std::string name;
    while (!AtEnd() && IsNameByte(Peek())) {
      name.push_back(static_cast<char>(Peek()));
      Step(false);
    }
    return name;
  }

  std::string_view sql_;  // The whole text (borrowed).
  size_t index_;          // 0-based index of the next byte.
  int32_t line_;          // Line of the next byte.
  int32_t column_;        // Column of the next byte.
  std::string text_;      // The statement copied so far.
};

struct TypeName {
  std::string_view name;
  data::TFieldType type;
};

// Searched from the top with the first match winning, so a spelling belongs here once, while
// several spellings may share a type.
constexpr std::array kTypeNames{
    TypeName{"SMALLINT", data::ftSmallint},    TypeName{"WORD", data::ftWord},
    TypeName{"INTEGER", data::ftInteger},      TypeName{"INT", data::ftInteger},
    TypeName{"LARGEINT", data::ftLargeint},    TypeName{"AUTOINC", data::ftAutoInc},
    TypeName{"DECIMAL", data::ftBCD},          TypeName{"NUMERIC", data::ftBCD},
    TypeName{"FLOAT", data::ftFloat},          TypeName{"MONEY", data::ftCurrency},
    TypeName{"CHARACTER", data::ftFixedChar},  TypeName{"CHAR", data::ftFixedChar},
    TypeName{"VARCHAR", data::ftString},       TypeName{"WIDECHAR", data::ftWideString},
    TypeName{"GUID", data::ftGuid},            TypeName{"BYTES", data::ftBytes},
    TypeName{"BINARY", data::ftBytes},         TypeName{"VARBYTES", data::ftVarBytes},
    TypeName{"VARBINARY", data::ftVarBytes},   TypeName{"DATE", data::ftDate},
    TypeName{"TIME", data::ftTime},            TypeName{"TIMESTAMP", data::ftDateTime},
    TypeName{"BOOLEAN", data::ftBoolean},      TypeName{"BOOL", data::ftBoolean},
    TypeName{"BIT", data::ftBoolean},          TypeName{"LONGVARBINARY", data::ftBlob},
    TypeName{"BLOB", data::ftBlob},            TypeName{"LONGVARCHAR", data::ftMemo},
    TypeName{"MEMO", data::ftMemo},            TypeName{"GRAPHIC", data::ftGraphic},
};

}  // namespace

data::TFieldType SQLTypeNameToFieldType(std::string_view type_name) {
  for (const TypeName& entry : kTypeNames) {
    if (rtl::SameText(entry.name, type_name)) return entry.type;
  }
  return data::ftUnknown;
}

TScannedStatement ScanSQLStatement(std::string_view sql, TSQLScanPosition& position) {
  TScannedStatement statement;
  // Taken before any whitespace or comment is read, so the start is where the scan began and not
  // the statement's first word.
  statement.LastLine = position.Line;
  statement.LastColumn = position.Column;
  Scanner scanner(sql, position);
  while (true) {
    // Comments go first in each round, so a ":" or ";" inside one is not acted on and a "-" or "/"
    // that reaches CopyOne is an ordinary byte. Each branch below consumes at least one byte,
    // which ends the loop.
    scanner.CopyWhitespaceAndComments();
    if (scanner.AtEnd()) break;
    const unsigned char c = scanner.Peek();
    if (c == '\'' || c == '"') {
      scanner.CopyQuoted();
    } else if (c == '[') {
      scanner.CopyBracketed();
    } else if (c == ':') {
      TScannedParam param = scanner.TakeParameter();
      if (!param.Name.empty()) statement.Params.push_back(std::move(param));
    } else if (c == ';') {
      scanner.SkipSemicolon();
      // "a; b" gives the text "a " and leaves Pos at 4, where "b" starts. Reading on here also
      // keeps blanks after the last ";" from becoming a statement of their own.
      scanner.CopyWhitespaceAndComments();
      break;
    } else {
      scanner.CopyOne();
    }
  }
  statement.Text = scanner.TakeText();
  // Written only once the scan is complete, so an exception on the way leaves the caller's
  // position as it was.
  position = scanner.Position();
  return statement;
}

std::string ScanSQLStatement(std::string_view sql, TSQLScanPosition& position, int32_t& last_line,
                             int32_t& last_column, TZODAVEParams& params, bool create_params) {
  TScannedStatement statement = ScanSQLStatement(sql, position);
  last_line = statement.LastLine;
  last_column = statement.LastColumn;
  if (create_params) {
    // The position has already moved by now and an exception below does not move it back. The
    // catch only balances BeginUpdate; it does not clear the collection again.
    params.BeginUpdate();
    try {
      params.Clear();
      for (const TScannedParam& param : statement.Params) params.CreateParam(param.DataType, param.Name);
    } catch (...) {
      params.EndUpdate();
      throw;
    }
    params.EndUpdate();
  }
  return std::move(statement.Text);
}

std::vector<TScannedStatement> SplitSQLStatements(std::string_view sql) {
  std::vector<TScannedStatement> statements;
  // Pos is size + 1 when nothing is left, which ends the loop below. Since each scan consumes at
  // least one byte, it cannot stall; ";;" gives two statements.
  TSQLScanPosition position;
  while (static_cast<size_t>(position.Pos) <= sql.size()) statements.push_back(ScanSQLStatement(sql, position));
  return statements;
}

}  // namespace orvelle::db
