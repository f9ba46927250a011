// The room for buffer objects of one size: slots taken and given back in several orders against a model of the
// taken ones (each slot distinct, aligned, its bytes kept until given back), the chunks' growth and their freeing
// once empty, and the slot size fixed while slots are taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "db/engine/files/buffer_slots.h"

namespace orvelle::db {
namespace {

struct SlotsCase {
  const char* name;
  std::size_t asked_bytes;  // SetSlotBytes.
  std::size_t slot_bytes;   // What the slots then have.
  int takes;                // Slots taken first.
  int order;                // 0: give back the oldest first, 1: the newest first, 2: at random, taking as many anew.
};

// Fills a slot with its own index, so that a slot overlapping another or overwritten shows.
void SlotsFill(void* slot, std::size_t bytes, uint32_t value) {
  auto* words = static_cast<uint32_t*>(slot);
  for (std::size_t i = 0; i < bytes / sizeof(uint32_t); ++i) words[i] = value + static_cast<uint32_t>(i);
}

bool SlotsHold(const void* slot, std::size_t bytes, uint32_t value) {
  const auto* words = static_cast<const uint32_t*>(slot);
  for (std::size_t i = 0; i < bytes / sizeof(uint32_t); ++i) {
    if (words[i] != value + static_cast<uint32_t>(i)) return false;
  }
  return true;
}

TEST(BufferSlotsTest, SlotsAreDistinctKeepTheirBytesAndTheRoomFollowsTheSlotsInUse) {
  const SlotsCase cases[] = {
      {"records of 72 bytes, oldest first", 56 + 72, 128, 20000, 0},
      {"records of 72 bytes, newest first", 56 + 72, 128, 20000, 1},
      {"records of 72 bytes, at random", 56 + 72, 128, 20000, 2},
      {"rounded up to eight", 61, 64, 3000, 2},
      {"one byte", 1, 8, 5000, 0},
      {"large slots", 4100, 4104, 700, 2},
      {"a few", 136, 136, 5, 1},
  };
  for (const SlotsCase& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEBufferSlots slots;
    ASSERT_TRUE(slots.SetSlotBytes(c.asked_bytes));
    ASSERT_EQ(slots.SlotBytes(), c.slot_bytes);
    struct Taken {
      void* slot;
      uint32_t value;
    };
    std::vector<Taken> taken;
    uint32_t next_value = 1;
    auto take = [&] {
      void* slot = slots.Take();
      ASSERT_EQ(reinterpret_cast<uintptr_t>(slot) % TZODAVEBufferSlots::kSlotAlignment, 0u);
      SlotsFill(slot, c.slot_bytes, next_value);
      taken.push_back({slot, next_value});
      next_value += 100000;
    };
    auto check = [&] {
      ASSERT_EQ(slots.TakenSlots(), taken.size());
      std::vector<uintptr_t> starts;
      for (const Taken& t : taken) {
        ASSERT_TRUE(SlotsHold(t.slot, c.slot_bytes, t.value));
        starts.push_back(reinterpret_cast<uintptr_t>(t.slot));
      }
      std::sort(starts.begin(), starts.end());
      for (std::size_t i = 1; i < starts.size(); ++i) ASSERT_GE(starts[i] - starts[i - 1], c.slot_bytes);
    };
    for (int i = 0; i < c.takes; ++i) {
      take();
      if (HasFatalFailure()) return;
    }
    check();
    if (HasFatalFailure()) return;
    // The chunks grow with the slots taken: at most about twice the slots, in few chunks.
    EXPECT_GE(slots.ChunkSlots(), taken.size());
    EXPECT_LE(slots.ChunkSlots(), 2 * taken.size() + TZODAVEBufferSlots::kFirstChunkSlots);
    EXPECT_LE(slots.ChunkCount(), 2 + taken.size() / TZODAVEBufferSlots::kFirstChunkSlots);
    // No other size while slots are taken.
    EXPECT_FALSE(slots.SetSlotBytes(c.slot_bytes + 8));
    EXPECT_TRUE(slots.SetSlotBytes(c.slot_bytes));
    EXPECT_EQ(slots.SlotBytes(), c.slot_bytes);

    std::mt19937 random(7);
    if (c.order == 2) {
      // Give back and take at random, twice as many times as slots are taken: the room does not grow.
      const std::size_t chunk_slots = slots.ChunkSlots();
      for (int i = 0; i < 2 * c.takes; ++i) {
        const std::size_t at = random() % taken.size();
        slots.Give(taken[at].slot);
        taken[at] = taken.back();
        taken.pop_back();
        take();
        if (HasFatalFailure()) return;
      }
      check();
      if (HasFatalFailure()) return;
      EXPECT_EQ(slots.ChunkSlots(), chunk_slots);
      std::shuffle(taken.begin(), taken.end(), random);
    } else if (c.order == 1) {
      std::reverse(taken.begin(), taken.end());
    }
    // Give back all but the last tenth, in the case's order: the emptied chunks are freed (one kept).
    const std::size_t kept = taken.size() / 10;
    const auto given_end = taken.end() - static_cast<std::ptrdiff_t>(kept);
    for (auto it = taken.begin(); it != given_end; ++it) slots.Give(it->slot);
    taken.erase(taken.begin(), given_end);
    check();
    if (HasFatalFailure()) return;
    if (c.order != 2) {
      // The slots kept were taken together: they hold few chunks.
      EXPECT_LE(slots.ChunkSlots(), 3 * kept + 2 * TZODAVEBufferSlots::kMostChunkSlots + 16);
    }
    while (!taken.empty()) {
      slots.Give(taken.back().slot);
      taken.pop_back();
    }
    EXPECT_EQ(slots.TakenSlots(), 0u);
    EXPECT_LE(slots.ChunkCount(), 1u);
    // An empty room takes another size, and its slots then have it.
    ASSERT_TRUE(slots.SetSlotBytes(c.slot_bytes + 8));
    EXPECT_EQ(slots.ChunkCount(), 0u);
    void* slot = slots.Take();
    SlotsFill(slot, c.slot_bytes + 8, 5);
    EXPECT_TRUE(SlotsHold(slot, c.slot_bytes + 8, 5));
    slots.Give(slot);
  }
}

// A chunk emptied while another is kept empty is freed; the kept one serves the next slots, so that a slot taken
// and given back in turn at a chunk's edge makes no chunk.
TEST(BufferSlotsTest, OneEmptyChunkIsKeptForTheNextSlots) {
  TZODAVEBufferSlots slots;
  ASSERT_TRUE(slots.SetSlotBytes(128));
  std::vector<void*> taken;
  for (std::size_t i = 0; i < TZODAVEBufferSlots::kFirstChunkSlots; ++i) taken.push_back(slots.Take());
  ASSERT_EQ(slots.ChunkCount(), 1u);
  for (int round = 0; round < 100; ++round) {
    void* edge = slots.Take();  // The second chunk's first slot.
    ASSERT_EQ(slots.ChunkCount(), 2u);
    slots.Give(edge);
    ASSERT_EQ(slots.ChunkCount(), 2u) << round;  // Kept empty.
  }
  for (void* slot : taken) slots.Give(slot);
  // The first chunk emptied too: one of the two empty chunks is freed.
  EXPECT_EQ(slots.ChunkCount(), 1u);
  EXPECT_EQ(slots.TakenSlots(), 0u);
}


// A room made with a limit of bytes per chunk grows in chunks of at most that many bytes (never fewer than the
// first chunk's slots), as many as the slots need, and frees them as before.
TEST(BufferSlotsTest, AChunkLimitBoundsEveryChunk) {
  const struct {
    std::size_t limit;
    std::size_t slot_bytes;
    std::size_t most_slots;  // Per chunk.
  } cases[] = {
      {256 * 1024, 4096, 64},
      {256 * 1024, 512, 512},
      {64 * 1024, 16384, TZODAVEBufferSlots::kFirstChunkSlots},
      {std::size_t{1} << 30, 128, TZODAVEBufferSlots::kMostChunkSlots},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot_bytes);
    TZODAVEBufferSlots slots(c.limit);
    ASSERT_TRUE(slots.SetSlotBytes(c.slot_bytes));
    std::vector<void*> taken;
    const std::size_t takes = 10 * c.most_slots + 3;
    for (std::size_t i = 0; i < takes; ++i) {
      taken.push_back(slots.Take());
      SlotsFill(taken.back(), c.slot_bytes, static_cast<uint32_t>(i));
    }
    for (std::size_t i = 0; i < takes; ++i) ASSERT_TRUE(SlotsHold(taken[i], c.slot_bytes, static_cast<uint32_t>(i)));
    EXPECT_GE(slots.ChunkSlots(), takes);
    // Every chunk holds at most most_slots: as many chunks as that needs at least, and the growth from the first
    // chunk's slots up to the limit at most.
    EXPECT_GE(slots.ChunkCount(), (takes + c.most_slots - 1) / c.most_slots);
    EXPECT_LE(slots.ChunkSlots(), takes + c.most_slots);
    for (void* slot : taken) slots.Give(slot);
    EXPECT_EQ(slots.TakenSlots(), 0u);
    EXPECT_LE(slots.ChunkCount(), 1u);
  }
}

}  // namespace
}  // namespace orvelle::db
