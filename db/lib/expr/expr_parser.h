// TZODAVEExprParser: the engine's one scanner for its languages and the recursive-descent expression parser on
// top of it. A cursor owns one for its filter expressions; every SQL statement handle owns one that reads its whole
// statement (the SQL statement parser asks it for keywords and characters and moves on with NextToken).
//
// Scanner. SetExpression copies the text (up to its first NUL). NextToken skips blanks (bytes 1..32), "--" line
// comments and "/* */" block comments (not nested) and returns the kind of the next token:
//   0 end of text (repeated forever)   1 identifier or keyword   2 [name]   3 'string'   4 "name"
//   5 #character code                  6 unsigned integer        7 unsigned floating-point number
//   any other value: a single character whose code is the kind ("(", ")", ",", "=", "|" ...)
// Positions count bytes; lines start at the caller's line offset, the first line's columns at its column offset,
// every later line's at 1. Keywords compare case-insensitively in ASCII only.
//
// Parser. ParseExpression1 (OR) down to ParseExpression8 (primaries and every function) each return the tree of
// one expression of their level, starting at the current token and leaving the first token that does not belong
// to it current and unconsumed. The caller owns the returned tree (FreeExpressionTree). ParseFilter reads a whole
// filter text and refuses words left after it.
//
// Errors: every error is raised as EZODAVEEngineError through the engine services with ErrorCode(), the database
// and table names, the message (which ends in " in " and ErrorContext()), and a line and column. A failed parse
// frees every node it made; "?" nodes already appended to a statement's ConstantParameters and sub-queries
// registered with a query manager stay with their owners (see query_services.h).
//
// Not thread-safe: a parser serves one statement or one cursor on its caller's thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/lib/base/base_object.h"
#include "db/lib/expr/error_context_holder.h"
#include "db/lib/expr/expr_errors.h"
#include "db/lib/expr/expr_token.h"

namespace orvelle::db {

enum class TZODAVEParseModifiers : uint8_t {
  pmAllowAggregates, pmAllowAllFields, pmAllowExtPredicates, pmAllowParameters, pmAllowSubSelects,
  pmAllowTableQualifier
};

// A set of parse modifiers in one byte, bit n for the modifier numbered n.
class TZODAVEParseOptions {
 public:
  constexpr TZODAVEParseOptions() = default;
  constexpr TZODAVEParseOptions(std::initializer_list<TZODAVEParseModifiers> modifiers) {
    for (const auto m : modifiers) bits_ = static_cast<uint8_t>(bits_ | Bit(m));
  }
  constexpr bool Contains(TZODAVEParseModifiers m) const { return (bits_ & Bit(m)) != 0; }
  constexpr TZODAVEParseOptions With(TZODAVEParseModifiers m) const { return FromBits(bits_ | Bit(m)); }
  constexpr TZODAVEParseOptions Without(TZODAVEParseModifiers m) const { return FromBits(bits_ & ~Bit(m)); }
  constexpr uint8_t Bits() const { return bits_; }

 private:
  static constexpr uint8_t Bit(TZODAVEParseModifiers m) { return static_cast<uint8_t>(1u << static_cast<unsigned>(m)); }
  static constexpr TZODAVEParseOptions FromBits(unsigned bits) {
    TZODAVEParseOptions options;
    options.bits_ = static_cast<uint8_t>(bits);
    return options;
  }
  uint8_t bits_ = 0;  // Bit n set: modifier n is admitted.
};

// The error code and context words of a table filter's parser.
inline constexpr uint16_t kFilterParseErrorCode = ZODAVE_INVALIDFILTER;
inline constexpr std::string_view kFilterErrorContext = "filter expression";

class TZODAVEExprParser : public TZODAVEBaseObject, public ErrorContextHolder {
 public:
  // Token kinds 0..7 (any other kind is the code of a single character).
  static constexpr int kTokenEnd = 0;
  static constexpr int kTokenIdentifier = 1;
  static constexpr int kTokenBracketName = 2;
  static constexpr int kTokenString = 3;
  static constexpr int kTokenQuotedName = 4;
  static constexpr int kTokenCharCode = 5;
  static constexpr int kTokenInteger = 6;
  static constexpr int kTokenFloat = 7;
  // How deeply primaries (parentheses, function arguments) may nest before the text is refused.
  static constexpr int kMaxNesting = 200;

  // owner: the object served (a statement handle implementing TZODAVEStatementServices, or a cursor); borrowed.
  explicit TZODAVEExprParser(TZODAVEBaseObject* owner);
  ~TZODAVEExprParser() override;

