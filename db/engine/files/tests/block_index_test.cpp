// The block cache's hash index from block numbers to buffers, held against an ordered map over runs of inserts and
// erases: clustered numbers (consecutive blocks), numbers that share their home slot's neighbourhood (large strides),
// and random numbers, with growth to thousands of entries and shrinking back to none; and where the look-ups of a
// walk over consecutive blocks land (the cache lines it loads) and how long the probe runs a removal walks get.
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

// A walk over consecutive blocks (a scan reading record after record) loads one cache line of four slots for every
// four look-ups, not one per look-up, while the occupied runs that a removal or a miss walks stay short, whether
// the cache holds one long stretch of blocks or stretches with gaps.
TEST(BlockIndex, ConsecutiveBlocksShareCacheLinesAndRunsStayShort) {
  constexpr std::size_t kSlotsPerLine = 4;  // 16-byte slots.
  struct Case {
    std::string name;
    int32_t first;
    int32_t count;
    int32_t gap_every;  // After this many blocks, skip as many (0: no gaps).
  };
  const Case cases[] = {{"100,000 blocks from 1", 1, 100'000, 0},
                        {"50,000 blocks from 1,000,003", 1'000'003, 50'000, 0},
                        {"blocks of 100 with gaps of 100", 1, 200'000, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEBlockIndex index;
    std::vector<int32_t> numbers;
    for (int32_t k = 0; k < c.count; ++k) {
      if (c.gap_every > 0 && (k / c.gap_every) % 2 == 1) continue;
      numbers.push_back(c.first + k);
      index.Insert(numbers.back(), BufferOf(numbers.back()));
    }
    std::size_t lines = 0;
    std::size_t previous_line = index.Capacity();
    std::vector<bool> occupied(index.Capacity(), false);
    for (const int32_t number : numbers) {
      const std::size_t slot = index.SlotOf(number);
      ASSERT_LT(slot, index.Capacity());
      occupied[slot] = true;
      if (slot / kSlotsPerLine != previous_line) ++lines;
      previous_line = slot / kSlotsPerLine;
    }
    // A group of eight spans two lines, or three when another group pushed it off a line's start.
    EXPECT_LE(lines, numbers.size() / kSlotsPerLine + numbers.size() / 8 + 1);
    std::size_t run = 0;
    std::size_t longest = 0;
    for (std::size_t slot = 0; slot < 2 * occupied.size(); ++slot) {
      run = occupied[slot % occupied.size()] ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    // Runs of a few groups, not of the whole stretch (which a home slot per number in order would give).
    EXPECT_LE(longest, 256u);
    EXPECT_EQ(index.SlotOf(c.first + c.count + 1), index.Capacity());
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
