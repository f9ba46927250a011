// Small readers of the statement parser over the expression parser's scanner: keywords where the grammar expects
// them. A keyword is an identifier token compared without ASCII case; a [bracketed] or "quoted" word never is one.
// Each raises the parser's expected error (engine error 11949 at the current token) where it says so.
// Not thread-safe: they move the caller's parser.
#pragma once

#include <span>
#include <string_view>

#include "db/lib/expr/expr_parser.h"

namespace orvelle::db {

// True when the current token is the keyword word.
inline bool AtWord(const TZODAVEExprParser& parser, std::string_view word) { return parser.CheckTokenSymbol(word); }

// True when the current token is one of the keywords words.
inline bool AtAnyWord(const TZODAVEExprParser& parser, std::span<const std::string_view> words) {
  for (const std::string_view word : words) {
    if (parser.CheckTokenSymbol(word)) return true;
  }
  return false;
}

// Reads over the keyword when it is the current token and says whether it was.
inline bool SkipWord(TZODAVEExprParser& parser, std::string_view word) {
  if (!parser.CheckTokenSymbol(word)) return false;
  parser.NextToken();
  return true;
}

// Requires the keyword (else the expected error naming it) and reads over it.
inline void RequireWord(TZODAVEExprParser& parser, std::string_view word) {
  parser.ErrorIfNotSymbol(word);
  parser.NextToken();
}

}  // namespace orvelle::db
