// FilterKeyList against a model (a vector of keys): appends, insertions and removals by position, and the sort,
// whose shortcut for a list already in order must give what a full sort gives.
#include "db/engine/cursor/filter_key_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace orvelle::db {
namespace {

constexpr int32_t kKeySize = 5;
using Key = std::vector<uint8_t>;

// Orders keys by their bytes read backwards, so that the list's order is not plain memcmp order.
int CompareBackwards(const uint8_t* a, const uint8_t* b) {
  for (int32_t i = kKeySize - 1; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

void ExpectHolds(const FilterKeyList& list, const std::vector<Key>& model) {
  ASSERT_EQ(list.size(), model.size());
  EXPECT_EQ(list.empty(), model.empty());
  for (size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(list[i].size(), static_cast<size_t>(kKeySize));
    EXPECT_TRUE(std::equal(list[i].begin(), list[i].end(), model[i].begin())) << i;
  }
}

TEST(FilterKeyList, EditsAndSortsFollowTheModel) {
  struct Case {
    const char* name;
    int32_t keys;
    bool ordered;  // Keys appended already in order (the sort's one-pass shortcut).
  };
  const Case cases[] = {
      {.name = "empty", .keys = 0, .ordered = true},
      {.name = "one key", .keys = 1, .ordered = false},
      {.name = "in order", .keys = 300, .ordered = true},
      {.name = "shuffled", .keys = 300, .ordered = false},
  };
  std::mt19937 random(29);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Key> model;
    for (int32_t i = 0; i < c.keys; ++i) {
      Key key(kKeySize);
      for (uint8_t& byte : key) byte = static_cast<uint8_t>(random());
      model.push_back(key);
    }
    const auto less = [](const Key& a, const Key& b) { return CompareBackwards(a.data(), b.data()) < 0; };
    if (c.ordered) std::sort(model.begin(), model.end(), less);
    FilterKeyList list;
    list.Reset(kKeySize);
    list.Reserve(c.keys);
    for (const Key& key : model) list.Append(key.data());
    ExpectHolds(list, model);
    list.Sort(CompareBackwards);
    std::sort(model.begin(), model.end(), less);
    ExpectHolds(list, model);
    // Removal and insertion by position, at both ends and inside.
    for (const size_t at : {size_t{0}, model.size() / 2, model.size() > 0 ? model.size() - 1 : 0}) {
      if (model.empty()) break;
      const Key removed = model[at];
      list.Erase(at);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
      ExpectHolds(list, model);
      list.Insert(at, removed.data());
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), removed);
      ExpectHolds(list, model);
    }
    // A second list with the same keys is equal; one key less is not; Clear empties and keeps the key size.
    FilterKeyList same;
    same.Reset(kKeySize);
    for (const Key& key : model) same.Append(key.data());
    EXPECT_TRUE(same == list);
    if (!model.empty()) {
      same.Erase(0);
      EXPECT_FALSE(same == list);
    }
    list.Clear();
    ExpectHolds(list, {});
    list.Append(Key(kKeySize, 7).data());
    ExpectHolds(list, {Key(kKeySize, 7)});
  }
}

TEST(FilterKeyList, EmptyListsAreEqualWhateverTheirKeySize) {
  FilterKeyList never_reset;
  FilterKeyList reset;
  reset.Reset(kKeySize);
  EXPECT_TRUE(never_reset == reset);
  EXPECT_EQ(never_reset.size(), 0u);
  const Key key(kKeySize, 1);
  reset.Append(key.data());
  EXPECT_FALSE(never_reset == reset);
}

}  // namespace
}  // namespace orvelle::db
