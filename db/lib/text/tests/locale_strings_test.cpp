/*
 * Checks a string list that keeps its entries ordered and unique under a selectable locale, and
 * can also match stored prefixes. The tests add words, then compare the whole order or the index a
 * search leaves in its by-reference argument. That index variable is reused between calls, so an
 * expectation can depend on what the previous search wrote.
 */
#include "db/lib/text/locale_strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelle::db {
namespace {

std::vector<std::string> Items(const TZODAVELocaleStringList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
  return items;
}

TEST(LocaleStrings, KeepsLocaleOrderAndIgnoresCaseDuplicates) {
  TZODAVELocaleStringList list;
  list.SetLocaleID(0x041D);  // Swedish: ä after z.
  // "APPLE" and "Banana" equal earlier entries once case is ignored, so six adds leave four
  // entries and the first spelling survives.
  for (const char* w : {"zebra", "\xC3\xA4pple", "Apple", "banana", "APPLE", "Banana"}) list.Add(w);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"Apple", "banana", "zebra", "\xC3\xA4pple"}));
  EXPECT_TRUE(list.Sorted());
  EXPECT_EQ(list.Duplicates(), rtl::dupIgnore);

  TZODAVELocaleStringList bytes;  // Locale 0: bytes after upper-casing.
  // Upper-casing makes b into B (0x42), below _ (0x5F); a raw b (0x62) would sort after "_x".
  for (const char* w : {"b", "_x", "A", "a"}) bytes.Add(w);
  EXPECT_EQ(Items(bytes), (std::vector<std::string>{"A", "b", "_x"}));

  int index = -1;
  EXPECT_TRUE(list.Find("BANANA", index));
  EXPECT_EQ(index, 1);
  // A miss yields the insertion position: "cherry" belongs between banana at 1 and zebra, so 2.
  EXPECT_FALSE(list.Find("cherry", index));
  EXPECT_EQ(index, 2);

  TZODAVELocaleStringList empty;
  EXPECT_FALSE(empty.Find("x", index));
  EXPECT_EQ(index, 0);
  index = 5;
  EXPECT_FALSE(empty.FindPartial("x", index, 0));
  EXPECT_EQ(index, 5);
}

TEST(LocaleStrings, PartialSearches) {
  for (uint32_t locale : {0u, 0x0409u}) {
    TZODAVELocaleStringList list;
    list.SetLocaleID(locale);
    for (const char* w : {"abc*", "*", "dog", "xyz"}) list.Add(w);
    int index = -1;
    EXPECT_TRUE(list.FindUsingPartials("ABCdef", index)) << locale;
    EXPECT_EQ(list[index], "abc*");
    // Plain Find gives the trailing * no special meaning, so "abc*" matches by prefix only through
    // FindUsingPartials.
    EXPECT_FALSE(list.Find("ABCdef", index));
    EXPECT_TRUE(list.FindUsingPartials("*", index));
    EXPECT_EQ(list[index], "*");
    EXPECT_FALSE(list.FindUsingPartials("q", index));  // A lone "*" matches only "*".
    EXPECT_TRUE(list.FindUsingPartials("DOG", index));

    index = 0;
    EXPECT_TRUE(list.FindPartial("xyzzy", index, 3));
    EXPECT_EQ(list[index], "xyz");
    // The index passed in is the starting point: "abc*" sits before 3 and must not be found.
    index = 3;
    EXPECT_FALSE(list.FindPartial("abcd", index, 3));
    EXPECT_GE(index, 3);
  }
  TZODAVELocaleStringList list;
  for (const char* w : {"a", "b", "c", "d", "e", "f"}) list.Add(w);
  for (int start = 0; start < 6; ++start) {
    int index = start;
    list.FindPartial("a", index, 0);
    EXPECT_GE(index, start);
  }
}

TEST(LocaleStrings, SortFollowsTheLocale) {
  TZODAVELocaleStringList list;
  // With sorting off, the order checked comes from the explicit Sort after each locale change.
  list.SetSorted(false);
  for (const char* w : {"llama", "luz", "chico", "cuna"}) list.Add(w);
  list.SetLocaleID(0x040A);  // Traditional Spanish.
  list.Sort();
  EXPECT_EQ(Items(list), (std::vector<std::string>{"cuna", "chico", "luz", "llama"}));
  EXPECT_LT(LocaleStringListCompare(list, 0, 1), 0);
  list.SetLocaleID(0x0C0A);  // Modern Spanish.
  list.Sort();
  EXPECT_EQ(Items(list), (std::vector<std::string>{"chico", "cuna", "llama", "luz"}));
}

}  // namespace
}  // namespace orvelle::db
