#include "db/lib/text/locale_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/lib/text/collation_table.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::db {
namespace {

TEST(LocaleCompare, ByteComparisonWithoutLocale) {
  struct Case { std::string s1, s2; uint32_t length; bool ci; int expected; };
  const Case cases[] = {
      {"abc", "ABC", 0, true, 0},
      {"abc", "ABC", 0, false, 1},
      {"abc", "abd", 0, false, -1},
      {"ab", "abc", 0, false, -1},        // The terminator sorts below 'c'.
      {"abc", "ab", 0, false, 1},
      {"abX", "abY", 2, false, 0},
      {"ab", "ab", 10, false, 0},          // Never past a shared terminator.
      {"a", "b", 0, false, -1},
      {"\xC3\xA9", "e", 0, false, 1},      // é (C3 A9) above e by bytes.
      {"\xC3\xA4pfel", "\xC3\x84PFEL", 0, true, 0},  // äpfel / ÄPFEL: per-character case folding.
      {"stra\xC3\x9F" "e", "STRASSE", 0, true, 1},   // ß stays ß: no folding to SS.
      {"", "", 0, false, 0},
      {"", "a", 0, false, -1},
      {std::string("ab\0cd", 5), "ab", 0, false, 0},  // A text ends at its first zero byte.
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareLocaleStrings(0, c.s1, c.s2, c.length, c.ci), c.expected) << c.s1 << " / " << c.s2;
  // Long texts compare whole (no 16-bit wrap of the byte count).
  std::string long_a(65535, 'x'), long_b(65535, 'x');
  long_b.back() = 'y';
  EXPECT_EQ(CompareLocaleStrings(0, long_a, long_b, 0, false), -1);
  EXPECT_EQ(CompareLocaleStrings(0, long_a + "a", long_a + "b", 0, false), -1);
}

TEST(LocaleCompare, CollatorComparisons) {
  struct Case { uint32_t locale; std::string s1, s2; uint32_t length; bool ci; int expected; };
  const Case cases[] = {
      {0x0407, "abcdef", "abcxyz", 3, false, 0},
      {0x0407, "abcdef", "abcxyz", 100, false, -1},
      {0x0407, "abc", "ABC", 0, true, 0},
      {0x0407, "abc", "ABC", 0, false, -1},     // Lower case first at equal letters.
      {0x0407, "Muller", "M\xC3\xBCller", 0, false, 0},  // Accent-only difference: equal.
      {0x0407, "\xC3\xA4", "b", 0, false, -1},  // ä with a (dictionary order).
      {0x10407, "\xC3\xA4" "b", "af", 0, false, -1},  // Phonebook: ä = ae, so äb < af.
      {0x0407, "\xC3\xA4" "b", "ag", 0, false, -1},   // Dictionary: äb is ab, below ag...
      {0x10407, "\xC3\xA4" "b", "ad", 0, false, 1},   // ...phonebook: äb is aeb, above ad.
      {0x041D, "\xC3\xA4", "z", 0, false, 1},   // Swedish: ä after z.
      {0x040A, "chico", "cuna", 0, false, 1},   // Traditional Spanish: ch after c...
      {0x0C0A, "chico", "cuna", 0, false, -1},  // ...modern Spanish: ch inside c.
      {0x0409, "co-op", "coop", 0, false, -1},  // Hyphen is not ignored.
      {0x0409, "a b", "ab", 0, false, -1},      // Blank is not ignored.
      {0x0409, "\xC3\xA4pfel", "\xC3\x84PFEL", 0, true, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareLocaleStrings(c.locale, c.s1, c.s2, c.length, c.ci), c.expected)
        << std::hex << c.locale << " " << c.s1 << " / " << c.s2;
}

TEST(LocaleCompare, CharactersAndCasing) {
  EXPECT_EQ(CompareLocaleChar(0, "\xC3\xA9", "e"), 1);
  EXPECT_EQ(CompareLocaleChar(0, "e", "e"), 0);
  EXPECT_EQ(CompareLocaleChar(0x0407, "e", "\xC3\xA9"), 0);
  EXPECT_EQ(CompareLocaleChar(0x0407, "a", "A"), -1);
  EXPECT_EQ(CompareCharsForLocale(0x0407, "b", "a"), 1);

  struct Case { uint32_t locale; std::string text, upper, lower; };
  const Case cases[] = {
      {0, "Stra\xC3\x9F" "e \xC3\xA4", "STRA\xC3\x9F" "E \xC3\x84", "stra\xC3\x9F" "e \xC3\xA4"},
      {0x0407, "i\xC3\xA4", "I\xC3\x84", "i\xC3\xA4"},
      // Turkish: i would become İ (2 bytes) and I would become ı (2 bytes): both stay.
      {0x041F, "iI\xC3\xA7", "iI\xC3\x87", "iI\xC3\xA7"},
      {0x0409, "\xFF" "ab", "\xFF" "AB", "\xFF" "ab"},  // An ill-formed byte stays.
  };
  for (const Case& c : cases) {
    std::string up = c.text, low = c.text;
    UpperCaseLocale(c.locale, up);
    LowerCaseLocale(c.locale, low);
    EXPECT_EQ(up, c.upper) << std::hex << c.locale;
    EXPECT_EQ(low, c.lower) << std::hex << c.locale;
  }
}

TEST(LocaleCompare, LocaleIdentifiersAndTable) {
  EXPECT_EQ(SubLanguageID(0x0407), 1);
  EXPECT_EQ(PrimaryLanguageID(0x0407), 7);
  EXPECT_EQ(MakeLocaleID(0x0407, 1), 0x10407u);
  EXPECT_EQ(MakeLanguageID(7, 1), 0x0407);
  const auto table = CollationLocales();
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const auto& a, const auto& b) { return a.locale_id < b.locale_id; }));
  for (const auto& entry : table) EXPECT_TRUE(IsLocaleInstalled(entry.locale_id)) << entry.icu_name;
  for (uint32_t id : {0x0407u, 0x10407u, 0x0409u, 0x040Au, 0x0C0Au, 0x041Du, 0x041Fu})
    EXPECT_TRUE(IsLocaleInstalled(id)) << std::hex << id;
  EXPECT_EQ(IcuLocaleName(0x10407).value_or(""), "de_DE@collation=phonebook");
  EXPECT_FALSE(IcuLocaleName(0).has_value());
  for (uint32_t id : {0u, 0x0417u, 0x7777u, 0x30407u}) EXPECT_FALSE(IsLocaleInstalled(id)) << std::hex << id;
}