  // ----- Scanner -----

  // Copies text (up to its first NUL) and puts every position at its start; reads no token.
  void SetExpression(std::string_view text, int32_t line_offset, int32_t column_offset);
  // Reads the next token and returns its kind. Raises for an unterminated string, name or block comment.
  int NextToken();
  void SkipBlanks();
  void SkipComments();

  int Token() const { return token_; }
  // The raw text from the current (saved) token start to the scan position.
  std::string TokenLiteralString() const;
  std::string SaveTokenLiteralString() const;
  // The token's value text: a name or string without its brackets or quotes and with doubled quotes made one.
  std::string TokenAsString() const;
  bool TokenIsSymbol() const;
  bool TokenIsString() const;
  // An identifier (kind 1) equal to value ignoring ASCII case; a bracketed or quoted name never is.
  bool CheckTokenSymbol(std::string_view value) const;
  // A string (kind 3) equal to value ignoring ASCII case.
  bool CheckTokenString(std::string_view value) const;
  // The kind equals value's character code (0 tests for the end).
  bool CheckToken(char value) const;
  bool SkipToken(char value);
  void ErrorIfNotToken(char value);
  void ErrorIfNotSkipToken(char value);
  void ErrorIfNotSymbol(std::string_view value);

  void MarkStatement() { statement_pos_ = token_pos_; }
  // The remembered statement start, and putting it back: a nested statement (a sub-select, a merged query) marks
  // its own start, so the enclosing statement saves its mark first and restores it before StatementAsString.
  std::size_t StatementMark() const { return statement_pos_; }
  void RestoreStatementMark(std::size_t mark) { statement_pos_ = std::min(mark, text_.size()); }
  void MarkExpression() { expression_pos_ = token_pos_; }
  // Text from the remembered statement (expression) start to the end of the previous token; the expression's
  // without CR and LF.
  std::string StatementAsString() const;
  std::string ExpressionAsString() const;
  // Remembers the current token's start and line as the saved token.
  void MarkSaveToken();
  // A new node with the saved token's text up to the scan position, its line and column, and ObjectContext().
  TZODAVEExprToken* GetNewExpToken() const;

  [[noreturn]] void ExpectedTokenError(char expected) const;
  [[noreturn]] void ExpectedExpressionError(std::string_view expected, bool saved) const;
  [[noreturn]] void InvalidExpressionError(bool saved) const;

  // The whole text copy.
  std::string_view Expression() const { return text_; }
  int32_t CurLine() const { return cur_line_; }
  int32_t CurColumn() const;
  int32_t CurSaveTokenLine() const { return save_line_; }
  int32_t CurSaveTokenColumn() const;

  TZODAVEBaseObject* Owner() const { return owner_; }
  // ErrorCode, ErrorDBName, ErrorTableName, ErrorContext: ErrorContextHolder (the filter error code at first).
  // Copied into every new node's SourceObject; the query manager being parsed in SQL.
  TZODAVEBaseObject* ObjectContext() const { return object_context_; }
  void SetObjectContext(TZODAVEBaseObject* value) { object_context_ = value; }

  // ----- Parser -----

  TZODAVEExprToken* ParseExpression1(TZODAVEParseOptions options);  // e2 { OR e2 }
  TZODAVEExprToken* ParseExpression2(TZODAVEParseOptions options);  // e3 { AND e3 }
  TZODAVEExprToken* ParseExpression3(TZODAVEParseOptions options);  // [NOT] e4
  TZODAVEExprToken* ParseExpression4(TZODAVEParseOptions options);  // e5 [one comparison or predicate]
  TZODAVEExprToken* ParseExpression5(TZODAVEParseOptions options);  // e6 { (+ | - | ||) e6 }
  TZODAVEExprToken* ParseExpression6(TZODAVEParseOptions options);  // e7 { (* | / | MOD) e7 }
  TZODAVEExprToken* ParseExpression7(TZODAVEParseOptions options);  // [+ | -] e8
  TZODAVEExprToken* ParseExpression8(TZODAVEParseOptions options);  // primary
  // Reads an SQL type name with its length or precision and scale into field_token (lengths as arguments 1 and
  // 2). False only when ignore_missing and the current token names no type (nothing consumed).
  bool ParseDataTypeExpression(TZODAVEExprToken& field_token, TZODAVEParseOptions options, bool ignore_missing);
  static TZODAVEExprOperator AggregateNameToOperator(std::string_view name);

