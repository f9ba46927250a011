// TZODAVEBufferSlots: room for the buffer objects of one block cache that are all of one size (a data file's
// records: the object and the record's bytes behind it), carved out of larger chunks instead of one heap allocation
// per block. A slot costs exactly its bytes: no allocator word beside it, no rounding up to the allocator's granule.
//
// - A slot is taken from the chunk that gave the last one while it has a free slot, else from another chunk with a
//   free slot, else from a new chunk; a new chunk holds as many slots as are taken already, between
//   kFirstChunkSlots and kMostChunkSlots (and, where the room was made with a limit of bytes per chunk, as many as
//   fit in it but never fewer than kFirstChunkSlots), so a small cache takes little room and a large one few chunks.
// - A slot given back returns to its chunk (found by address: a binary search over the chunks). A chunk whose slots
//   are all free is freed, but for one kept for the next slots (so that a cache taking and giving one slot at a
//   chunk's edge does not allocate and free a chunk each time): the room follows the slots in use.
// - The slot size is fixed while any slot is taken (SetSlotBytes).
// - In an address-sanitized build a free slot's bytes are poisoned, as the allocator's freed blocks are.
//
// Not thread-safe: used under the owning file's table locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvelle::db {

class TZODAVEBufferSlots {
 public:
  static constexpr std::size_t kSlotAlignment = 8;
  static constexpr std::size_t kFirstChunkSlots = 16;
  static constexpr std::size_t kMostChunkSlots = 8192;

  TZODAVEBufferSlots();
  // Chunks of at most max(most_chunk_bytes, kFirstChunkSlots slots).
  explicit TZODAVEBufferSlots(std::size_t most_chunk_bytes);
  // REQUIRES: every slot given back (the owner frees its objects first).
  ~TZODAVEBufferSlots();
  TZODAVEBufferSlots(const TZODAVEBufferSlots&) = delete;
  TZODAVEBufferSlots& operator=(const TZODAVEBufferSlots&) = delete;

  // The bytes of every slot, a multiple of kSlotAlignment (0 before the first SetSlotBytes).
  std::size_t SlotBytes() const { return slot_bytes_; }
  // Sets the slot size to `bytes` (at least one) rounded up to kSlotAlignment: true when the slots now have that
  // size. False, nothing changed, while slots of another size are taken. A change frees the kept empty chunk.
  bool SetSlotBytes(std::size_t bytes);
  // Room for one object of SlotBytes() bytes, aligned to kSlotAlignment, its bytes undefined. REQUIRES:
  // SlotBytes() > 0. Raises std::bad_alloc when a new chunk cannot be had (nothing changed then).
  void* Take();
  // Gives a slot back. REQUIRES: `slot` came from this room's Take and was not given back since; the object in it
  // is destroyed.
  void Give(void* slot) noexcept;

  // Slots taken, slots the chunks hold, and the chunks (for tests and statistics).
  std::size_t TakenSlots() const { return taken_; }
  std::size_t ChunkSlots() const;
  std::size_t ChunkCount() const { return chunks_.size(); }

  static std::size_t RoundUp(std::size_t bytes) {
    return (bytes + kSlotAlignment - 1) / kSlotAlignment * kSlotAlignment;
  }

 private:
  struct Chunk;
  // The chunk holding `slot`.
  Chunk* ChunkOf(const void* slot) const;
  // A chunk with a free slot, made when none has one.
  Chunk* OpenChunk();
  // Frees a chunk, which holds no taken slot.
  void FreeChunk(Chunk* chunk) noexcept;

  std::size_t slot_bytes_ = 0;
  std::size_t most_chunk_bytes_ = 0;  // 0: no limit but kMostChunkSlots.
  std::size_t taken_ = 0;
  std::vector<std::unique_ptr<Chunk>> chunks_;  // By address of their room.
  Chunk* current_ = nullptr;  // The chunk the last slot came from, or null.
  Chunk* spare_ = nullptr;    // An empty chunk kept for the next slots, or null.
  std::size_t open_ = 0;      // Chunks with a free slot.
};

}  // namespace orvelle::db