TEST(LocaleCompare, NamesAndLists) {
  EXPECT_EQ(CompareNames("Table.DAT", "table.dat"), 0);
  EXPECT_EQ(CompareNames("a", "B"), -1);
  EXPECT_EQ(CompareNames("b", "A"), 1);

  rtl::StringList a, b, c;
  a.AddStrings(std::vector<std::string>{"one", "two"});
  b.AddStrings(std::vector<std::string>{"ONE", "Two"});
  c.AddStrings(std::vector<std::string>{"two", "one"});
  EXPECT_TRUE(SameStringLists(0x0407, &a, &b));
  EXPECT_TRUE(SameStringLists(0, &a, &b));
  EXPECT_FALSE(SameStringLists(0x0407, &a, &c));
  EXPECT_FALSE(SameStringLists(0x0407, &a, nullptr));
  EXPECT_FALSE(SameStringLists(0x0407, nullptr, &a));
  b.Add("three");
  EXPECT_FALSE(SameStringLists(0x0407, &a, &b));
}

TEST(LocaleCompare, SharedCollatorsServeSeveralThreads) {
  const std::vector<std::string> words = {"Apfel", "\xC3\xA4pfel", "Zebra", "chico", "cuna", "llama", "Ol", "\xC3\x96l"};
  std::vector<int> expected;
  for (uint32_t locale : {0x0407u, 0x040Au, 0x041Du})
    for (const auto& a : words)
      for (const auto& b : words) expected.push_back(CompareLocaleStrings(locale, a, b, 0, false));
  std::vector<std::vector<int>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results)
    threads.emplace_back([&words, &result] {
      for (int round = 0; round < 20; ++round) {
        result.clear();
        for (uint32_t locale : {0x0407u, 0x040Au, 0x041Du})
          for (const auto& a : words)
            for (const auto& b : words) result.push_back(CompareLocaleStrings(locale, a, b, 0, false));
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

// Index order depends on the collation: the sorted word list of each locale is checked in, so that a changed ICU
// fails here instead of silently reordering the indexes. Set ORVELLE_REGENERATE_GOLDEN=1 to rewrite the files.
TEST(LocaleCompare, GoldenSortOrders) {
  const std::string data = test_support::TestDataPath("data/");
  std::vector<std::string> words;
  {
    std::ifstream in(data + "collation_words.txt");
    ASSERT_TRUE(in) << "collation_words.txt";
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) words.push_back(line);
  }
  ASSERT_GT(words.size(), 40u);
  const bool regenerate = std::getenv("ORVELLE_REGENERATE_GOLDEN") != nullptr;
  for (uint32_t locale : {0x0407u, 0x10407u, 0x0409u, 0x040Au, 0x0C0Au, 0x041Du}) {
    for (bool ci : {false, true}) {
      std::vector<std::string> sorted = words;
      std::stable_sort(sorted.begin(), sorted.end(), [&](const std::string& x, const std::string& y) {
        return CompareLocaleStrings(locale, x, y, 0, ci) < 0;
      });
      std::ostringstream name;
      name << "collation_" << std::hex << std::uppercase << locale << (ci ? "_ci" : "_cs") << ".txt";
      std::ostringstream text;
      for (const std::string& w : sorted) text << w << '\n';
      if (regenerate) {
        std::ofstream(data + name.str()) << text.str();
        continue;
      }
      std::ifstream in(data + name.str());
      ASSERT_TRUE(in) << name.str();
      std::stringstream expected;
      expected << in.rdbuf();
      EXPECT_EQ(text.str(), expected.str()) << name.str();
    }
  }
}

}  // namespace
}  // namespace orvelle::db
