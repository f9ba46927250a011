#include "db/engine/files/buffer_rooms.h"

#include <cassert>

namespace orvelle::db {
namespace {
// A size's chunks double with its rooms up to this: a large cache's pages then lie in a few large chunks, which the
// allocator maps apart from its heap and gives back whole. Chunks of at most 256 KiB kept much of the gain away (a
// later statement's larger blocks did not fit the holes they left); the bound keeps the largest sizes' chunks,
// and the one spare a size keeps, from growing to 8,192 rooms.
constexpr std::size_t kRoomsMostChunkBytes = std::size_t{32} << 20;
}  // namespace

TZODAVEBufferRooms::TZODAVEBufferRooms() = default;

TZODAVEBufferRooms::~TZODAVEBufferRooms() { assert(TakenRooms() == 0); }

uint8_t* TZODAVEBufferRooms::Take(int32_t bytes) {
  assert(Fits(bytes));
  const std::size_t index = SizeIndex(bytes);
  std::unique_ptr<TZODAVEBufferSlots>& slots = sizes_[index];
  if (slots == nullptr) {
    slots = std::make_unique<TZODAVEBufferSlots>(kRoomsMostChunkBytes);
    slots->SetSlotBytes(index * kStep);
  }
  return static_cast<uint8_t*>(slots->Take());
}

void TZODAVEBufferRooms::Give(uint8_t* room, int32_t bytes) noexcept {
  if (room == nullptr) return;
  assert(Fits(bytes) && sizes_[SizeIndex(bytes)] != nullptr);
  sizes_[SizeIndex(bytes)]->Give(room);
}

std::size_t TZODAVEBufferRooms::TakenRooms() const {
  std::size_t taken = 0;
  for (const std::unique_ptr<TZODAVEBufferSlots>& slots : sizes_) {
    if (slots != nullptr) taken += slots->TakenSlots();
  }
  return taken;
}

std::size_t TZODAVEBufferRooms::ChunkCount() const {
  std::size_t chunks = 0;
  for (const std::unique_ptr<TZODAVEBufferSlots>& slots : sizes_) {
    if (slots != nullptr) chunks += slots->ChunkCount();
  }
  return chunks;
}

}  // namespace orvelle::db
