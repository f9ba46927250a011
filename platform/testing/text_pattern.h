// Regular expressions for the tests' text checks (masking times in a plan, matching a generated identifier),
// compiled once here: <regex>'s templates cost every test program that instantiates them some ten seconds of
// compile time under the sanitizers, so tests use this class instead of std::regex.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace orvelle::test_support {

// One ECMAScript regular expression, as std::regex reads it. Construction throws std::regex_error on a malformed
// pattern. Immutable after construction; may be shared between threads for reading.
class TextPattern {
 public:
  explicit TextPattern(std::string_view pattern);
  ~TextPattern();
  TextPattern(TextPattern&&) noexcept;
  TextPattern& operator=(TextPattern&&) noexcept;

  // Whether the pattern matches the whole text (std::regex_match).
  bool Matches(std::string_view text) const;
  // Whether the pattern matches somewhere in the text (std::regex_search).
  bool Finds(std::string_view text) const;
  // The text with every match replaced by `format` ($&, $1, ... as std::regex_replace reads them).
  std::string ReplaceAll(std::string_view text, std::string_view format) const;

 private:
  struct Compiled;
  std::unique_ptr<const Compiled> compiled_;
};

// Shorthands for a pattern used once.
inline bool MatchesPattern(std::string_view text, std::string_view pattern) {
  return TextPattern(pattern).Matches(text);
}
inline bool FindsPattern(std::string_view text, std::string_view pattern) { return TextPattern(pattern).Finds(text); }
inline std::string ReplacePattern(std::string_view text, std::string_view pattern, std::string_view format) {
  return TextPattern(pattern).ReplaceAll(text, format);
}

}  // namespace orvelle::test_support
