/*
 * Checks string helpers for padding, cutting, searching, quoting and splitting, then character
 * sets, and finally the SQL words for optimizer levels, joins, merges and column types. Positions
 * count from 1, with 0 meaning not found. Lengths count bytes, yet a cut from the left or right
 * gives up a UTF-8 character rather than split it. The character-set test compares whole sets with
 * the single-character predicates, so changing one side alone fails.
 */
#include "db/lib/text/string_routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/lib/text/sql_wording.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {
namespace {

TEST(StringRoutines, GeneralHelpers) {
  struct Case { std::string actual, expected; };
  // Padding never shortens a text that is already long enough. SubString treats start 0 like 1,
  // clips a count that runs past the end, and returns an empty text for a negative count.
  // QuoteSQLString closes the literal at a control character and appends its code, so a lone "\r"
  // becomes an empty literal plus #13. UndoubleQuotes halves pairs of the given quote only, but
  // with '#' it halves both kinds; of three quotes, one pair collapses and the odd one stays,
  // leaving two.
  const Case cases[] = {
      {PadStringLeft("7", 3, '0'), "007"},
      {PadStringLeft("1234", 3, '0'), "1234"},
      {PadStringRight("ab", 4, '.'), "ab.."},
      {RepeatString("ab", 3), "ababab"},
      {RepeatString("ab", 0), ""},
      {RepeatString("ab", -2), ""},
      {LeftString("abc", 2), "ab"},
      {LeftString("abc", 5), "abc"},
      {LeftString("\xC3\xA4" "b", 1), ""},        // Never half a character.
      {RightString("abc", 2), "bc"},
      {RightString("abc", 5), "abc"},
      {RightString("a\xC3\xA4", 1), ""},
      {SubString("abcdef", 2, 3), "bcd"},
      {SubString("abcdef", 0, 2), "ab"},
      {SubString("abcdef", 7, 2), ""},
      {SubString("abcdef", 2, -1), ""},
      {SubString("abcdef", 5, 10), "ef"},
      {RemoveLineBreaks("a\r\nb\nc\r"), "abc"},
      {QuoteSQLString("O'Neil\r\nx"), "'O''Neil'+#13+#10+'x'"},
      {QuoteSQLString("\r"), "''+#13"},
      {QuoteSQLString(""), "''"},
      {QuoteSQLString("a\tb"), "'a'+#9+'b'"},
      {UndoubleQuotes('"', "\"\"\"\""), "\"\""},
      {UndoubleQuotes('"', "''"), "''"},
      {UndoubleQuotes('\'', "it''s \"\""), "it's \"\""},
      {UndoubleQuotes('#', "'' \"\""), "' \""},
      {UndoubleQuotes('"', "\"\"\""), "\"\""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;

  EXPECT_EQ(StringPos("b", "abcb"), 2);
  EXPECT_EQ(StringPos("x", "abcb"), 0);
  EXPECT_EQ(LastStringPos("b", "abcb"), 4);
  EXPECT_EQ(LastStringPos("bc", "abcbc"), 4);
  EXPECT_EQ(LastStringPos("x", "abc"), 0);
}

TEST(StringRoutines, CuttingAndSplitting) {
  std::string text = "a::b::c", token;
  CutFirstToken(text, "::", token);
  EXPECT_EQ(token, "a");
  EXPECT_EQ(text, "b::c");
  // Without a separator the whole text becomes the token and the source is emptied, so a loop that
  // cuts until the text is empty will end.
  text = "abc";
  CutFirstToken(text, ",", token);
  EXPECT_EQ(token, "abc");
  EXPECT_EQ(text, "");

  struct Case { std::string text; std::vector<std::string> items; };
  // A trailing separator adds no empty last item, whereas a leading or doubled one does.
  const Case cases[] = {
      {"a,,b", {"a", "", "b"}},
      {"a,b,", {"a", "b"}},
      {",a", {"", "a"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    rtl::StringList list;
    // The leftover entry proves that splitting replaces the list's contents, even for an empty
    // text.
    list.Add("stale");
    SplitStringToList(c.text, ",", list);
    ASSERT_EQ(list.Count(), static_cast<int>(c.items.size())) << c.text;
    for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list[i], c.items[i]);
  }
}

TEST(StringRoutines, CharacterSetsAndClasses) {
  TZODAVECharSet all;
  for (int b = 0; b < 256; ++b) all.Include(static_cast<uint8_t>(b));
  const std::string listed = CharSetToString(all);
  // All 256 bits are set, but the zero byte is not listed, so position 0 holds byte 1.
  ASSERT_EQ(listed.size(), 255u);
  for (int b = 1; b <= 255; ++b) EXPECT_EQ(static_cast<unsigned char>(listed[b - 1]), b);

  const TZODAVECharSet set = StringToCharSet("cab!a");
  // The listing follows byte order and not input order, and the repeated a appears once.
  EXPECT_EQ(CharSetToString(set), "!abc");
  // '!' is 33, which is bit 1 of word 1.
  EXPECT_EQ(set.words[1], (1u << ('!' - 32)));  // Bit n mod 32 of word n div 32.
  EXPECT_TRUE(set.Contains('a'));
  EXPECT_FALSE(set.Contains('d'));

  EXPECT_TRUE(IsIdentStartChar('_'));
  EXPECT_TRUE(IsIdentStartChar('\x80'));
  EXPECT_TRUE(IsIdentStartChar('\xFE'));
  EXPECT_FALSE(IsIdentStartChar('\xFF'));
  EXPECT_FALSE(IsIdentStartChar('1'));
  EXPECT_TRUE(IsIdentChar('1'));
  EXPECT_TRUE(IsExtraIdentChar('@'));
  EXPECT_FALSE(IsExtraIdentChar('#'));
  // The lambda collects accepted bytes in ascending order, the order CharSetToString uses, so the
  // texts match only if the symbol characters are exactly those listed.
  EXPECT_EQ(CharSetToString(StringToCharSet("*+,-./:;<=>\\`")),
            [] { std::string s; for (int b = 1; b < 256; ++b) if (IsSymbolChar(static_cast<char>(b))) s += static_cast<char>(b); return s; }());

  const TZODAVECharSet space = DefaultTextIndexSpaceChars();
  const TZODAVECharSet include = DefaultTextIndexIncludeChars();
  for (int b = 1; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_EQ(space.Contains(static_cast<uint8_t>(b)), b <= 32 || IsSymbolChar(c)) << b;
    EXPECT_EQ(include.Contains(static_cast<uint8_t>(b)), b >= 33 && IsIdentChar(c)) << b;
  }
  const auto stop_words = DefaultTextIndexStopWords();
  // Asserted rather than expected, because the element accesses below need a list of this length.
  ASSERT_EQ(stop_words.size(), 22u);
  EXPECT_EQ(stop_words.front(), "A");
  EXPECT_EQ(stop_words[12], "THAT");
  EXPECT_EQ(stop_words.back(), "WILL");
}

TEST(StringRoutines, SqlWording) {
  EXPECT_EQ(OptimizeLevelText(TZODAVEOptimizeLevel::olNone), "UN-OPTIMIZED");
  EXPECT_EQ(OptimizeLevelText(TZODAVEOptimizeLevel::olPartial), "PARTIALLY-OPTIMIZED");
  EXPECT_EQ(OptimizeLevelText(TZODAVEOptimizeLevel::olFull), "OPTIMIZED");
  EXPECT_EQ(JoinTypeText(TZODAVEJoinType::jtNone), "CARTESIAN JOIN");
  EXPECT_EQ(JoinTypeText(TZODAVEJoinType::jtLeftOuter), "LEFT OUTER JOIN");
  // A value without wording yields an empty text instead of an error.
  EXPECT_EQ(JoinTypeText(TZODAVEJoinType::jtFullOuter), "");
  EXPECT_EQ(MergeTypeText(TZODAVEMergeType::mtIntersectAll), "INTERSECT ALL");
  EXPECT_EQ(MergeTypeText(TZODAVEMergeType::mtNone), "");

  struct Case { uint8_t type, sub; int32_t size, decimals; std::string expected; };
  // The subtype refines the type's wording: type 1 is VARCHAR, CHAR, WIDECHAR or GUID. Character
  // lengths are one less than the given size (31 gives 30), while BYTES and VARBYTES print it
  // unchanged. DECIMAL ignores the size and prints 0 before the decimals.
  const Case cases[] = {
      {1, 0, 31, 0, "VARCHAR(30)"}, {1, 31, 11, 0, "CHAR(10)"}, {1, 32, 21, 0, "WIDECHAR(20)"},
      {1, 50, 39, 0, "GUID"},       {2, 0, 4, 0, "DATE"},        {3, 22, 0, 0, "MEMO"},
      {3, 26, 0, 0, "GRAPHIC"},     {3, 0, 0, 0, "BLOB"},        {4, 0, 2, 0, "BOOLEAN"},
      {5, 0, 2, 0, "SMALLINT"},     {6, 29, 4, 0, "AUTOINC"},    {6, 0, 4, 0, "INTEGER"},
      {7, 21, 8, 0, "MONEY"},       {7, 0, 8, 0, "FLOAT"},       {8, 0, 34, 2, "DECIMAL(0,2)"},
      {9, 0, 16, 0, "BYTES(16)"},   {10, 0, 4, 0, "TIME"},       {11, 0, 8, 0, "TIMESTAMP"},
      {12, 0, 2, 0, "WORD"},        {15, 0, 100, 0, "VARBYTES(100)"}, {18, 0, 8, 0, "LARGEINT"},
      {0, 0, 0, 0, ""},             {13, 0, 0, 0, ""},           {14, 0, 0, 0, ""},
      {16, 0, 0, 0, ""},            {17, 0, 0, 0, ""},           {19, 0, 0, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DataTypeToSQLText(c.type, c.sub, c.size, c.decimals), c.expected);
}

}  // namespace
}  // namespace orvelle::db
