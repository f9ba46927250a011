/*
 * Requests rooms of several sizes and checks that up to 16 bytes lie inside the ScratchBytes
 * object itself and larger ones on the heap.
 */
#include "platform/rtl/scratch_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

namespace orvelle::rtl {
namespace {

TEST(ScratchBytesTest, RoomUpToTheInPlaceSizeStaysInTheObjectAndMoreTakesAHeapBlock) {
  struct Row {
    std::size_t size;
    bool on_heap;
  };
  // 16 and 17 straddle the in-place capacity given as template argument below.
  const Row rows[] = {{0, false}, {1, false}, {16, false}, {17, true}, {4096, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    ScratchBytes<uint8_t, 16> room(row.size);
    EXPECT_EQ(room.size(), row.size);
    EXPECT_EQ(room.OnHeap(), row.on_heap);
    const auto* object = reinterpret_cast<const uint8_t*>(&room);
    const bool inside = room.data() >= object && room.data() < object + sizeof(room);
    EXPECT_EQ(inside, !row.on_heap);
    // Every element is usable: written and read back whole.
    std::vector<uint8_t> expected(row.size);
    std::iota(expected.begin(), expected.end(), uint8_t{7});
    // An empty vector may return a null data pointer, which memcpy must not get even for zero
    // bytes.
    if (row.size > 0) std::memcpy(room.data(), expected.data(), row.size);
    EXPECT_EQ(std::vector<uint8_t>(room.data(), room.data() + row.size), expected);
  }
}

}  // namespace
}  // namespace orvelle::rtl