  // A table filter: sets the filter's error code and context, parses the whole text with the extended predicates
  // admitted, and raises the invalid-expression error at the first token left after a complete expression, or at
  // the root of a tree deeper than kMaxExprTreeDepth (a chain of thousands of ORs). An empty text gives the
  // missing-expression error. The caller owns the tree. SQL callers check the depth of their trees the same way.
  TZODAVEExprToken* ParseFilter(std::string_view text, std::string table_name);

 private:
  class NestingGuard;

  // Scanner steps.
  char At(std::size_t pos) const { return pos < text_.size() ? text_[pos] : '\0'; }
  void AdvanceCounting();
  void ScanQuoted(char quote, int kind);
  void ScanBracketName();
  void ScanNumber();
  void ScanFraction();
  [[noreturn]] void RaiseParseError(const std::string& message, int32_t line, int32_t column) const;

  // Parser steps (expr_parser.cpp, expr_functions.cpp).
  using OperandParser = TZODAVEExprToken* (TZODAVEExprParser::*)(TZODAVEParseOptions);
  using OperatorAtToken = TZODAVEExprOperator (*)(const TZODAVEExprParser&);
  // operand { operator operand }, left-associative; operator_at names the operator at the current token
  // (eoNOTDEFINED ends the chain). Nodes are boolean, or of the left operand's data type.
  TZODAVEExprToken* ParseLeftAssociative(TZODAVEParseOptions options, OperandParser operand,
                                         OperatorAtToken operator_at, bool boolean);
  TZODAVEExprToken* NewOperatorNode(TZODAVEExprTokenType type, TZODAVEExprOperator op);
  void RefuseAllFields(const TZODAVEExprToken* left) const;
  TZODAVEExprToken* ParseComparison(TZODAVEExprToken* left, TZODAVEParseOptions options);
  TZODAVEExprToken* ParsePredicate(TZODAVEExprToken* left, TZODAVEParseOptions options);
  TZODAVEExprToken* ParseIsNull(TZODAVEExprToken* left, TZODAVEParseOptions options);
  void ParseInList(TZODAVEExprToken& node, TZODAVEParseOptions options);
  TZODAVEExprToken* ParseSubSelect(TZODAVEParseOptions options);
  TZODAVEExprToken* ParseNumber();
  TZODAVEExprToken* ParseStringConstant();
  TZODAVEExprToken* ParseCharCode();
  TZODAVEExprToken* ParseParameter(TZODAVEParseOptions options);
  TZODAVEExprToken* ParseColumn(TZODAVEParseOptions options);
  TZODAVEExprToken* ParseIdentifier(TZODAVEParseOptions options);
  TZODAVEExprToken* ParseFunction(TZODAVEParseOptions options);
  TZODAVEExprToken* ParseCase(TZODAVEExprToken* node, TZODAVEParseOptions options);
  TZODAVEExprToken* ParseCustomFunction(const TZODAVEFunctionDefinition& definition, TZODAVEParseOptions options);
  // How many lengths a type name takes in parentheses.
  enum class TypeLengths : uint8_t { kOne, kTwo, kOneOrTwo };
  void ParseTypeLengths(TZODAVEExprToken& field_token, TZODAVEParseOptions options, TypeLengths lengths);
  // Requires the word or a comma ("FOR or ,") and reads past it.
  void SkipWordOrComma(std::string_view word);

  TZODAVEBaseObject* owner_;                      // Object served (borrowed).
  TZODAVEBaseObject* object_context_ = nullptr;   // SourceObject of new nodes (borrowed).
  std::string text_;                              // Private copy of the text.
  std::size_t pos_ = 0;                           // Scan position.
  std::size_t token_pos_ = 0;                     // Start of the current token.
  std::size_t save_token_pos_ = 0;                // Start of the saved token.
  int token_ = kTokenEnd;                         // Kind of the current token.
  std::size_t string_end_ = 0;                    // End of the current quoted string or name.
  std::size_t statement_pos_ = 0;                 // Remembered start of a statement.
  std::size_t expression_pos_ = 0;                // Remembered start of an expression.
  std::size_t last_pos_ = 0;                      // Scan position when the last NextToken began.
  int32_t cur_line_ = 1;                          // Current line.
  std::size_t line_pos_ = 0;                      // Start of the current line.
  int32_t save_line_ = 1;                         // Line of the saved token.
  std::size_t save_line_pos_ = 0;                 // Start of the saved token's line.
  int32_t column_offset_ = 1;                     // Column of a line's first character (current line).
  int32_t save_column_offset_ = 1;                // The same for the saved token's line.
  int nesting_ = 0;                               // Primaries being parsed, one inside the other.
};

}  // namespace orvelle::db
