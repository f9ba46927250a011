// The block cache's table of its cached blocks by number, held against an ordered map over runs of inserts and
// releases: consecutive numbers, numbers one leaf apart, numbers spread over the whole range, at random; the blocks
// it owns (each freed exactly once: when released and dropped, handed on, or cleared); its bytes for a dense cache
// and for an emptied one; the order of its walks; and what it keeps when emptied for a refill.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/engine/files/block_table.h"

namespace orvelle::db {
namespace {

// A block as the table sees one: its number; the blocks alive are counted, so that a test sees each freed once.
struct TableBlock {
  explicit TableBlock(int32_t value) : number(value) { ++alive; }
  ~TableBlock() { --alive; }
  TableBlock(const TableBlock&) = delete;
  TableBlock& operator=(const TableBlock&) = delete;
  int32_t Number() const { return number; }
  int32_t number;
  static inline int64_t alive = 0;
};
using TBlockTable = TZODAVEBlockTableOf<TableBlock>;
constexpr std::size_t kTableLeafSlots = TBlockTable::kLeafSlots;

// The table holds exactly the model's blocks: found by number (the numbers asked and a few around them), walked in
// ascending order, counted.
void ExpectTableHolds(const TBlockTable& table, const std::map<int32_t, TableBlock*>& model,
                      const std::vector<int32_t>& numbers) {
  ASSERT_EQ(table.Size(), model.size());
  for (const int32_t number : numbers) {
    for (const int64_t near : {int64_t{number} - 1, int64_t{number}, int64_t{number} + 1}) {
      if (near < INT32_MIN || near > INT32_MAX) continue;
      const auto at = static_cast<int32_t>(near);
      const auto it = model.find(at);
      ASSERT_EQ(table.Find(at), it == model.end() ? nullptr : it->second) << "block " << at;
      // The look-up with the mark finds the same block; a held block is found without the checks as well.
      bool marked = true;
      ASSERT_EQ(table.FindMarked(at, marked), table.Find(at)) << "block " << at;
      ASSERT_FALSE(marked) << "block " << at;
      if (it != model.end()) {
        ASSERT_EQ(table.FindHeld(at), it->second) << "block " << at;
      }
    }
  }
  std::vector<TableBlock*> walked;
  table.ForEach([&](TableBlock* block) {
    walked.push_back(block);
    return true;
  });
  std::vector<TableBlock*> expected;
  for (const auto& [number, block] : model) expected.push_back(block);
  ASSERT_EQ(walked, expected);
}

TEST(BlockTable, FollowsAnOrderedMapThroughInsertsAndReleases) {
  struct TableCase {
    std::string name;
    int32_t stride;  // Numbers are 1 + k x stride, k < 4096; 0 draws them at random.
  };
  const TableCase cases[] = {{"consecutive blocks", 1},
                             {"one block per leaf", static_cast<int32_t>(kTableLeafSlots)},
                             {"numbers spread up to 2^26", (1 << 26) / 4096},
                             {"random numbers", 0}};
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(4711);
    std::vector<int32_t> numbers;
    for (int32_t k = 0; k < 4096; ++k) {
      numbers.push_back(c.stride == 0 ? std::uniform_int_distribution<int32_t>(1, 1 << 22)(random)
                                      : 1 + k * c.stride);
    }
    {
      TBlockTable table;
      std::map<int32_t, TableBlock*> model;
      // Grow to every number, release all but a few hundred, regrow half, then release everything, in random order.
      for (const int32_t number : numbers) {
        if (model.contains(number)) continue;
        auto block = std::make_unique<TableBlock>(number);
        TableBlock* raw = block.get();
        ASSERT_EQ(table.Insert(std::move(block)), raw);
        model.emplace(number, raw);
      }
      ExpectTableHolds(table, model, numbers);
      EXPECT_EQ(TableBlock::alive, static_cast<int64_t>(model.size()));
      std::vector<int32_t> order = numbers;
      std::shuffle(order.begin(), order.end(), random);
      for (size_t i = 0; i < order.size() - 300; ++i) {
        std::unique_ptr<TableBlock> released = table.Release(order[i]);
        const auto it = model.find(order[i]);
        ASSERT_EQ(released.get(), it == model.end() ? nullptr : it->second) << "block " << order[i];
        if (it != model.end()) model.erase(it);
        if (i % 512 == 0) ExpectTableHolds(table, model, numbers);
      }
      ExpectTableHolds(table, model, numbers);
      EXPECT_EQ(TableBlock::alive, static_cast<int64_t>(model.size()));
      // Numbers never held: nothing is released.
      for (const int32_t none : {0, -1, INT32_MIN, INT32_MAX}) {
        if (model.contains(none)) continue;
        EXPECT_EQ(table.Release(none), nullptr) << "block " << none;
        EXPECT_EQ(table.Find(none), nullptr) << "block " << none;
      }
      for (size_t i = 0; i < order.size() / 2; ++i) {
        if (model.contains(order[i])) continue;
        model.emplace(order[i], table.Insert(std::make_unique<TableBlock>(order[i])));
      }
      ExpectTableHolds(table, model, numbers);
      std::shuffle(order.begin(), order.end(), random);
      for (const int32_t number : order) {
        if (table.Release(number) != nullptr) model.erase(number);
      }
      ExpectTableHolds(table, model, numbers);
      EXPECT_EQ(table.Size(), 0u);
      EXPECT_EQ(TableBlock::alive, 0);
      // Emptied: at most the one kept leaf and the list's room (up to twice the leaves below the highest number)
      // are left.
      const auto highest = static_cast<std::size_t>(*std::max_element(numbers.begin(), numbers.end()));
      const std::size_t leaf_bytes = kTableLeafSlots * sizeof(void*) + sizeof(void*);
      EXPECT_LE(table.TableBytes(), leaf_bytes + 2 * (highest / kTableLeafSlots + 1) * sizeof(void*));
      // Blocks held when the table goes are freed with it.
      for (int32_t number = 1; number <= 100; ++number) table.Insert(std::make_unique<TableBlock>(number * 3));
      EXPECT_EQ(TableBlock::alive, 100);
    }
    EXPECT_EQ(TableBlock::alive, 0);
  }
}

// A cache of every block of a file costs about a pointer per block; the leaves of blocks scattered one per leaf
// cost a leaf each; the list of leaves follows the highest block held, so that releasing the high blocks gives
// their room back.
TEST(BlockTable, BytesFollowTheBlocksHeld) {
  const std::size_t leaf_bytes = kTableLeafSlots * sizeof(void*);
  TBlockTable table;
  EXPECT_EQ(table.TableBytes(), 0u);
  constexpr int32_t kDense = 100'000;
  for (int32_t number = 1; number <= kDense; ++number) table.Insert(std::make_unique<TableBlock>(number));
  // A pointer per block, the leaves' counts and marks and the list of leaves (at most twice its length): under 8.5
  // bytes.
  EXPECT_LE(table.TableBytes(), kDense * 17u / 2);
  EXPECT_GE(table.TableBytes(), kDense * sizeof(void*));
  // The high half released: its leaves go, and the list's end with them (its room stays).
  const std::size_t dense_bytes = table.TableBytes();
  for (int32_t number = kDense; number > kDense / 2; --number) ASSERT_NE(table.Release(number), nullptr);
  EXPECT_LE(table.TableBytes(), dense_bytes / 2 + 2 * leaf_bytes + kDense / kTableLeafSlots * sizeof(void*));
  EXPECT_EQ(table.Find(kDense / 2 + 1), nullptr);
  EXPECT_NE(table.Find(kDense / 2), nullptr);
  table.Clear();
  EXPECT_EQ(table.TableBytes(), 0u);
  EXPECT_EQ(TableBlock::alive, 0);
  // One block per leaf: a leaf each.
  for (int32_t k = 0; k < 100; ++k) {
    table.Insert(std::make_unique<TableBlock>(1 + k * static_cast<int32_t>(kTableLeafSlots)));
  }
  EXPECT_GE(table.TableBytes(), 100 * leaf_bytes);
  EXPECT_LE(table.TableBytes(), 100 * (leaf_bytes + sizeof(void*)) + 256 * sizeof(void*));
}

// TakeAll hands every block on in ascending order (those not kept are freed) and empties the table; its leaves stay
// while they take at most the bytes allowed, so that a refill with as many blocks makes no leaf, and go otherwise;
// either way the table then follows a model again.
TEST(BlockTable, TakeAllHandsEveryBlockOnAndKeepsSmallRoom) {
  struct TakeCase {
    std::string name;
    int32_t blocks;
    bool allow_all;  // The bytes allowed are the table's own (else one fewer).
    bool kept;
  };
  const TakeCase cases[] = {{"nothing held", 0, true, true},
                            {"a small table", 1000, true, true},
                            {"one byte too few", 1000, false, false},
                            {"one block", 1, false, false}};
  for (const TakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBlockTable table;
    for (int32_t number = 1; number <= c.blocks; ++number) table.Insert(std::make_unique<TableBlock>(number));
    const std::size_t bytes = table.TableBytes();
    std::vector<std::unique_ptr<TableBlock>> kept_blocks;
    std::vector<int32_t> handed;
    table.TakeAll(
        [&](std::unique_ptr<TableBlock> block) {
          handed.push_back(block->Number());
          if (block->Number() % 2 == 0) kept_blocks.push_back(std::move(block));
        },
        c.allow_all ? bytes : bytes - 1);
    std::vector<int32_t> expected(static_cast<size_t>(c.blocks));
    for (int32_t i = 0; i < c.blocks; ++i) expected[static_cast<size_t>(i)] = i + 1;
    EXPECT_EQ(handed, expected);
    EXPECT_EQ(TableBlock::alive, static_cast<int64_t>(kept_blocks.size()));
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.TableBytes(), c.kept ? bytes : 0u);
    for (const int32_t number : {1, c.blocks / 2 + 1, c.blocks, c.blocks + 1}) {
      EXPECT_EQ(table.Find(number), nullptr) << "block " << number;
      EXPECT_FALSE(table.PrefetchBlock(number, 64)) << "block " << number;
    }
    // Refilled with the blocks handed on: kept leaves are used again, and the table follows a model.
    std::map<int32_t, TableBlock*> model;
    std::vector<int32_t> numbers;
    for (std::unique_ptr<TableBlock>& block : kept_blocks) {
      const int32_t number = block->Number();
      numbers.push_back(number);
      model.emplace(number, table.Insert(std::move(block)));
    }
    if (c.kept) {
      EXPECT_EQ(table.TableBytes(), bytes);
    }
    ExpectTableHolds(table, model, numbers);
    for (const int32_t number : numbers) EXPECT_TRUE(table.PrefetchBlock(number, 200)) << "block " << number;
    table.Clear();
    EXPECT_EQ(TableBlock::alive, 0);
  }
}

