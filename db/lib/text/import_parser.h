// TZODAVEImportParser: splits the text of a delimited import file into values, field delimiters and line breaks.
//
// The table import drives it: it hands over the file text, sets the delimiter, the error code (11309) and the
// context words ("import data"), reads tokens one by one, calls IncLine after each line break it has consumed,
// and raises its own conditions through this object so that they carry the import's line and column. The
// tokenizer knows nothing of fields or records.
//
// Token kinds (Token()):
//   kind                 token                                                   TokenAsString
//   0 (kTokenEnd)        end of the text (or a NUL byte in it); repeats           empty
//   1 (kTokenValue)      bare value: up to the next NUL, LF, CR or delimiter      raw text, doubled ' and " made one
//   3 (kTokenSingleQuoted) value in single quotes                               inner text, doubled ' made one
//   4 (kTokenDoubleQuoted) value in double quotes                               inner text, doubled " made one
//   10, 13               LF, CR                                                   the character
//   the delimiter byte   a field delimiter                                        the character
// Spaces (code 32 only) before a token are skipped; a bare value keeps its inner and trailing spaces. The quote
// tests come first, so a delimiter that is a quote character starts a quoted value at a token start. A quoted
// value must close on its line.
//
// Lines start at 1 and columns count bytes from 1 (the token's start in its line).
// Every error is an EZODAVEEngineError raised through the engine services (engine_services.h) with ErrorCode(),
// the database and table names, the message, CurLine() and CurColumn().
// Not thread-safe: one import on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/lib/base/base_object.h"
#include "db/lib/expr/error_context_holder.h"

namespace orvelle::db {

inline constexpr uint8_t kTokenEnd = 0;
inline constexpr uint8_t kTokenValue = 1;
inline constexpr uint8_t kTokenSingleQuoted = 3;
inline constexpr uint8_t kTokenDoubleQuoted = 4;
inline constexpr uint8_t kTokenLineFeed = 10;
inline constexpr uint8_t kTokenCarriageReturn = 13;

class TZODAVEImportParser : public TZODAVEBaseObject, public ErrorContextHolder {
 public:
  // `owner`: the cursor served (borrowed, may be null).
  explicit TZODAVEImportParser(TZODAVEBaseObject* owner);

  TZODAVEBaseObject* Owner() const noexcept { return owner_; }

  char FieldDelimiter() const noexcept { return field_delimiter_; }
  // Sets the delimiter byte. Refuses (false, delimiter unchanged) a byte that could not be told from another
  // token: a non-ASCII byte, NUL, CR, LF and the codes 1, 3 and 4 of the value kinds.
  [[nodiscard]] bool SetFieldDelimiter(char delimiter);

  // ErrorCode, ErrorDBName, ErrorTableName, ErrorContext (e.g. "import data"): ErrorContextHolder.

  // Scans `text` in place (borrowed: the caller keeps it alive and unchanged while tokens are read); its end, or
  // a NUL byte before it, ends the scan. Back to the first byte, kind 0, line first_line (a caller that reads a
  // file in pieces goes on counting where the previous piece stopped). Reads no token.
  void SetExpression(std::string_view text, int32_t first_line = 1);

  // Reads the next token and returns its kind. Raises the expected-token error for a quoted value that meets
  // the end of the text or of its line before its closing quote.
  uint8_t NextToken();
  // The kind of the current token.
  uint8_t Token() const noexcept { return token_; }

  // The line count rises by one and the line starts at the scan position. Called by the caller after it has
  // consumed a line break; the tokenizer never counts lines itself.
  void IncLine();
  // Skips space characters (code 32) only.
  void SkipBlanks();

  int32_t CurLine() const noexcept { return line_; }
  int32_t CurColumn() const noexcept { return static_cast<int32_t>(token_start_ - line_start_) + 1; }
  // Byte offset of the current token in the text.
  std::size_t TokenPtr() const noexcept { return token_start_; }

  // The raw text from the token's start to the scan position.
  std::string TokenLiteralString() const;
  // The token's value (see the table above).
  std::string TokenAsString() const;

  // The kind equals `value` (CheckToken(FieldDelimiter()), CheckToken('\r'), CheckToken('\n'), CheckToken('\0')).
  bool CheckToken(char value) const noexcept { return token_ == static_cast<uint8_t>(value); }
  // A bare value whose text equals `value` ignoring ASCII case.
  bool CheckTokenSymbol(std::string_view value) const;
  // A quoted value whose text equals `value` ignoring case (locale-aware).
  bool CheckTokenString(std::string_view value) const;

  // The errors; none returns. With t the raw token text and x the context words:
  //   ExpectedTokenError(c): "Missing c in x" when the token starts at a NUL, CR or LF, else
  //                          "Expected c but instead found t in x".
  //   ExpectedExpressionError(w): "Missing w in x" at the end of the text, else "Expected w but instead found t in x".
  //   InvalidExpressionError: "Invalid expression t found  in x" (two blanks).
  //   InvalidError(m): "m in x".
  [[noreturn]] void ExpectedTokenError(char expected_token) const;
  [[noreturn]] void ExpectedExpressionError(std::string_view expected_expression) const;
  [[noreturn]] void InvalidExpressionError() const;
  [[noreturn]] void InvalidError(std::string_view invalid_message) const;

 private:
  char At(std::size_t pos) const noexcept { return pos < text_.size() ? text_[pos] : '\0'; }
  bool EndsValue(char c) const noexcept { return c == '\0' || c == '\n' || c == '\r' || c == field_delimiter_; }
  void ReadQuoted(char quote, uint8_t kind);
  [[noreturn]] void Raise(std::string message) const;

  TZODAVEBaseObject* owner_;     // The cursor served (borrowed).
  char field_delimiter_ = ',';   // Field delimiter byte.
  std::string_view text_;        // The caller's text (borrowed).
  std::size_t pos_ = 0;          // Scan position.
  std::size_t token_start_ = 0;  // Start of the current token.
  uint8_t token_ = kTokenEnd;    // Kind of the current token.
  int32_t line_ = 0;             // Current line (1 after SetExpression).
  std::size_t line_start_ = 0;   // Start of the current line.
};

}  // namespace orvelle::db
