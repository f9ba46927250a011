// The block cache's hash index from block numbers to buffers, held against an ordered map over runs of inserts and
// erases: clustered numbers (consecutive blocks), numbers that share their home slot's neighbourhood (large strides),
// and random numbers, with growth to thousands of entries and shrinking back to none.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "db/engine/files/block_index.h"

namespace orvelle::db {
namespace {

// A distinct stand-in pointer per block number; the index never dereferences what it stores.
TZODAVEBuffer* BufferOf(int32_t number) {
  return reinterpret_cast<TZODAVEBuffer*>(static_cast<uintptr_t>(number) * 16u);
}

void ExpectSame(const TZODAVEBlockIndex& index, const std::map<int32_t, TZODAVEBuffer*>& model,
                const std::vector<int32_t>& numbers) {
  ASSERT_EQ(index.Size(), model.size());
  for (const int32_t number : numbers) {
    const auto it = model.find(number);
    ASSERT_EQ(index.Find(number), it == model.end() ? nullptr : it->second) << "block " << number;
  }
}

TEST(BlockIndex, FollowsAnOrderedMapThroughInsertsAndErases) {
  struct Case {
    std::string name;
    int32_t stride;  // Numbers are 1 + k x stride, k < 4096; 0 draws them at random.
  };
  const Case cases[] = {{"consecutive blocks", 1}, {"large strides", 1 << 19}, {"random numbers", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(12345);
    std::vector<int32_t> numbers;
    for (int32_t k = 0; k < 4096; ++k) {
      numbers.push_back(c.stride == 0 ? std::uniform_int_distribution<int32_t>(1, INT32_MAX)(random)
                                      : 1 + k * c.stride);
    }
    TZODAVEBlockIndex index;
    std::map<int32_t, TZODAVEBuffer*> model;
    // Grow to every number, then shrink to a few hundred and regrow, then erase everything (in random order).
    for (const int32_t number : numbers) {
      if (model.contains(number)) continue;
      index.Insert(number, BufferOf(number));
      model.emplace(number, BufferOf(number));
    }
    ExpectSame(index, model, numbers);
    std::vector<int32_t> order = numbers;
    std::shuffle(order.begin(), order.end(), random);
    for (size_t i = 0; i < order.size() - 300; ++i) {
      index.Erase(order[i]);
      model.erase(order[i]);
      if (i % 512 == 0) ExpectSame(index, model, numbers);
    }
    ExpectSame(index, model, numbers);
    index.Erase(0);       // Never recorded: nothing happens.
    index.Erase(INT32_MAX - 1);
    ExpectSame(index, model, numbers);
    for (size_t i = 0; i < order.size() / 2; ++i) {
      if (model.contains(order[i])) continue;
      index.Insert(order[i], BufferOf(order[i]));
      model.emplace(order[i], BufferOf(order[i]));
    }
    ExpectSame(index, model, numbers);
    std::shuffle(order.begin(), order.end(), random);
    for (const int32_t number : order) {
      index.Erase(number);
      model.erase(number);
    }
    ExpectSame(index, model, numbers);
    EXPECT_EQ(index.Size(), 0u);
  }
}

TEST(BlockIndex, ClearForgetsEverythingAndTheIndexIsUsableAgain) {
  TZODAVEBlockIndex index;
  EXPECT_EQ(index.Find(1), nullptr);
  for (int32_t number = 1; number <= 1000; ++number) index.Insert(number, BufferOf(number));
  EXPECT_EQ(index.Find(500), BufferOf(500));
  index.Clear();
  EXPECT_EQ(index.Size(), 0u);
  EXPECT_EQ(index.Find(500), nullptr);
  index.Erase(500);
  index.Insert(500, BufferOf(7));
  EXPECT_EQ(index.Find(500), BufferOf(7));
  EXPECT_EQ(index.Size(), 1u);
}

}  // namespace
}  // namespace orvelle::db
