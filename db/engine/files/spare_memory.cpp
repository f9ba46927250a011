#include "db/engine/files/spare_memory.h"

#include <iterator>
#include <mutex>
#include <utility>

namespace orvelle::db {
namespace {

struct SpareChunk {
  std::size_t bytes = 0;
  std::unique_ptr<uint8_t[]> chunk;
};

struct SpareMemory {
  std::mutex mutex;
  std::vector<SpareChunk> chunks;          // The most recently given last.
  std::size_t chunk_bytes = 0;
  std::vector<std::vector<uint8_t>> rooms;  // Likewise.
  std::size_t room_bytes = 0;
};

// Never destroyed: files of tables still open at the process's end may give their memory after static destruction
// began.
SpareMemory& Spare() {
  static SpareMemory* const spare = new SpareMemory;
  return *spare;
}

}  // namespace

std::unique_ptr<uint8_t[]> TakeSpareImageChunk(std::size_t bytes) noexcept {
  std::vector<std::vector<uint8_t>> freed;  // Freed after the lock.
  SpareMemory& spare = Spare();
  const std::lock_guard<std::mutex> guard(spare.mutex);
  // Chunks of one size are the rule (a file's images have one block size); the last given is taken first.
  for (auto it = spare.chunks.rbegin(); it != spare.chunks.rend(); ++it) {
    if (it->bytes != bytes) continue;
    std::unique_ptr<uint8_t[]> chunk = std::move(it->chunk);
    spare.chunks.erase(std::next(it).base());
    spare.chunk_bytes -= bytes;
    return chunk;
  }
  // None: the caller allocates the chunk. The rooms given first go back to the allocator before it does, as many
  // bytes of them as the chunk: the forms of a file's pages, given at its close, lie side by side, so the allocator
  // makes the chunk of their memory instead of fresh pages. Kept instead, they held memory that a transaction
  // making images of another file did not ask for, while its chunks and everything the process allocated beside
  // them were fresh pages (a page fault each, tens of microseconds here).
  std::size_t given_back = 0;
  std::size_t count = 0;
  while (count < spare.rooms.size() && given_back < bytes) given_back += spare.rooms[count++].capacity();
  if (count == 0) return nullptr;
  try {
    freed.reserve(count);
  } catch (...) {  // NOLINT(bugprone-empty-catch): the rooms stay kept.
    return nullptr;
  }
  for (std::size_t i = 0; i < count; ++i) freed.push_back(std::move(spare.rooms[i]));
  spare.rooms.erase(spare.rooms.begin(), spare.rooms.begin() + static_cast<std::ptrdiff_t>(count));
  spare.room_bytes -= given_back;
  return nullptr;
}

void GiveSpareImageChunk(std::unique_ptr<uint8_t[]> chunk, std::size_t bytes) noexcept {
  if (chunk == nullptr || bytes == 0) return;
  SpareMemory& spare = Spare();
  std::lock_guard<std::mutex> guard(spare.mutex);
  if (spare.chunk_bytes + bytes > kMostSpareImageChunkBytes) return;  // Freed on return.
  try {
    spare.chunks.push_back(SpareChunk{bytes, std::move(chunk)});
  } catch (...) {  // NOLINT(bugprone-empty-catch): without room in the list the chunk is freed, as it was before.
    return;
  }
  spare.chunk_bytes += bytes;
}

std::size_t SpareImageChunkBytes() noexcept {
  SpareMemory& spare = Spare();
  std::lock_guard<std::mutex> guard(spare.mutex);
  return spare.chunk_bytes;
}

std::vector<uint8_t> TakeSpareRoom(std::size_t least, std::size_t most) noexcept {
  SpareMemory& spare = Spare();
  std::lock_guard<std::mutex> guard(spare.mutex);
  for (auto it = spare.rooms.rbegin(); it != spare.rooms.rend(); ++it) {
    if (it->capacity() < least || it->capacity() > most) continue;
    std::vector<uint8_t> room = std::move(*it);
    spare.rooms.erase(std::next(it).base());
    spare.room_bytes -= room.capacity();
    return room;
  }
  return {};
}

void GiveSpareRoom(std::vector<uint8_t>&& room) noexcept {
  const std::size_t bytes = room.capacity();
  if (bytes < kLeastSpareRoomBytes) return;
  std::vector<uint8_t> given = std::move(room);
  given.clear();
  SpareMemory& spare = Spare();
  std::lock_guard<std::mutex> guard(spare.mutex);
  if (spare.room_bytes + bytes > kMostSpareRoomBytes) return;  // Freed on return.
  try {
    spare.rooms.push_back(std::move(given));
  } catch (...) {  // NOLINT(bugprone-empty-catch): without room in the list the room is freed, as it was before.
    return;
  }
  spare.room_bytes += bytes;
}

namespace spare_tables {

std::mutex& Mutex() noexcept {
  static auto* const mutex = new std::mutex;
  return *mutex;
}

std::size_t& Bytes() noexcept {
  static std::size_t bytes = 0;
  return bytes;
}

}  // namespace spare_tables

std::size_t SpareTableBytes() noexcept {
  const std::lock_guard<std::mutex> guard(spare_tables::Mutex());
  return spare_tables::Bytes();
}

std::size_t SpareRoomBytes() noexcept {
  SpareMemory& spare = Spare();
  std::lock_guard<std::mutex> guard(spare.mutex);
  return spare.room_bytes;
}

}  // namespace orvelle::db
