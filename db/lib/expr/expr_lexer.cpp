// The scanner half of TZODAVEExprParser: positions, tokens, marks and the three raising routines.
#include <cstring>

#include "db/lib/expr/expr_parser.h"
#include "db/lib/text/string_routines.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

// '\0' counts as a line end because the scanners take it as the end of the text, so one test stops
// them at either.
bool IsLineEnd(char c) { return c == '\0' || c == '\r' || c == '\n'; }
// The first test excludes '\0', so that SkipBlanks halts at the end of the text, and also bytes
// above 127 where char is signed; the cast excludes those bytes where char is unsigned.
bool IsBlank(char c) { return c >= 1 && static_cast<unsigned char>(c) <= 32; }
bool IsExponent(char c) { return c == 'E' || c == 'e'; }

}  // namespace

TZODAVEExprParser::TZODAVEExprParser(TZODAVEBaseObject* owner)
    : ErrorContextHolder(kFilterParseErrorCode), owner_(owner) {}

TZODAVEExprParser::~TZODAVEExprParser() = default;

// Cuts the text at the first '\0', since that character is the end marker everywhere in the
// scanner. No token is read here: token_ stays kTokenEnd until NextToken is called. column_offset
// holds for the first line only, as AdvanceCounting puts 1 in its place at each line break.
void TZODAVEExprParser::SetExpression(std::string_view text, int32_t line_offset, int32_t column_offset) {
  const std::size_t nul = text.find('\0');
  text_.assign(text.substr(0, nul));
  pos_ = token_pos_ = string_end_ = line_pos_ = 0;
  save_token_pos_ = save_line_pos_ = statement_pos_ = expression_pos_ = last_pos_ = 0;
  token_ = kTokenEnd;
  cur_line_ = save_line_ = line_offset;
  column_offset_ = save_column_offset_ = column_offset;
}

void TZODAVEExprParser::AdvanceCounting() {
  const char c = At(pos_);
  if (c != '\n' && c != '\r') {
    ++pos_;
    return;
  }
  ++pos_;
  // A CR LF pair is one line break, and a lone CR or LF is one too, so cur_line_ rises once for
  // each.
  if (c == '\r' && At(pos_) == '\n') ++pos_;
  ++cur_line_;
  line_pos_ = pos_;
  column_offset_ = 1;
}

void TZODAVEExprParser::SkipBlanks() {
  while (IsBlank(At(pos_))) AdvanceCounting();
}

void TZODAVEExprParser::SkipComments() {
  // The line of the token still current, where a comment never closed is reported (the blanks and comments
  // skipped meanwhile may have crossed lines).
  const int32_t token_line = cur_line_;
  const std::size_t token_line_pos = line_pos_;
  const int32_t token_column_offset = column_offset_;
  // Loops because a comment may be followed by blanks and further comments; the only way out is a
  // position that starts neither.
  for (;;) {
    SkipBlanks();
    // Stops in front of the line end, leaving it to SkipBlanks, which counts the line.
    if (At(pos_) == '-' && At(pos_ + 1) == '-') {
      while (!IsLineEnd(At(pos_))) ++pos_;
    } else if (At(pos_) == '/' && At(pos_ + 1) == '*') {
      pos_ += 2;
      while (!(At(pos_) == '*' && At(pos_ + 1) == '/')) {
        if (At(pos_) == '\0') {
          // token_pos_ still belongs to the previous token, because NextToken moves it only after
          // the comments are skipped. CurColumn subtracts line_pos_ from it, so line, line start
          // and column offset must all go back together.
          cur_line_ = token_line;
          line_pos_ = token_line_pos;
          column_offset_ = token_column_offset;
          ExpectedTokenError('/');
        }
        AdvanceCounting();
      }
      pos_ += 2;
    } else {
      return;
    }
  }
}

// Scans to the closing quote, keeping a doubled quote as part of the token; TokenAsString reduces
// the pairs later. For 'a''b' at position 0, the quote at 2 is followed by another at 3, so
// scanning goes on, the quote at 5 closes, and pos_ and string_end_ become 6. A token may not
// cross a line end.
void TZODAVEExprParser::ScanQuoted(char quote, int kind) {
  std::size_t p = pos_ + 1;
  for (;;) {
    const char c = At(p);
    if (IsLineEnd(c)) {
      // The found text of the message runs from the opening quote to just before the last character.
      pos_ = string_end_ = p - 1;
      token_ = kind;
      ExpectedTokenError(quote);
    }
    ++p;
    if (c == quote) {
      if (At(p) != quote) break;
      ++p;
    }
  }
  pos_ = string_end_ = p;
  token_ = kind;
}

