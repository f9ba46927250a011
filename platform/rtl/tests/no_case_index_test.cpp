#include "platform/rtl/no_case_index.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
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

// AddAll finds what Add one by one finds, and tells each later name of an earlier one in order.
TEST(NoCaseIndexTest, AddAllAddsAsAddDoes) {
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) {
    names.push_back(i % 4 == 3 ? UpperCaseAscii(names[static_cast<std::size_t>(i) / 3]) : "Name" + std::to_string(i));
  }
  const auto name_of = [&names](std::size_t i) -> std::string_view { return names[i]; };
  // Every seventh name is added one by one first, then the rest: by Add on one index, at once on the other.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < names.size(); i += 7) order.push_back(i);
  std::vector<NoCaseIndex::Hashed> hashed;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i % 7 == 0) continue;
    order.push_back(i);
    hashed.push_back({NoCaseIndex::Hash(names[i]), static_cast<std::uint32_t>(i)});
  }
  NoCaseIndex one_by_one;
  std::vector<std::pair<std::size_t, std::size_t>> expected_duplicates;
  for (const std::size_t i : order) {
    const std::size_t found = one_by_one.Add(names[i], i, name_of);
    if (found != i) expected_duplicates.emplace_back(i, found);
  }
  NoCaseIndex at_once;
  std::vector<std::pair<std::size_t, std::size_t>> duplicates;
  for (std::size_t i = 0; i < names.size(); i += 7) {
    const std::size_t found = at_once.Add(names[i], i, name_of);
    if (found != i) duplicates.emplace_back(i, found);
  }
  at_once.AddAll(hashed, name_of, [&duplicates](std::size_t position, std::size_t first) {
    duplicates.emplace_back(position, first);
  });
  // All positions in order: at once, and streamed into room made first.
  NoCaseIndex in_order;
  in_order.AddPositions(names.size(), [](std::size_t) { return true; }, name_of);
  NoCaseIndex streamed;
  streamed.Reserve(names.size(), name_of);
  for (std::size_t i = 0; i < names.size(); ++i) {
    streamed.Prefetch(NoCaseIndex::Hash(names[i]));
    streamed.AddReserved({NoCaseIndex::Hash(names[i]), static_cast<std::uint32_t>(i)}, name_of);
  }
  NoCaseIndex in_order_by_add;
  for (std::size_t i = 0; i < names.size(); ++i) in_order_by_add.Add(names[i], i, name_of);
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(at_once.Find(LowerCaseAscii(names[i]), name_of), one_by_one.Find(names[i], name_of)) << names[i];
    const auto expected = in_order_by_add.Find(names[i], name_of);
    ASSERT_EQ(in_order.Find(UpperCaseAscii(names[i]), name_of), expected) << names[i];
    ASSERT_EQ(streamed.Find(names[i], name_of), expected) << names[i];
  }
  EXPECT_EQ(duplicates, expected_duplicates);
  EXPECT_EQ(at_once.Find("Name5000", name_of), std::nullopt);
  EXPECT_EQ(streamed.Find("Name5000", name_of), std::nullopt);
}

TEST(NoCaseIndexTest, HashIgnoresAsciiCaseOnly) {
  EXPECT_EQ(NoCaseIndex::Hash("Straße"), NoCaseIndex::Hash("STRAße"));
  EXPECT_EQ(NoCaseIndex::Hash("abc"), NoCaseIndex::Hash("ABC"));
  EXPECT_NE(NoCaseIndex::Hash("a["), NoCaseIndex::Hash("a{"));  // '[' and '{' differ by the case bit only
  // Every length (words and the bytes after them), every ASCII byte and bytes from 0x80 on.
  std::string mixed, lower;
  for (int i = 0; i < 300; ++i) {
    const char c = static_cast<char>(i < 128 ? i : 0x80 + i % 128);
    mixed += c;
    lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    ASSERT_EQ(NoCaseIndex::Hash(mixed), NoCaseIndex::Hash(lower)) << i;
    std::string other = lower;
    other.back() = static_cast<char>(other.back() ^ 0x20);  // another byte, unless a letter's case
    if ((c | 0x20) < 'a' || (c | 0x20) > 'z') {
      EXPECT_NE(NoCaseIndex::Hash(other), NoCaseIndex::Hash(lower)) << i;
    }
  }
  EXPECT_NE(NoCaseIndex::Hash("ab"), NoCaseIndex::Hash(std::string_view("ab\0", 3)));
}

}  // namespace
}  // namespace orvelle::rtl
