/*
 * Wraps std::regex behind a pointer to a type completed only here, so that users of the class
 * never include <regex>.
 */
#include "platform/testing/text_pattern.h"

#include <iterator>
#include <regex>

namespace orvelle::test_support {

struct TextPattern::Compiled {
  std::regex regex;
};

TextPattern::TextPattern(std::string_view pattern)
    : compiled_(std::make_unique<const Compiled>(Compiled{std::regex(pattern.begin(), pattern.end())})) {}

// Defaulted here because destroying or replacing the unique_ptr needs the complete Compiled type.
TextPattern::~TextPattern() = default;
TextPattern::TextPattern(TextPattern&&) noexcept = default;
TextPattern& TextPattern::operator=(TextPattern&&) noexcept = default;

bool TextPattern::Matches(std::string_view text) const {
  return std::regex_match(text.begin(), text.end(), compiled_->regex);
}

bool TextPattern::Finds(std::string_view text) const {
  return std::regex_search(text.begin(), text.end(), compiled_->regex);
}

std::string TextPattern::ReplaceAll(std::string_view text, std::string_view format) const {
  std::string result;
  // Appends unmatched text and replacements in turn; the format is copied because
  // std::regex_replace takes no string_view.
  std::regex_replace(std::back_inserter(result), text.begin(), text.end(), compiled_->regex, std::string(format));
  return result;
}

}  // namespace orvelle::test_support