// TakeAll walks each leaf only as far as its last block: blocks in a leaf's last slot, leaves with holes left by
// releases, leaves emptied by releases and leaves far apart are all handed on, in ascending order, and none twice.
TEST(BlockTable, TakeAllFindsEveryBlockWhateverItsSlot) {
  const auto slots = static_cast<int32_t>(kTableLeafSlots);
  // Two full leaves, then the first one and a half released.
  std::vector<int32_t> two_leaves, first_released;
  for (int32_t number = 1; number < 2 * slots; ++number) two_leaves.push_back(number);
  for (int32_t number = 1; number < slots + slots / 2; ++number) first_released.push_back(number);
  // Four full leaves, then all but every third block and the last slot of each leaf released.
  std::vector<int32_t> four_leaves, holes;
  for (int32_t number = 1; number < 4 * slots; ++number) {
    four_leaves.push_back(number);
    if (number % slots != slots - 1 && number % 3 != 0) holes.push_back(number);
  }
  struct SlotCase {
    std::string name;
    std::vector<int32_t> inserted;
    std::vector<int32_t> released;
  };
  const SlotCase cases[] = {
      {"the last slot of the first leaf", {slots - 1}, {}},
      {"the first and the last slot of a leaf", {slots, 2 * slots - 1}, {}},
      {"a full leaf with its first blocks released", two_leaves, first_released},
      {"holes before the last block of each leaf", four_leaves, holes},
      {"leaves far apart", {1, 10 * slots - 1, 1000 * slots + 3}, {}},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBlockTable table;
    std::map<int32_t, TableBlock*> model;
    for (const int32_t number : c.inserted) model.emplace(number, table.Insert(std::make_unique<TableBlock>(number)));
    for (const int32_t number : c.released) {
      ASSERT_NE(table.Release(number), nullptr) << "block " << number;
      model.erase(number);
    }
    std::vector<int32_t> handed;
    table.TakeAll([&](std::unique_ptr<TableBlock> block) { handed.push_back(block->Number()); }, SIZE_MAX);
    std::vector<int32_t> expected;
    for (const auto& [number, block] : model) expected.push_back(number);
    EXPECT_EQ(handed, expected);
    EXPECT_EQ(TableBlock::alive, 0);
    EXPECT_EQ(table.Size(), 0u);
    ExpectTableHolds(table, {}, c.inserted);
  }
}

