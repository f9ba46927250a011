#include "db/engine/files/buffer_slots.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <new>

#include <sanitizer/asan_interface.h>

namespace orvelle::db {

// A chunk's room starts a cache line, so that a slot of a multiple of the line's bytes fills whole lines.
namespace {
constexpr std::align_val_t kSlotChunkAlignment{64};
}  // namespace

// A chunk's slots lie one after another in `room`. Slots below `unused` have been taken once; the free ones among
// them form a list through their first word.
struct TZODAVEBufferSlots::Chunk {
  uint8_t* room = nullptr;
  std::size_t slots = 0;
  std::size_t unused = 0;   // Slots from here on were never taken.
  std::size_t taken = 0;    // Slots taken now.
  void* free = nullptr;     // The first free slot below `unused`, or null.

  Chunk(std::size_t slot_count, std::size_t slot_bytes)
      : room(static_cast<uint8_t*>(::operator new(slot_count * slot_bytes, kSlotChunkAlignment))),
        slots(slot_count) {
    ASAN_POISON_MEMORY_REGION(room, slot_count * slot_bytes);
  }
  ~Chunk() { ::operator delete(room, kSlotChunkAlignment); }
  Chunk(const Chunk&) = delete;
  Chunk& operator=(const Chunk&) = delete;

  bool Full() const { return taken == slots; }
  bool Holds(const void* slot, std::size_t slot_bytes) const {
    const auto* at = static_cast<const uint8_t*>(slot);
    return at >= room && at < room + slots * slot_bytes;
  }
};

TZODAVEBufferSlots::TZODAVEBufferSlots() = default;

TZODAVEBufferSlots::TZODAVEBufferSlots(std::size_t most_chunk_bytes) : most_chunk_bytes_(most_chunk_bytes) {}

TZODAVEBufferSlots::~TZODAVEBufferSlots() {
  assert(taken_ == 0);
  for (const std::unique_ptr<Chunk>& chunk : chunks_) {
    ASAN_UNPOISON_MEMORY_REGION(chunk->room, chunk->slots * slot_bytes_);
  }
}

bool TZODAVEBufferSlots::SetSlotBytes(std::size_t bytes) {
  const std::size_t rounded = RoundUp(std::max<std::size_t>(bytes, 1));
  if (rounded == slot_bytes_) return true;
  if (taken_ > 0) return false;
  // Every chunk is empty: none fits the new size.
  for (const std::unique_ptr<Chunk>& chunk : chunks_) {
    ASAN_UNPOISON_MEMORY_REGION(chunk->room, chunk->slots * slot_bytes_);
  }
  chunks_.clear();
  current_ = spare_ = nullptr;
  open_ = 0;
  slot_bytes_ = rounded;
  return true;
}

std::size_t TZODAVEBufferSlots::ChunkSlots() const {
  std::size_t slots = 0;
  for (const std::unique_ptr<Chunk>& chunk : chunks_) slots += chunk->slots;
  return slots;
}

TZODAVEBufferSlots::Chunk* TZODAVEBufferSlots::ChunkOf(const void* slot) const {
  // The last chunk whose room starts at or below the slot.
  const auto after = std::upper_bound(chunks_.begin(), chunks_.end(), static_cast<const uint8_t*>(slot),
                                      [](const uint8_t* at, const std::unique_ptr<Chunk>& chunk) {
                                        return at < chunk->room;
                                      });
  assert(after != chunks_.begin());
  Chunk* chunk = std::prev(after)->get();
  assert(chunk->Holds(slot, slot_bytes_));
  return chunk;
}

TZODAVEBufferSlots::Chunk* TZODAVEBufferSlots::OpenChunk() {
  if (current_ != nullptr && !current_->Full()) return current_;
  if (open_ > 0) {
    for (const std::unique_ptr<Chunk>& chunk : chunks_) {
      if (!chunk->Full()) return chunk.get();
    }
  }
  std::size_t most = kMostChunkSlots;
  if (most_chunk_bytes_ > 0) most = std::clamp(most_chunk_bytes_ / slot_bytes_, kFirstChunkSlots, kMostChunkSlots);
  const std::size_t slots = std::clamp(taken_, kFirstChunkSlots, most);
  auto made = std::make_unique<Chunk>(slots, slot_bytes_);
  const auto at = std::upper_bound(chunks_.begin(), chunks_.end(), made->room,
                                   [](const uint8_t* room, const std::unique_ptr<Chunk>& chunk) {
                                     return room < chunk->room;
                                   });
  Chunk* chunk = chunks_.insert(at, std::move(made))->get();
  ++open_;
  return chunk;
}

void* TZODAVEBufferSlots::Take() {
  assert(slot_bytes_ > 0);
  Chunk* chunk = OpenChunk();
  void* slot = nullptr;
  if (chunk->free != nullptr) {
    slot = chunk->free;
    ASAN_UNPOISON_MEMORY_REGION(slot, slot_bytes_);
    chunk->free = *static_cast<void**>(slot);
  } else {
    slot = chunk->room + chunk->unused * slot_bytes_;
    ++chunk->unused;
    ASAN_UNPOISON_MEMORY_REGION(slot, slot_bytes_);
  }
  ++chunk->taken;
  ++taken_;
  if (chunk->Full()) --open_;
  if (chunk == spare_) spare_ = nullptr;
  current_ = chunk;
  return slot;
}

void TZODAVEBufferSlots::Give(void* slot) noexcept {
  if (slot == nullptr) return;
  Chunk* chunk = ChunkOf(slot);
  if (chunk->Full()) ++open_;
  *static_cast<void**>(slot) = chunk->free;
  chunk->free = slot;
  ASAN_POISON_MEMORY_REGION(slot, slot_bytes_);
  --chunk->taken;
  --taken_;
  if (chunk->taken > 0) return;
  // An empty chunk: kept as the spare when there is none, else freed (the older spare stays).
  if (spare_ == nullptr) {
    spare_ = chunk;
    return;
  }
  FreeChunk(chunk);
}

void TZODAVEBufferSlots::FreeChunk(Chunk* chunk) noexcept {
  assert(chunk->taken == 0);
  if (current_ == chunk) current_ = nullptr;
  if (spare_ == chunk) spare_ = nullptr;
  --open_;
  ASAN_UNPOISON_MEMORY_REGION(chunk->room, chunk->slots * slot_bytes_);
  const auto at = std::find_if(chunks_.begin(), chunks_.end(),
                               [&](const std::unique_ptr<Chunk>& held) { return held.get() == chunk; });
  chunks_.erase(at);
}

}  // namespace orvelle::db
