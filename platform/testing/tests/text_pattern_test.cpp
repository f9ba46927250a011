// The tests' regular expressions: whole-text match, search and replacement read the pattern as std::regex does.
#include "platform/testing/text_pattern.h"

#include <gtest/gtest.h>

#include <regex>

namespace orvelle::test_support {
namespace {

TEST(TextPattern, MatchesFindsAndReplacesAsTheStandardRegex) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches, finds;
    const char* format;
    const char* replaced;
  };
  // The first row finds its pattern inside a longer text, so it does not match as a whole. In
  // "abab" each "ab" is replaced on its own by "$2$1", giving "ba" twice. The empty pattern
  // matches once in an empty text, which inserts one "-".
  const Case cases[] = {
      {"in [0-9,.E+-]+ seconds", "done in 0,25 seconds", false, true, "in # seconds", "done in # seconds"},
      {"[0-9A-F]{4}-4[0-9A-F]{3}", "12AB-4F00", true, true, "<$&>", "<12AB-4F00>"},
      {"[0-9A-F]{4}-4[0-9A-F]{3}", "12ab-4f00", false, false, "x", "12ab-4f00"},
      {R"(\b[px]\b)", "p join x on px", false, true, "?", "? join ? on px"},
      {"[\r\n]+", "a\r\nb\nc", false, true, " ", "a b c"},
      {"(a)(b)", "abab", false, true, "$2$1", "baba"},
      {"", "", true, true, "-", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const TextPattern pattern(c.pattern);
    EXPECT_EQ(pattern.Matches(c.text), c.matches) << c.text;
    EXPECT_EQ(pattern.Finds(c.text), c.finds) << c.text;
    EXPECT_EQ(pattern.ReplaceAll(c.text, c.format), c.replaced);
    // The shorthands take the text first and the pattern second, and have to agree with the class
    // in every row.
    EXPECT_EQ(ReplacePattern(c.text, c.pattern, c.format), c.replaced);
    EXPECT_EQ(MatchesPattern(c.text, c.pattern), c.matches);
    EXPECT_EQ(FindsPattern(c.text, c.pattern), c.finds);
  }
}

TEST(TextPattern, MalformedPatternThrowsAndMovedPatternStillWorks) {
  EXPECT_THROW(TextPattern("[unclosed"), std::regex_error);
  TextPattern first("b+");
  // The compiled expression moves to second; first holds none afterwards and must not be asked to
  // match, only destroyed or assigned to.
  TextPattern second = std::move(first);
  EXPECT_TRUE(second.Matches("bbb"));
  EXPECT_EQ(second.ReplaceAll("abba", "-"), "a-a");
}

}  // namespace
}  // namespace orvelle::test_support
