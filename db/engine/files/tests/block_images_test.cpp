// A file's store of old block images, held against a std::map of numbers to bytes: images added, found and
// forgotten in random order over several table growths (scattered numbers and runs of consecutive ones, whose
// forgetting moves the entries behind them), forgetting by a rule, a clear that keeps some room and one that gives
// it back, and a change of block size between transactions; the numbers no image may have. The chunks a clear gives
// up go to the process's spare ones (spare_memory.h), which the next store of that size takes before it
// allocates, up to their bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "db/engine/files/block_images.h"
#include "db/engine/files/spare_memory.h"

namespace orvelle::db {
namespace {

using Model = std::map<int32_t, std::vector<uint8_t>>;

std::vector<uint8_t> BytesFor(int32_t number, uint32_t round, size_t block_size) {
  std::vector<uint8_t> bytes(block_size);
  for (size_t i = 0; i < block_size; ++i) bytes[i] = static_cast<uint8_t>(number * 31 + round * 7 + i);
  return bytes;
}

void ExpectSame(const TZODAVEBlockImages& images, const Model& model, int32_t highest) {
  ASSERT_EQ(images.Size(), model.size());
  EXPECT_EQ(images.Empty(), model.empty());
  for (int32_t number = 0; number <= highest; ++number) {
    const uint8_t* found = images.Find(number);
    const auto it = model.find(number);
    ASSERT_EQ(found != nullptr, it != model.end()) << "block " << number;
    if (found != nullptr) {
      ASSERT_EQ(std::memcmp(found, it->second.data(), it->second.size()), 0) << "block " << number;
    }
  }
}

bool AddTo(TZODAVEBlockImages& images, Model& model, int32_t number, uint32_t round, size_t block_size) {
  uint8_t* room = images.Add(number, block_size);
  if (room == nullptr) return false;
  const std::vector<uint8_t> bytes = BytesFor(number, round, block_size);
  std::memcpy(room, bytes.data(), block_size);
  model[number] = bytes;
  return true;
}

TEST(BlockImagesTest, AddsFindsAndForgetsAsAMapDoesThroughGrowthAndClears) {
  struct Case {
    size_t block_size;
    int32_t highest;  // Numbers drawn from 1 to this.
    int consecutive;  // Length of the runs of consecutive numbers added.
  };
  const Case cases[] = {{72, 5000, 1}, {72, 3000, 40}, {4096, 400, 1}, {1, 2000, 7}, {20000, 300, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "block size " << c.block_size << ", runs of " << c.consecutive);
    std::mt19937 random(static_cast<uint32_t>(c.block_size + c.highest));
    std::uniform_int_distribution<int32_t> number_of(1, c.highest);
    TZODAVEBlockImages images;
    Model model;
    for (uint32_t round = 0; round < 3; ++round) {
      for (int step = 0; step < 4000; ++step) {
        const int32_t number = number_of(random);
        switch (random() % 4) {
          case 0:
          case 1:
            for (int32_t n = number; n < number + c.consecutive && n <= c.highest; ++n) {
              const bool had = model.count(n) != 0;
              // A block with an image keeps the first one.
              ASSERT_EQ(AddTo(images, model, n, round, c.block_size), !had);
            }
            break;
          case 2:
            images.Forget(number);
            model.erase(number);
            break;
          default: {
            const uint8_t* found = images.Find(number);
            ASSERT_EQ(found != nullptr, model.count(number) != 0);
          }
        }
      }
      ExpectSame(images, model, c.highest + 1);
      // Forgetting by a rule: the odd numbers stay.
      images.ForgetUnless([](int32_t number) { return number % 2 != 0; });
      std::erase_if(model, [](const auto& entry) { return entry.first % 2 == 0; });
      ExpectSame(images, model, c.highest + 1);
      // The next transaction starts empty, with some room kept (round 0) or none (round 1).
      images.Clear(round == 0 ? 64 : 0);
      model.clear();
      ExpectSame(images, model, c.highest + 1);
    }
  }
}

TEST(BlockImagesTest, KeepsNoImageForNumbersBelowOneOrOfAnotherSize) {
  TZODAVEBlockImages images;
  EXPECT_EQ(images.Add(0, 72), nullptr);
  EXPECT_EQ(images.Add(-5, 72), nullptr);
  EXPECT_EQ(images.Add(3, 0), nullptr);
  EXPECT_TRUE(images.Empty());
  EXPECT_EQ(images.Find(0), nullptr);
  images.Forget(0);  // Nothing.

  Model model;
  ASSERT_TRUE(AddTo(images, model, 3, 0, 72));
  // While images of one size are kept, another size keeps none.
  EXPECT_EQ(images.Add(4, 4096), nullptr);
  ExpectSame(images, model, 10);
  // Once the store is empty (forgotten or cleared) another size takes over, with forgotten slots of the old size
  // not reused.
  images.Forget(3);
  model.clear();
  ASSERT_TRUE(AddTo(images, model, 4, 1, 4096));
  ASSERT_TRUE(AddTo(images, model, 5, 1, 4096));
  ExpectSame(images, model, 10);
  images.Clear(64);
  model.clear();
  for (int32_t number = 1; number <= 100; ++number) ASSERT_TRUE(AddTo(images, model, number, 2, 72));
  ExpectSame(images, model, 101);
}

// Chunks hold 16 KiB of images: 16 blocks of these sizes, which no other test's store uses.
constexpr size_t kSpareTestBlock = 1000;
constexpr size_t kSpareTestChunk = 16 * kSpareTestBlock;
constexpr size_t kOtherTestBlock = 999;
constexpr size_t kOtherTestChunk = 16 * kOtherTestBlock;

// Takes every spare chunk of the tests' sizes (left by another test of the process), so that the counts start from
// none of them.
void TakeSpareTestChunks() {
  for (const size_t bytes : {kSpareTestChunk, kOtherTestChunk}) {
    while (TakeSpareImageChunk(bytes) != nullptr) {
    }
  }
}

// A store's chunks go to the spare ones when it is cleared (past the room it keeps) or changes its block size, and
// the next store of that size takes them instead of allocating: each case fills a store with `images` images, gives
// up its chunks, and fills a second store of the same size with `again` images. The spare chunks never pass their
// bound, a store of another size takes none of them, and every image reads back what was written into its room.
TEST(BlockImagesTest, ChunksGivenUpAreTakenByTheNextStoreOfTheirSizeWithinTheirBound) {
  enum class GiveUp { kClear, kSizeChange };
  struct Case {
    const char* name;
    int32_t images;
    GiveUp give_up = GiveUp::kClear;
    size_t kept = 0;  // Clear's spare_images.
    int32_t again;
  };
  const size_t most_chunks = kMostSpareImageChunkBytes / kSpareTestChunk;
  const auto beyond_bound = static_cast<int32_t>((most_chunks + 5) * 16);
  const Case cases[] = {
      {.name = "ten chunks given, all taken again", .images = 160, .again = 160},
      {.name = "ten chunks given, three taken again", .images = 150, .again = 48},
      {.name = "one chunk kept by the store, nine given", .images = 160, .kept = 16, .again = 160},
      {.name = "a change of block size gives them all", .images = 160, .give_up = GiveUp::kSizeChange, .again = 160},
      {.name = "more chunks than the bound", .images = beyond_bound, .again = beyond_bound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TakeSpareTestChunks();
    const size_t spare_before = SpareImageChunkBytes();
    const size_t room = (kMostSpareImageChunkBytes - spare_before) / kSpareTestChunk;
    TZODAVEBlockImages first;
    Model first_model;
    for (int32_t number = 1; number <= c.images; ++number) {
      ASSERT_TRUE(AddTo(first, first_model, number, 0, kSpareTestBlock));
    }
    ExpectSame(first, first_model, c.images + 1);
    auto given = static_cast<size_t>((c.images + 15) / 16);
    if (c.give_up == GiveUp::kClear) {
      first.Clear(c.kept);
      given -= (c.kept + 15) / 16;
    } else {
      // Every image forgotten: the store keeps its chunks until another size takes over.
      for (int32_t number = 1; number <= c.images; ++number) first.Forget(number);
      EXPECT_EQ(SpareImageChunkBytes(), spare_before);
      Model model;
      ASSERT_TRUE(AddTo(first, model, 1, 1, kOtherTestBlock));
      ExpectSame(first, model, 2);
    }
    const size_t spared = std::min(given, room);
    EXPECT_EQ(SpareImageChunkBytes(), spare_before + spared * kSpareTestChunk);
    EXPECT_LE(SpareImageChunkBytes(), kMostSpareImageChunkBytes);

    TZODAVEBlockImages second;
    Model second_model;
    for (int32_t number = 1; number <= c.again; ++number) {
      ASSERT_TRUE(AddTo(second, second_model, number * 3, 1, kSpareTestBlock));
    }
    ExpectSame(second, second_model, c.again * 3 + 1);
    const size_t taken = std::min(spared, static_cast<size_t>((c.again + 15) / 16));
    EXPECT_EQ(SpareImageChunkBytes(), spare_before + (spared - taken) * kSpareTestChunk);
    TZODAVEBlockImages other;
    Model other_model;
    for (int32_t number = 1; number <= 40; ++number) {
      ASSERT_TRUE(AddTo(other, other_model, number, 2, kOtherTestBlock));
    }
    ExpectSame(other, other_model, 41);
    EXPECT_EQ(SpareImageChunkBytes(), spare_before + (spared - taken) * kSpareTestChunk);
  }
}

}  // namespace
}  // namespace orvelle::db