// The first "]" closes the name; unlike in ScanQuoted, doubling does not escape it.
void TZODAVEExprParser::ScanBracketName() {
  std::size_t p = pos_ + 1;
  while (At(p) != ']') {
    if (IsLineEnd(At(p))) {
      pos_ = string_end_ = p - 1;
      token_ = kTokenBracketName;
      ExpectedTokenError(']');
    }
    ++p;
  }
  pos_ = string_end_ = p + 1;
  token_ = kTokenBracketName;
}

void TZODAVEExprParser::ScanNumber() {
  // Stays an integer only if nothing but digits follows; the first further character accepted in
  // the loop turns it into a float.
  token_ = kTokenInteger;
  while (IsDigitChar(At(pos_))) ++pos_;
  for (;;) {
    const char c = At(pos_);
    const bool sign = c == '+' || c == '-';
    if (!(IsDigitChar(c) || c == '.' || IsExponent(c) || sign)) return;
    // A sign belongs to the number only right after an exponent letter: "1e-5" is one float, while
    // "1-2" stops after the "1" and leaves "-" as the next token.
    if (sign && !IsExponent(At(pos_ - 1))) return;
    ++pos_;
    token_ = kTokenFloat;
  }
}

// Handles a number that starts with its point. A second point ends it, so ".5.3" gives ".5" and
// then ".3".
void TZODAVEExprParser::ScanFraction() {
  token_ = kTokenFloat;
  ++pos_;  // The ".".
  for (;;) {
    const char c = At(pos_);
    const bool sign = c == '+' || c == '-';
    if (!(IsDigitChar(c) || IsExponent(c) || (sign && IsExponent(At(pos_ - 1))))) return;
    ++pos_;
  }
}

int TZODAVEExprParser::NextToken() {
  // Taken before blanks and comments are skipped, so it marks the end of the previous token;
  // StatementAsString and ExpressionAsString cut their text there.
  last_pos_ = pos_;
  SkipComments();
  token_pos_ = pos_;
  const char c = At(pos_);
  if (IsIdentStartChar(c)) {
    ++pos_;
    while (IsIdentChar(At(pos_)) || IsExtraIdentChar(At(pos_))) ++pos_;
    token_ = kTokenIdentifier;
  } else if (c == '#') {
    ++pos_;
    while (IsDigitChar(At(pos_))) ++pos_;
    token_ = kTokenCharCode;
  } else if (c == '\'') {
    ScanQuoted('\'', kTokenString);
  } else if (c == '"') {
    ScanQuoted('"', kTokenQuotedName);
  } else if (c == '[') {
    ScanBracketName();
  } else if (IsDigitChar(c)) {
    ScanNumber();
  } else if (c == '.' && IsDigitChar(At(pos_ + 1))) {
    ScanFraction();
  } else if (c == '\0') {
    // pos_ does not move, so further calls at the end keep returning kTokenEnd.
    token_ = kTokenEnd;
  } else {
    ++pos_;
    // Any other character is its own token kind; the unsigned cast keeps it from going negative
    // and matches the comparison in CheckToken.
    token_ = static_cast<unsigned char>(c);
  }
  return token_;
}

std::string TZODAVEExprParser::TokenLiteralString() const {
  return pos_ > token_pos_ ? text_.substr(token_pos_, pos_ - token_pos_) : std::string();
}

// Runs from the marked token through the end of the current one, so it can span several tokens
// with the blanks between them.
std::string TZODAVEExprParser::SaveTokenLiteralString() const {
  return pos_ > save_token_pos_ ? text_.substr(save_token_pos_, pos_ - save_token_pos_) : std::string();
}

std::string TZODAVEExprParser::TokenAsString() const {
  const auto inner = [&] {
    const std::size_t start = token_pos_ + 1;
    // string_end_ lies just past the closing delimiter. For 'a' at position 0, start is 1 and
    // string_end_ is 3, giving one character; for '' it is 2 and the result is empty. Only the
    // quoted and bracketed scans set string_end_, so other kinds must not come here.
    return string_end_ > start + 1 ? std::string_view(text_).substr(start, string_end_ - 1 - start)
                                    : std::string_view();
  };
  switch (token_) {
    case kTokenEnd: return {};
    case kTokenBracketName:
    case kTokenQuotedName: return UndoubleQuotes('[', inner());
    case kTokenString: return UndoubleQuotes('\'', inner());
    default: return TokenLiteralString();
  }
}

bool TZODAVEExprParser::TokenIsSymbol() const {
  return token_ == kTokenIdentifier || token_ == kTokenBracketName || token_ == kTokenQuotedName;
}

bool TZODAVEExprParser::TokenIsString() const { return token_ == kTokenString; }

