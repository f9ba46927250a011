// A file's rooms for memory forms: which sizes they hold, rooms of several sizes taken side by side (each distinct,
// aligned, its bytes kept until given back), and every chunk freed but one spare per size once all are given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "db/engine/files/buffer_rooms.h"

namespace orvelle::db {
namespace {

TEST(BufferRoomsTest, TheRoomsHoldTheSizesBetweenTheirBounds) {
  const struct {
    int32_t bytes;
    bool fits;
  } cases[] = {
      {0, false},     {10, false},   {TZODAVEBufferRooms::kLeast - 1, false},
      {TZODAVEBufferRooms::kLeast, true}, {4096, true}, {TZODAVEBufferRooms::kMost, true},
      {TZODAVEBufferRooms::kMost + 1, false}, {1 << 20, false},
  };
  for (const auto& c : cases) EXPECT_EQ(TZODAVEBufferRooms::Fits(c.bytes), c.fits) << c.bytes;
}

// Fills a room with values of its own, so that rooms overlapping or overwritten show.
void RoomsFill(uint8_t* room, int32_t bytes, uint32_t seed) {
  for (int32_t i = 0; i < bytes; ++i) room[i] = static_cast<uint8_t>(seed * 31 + static_cast<uint32_t>(i) * 7);
}

bool RoomsHold(const uint8_t* room, int32_t bytes, uint32_t seed) {
  for (int32_t i = 0; i < bytes; ++i) {
    if (room[i] != static_cast<uint8_t>(seed * 31 + static_cast<uint32_t>(i) * 7)) return false;
  }
  return true;
}

TEST(BufferRoomsTest, RoomsOfManySizesAreDistinctKeepTheirBytesAndGoBackInWholeChunks) {
  // A page's rooms as they grow (doubling, then by a quarter) and shrink, each size many times.
  const int32_t sizes[] = {512, 513, 640, 1280, 2560, 4096, 4100, 5120, 8000, TZODAVEBufferRooms::kMost};
  constexpr int kRoomsPerSize = 300;
  struct Taken {
    uint8_t* room;
    int32_t bytes;
    uint32_t seed;
  };
  TZODAVEBufferRooms rooms;
  std::vector<Taken> taken;
  uint32_t seed = 1;
  for (int round = 0; round < kRoomsPerSize; ++round) {
    for (int32_t bytes : sizes) {
      uint8_t* room = rooms.Take(bytes);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(room) % TZODAVEBufferSlots::kSlotAlignment, 0u);
      RoomsFill(room, bytes, seed);
      taken.push_back({room, bytes, seed++});
    }
  }
  auto check = [&] {
    ASSERT_EQ(rooms.TakenRooms(), taken.size());
    for (const Taken& t : taken) ASSERT_TRUE(RoomsHold(t.room, t.bytes, t.seed)) << t.bytes;
  };
  check();
  if (HasFatalFailure()) return;
  // Given back and taken again at random: the bytes of the others stay.
  std::mt19937 random(11);
  for (int i = 0; i < 2000; ++i) {
    const std::size_t at = random() % taken.size();
    rooms.Give(taken[at].room, taken[at].bytes);
    const int32_t bytes = sizes[random() % std::size(sizes)];
    uint8_t* room = rooms.Take(bytes);
    RoomsFill(room, bytes, seed);
    taken[at] = {room, bytes, seed++};
  }
  check();
  if (HasFatalFailure()) return;
  std::shuffle(taken.begin(), taken.end(), random);
  for (const Taken& t : taken) rooms.Give(t.room, t.bytes);
  EXPECT_EQ(rooms.TakenRooms(), 0u);
  // Sizes that round up to the same room share their chunks (512 and 513 do not: the step is 256 bytes).
  EXPECT_LE(rooms.ChunkCount(), std::size(sizes));
}

}  // namespace
}  // namespace orvelle::db
