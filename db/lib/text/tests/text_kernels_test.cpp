/*
 * Runs the in-place trims and the kernels that fill a caller's buffer on short literals and
 * compares the text left behind. The rows concentrate on empty arguments, counts outside the text
 * and two-byte characters that a byte count or byte search could split. Replacement is checked as
 * a pair: the size function runs first, and the buffer is allocated from its answer.
 */
#include "db/lib/text/text_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace orvelle::db {
namespace {

TEST(TextKernels, TrimLeftRightRepeat) {
  char buffer[64];
  struct Trim { std::string text, c; int mode; std::string expected; };  // mode 0 leading, 1 trailing, 2 both
  const Trim trims[] = {
      {"xxabcxx", "x", 0, "abcxx"}, {"xxabcxx", "x", 1, "xxabc"}, {"xxabcxx", "x", 2, "abc"},
      {"xxxx", "x", 2, ""},         {"abc", "", 2, "abc"},        {"\xC3\xA4\xC3\xA4" "b\xC3\xA4", "\xC3\xA4", 2, "b"},
  };
  for (const Trim& t : trims) {
    // The trims edit their argument, so each row starts from a fresh copy of its text.
    std::strcpy(buffer, t.text.c_str());
    if (t.mode == 0) TrimLeadingChar(buffer, t.c);
    if (t.mode == 1) TrimTrailingChar(buffer, t.c);
    if (t.mode == 2) TrimBothChar(buffer, t.c);
    EXPECT_EQ(std::string(buffer), t.expected) << t.text;
  }

  StrLeft("abc", 5, buffer);
  EXPECT_STREQ(buffer, "abc");
  StrLeft("abc", 2, buffer);
  EXPECT_STREQ(buffer, "ab");
  // One byte would split the two-byte character, so nothing is kept.
  StrLeft("\xC3\xA4x", 1, buffer);
  EXPECT_STREQ(buffer, "");
  // A count beyond the length empties the result here, whereas StrLeft returns the whole text.
  StrRight("abc", 5, buffer);
  EXPECT_STREQ(buffer, "");
  StrRight("abc", 2, buffer);
  EXPECT_STREQ(buffer, "bc");
  StrRight("abc", 3, buffer);
  EXPECT_STREQ(buffer, "abc");
  StrRepeat("ab", 3, buffer);
  EXPECT_STREQ(buffer, "ababab");
  // A count of 0 still leaves one copy.
  StrRepeat("ab", 0, buffer);
  EXPECT_STREQ(buffer, "ab");
}

TEST(TextKernels, SearchAndReplace) {
  struct Search { std::string sub, s; int32_t position, occurs; };
  // Matches do not overlap: "aa" is found in "aaaa" at 0 and 2, which gives 2.
  const Search searches[] = {
      {"aa", "aaaa", 1, 2}, {"b", "abcb", 2, 2},   {"x", "abc", 0, 0},
      {"", "abc", 0, 0},    {"a", "", 0, 0},       {"\xA4", "\xC3\xA4", 0, 0},  // Not inside a character.
  };
  for (const Search& s : searches) {
    EXPECT_EQ(StrPosition(s.sub.c_str(), s.s.c_str()), s.position) << s.sub << " in " << s.s;
    EXPECT_EQ(StrOccurs(s.sub.c_str(), s.s.c_str()), s.occurs) << s.sub << " in " << s.s;
  }

  struct Replace { std::string s, old_text, new_text, expected; };
  const Replace replaces[] = {
      {"abcabc", "b", "XY", "aXYcaXYc"}, {"aaaa", "aa", "a", "aa"},   {"abc", "", "x", "abc"},
      {"abc", "b", "b", "abc"},          {"abc", "x", "y", "abc"},     {"aaa", "a", "aa", "aaaaaa"},
      {"abc", "abc", "", ""},
  };
  for (const Replace& r : replaces) {
    const int32_t size = StrReplacedSize(r.s.c_str(), r.old_text.c_str(), r.new_text.c_str());
    EXPECT_EQ(size, static_cast<int32_t>(r.expected.size())) << r.s;
    // The '#' fill makes a terminator that was not written visible at dest[size].
    std::string dest(static_cast<size_t>(size) + 1, '#');
    StrReplace(r.s.c_str(), r.old_text.c_str(), r.new_text.c_str(), dest.data());
    EXPECT_EQ(std::string(dest.c_str()), r.expected) << r.s;
    EXPECT_EQ(dest[static_cast<size_t>(size)], '\0');
  }
}

}  // namespace
}  // namespace orvelle::db