// Only a bare identifier can match; a name in brackets or double quotes never does, even with the
// same letters.
bool TZODAVEExprParser::CheckTokenSymbol(std::string_view value) const {
  return token_ == kTokenIdentifier && rtl::SameText(TokenLiteralString(), value);
}

bool TZODAVEExprParser::CheckTokenString(std::string_view value) const {
  return token_ == kTokenString && rtl::SameText(TokenAsString(), value);
}

bool TZODAVEExprParser::CheckToken(char value) const { return token_ == static_cast<unsigned char>(value); }

bool TZODAVEExprParser::SkipToken(char value) {
  if (!CheckToken(value)) return false;
  NextToken();
  return true;
}

void TZODAVEExprParser::ErrorIfNotToken(char value) {
  if (!CheckToken(value)) ExpectedTokenError(value);
}

void TZODAVEExprParser::ErrorIfNotSkipToken(char value) {
  ErrorIfNotToken(value);
  NextToken();
}

void TZODAVEExprParser::ErrorIfNotSymbol(std::string_view value) {
  if (!CheckTokenSymbol(value)) ExpectedExpressionError(value, /*saved=*/false);
}

// Ends before the current token, which has been read ahead and may belong to what follows.
std::string TZODAVEExprParser::StatementAsString() const {
  return last_pos_ > statement_pos_ ? text_.substr(statement_pos_, last_pos_ - statement_pos_) : std::string();
}

std::string TZODAVEExprParser::ExpressionAsString() const {
  if (last_pos_ <= expression_pos_) return {};
  return RemoveLineBreaks(std::string_view(text_).substr(expression_pos_, last_pos_ - expression_pos_));
}

// Line, line start and column offset are saved along with the position, because later tokens may
// lie on other lines and CurSaveTokenColumn needs all of them from the same moment.
void TZODAVEExprParser::MarkSaveToken() {
  save_token_pos_ = token_pos_;
  save_line_ = cur_line_;
  save_line_pos_ = line_pos_;
  save_column_offset_ = column_offset_;
}

// Describes the text from the last MarkSaveToken to the current position, so the mark must be set
// first. The caller owns the new node.
TZODAVEExprToken* TZODAVEExprParser::GetNewExpToken() const {
  auto* token = new TZODAVEExprToken();
  token->SetTokenLiteral(SaveTokenLiteralString());
  token->SetLine(CurSaveTokenLine());
  token->SetColumn(CurSaveTokenColumn());
  token->SetSourceObject(object_context_);
  return token;
}

// With a column offset of 8, a token at position 4 of the first line is in column 12; after a line
// break the offset is 1, so the first character of the line is in column 1.
int32_t TZODAVEExprParser::CurColumn() const {
  return static_cast<int32_t>(token_pos_) - static_cast<int32_t>(line_pos_) + column_offset_;
}

int32_t TZODAVEExprParser::CurSaveTokenColumn() const {
  return static_cast<int32_t>(save_token_pos_) - static_cast<int32_t>(save_line_pos_) + save_column_offset_;
}

void TZODAVEExprParser::ExpectedTokenError(char expected) const {
  const std::string c(1, expected);
  const std::string message = IsLineEnd(At(token_pos_))
                                  ? "Missing " + c + " in " + ErrorContext()
                                  : "Expected " + c + " but instead found " + TokenLiteralString() + " in " +
                                        ErrorContext();
  RaiseParseError(message, CurLine(), CurColumn());
}

// saved selects the marked token for the found text and the place, but whether the message says
// "Missing" depends on the current token being at the end of the text.
void TZODAVEExprParser::ExpectedExpressionError(std::string_view expected, bool saved) const {
  const std::string w(expected);
  const std::string found = saved ? SaveTokenLiteralString() : TokenLiteralString();
  const std::string message = At(token_pos_) == '\0'
                                  ? "Missing " + w + " in " + ErrorContext()
                                  : "Expected " + w + " but instead found " + found + " in " + ErrorContext();
  // Relies on RaiseParseError not returning; otherwise the second call would follow with the
  // current position.
  if (saved) RaiseParseError(message, CurSaveTokenLine(), CurSaveTokenColumn());
  RaiseParseError(message, CurLine(), CurColumn());
}

void TZODAVEExprParser::InvalidExpressionError(bool saved) const {
  const std::string found = saved ? SaveTokenLiteralString() : TokenLiteralString();
  const std::string message = "Invalid expression " + found + " found  in " + ErrorContext();
  if (saved) RaiseParseError(message, CurSaveTokenLine(), CurSaveTokenColumn());
  RaiseParseError(message, CurLine(), CurColumn());
}

void TZODAVEExprParser::RaiseParseError(const std::string& message, int32_t line, int32_t column) const {
  RaiseLanguageError(message, line, column);
}

}  // namespace orvelle::db
