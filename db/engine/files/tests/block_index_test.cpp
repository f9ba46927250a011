// The block cache's hash index from block numbers to buffers, held against an ordered map over runs of inserts and
// erases: clustered numbers (consecutive blocks), numbers that share their home slot's neighbourhood and their tag
// (large strides: every number's low 16 bits alike), and random numbers, with growth to thousands of entries and
// shrinking back to none; where the look-ups of a walk over consecutive blocks land (the cache lines it loads) and
// how long the probe runs a removal walks get; the table's bytes per block; and the prefetches a walk asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "db/engine/files/block_index.h"

namespace orvelle::db {
namespace {

// A block as the index sees one: its number.
struct Block {
  int32_t number = 0;
  int32_t Number() const { return number; }
};
using TBlockIndex = TZODAVEBlockIndexOf<Block>;

// One block per number, made on first use and kept for the test program's life (a distinct address per number).
Block* BufferOf(int32_t number) {
  static std::map<int32_t, Block*> made;
  static std::deque<Block> blocks;
  Block*& block = made[number];
  if (block == nullptr) block = &blocks.emplace_back(Block{number});
  return block;
}

void ExpectSame(const TBlockIndex& index, const std::map<int32_t, Block*>& model,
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
    TBlockIndex index;
    std::map<int32_t, Block*> model;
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

// A walk over consecutive blocks (a scan reading record after record) loads one cache line of eight slots for
// every eight look-ups, not one per look-up, while the occupied runs that a removal or a miss walks stay short,
// whether the cache holds one long stretch of blocks or stretches with gaps.
TEST(BlockIndex, ConsecutiveBlocksShareCacheLinesAndRunsStayShort) {
  constexpr std::size_t kSlotsPerLine = 8;  // 8-byte slots.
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
    TBlockIndex index;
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
    // A group of eight fills one line, or spans two when another group pushed it off the line's start.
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
  TBlockIndex index;
  EXPECT_EQ(index.Find(1), nullptr);
  for (int32_t number = 1; number <= 1000; ++number) index.Insert(number, BufferOf(number));
  EXPECT_EQ(index.Find(500), BufferOf(500));
  index.Clear();
  EXPECT_EQ(index.Size(), 0u);
  EXPECT_EQ(index.Find(500), nullptr);
  index.Erase(500);
  Block other{500};
  index.Insert(500, &other);
  EXPECT_EQ(index.Find(500), &other);
  EXPECT_EQ(index.Size(), 1u);
}

// An index emptied and filled again with as many blocks (a statement's result at each execution) keeps its table
// when the table takes no more than the bytes allowed, and frees it otherwise; either way it forgets every block and
// follows the model again afterwards.
TEST(BlockIndex, ClearKeepingRoomKeepsASmallTableAndFreesALargeOne) {
  struct KeepCase {
    std::string name;
    int32_t blocks;          // Recorded before the clear.
    std::size_t most_bytes;  // Allowed to stay.
    bool kept;
  };
  const KeepCase cases[] = {{"nothing recorded", 0, 0, true},
                            {"a small table", 1000, std::size_t{1} << 20, true},
                            {"exactly the bytes allowed", 1000, 2048 * 8, true},
                            {"one byte too few", 1000, 2048 * 8 - 1, false},
                            {"nothing allowed", 40, 0, false}};
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBlockIndex index;
    for (int32_t number = 1; number <= c.blocks; ++number) index.Insert(number, BufferOf(number));
    const std::size_t capacity = index.Capacity();
    const std::size_t bytes = index.TableBytes();
    index.ClearKeepingRoom(c.most_bytes);
    EXPECT_EQ(index.Size(), 0u);
    EXPECT_EQ(index.Capacity(), c.kept ? capacity : 0u);
    EXPECT_EQ(index.TableBytes(), c.kept ? bytes : 0u);
    for (const int32_t number : {1, 2, c.blocks / 2 + 1, c.blocks, c.blocks + 1}) {
      EXPECT_EQ(index.Find(number), nullptr) << "block " << number;
      EXPECT_FALSE(index.PrefetchBlock(number, 64)) << "block " << number;
    }
    // Filled again with every other block, then some erased: the index follows an ordered map.
    std::map<int32_t, Block*> model;
    std::vector<int32_t> numbers;
    for (int32_t number = 1; number <= c.blocks + 100; ++number) numbers.push_back(number);
    for (int32_t number = 2; number <= c.blocks + 100; number += 2) {
      index.Insert(number, BufferOf(number));
      model.emplace(number, BufferOf(number));
    }
    // Kept room needs no growth for fewer blocks than it held.
    if (c.kept && c.blocks > 0) {
      EXPECT_EQ(index.Capacity(), capacity);
    }
    ExpectSame(index, model, numbers);
    for (int32_t number = 2; number <= c.blocks + 100; number += 6) {
      index.Erase(number);
      model.erase(number);
    }
    ExpectSame(index, model, numbers);
  }
}

// A walk asks for the blocks it reads next before it looks them up: PrefetchBlock answers whether a slot carried the
// number's tag (the block's lines were asked for), never changes what the index holds, and PrefetchSlot touches
// only the processor's cache, also for numbers the index does not hold and for an empty index.
TEST(BlockIndex, PrefetchAsksForRecordedBlocksAndChangesNothing) {
  TBlockIndex index;
  EXPECT_FALSE(index.PrefetchBlock(1, 136));
  index.PrefetchSlot(1);
  std::map<int32_t, Block*> model;
  std::vector<int32_t> numbers;
  for (int32_t number = 1; number <= 1000; ++number) {
    index.Insert(number, BufferOf(number));
    model.emplace(number, BufferOf(number));
    numbers.push_back(number);
  }
  struct Case {
    const char* name;
    int32_t number;
    std::size_t bytes;
    bool asked;
  };
  const Case cases[] = {
      {"the first block", 1, 136, true},
      {"a block in the middle, more lines than a fetch takes", 500, 4096, true},
      {"the last block, its object only", 1000, 64, true},
      {"past the last block", 1001, 136, false},
      {"far past it", 40'000, 136, false},
      {"number 0", 0, 136, false},
      {"a negative number", -5, 136, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    index.PrefetchSlot(c.number);
    EXPECT_EQ(index.PrefetchBlock(c.number, c.bytes), c.asked);
  }
  numbers.insert(numbers.end(), {0, 1001, 40'000});
  ExpectSame(index, model, numbers);
}

// A slot is one word (address and tag), and the table at most half full between growths: a cache of n blocks costs
// the index at most 32 bytes per block right after a growth and 16 on average over a load, against 16 and 32 per
// slot of a number and a pointer. The addresses of real allocations fit the word.
TEST(BlockIndex, TakesOneWordPerSlot) {
  for (const int32_t count : {1'000, 100'000, 300'000}) {
    SCOPED_TRACE(count);
    TBlockIndex index;
    std::vector<Block> blocks(static_cast<size_t>(count));
    for (int32_t number = 1; number <= count; ++number) {
      blocks[static_cast<size_t>(number - 1)].number = number;
      index.Insert(number, &blocks[static_cast<size_t>(number - 1)]);
    }
    EXPECT_EQ(index.TableBytes(), index.Capacity() * sizeof(uint64_t));
    EXPECT_GE(index.Capacity(), 2 * index.Size());
    EXPECT_LE(index.TableBytes(), 32u * index.Size());
    for (const int32_t number : {1, count / 2, count}) {
      EXPECT_EQ(index.Find(number), &blocks[static_cast<size_t>(number - 1)]);
    }
    EXPECT_EQ(index.Find(count + 1), nullptr);
  }
}

}  // namespace
}  // namespace orvelle::db
