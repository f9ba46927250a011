// A file's store of old block images, held against a std::map of numbers to bytes: images added, found and
// forgotten in random order over several table growths (scattered numbers and runs of consecutive ones, whose
// forgetting moves the entries behind them), forgetting by a rule, a clear that keeps some room and one that gives
// it back, and a change of block size between transactions; the numbers no image may have. The chunks a clear gives
// up go to the process's spare ones (spare_memory.h), which the next store of that size takes before it
// allocates, up to their bound; so does the table of numbers of a big store, which the next store growing big takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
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

// Blocks whose numbers differ only in their last three bits share a line of the table, which a change of a stretch
// of records fills whole: runs of whole lines and of lines begun in their middle, from the bottom and the top of the
// numbers, added ascending, descending and interleaved across a growth, found, and forgotten from within full lines
// (the entries behind move up across lines), against the model; the numbers beside them have no image.
TEST(BlockImagesTest, RunsOfWholeAndPartLinesAreFoundAndForgottenAsAMapDoes) {
  struct Case {
    const char* name;
    int32_t first;  // The first number of the stretch.
    int32_t count;
    int32_t step;   // 1: ascending, -1: descending from the last, 2: odd places first, then even.
  };
  constexpr int32_t kTop = std::numeric_limits<int32_t>::max();
  const Case cases[] = {{"whole lines ascending", 1, 3000, 1},       {"from a line's middle descending", 5, 2999, -1},
                        {"interleaved", 1, 3000, 2},                  {"at the top of the numbers", kTop - 2999, 3000, 1},
                        {"the top descending", kTop - 2996, 2997, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEBlockImages images;
    Model model;
    std::vector<int32_t> order;
    for (int32_t i = 0; i < c.count; ++i) order.push_back(c.step == -1 ? c.first + (c.count - 1 - i) : c.first + i);
    if (c.step == 2) {
      std::stable_partition(order.begin(), order.end(), [&](int32_t number) { return (number - c.first) % 2 == 0; });
    }
    for (const int32_t number : order) ASSERT_TRUE(AddTo(images, model, number, 0, 24));
    // Every third number forgotten, from the middle of the lines on, then added again.
    for (int32_t i = 1; i < c.count; i += 3) {
      images.Forget(c.first + i);
      model.erase(c.first + i);
    }
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(images.Size(), model.size());
      for (int64_t number = int64_t{c.first} - 9; number <= int64_t{c.first} + c.count + 8; ++number) {
        if (number > kTop) break;
        const auto n = static_cast<int32_t>(number);
        const uint8_t* found = images.Find(n);
        const auto it = model.find(n);
        ASSERT_EQ(found != nullptr, it != model.end()) << "block " << n;
        if (found != nullptr) {
          ASSERT_EQ(std::memcmp(found, it->second.data(), it->second.size()), 0) << "block " << n;
        }
      }
      if (round == 0) {
        for (int32_t i = 1; i < c.count; i += 3) ASSERT_TRUE(AddTo(images, model, c.first + i, 1, 24));
      }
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

// The slots of forgotten images are handed out again before any new one, the slot forgotten last first (the list
// of free slots is kept in their own bytes, at least four of them: blocks of one to three bytes take slots of four),
// and an image written into a reused slot leaves the others' bytes as they were: for blocks of several sizes, images
// forgotten in an order of their own and added again.
TEST(BlockImagesTest, ForgottenSlotsServeAgainLastForgottenFirstWithoutTouchingTheOtherImages) {
  for (const size_t block_size : {size_t{1}, size_t{3}, size_t{4}, size_t{72}}) {
    SCOPED_TRACE(testing::Message() << "block size " << block_size);
    TZODAVEBlockImages images;
    Model model;
    constexpr int32_t kImages = 200;
    std::map<int32_t, uint8_t*> rooms;
    for (int32_t number = 1; number <= kImages; ++number) {
      rooms[number] = images.Add(number, block_size);
      ASSERT_NE(rooms[number], nullptr);
      const std::vector<uint8_t> bytes = BytesFor(number, 0, block_size);
      std::memcpy(rooms[number], bytes.data(), block_size);
      model[number] = bytes;
    }
    // Every third image forgotten, from the last one down, and the rest kept.
    std::vector<uint8_t*> forgotten;
    for (int32_t number = kImages; number >= 1; --number) {
      if (number % 3 != 0) continue;
      images.Forget(number);
      model.erase(number);
      forgotten.push_back(rooms[number]);
    }
    ExpectSame(images, model, kImages + 1);
    // New blocks take the forgotten slots, the last forgotten first, and then fresh ones.
    for (size_t i = 0; i < forgotten.size() + 5; ++i) {
      const auto number = static_cast<int32_t>(kImages + 1 + i);
      uint8_t* room = images.Add(number, block_size);
      ASSERT_NE(room, nullptr);
      if (i < forgotten.size()) {
        EXPECT_EQ(room, forgotten[forgotten.size() - 1 - i]) << "image " << i << " after the forgetting";
      } else {
        EXPECT_EQ(std::find(forgotten.begin(), forgotten.end(), room), forgotten.end()) << "a slot handed out twice";
      }
      const std::vector<uint8_t> bytes = BytesFor(number, 1, block_size);
      std::memcpy(room, bytes.data(), block_size);
      model[number] = bytes;
    }
    ExpectSame(images, model, kImages + static_cast<int32_t>(forgotten.size()) + 6);
  }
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

// The entries of the table of numbers of a store of `images` images: it starts with 64 and doubles before an add
// would fill more than three quarters of it; each entry is a number and a slot, 8 bytes.
size_t TableEntriesFor(size_t images) {
  size_t entries = 64;
  while (images * 4 > entries * 3) entries *= 2;
  return entries;
}
constexpr size_t kTableEntryBytes = 8;
constexpr size_t kTableTestBlock = 24;

// Fills `images` with `count` images of scattered numbers (every 7th from `first`), into `model` too.
void FillScattered(TZODAVEBlockImages& images, Model& model, int32_t count, int32_t first) {
  for (int32_t i = 0; i < count; ++i) ASSERT_TRUE(AddTo(images, model, first + 7 * i, 3, kTableTestBlock));
}

// Leaves no spare table: a store growing past a few thousand entries takes any kept one, and frees it with itself.
void DrainSpareTable() {
  {
    TZODAVEBlockImages drain;
    Model model;
    FillScattered(drain, model, 3000, 1);
  }
  ASSERT_EQ(SpareTableBytes(), 0U);
}

// The table of numbers of a store that grew big goes to the process's spare table when the store is cleared, and
// the next store growing to its size takes it instead of allocating: each case clears a store of `first` images
// (and one of `beside` images, both filled at once, cleared after it), then fills a store of `next` images. Tables
// of fewer than 1,024 entries and tables past the bound are not kept, the larger of two is kept, a store takes a
// table of at most eight times the entries it needs; every image reads back what was written into its room.
TEST(BlockImagesTest, TheTableOfABigStoreIsTakenByTheNextStoreThatGrowsBig) {
  struct Case {
    const char* name;
    int32_t first;
    int32_t beside = 0;
    size_t kept_entries;  // The spare table's entries after the clears (0: none).
    int32_t next;
    bool taken;  // Whether the next store takes the spare table.
  };
  const Case cases[] = {
      {.name = "a big store's table serves the next big one", .first = 5000, .kept_entries = 8192, .next = 5000,
       .taken = true},
      {.name = "a store growing to a thousand entries takes a table of eight thousand", .first = 5000,
       .kept_entries = 8192, .next = 700, .taken = true},
      {.name = "a table of a few hundred entries is not kept", .first = 300, .kept_entries = 0, .next = 5000,
       .taken = false},
      {.name = "the larger of two tables is kept", .first = 12000, .beside = 700, .kept_entries = 16384, .next = 2000,
       .taken = true},
      {.name = "a store needing a sixteenth of the table does not take it", .first = 12000, .kept_entries = 16384,
       .next = 700, .taken = false},
      {.name = "a table past the bound is freed", .first = 30000, .kept_entries = 0, .next = 30000, .taken = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrainSpareTable();
    {
      TZODAVEBlockImages first;
      TZODAVEBlockImages beside;
      Model first_model;
      Model beside_model;
      FillScattered(first, first_model, c.first, 1);
      FillScattered(beside, beside_model, c.beside, 2);
      ExpectSame(first, first_model, 7 * c.first + 1);
      first.Clear(64);
      beside.Clear(64);
      EXPECT_TRUE(first.Empty());
      EXPECT_TRUE(beside.Empty());
      ASSERT_EQ(SpareTableBytes(), c.kept_entries * kTableEntryBytes);
      if (c.kept_entries != 0) {
        EXPECT_EQ(c.kept_entries, std::max(TableEntriesFor(static_cast<size_t>(c.first)),
                                           TableEntriesFor(static_cast<size_t>(c.beside))));
      }
      // A cleared store fills again as a new one.
      Model again_model;
      FillScattered(first, again_model, 40, 5);
      ExpectSame(first, again_model, 7 * 40 + 5);
    }
    TZODAVEBlockImages next;
    Model next_model;
    FillScattered(next, next_model, c.next, 3);
    ExpectSame(next, next_model, 7 * c.next + 3);
    EXPECT_EQ(SpareTableBytes(), c.taken ? 0 : c.kept_entries * kTableEntryBytes);
    // Forgotten images leave the others found in a table taken wider than needed.
    for (int32_t i = 0; i < c.next; i += 3) {
      next.Forget(3 + 7 * i);
      next_model.erase(3 + 7 * i);
    }
    ExpectSame(next, next_model, 7 * c.next + 3);
    next.Clear(64);
    const size_t next_entries =
        c.taken ? std::max(c.kept_entries, TableEntriesFor(static_cast<size_t>(c.next)))
                : TableEntriesFor(static_cast<size_t>(c.next));
    const size_t kept_after = next_entries * kTableEntryBytes <= kMostSpareTableBytes && next_entries >= 1024
                                  ? std::max(next_entries, c.taken ? 0 : c.kept_entries)
                                  : (c.taken ? 0 : c.kept_entries);
    EXPECT_EQ(SpareTableBytes(), kept_after * kTableEntryBytes);
  }
  DrainSpareTable();
}

// A chunk asked of a size the spare ones do not hold is allocated by the caller; the rooms given first go back to
// the allocator before, as many bytes of them as the chunk (the allocator makes the chunk of them), and the later
// ones stay. A chunk of a size kept is taken and frees nothing.
TEST(BlockImagesTest, AChunkOfASizeNotKeptFreesTheRoomsGivenFirstAsManyBytesAsIt) {
  struct Case {
    const char* name;
    std::vector<size_t> rooms;  // The capacities of the rooms given, in order.
    size_t chunk;               // The chunk's bytes asked.
    bool chunk_kept;            // A chunk of that size was given before.
    std::vector<size_t> left;   // The capacities of the rooms kept afterwards.
  };
  const Case cases[] = {
      {.name = "two rooms make the chunk", .rooms = {4096, 4096, 4096}, .chunk = 5001, .chunk_kept = false,
       .left = {4096}},
      {.name = "the first room is enough", .rooms = {4096, 8192}, .chunk = 4001, .chunk_kept = false,
       .left = {8192}},
      {.name = "every room is less than the chunk", .rooms = {4096, 2048}, .chunk = 100003, .chunk_kept = false,
       .left = {}},
      {.name = "a chunk of the size is kept", .rooms = {4096, 4096}, .chunk = 7001, .chunk_kept = true,
       .left = {4096, 4096}},
      {.name = "no rooms", .rooms = {}, .chunk = 5001, .chunk_kept = false, .left = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // From no spare rooms and no spare chunk of the case's size (another test may have left some).
    while (TakeSpareRoom(0, std::numeric_limits<size_t>::max()).capacity() != 0) {
    }
    // The chunks of every store of this file's tests (their sizes: 64 blocks of up to 256 bytes, a block of 1 byte
    // taking a slot of 4, 16 KiB of larger ones, one block of 20,000 bytes), so that the case's chunk is kept within
    // the bound.
    for (const size_t bytes : {c.chunk, size_t{64} * 72, size_t{64} * 4, size_t{64} * kTableTestBlock,
                               size_t{4} * 4096, size_t{20000}, kSpareTestChunk, kOtherTestChunk}) {
      while (TakeSpareImageChunk(bytes) != nullptr) {
      }
    }
    ASSERT_EQ(SpareRoomBytes(), 0U);
    ASSERT_EQ(SpareImageChunkBytes(), 0U);
    if (c.chunk_kept) GiveSpareImageChunk(std::make_unique<uint8_t[]>(c.chunk), c.chunk);
    for (const size_t capacity : c.rooms) {
      std::vector<uint8_t> room;
      room.reserve(capacity);
      room.push_back(1);
      GiveSpareRoom(std::move(room));
    }
    const size_t chunks_before = SpareImageChunkBytes();
    const std::unique_ptr<uint8_t[]> chunk = TakeSpareImageChunk(c.chunk);
    EXPECT_EQ(chunk != nullptr, c.chunk_kept);
    EXPECT_EQ(SpareImageChunkBytes(), chunks_before - (c.chunk_kept ? c.chunk : 0));
    size_t left_bytes = 0;
    for (const size_t capacity : c.left) left_bytes += capacity;
    EXPECT_EQ(SpareRoomBytes(), left_bytes);
    // The rooms kept are the later ones, in their order of giving (the last given is taken first), and empty.
    for (auto it = c.left.rbegin(); it != c.left.rend(); ++it) {
      const std::vector<uint8_t> room = TakeSpareRoom(0, std::numeric_limits<size_t>::max());
      EXPECT_EQ(room.capacity(), *it);
      EXPECT_TRUE(room.empty());
    }
    EXPECT_EQ(SpareRoomBytes(), 0U);
  }
}

}  // namespace
}  // namespace orvelle::db
