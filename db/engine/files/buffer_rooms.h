// TZODAVEBufferRooms: room for the memory forms of one file's cached buffers that live in heap allocations of their
// own and change size with their contents (an index page's entries), in slots of a few sizes carved out of chunks
// the file holds (buffer_slots.h), instead of allocations among everything else the process allocates.
//
// Why: a large cache's pages are allocated while a statement runs, beside the small things it keeps for longer
// (bitmap nodes, lists). Freed one by one when the cache is dropped, they would leave the allocator's heap cut
// into holes of a page each between those, too small for the next statement's larger blocks, so that the heap
// grows beside them. In chunks of their own they go back as whole chunks.
//
// - A room of Fits() bytes is a slot of those bytes rounded up to kStep; smaller and larger rooms are the caller's
//   heap allocations as before (a small page's bytes, a block larger than any page).
// - Each size's chunks grow with the rooms taken up to a limit of bytes (buffer_rooms.cpp), freed when their rooms
//   are all given back, but for one spare per size (TZODAVEBufferSlots).
//
// Not thread-safe: used under the owning file's table locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "db/engine/files/buffer_slots.h"

namespace orvelle::db {

class TZODAVEBufferRooms {
 public:
  static constexpr int32_t kStep = 256;
  static constexpr int32_t kLeast = 512;
  static constexpr int32_t kMost = 16384;

  TZODAVEBufferRooms();
  // REQUIRES: every room given back.
  ~TZODAVEBufferRooms();
  TZODAVEBufferRooms(const TZODAVEBufferRooms&) = delete;
  TZODAVEBufferRooms& operator=(const TZODAVEBufferRooms&) = delete;

  // Whether a room of `bytes` comes from here.
  static bool Fits(int32_t bytes) { return bytes >= kLeast && bytes <= kMost; }
  // Room for `bytes` bytes (their values undefined), aligned to TZODAVEBufferSlots::kSlotAlignment. REQUIRES:
  // Fits(bytes). Raises std::bad_alloc when a new chunk cannot be had (nothing changed then).
  uint8_t* Take(int32_t bytes);
  // Gives a room back. REQUIRES: `room` came from Take with the same `bytes` and was not given back since.
  void Give(uint8_t* room, int32_t bytes) noexcept;

  // Rooms taken and chunks held over all sizes (for tests and statistics).
  std::size_t TakenRooms() const;
  std::size_t ChunkCount() const;

 private:
  static std::size_t SizeIndex(int32_t bytes) { return static_cast<std::size_t>((bytes + kStep - 1) / kStep); }

  // By SizeIndex; made when a room of its size is first taken.
  std::array<std::unique_ptr<TZODAVEBufferSlots>, kMost / kStep + 1> sizes_;
};

}  // namespace orvelle::db
