#include "platform/rtl/no_case_index.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/text.h"

namespace orvelle::rtl {
namespace {

// Names in the order they were added; the index is checked against a map of lower-case names to first positions.
TEST(NoCaseIndexTest, FindsTheFirstPositionOfEachNameWithoutCase) {
  std::vector<std::string> names;
  NoCaseIndex index;
  std::map<std::string, std::size_t> model;
  const auto name_of = [&names](std::size_t i) -> std::string_view { return names[i]; };
  EXPECT_EQ(index.Find("missing", name_of), std::nullopt);
  for (int i = 0; i < 3000; ++i) {
    // Every third name repeats an earlier one in other case; the first position must stay the one found.
    std::string name = (i % 3 == 2) ? UpperCaseAscii(names[static_cast<std::size_t>(i) / 2]) : "Key" + std::to_string(i);
    names.push_back(name);
    const std::size_t found = index.Add(name, names.size() - 1, name_of);
    const std::size_t expected = model.try_emplace(LowerCaseAscii(name), names.size() - 1).first->second;
    ASSERT_EQ(found, expected) << name;
  }
  for (const auto& [lower, position] : model) {
    ASSERT_EQ(index.Find(UpperCaseAscii(lower), name_of), position) << lower;
  }
  EXPECT_EQ(index.Find("Key3000", name_of), std::nullopt);
  EXPECT_EQ(index.Find("", name_of), std::nullopt);
  index.Clear();
  EXPECT_EQ(index.Find("Key0", name_of), std::nullopt);
}

TEST(NoCaseIndexTest, HashIgnoresAsciiCaseOnly) {
  EXPECT_EQ(NoCaseIndex::Hash("Straße"), NoCaseIndex::Hash("STRAße"));
  EXPECT_EQ(NoCaseIndex::Hash("abc"), NoCaseIndex::Hash("ABC"));
  EXPECT_NE(NoCaseIndex::Hash("a["), NoCaseIndex::Hash("a{"));  // '[' and '{' differ by the case bit only
}

}  // namespace
}  // namespace orvelle::rtl
