// The correlation-name list: sorted without case; Find answers the first of equal names when duplicates are
// accepted, the found or insertion place otherwise.
#include "db/sql/statement/source_alias_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelle::db {
namespace {

TEST(SourceAliasList, SortsNamesWithoutCase) {
  TZODAVESourceAliasStringList list;
  for (const char* name : {"orders", "Items", "ITEMS", "customers", "b"}) list.Add(name);
  list.Sort();
  std::vector<std::string> sorted;
  for (int i = 0; i < list.Count(); ++i) sorted.push_back(list[i]);
  EXPECT_EQ(sorted, (std::vector<std::string>{"b", "customers", "Items", "ITEMS", "orders"}));
}

TEST(SourceAliasList, FindAnswersTheMatchOrTheInsertionPlace) {
  struct Case {
    const char* name;
    rtl::TDuplicates duplicates;
    const char* text;
    bool found;
    std::vector<int> indexes;  // Any of these.
  };
  // The list holds a, b, b, b, d.
  const std::vector<Case> cases = {
      {"duplicates accepted: the first of equal names", rtl::dupAccept, "B", true, {1}},
      {"duplicates ignored: an equal name", rtl::dupIgnore, "b", true, {1, 2, 3}},
      {"before all", rtl::dupAccept, "0", false, {0}},
      {"between", rtl::dupIgnore, "c", false, {4}},
      {"after all", rtl::dupAccept, "e", false, {5}},
      {"the last", rtl::dupAccept, "D", true, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVESourceAliasStringList list;
    for (const char* name : {"a", "b", "B", "b", "d"}) list.Add(name);
    list.SetDuplicates(c.duplicates);
    int index = -1;
    EXPECT_EQ(list.Find(c.text, index), c.found);
    EXPECT_NE(std::find(c.indexes.begin(), c.indexes.end(), index), c.indexes.end()) << index;
  }
}

TEST(SourceAliasList, ASortedListKeepsNamesInOrderWithoutCase) {
  TZODAVESourceAliasStringList list;
  list.SetDuplicates(rtl::dupIgnore);
  list.SetSorted(true);
  for (const char* name : {"orders", "Items", "ITEMS", "customers"}) list.Add(name);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0], "customers");
  EXPECT_EQ(list[1], "Items");
  EXPECT_EQ(list[2], "orders");
}

// Correlation names fold ASCII case only, as the statement's look-ups compare them: "Ä" and "ä" name two tables.
TEST(SourceAliasList, FoldsOnlyAsciiCase) {
  TZODAVESourceAliasStringList list;
  list.SetDuplicates(rtl::dupIgnore);
  list.SetSorted(true);
  for (const char* name : {"\xC3\xA4rger", "Order", "ORDER"}) list.Add(name);
  ASSERT_EQ(list.Count(), 2);
  int index = -1;
  EXPECT_TRUE(list.Find("order", index));
  EXPECT_FALSE(list.Find("\xC3\x84rger", index));
  EXPECT_TRUE(list.Find("\xC3\xA4RGER", index));
}

}  // namespace
}  // namespace orvelle::db