// Marks: set block by block, cleared for every block at once, and gone with a released block (its number held again
// starts unmarked), also where its leaf went and came back (the kept spare) or the table was emptied by TakeAll; a
// block inserted marked (InsertMarked) is marked as one inserted and then marked, in a new leaf, in a leaf whose
// marks a clear made old, in the kept spare and among marked blocks. Checked after each step against a model of the
// marked numbers, over every number held and a few never held.
TEST(BlockTable, MarksFollowAModelThroughClearsAndReleases) {
  TBlockTable table;
  std::map<int32_t, bool> marked;  // Every number held, with its mark.
  const auto insert = [&](int32_t number) {
    table.Insert(std::make_unique<TableBlock>(number));
    marked[number] = false;
  };
  const auto mark = [&](int32_t number) {
    table.Mark(number);
    marked[number] = true;
  };
  const auto insert_marked = [&](int32_t number) {
    TableBlock* const block = table.InsertMarked(std::make_unique<TableBlock>(number));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->Number(), number);
    marked[number] = true;
  };
  const auto expect_model = [&](const char* step) {
    SCOPED_TRACE(step);
    for (const auto& [number, is_marked] : marked) {
      EXPECT_EQ(table.Marked(number), is_marked) << "block " << number;
      // One look-up gives the block and its mark.
      bool found_marked = !is_marked;
      TableBlock* const block = table.FindMarked(number, found_marked);
      ASSERT_NE(block, nullptr) << "block " << number;
      EXPECT_EQ(block->Number(), number);
      EXPECT_EQ(block, table.FindHeld(number));
      EXPECT_EQ(found_marked, is_marked) << "block " << number;
    }
    for (const int32_t none : {0, -1, 500, 5000, INT32_MAX}) {
      EXPECT_FALSE(table.Marked(none)) << "block " << none;
      bool found_marked = true;
      EXPECT_EQ(table.FindMarked(none, found_marked), nullptr) << "block " << none;
      EXPECT_FALSE(found_marked) << "block " << none;
    }
  };
  for (int32_t number = 1; number <= 200; ++number) insert(number);
  insert(1000);
  insert_marked(2000);
  expect_model("inserted, one marked in a leaf of its own");
  for (int32_t number = 1; number <= 200; number += 2) mark(number);
  mark(1000);
  expect_model("odd numbers marked");
  table.Release(3);
  marked.erase(3);
  insert(3);
  expect_model("a marked block released and held again");
  table.ClearMarks();
  for (auto& [number, is_marked] : marked) is_marked = false;
  expect_model("cleared");
  insert_marked(201);
  expect_model("inserted marked into a leaf marked before the clear");
  mark(2);
  mark(130);
  expect_model("marked again after the clear");
  // Blocks 65-128 fill one leaf: released, it becomes the spare, which the leaf of 1064 takes.
  for (int32_t number = 65; number <= 128; ++number) {
    mark(number);
    table.Release(number);
    marked.erase(number);
  }
  insert(1064);
  expect_model("a leaf released and its room taken again");
  insert_marked(1065);
  expect_model("inserted marked beside it");
  table.Release(2000);
  marked.erase(2000);
  insert_marked(3000);
  expect_model("inserted marked into the spare of a marked leaf");
  mark(1064);
  table.ClearMarks();
  table.ClearMarks();
  for (auto& [number, is_marked] : marked) is_marked = false;
  mark(1);
  expect_model("cleared twice");
  table.TakeAll([](std::unique_ptr<TableBlock>) {}, std::size_t{1} << 20);
  marked.clear();
  for (const int32_t number : {1, 2, 130, 1000, 1064}) insert(number);
  expect_model("emptied and filled again");
  table.Clear();
  EXPECT_EQ(TableBlock::alive, 0);
}

// A walk stops where its visit says so.
TEST(BlockTable, AWalkStopsWhenItsVisitSaysSo) {
  TBlockTable table;
  for (const int32_t number : {900, 5, 64, 65, 7000, 1}) table.Insert(std::make_unique<TableBlock>(number));
  std::vector<int32_t> walked;
  table.ForEach([&](const TableBlock* block) {
    walked.push_back(block->Number());
    return block->Number() < 65;
  });
  EXPECT_EQ(walked, (std::vector<int32_t>{1, 5, 64, 65}));
}

}  // namespace
}  // namespace orvelle::db
