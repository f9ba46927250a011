/*
 * Cuts a borrowed text into tokens by moving one scan position forward. Reading a token records
 * just its kind, its start and the position after it; the raw text and the value are cut from that
 * range when asked for. A caller therefore takes a token's text before it moves the scan again, be
 * it by the next token or by skipping blanks. Line counting is left to the caller, and the errors
 * take their column from the token's start.
 */
#include "db/lib/text/import_parser.h"

#include "db/lib/text/string_routines.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

TZODAVEImportParser::TZODAVEImportParser(TZODAVEBaseObject* owner) : owner_(owner) {}

bool TZODAVEImportParser::SetFieldDelimiter(char delimiter) {
  // Where char is signed, bytes from 0x80 up are negative; the cast makes the range test catch
  // them.
  const auto byte = static_cast<unsigned char>(delimiter);
  // A delimiter token uses its own byte as its kind, so a delimiter with code 1, for example,
  // would look like a bare value.
  if (byte >= 0x80 || byte == kTokenEnd || byte == kTokenValue || byte == kTokenSingleQuoted ||
      byte == kTokenDoubleQuoted || byte == kTokenLineFeed || byte == kTokenCarriageReturn) {
    return false;
  }
  field_delimiter_ = delimiter;
  return true;
}

// Resets the scan but keeps the delimiter and the error context, so a file read in pieces needs
// these set just once.
void TZODAVEImportParser::SetExpression(std::string_view text, int32_t first_line) {
  text_ = text;
  pos_ = 0;
  token_start_ = 0;
  line_start_ = 0;
  token_ = kTokenEnd;
  line_ = first_line;
}

void TZODAVEImportParser::SkipBlanks() {
  while (At(pos_) == ' ') ++pos_;
}

// Call it after the line break token and before the next one: in "a\nb" the scan stands at offset
// 2 after the LF, so "b" gets column 1.
void TZODAVEImportParser::IncLine() {
  ++line_;
  line_start_ = pos_;
}

// With a comma as delimiter, the text "ab, 'x'" gives the kinds 1, 44, 3 and then 0. Blanks are
// skipped before the start is recorded, so columns point at the token itself.
uint8_t TZODAVEImportParser::NextToken() {
  SkipBlanks();
  token_start_ = pos_;
  const char c = At(pos_);
  if (c == '\'') {
    ReadQuoted(c, kTokenSingleQuoted);
  } else if (c == '"') {
    ReadQuoted(c, kTokenDoubleQuoted);
  } else if (c == '\0') {
    token_ = kTokenEnd;  // The scan stays at the end: every further call returns 0 again.
  } else if (c == '\n' || c == '\r' || c == field_delimiter_) {
    // CR and LF come as two separate tokens, each with its own byte as the kind.
    token_ = static_cast<uint8_t>(c);
    ++pos_;
  } else {
    while (!EndsValue(At(pos_))) ++pos_;
    token_ = kTokenValue;
  }
  return token_;
}

// A quoted value: up to a quote not followed by another one. A doubled quote stays inside.
void TZODAVEImportParser::ReadQuoted(char quote, uint8_t kind) {
  token_ = kind;
  std::size_t p = pos_ + 1;
  for (;;) {
    const char c = At(p);
    if (c == quote) {
      // In 'a''b' the quote at offset 2 is followed by another, so the scan jumps to 4; the quote
      // at 5 stands alone and closes the value.
      if (At(p + 1) != quote) break;
      p += 2;
    } else if (c == '\0' || c == '\r' || c == '\n') {
      // Unterminated: the scan stops on the byte before the line end, which the error's found text leaves out.
      pos_ = p - 1;
      // This call does not return, which is what ends the loop here.
      ExpectedTokenError(quote);
    } else {
      ++p;
    }
  }
  pos_ = p + 1;
}

std::string TZODAVEImportParser::TokenLiteralString() const {
  return std::string(text_.substr(token_start_, pos_ - token_start_));
}

std::string TZODAVEImportParser::TokenAsString() const {
  switch (token_) {
    case kTokenEnd:
      return {};
    case kTokenValue:
      return UndoubleQuotes('\0', TokenLiteralString());
    case kTokenSingleQuoted:
    case kTokenDoubleQuoted: {
      // Drops the opening and closing quotes: 'ab' at offset 0 ends at 4, which leaves two bytes
      // from offset 1. An empty quoted value gives length 0.
      const std::string_view inner = text_.substr(token_start_ + 1, pos_ - token_start_ - 2);
      return UndoubleQuotes(token_ == kTokenSingleQuoted ? '\'' : '"', inner);
    }
    default:
      return std::string(1, static_cast<char>(token_));
  }
}

// A quoted value never matches here, even with the same text.
bool TZODAVEImportParser::CheckTokenSymbol(std::string_view value) const {
  return token_ == kTokenValue && rtl::SameText(TokenAsString(), value);
}

bool TZODAVEImportParser::CheckTokenString(std::string_view value) const {
  return (token_ == kTokenSingleQuoted || token_ == kTokenDoubleQuoted) && rtl::AnsiSameText(TokenAsString(), value);
}

void TZODAVEImportParser::Raise(std::string message) const {
  RaiseLanguageError(std::move(message), CurLine(), CurColumn());
}

void TZODAVEImportParser::ExpectedTokenError(char expected_token) const {
  // Looks at the token's start, not at the scan position, so an unterminated quoted value is
  // reported as "Expected", with its text.
  const char at_start = At(token_start_);
  const std::string expected(1, expected_token);
  if (at_start == '\0' || at_start == '\r' || at_start == '\n') Raise("Missing " + expected + " in " + ErrorContext());
  Raise("Expected " + expected + " but instead found " + TokenLiteralString() + " in " + ErrorContext());
}

void TZODAVEImportParser::ExpectedExpressionError(std::string_view expected_expression) const {
  const std::string expected(expected_expression);
  if (At(token_start_) == '\0') Raise("Missing " + expected + " in " + ErrorContext());
  Raise("Expected " + expected + " but instead found " + TokenLiteralString() + " in " + ErrorContext());
}

void TZODAVEImportParser::InvalidExpressionError() const {
  Raise("Invalid expression " + TokenLiteralString() + " found  in " + ErrorContext());
}

void TZODAVEImportParser::InvalidError(std::string_view invalid_message) const {
  Raise(std::string(invalid_message) + " in " + ErrorContext());
}

}  // namespace orvelle::db
