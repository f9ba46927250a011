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
  SpareMemory& spare = Spare();
  std::lock_guard<std::mutex> guard(spare.mutex);
  // Chunks of one size are the rule (a file's images have one block size); the last given is taken first.
  for (auto it = spare.chunks.rbegin(); it != spare.chunks.rend(); ++it) {
    if (it->bytes != bytes) continue;
    std::unique_ptr<uint8_t[]> chunk = std::move(it->chunk);
    spare.chunks.erase(std::next(it).base());
    spare.chunk_bytes -= bytes;
    return chunk;
  }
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

std::size_t SpareRoomBytes() noexcept {
  SpareMemory& spare = Spare();
  std::lock_guard<std::mutex> guard(spare.mutex);
  return spare.room_bytes;
}

}  // namespace orvelle::db
