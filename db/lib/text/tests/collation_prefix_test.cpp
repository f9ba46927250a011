#include "db/lib/text/collation_prefix.h"

#include <gtest/gtest.h>

#include <string>

#include "db/lib/text/locale_compare.h"

namespace orvelle::db {
namespace {

// The closed part of a prefix: the characters the locale's collation may join with what follows are dropped from
// its end, and a closed part sorts every text that begins with it between itself and itself continued by U+FFFD.
TEST(CollationPrefix, TheClosedPartDropsWhatTheCollationMayJoin) {
  struct Case {
    const char* name;
    uint32_t locale;
    std::string text;
    std::string closed;
  };
  const Case cases[] = {
      {"bytes without a locale", 0, "c", "c"},
      {"bytes: a combining mark stays", 0, "e\u0301", "e\u0301"},
      {"Czech c may begin ch", 0x0405, "c", ""},
      {"Czech ch is a letter of its own", 0x0405, "ch", "ch"},
      {"Czech C may begin CH", 0x0405, "peC", "pe"},
      {"Czech: the other letters stand", 0x0405, "abd", "abd"},
      {"Danish a may begin aa", 0x0406, "ba", "b"},
      {"Danish: two a may begin aa", 0x0406, "baa", "b"},
      {"traditional Spanish l may begin ll", 0x040A, "cal", "ca"},
      {"Swedish a may take a diaeresis", 0x041D, "a", ""},
      {"German: a combining mark is dropped", 0x0407, "e\u0301", "e"},
      {"German: a letter that carries a mark is dropped", 0x0407, "\u00e9", ""},
      {"German: a plain letter stands", 0x0407, "ete", "ete"},
      {"an empty text", 0x0405, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.locale != 0 && !IsLocaleInstalled(c.locale)) GTEST_SKIP() << "no collation data for " << c.locale;
    EXPECT_EQ(c.text.substr(0, ClosedPrefixLength(c.locale, c.text)), c.closed);
  }
}

// Every text that begins with a closed part sorts at or after it and before it continued by U+FFFD, whatever
// follows; the unclosed prefix does not keep that promise (the reason for the closed part).
TEST(CollationPrefix, TextsThatBeginWithAClosedPartSortNextToIt) {
  struct Case {
    uint32_t locale;
    std::string prefix;
    std::string text;  // Begins with prefix.
  };
  const Case cases[] = {
      {0x0405, "c", "chata"}, {0x0405, "pec", "pechota"}, {0x0406, "a", "aase"},
      {0x041D, "a", "a\u0308ra"}, {0x040A, "l", "llama"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (!IsLocaleInstalled(c.locale)) GTEST_SKIP() << "no collation data for " << c.locale;
    const auto sorts_between = [&](const std::string& part) {
      const std::string top = part + "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
      return CompareLocaleStrings(c.locale, part, c.text, 0, false) <= 0 &&
             CompareLocaleStrings(c.locale, c.text, top, 0, false) < 0;
    };
    EXPECT_FALSE(sorts_between(c.prefix));
    EXPECT_TRUE(sorts_between(c.prefix.substr(0, ClosedPrefixLength(c.locale, c.prefix))));
  }
}

}  // namespace
}  // namespace orvelle::db
